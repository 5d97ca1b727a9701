// The instruction card of an event and the cards location reads itself: the decoded
// digits and trial depth, the trial-hypocentre card, run-again cards (accepted,
// repeated, rejected) and a data file that ends where such a card is expected.
#include <gtest/gtest.h>

#include <string>

#include "locate/location/location.h"
#include "locate/location/location_steps.h"
#include "tests/location_fixture.h"

namespace {

using location_fixture::Hypocentre;
using location_fixture::Network;

// With TEST(11) = 1 no step is ever applied: the final hypocentre is the starting one,
// which shows what the instruction card asked for.
struct DecodeCase {
  const char* name;
  int columns_18_19;  // as read from the card, blank = 0
  float depth;        // columns 20-24
  const char* columns_21_24;
  int digit_18, digit_19;
  float start_depth;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, DigitsAndTrialDepth) {
  const DecodeCase& c = GetParam();
  Network net;
  auto& rd = net.rd;
  (rd.TEST)(11) = 1;
  location_fixture::standard_event(net);
  net.end_event(c.columns_18_19, c.depth, c.columns_21_24);
  locate::LOCATE_EVENT(rd);
  EXPECT_EQ(rd.INSTRUCTION_CODE_18, c.digit_18) << c.name;
  EXPECT_EQ(rd.INSTRUCTION_CODE_19, c.digit_19) << c.name;
  EXPECT_EQ(rd.Z, c.start_depth) << c.name;
  EXPECT_EQ(rd.ITERATION_NUMBER, 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    InstructionCard, Decode,
    ::testing::Values(DecodeCase{"blank card", 0, 0.0f, "    ", 0, 0, 5.0f},
                      DecodeCase{"S readings kept", 10, 0.0f, "    ", 1, 0, 5.0f},
                      DecodeCase{"plot and fixed depth", 51, 0.0f, "    ", 5, 1, 5.0f},
                      DecodeCase{"trial depth 12.5", 0, 12.5f, "2.50", 0, 0, 12.5f},
                      // A digit punched only in column 20 leaves columns 21-24 blank:
                      // the trial depth is not used.
                      DecodeCase{"depth only in column 20", 0, 0.01f, "    ", 0, 0, 5.0f}),
    [](const auto& info) { return std::string(1, char('A' + info.index)); });

TEST(InstructionCard, HeldDepthStaysWhileTheEpicentreIsFound) {
  Network net;
  auto& rd = net.rd;
  const Hypocentre truth = location_fixture::standard_event(net);
  net.end_event(1, 10.0f, "0.00");  // column 19 = 1, depth 10.00 (the true depth)
  locate::LOCATE_EVENT(rd);
  EXPECT_EQ(rd.Z, 10.0f);
  EXPECT_EQ(rd.KZ, 1);
  EXPECT_LT(location_fixture::epicentre_error_km(rd, rd.LAT, rd.LON, truth), 0.1);
  EXPECT_NEAR(rd.ORIG, truth.orig, 0.02);
}

// Column 19 = 9 with column 18 blank: the hypocentre of the next card is evaluated and
// never adjusted.
TEST(TrialHypocentre, IsEvaluatedAsGiven) {
  struct Case {
    const char* card;
    float orig, lat, lon, z;
    bool at_truth;
  };
  const Case cases[] = {
      // minute 0, 30.00 s, 42 deg 30.00 min, 44 deg 0.00 min, 10.00 km: the true hypocentre
      {"    0 3000   42 3000   44    0 1000", 30.0f, 42 * 60 + 30.0f, 44 * 60 + 0.0f, 10.0f, true},
      // minute 0, 29.50 s, 42 deg 31.00 min, 44 deg 1.00 min, 12.00 km
      {"    0 2950   42 3100   44  100 1200", 29.5f, 42 * 60 + 31.0f, 44 * 60 + 1.0f, 12.0f, false},
  };
  for (const Case& c : cases) {
    Network net;
    auto& rd = net.rd;
    location_fixture::standard_event(net);
    net.end_event(9);
    net.data_cards(std::string(c.card) + "\nNEXT\n");
    locate::LOCATE_EVENT(rd);
    EXPECT_EQ(rd.INSTRUCTION_CODE_18, 0);
    EXPECT_EQ(rd.INSTRUCTION_CODE_19, 9);
    EXPECT_EQ(rd.INSUFFICIENT_DATA_FLAG, 0);
    EXPECT_FLOAT_EQ(rd.ORIG, c.orig) << c.card;
    EXPECT_FLOAT_EQ(rd.LAT, c.lat) << c.card;
    EXPECT_FLOAT_EQ(rd.LON, c.lon) << c.card;
    EXPECT_FLOAT_EQ(rd.Z, c.z) << c.card;
    EXPECT_EQ(rd.ITERATION_NUMBER, 20) << "evaluated as the last iteration";
    EXPECT_EQ(location_fixture::solution_count(net.report_lines()), 1);
    if (c.at_truth) {
      EXPECT_LT(rd.RMSSQ, 1e-6f);
      EXPECT_LT(rd.FIXED_RMSSQ, 1e-6f);
    } else {
      // The fit about the mean residual is better than the fit about the given origin.
      EXPECT_GT(rd.RMSSQ, 0.01f);
      EXPECT_LT(rd.FIXED_RMSSQ, rd.RMSSQ);
    }
    ASSERT_TRUE(rd.data.next());
    EXPECT_EQ(rd.data.card(), "NEXT") << "exactly one card is read";
  }
}

TEST(ExtraCards, EndOfDataFileWhereACardIsExpected) {
  struct Case {
    int digits;
    const char* code;
    const char* line;
    int solutions;
    int insufficient;
  };
  const Case cases[] = {
      {9, "    ", " ***** END OF DATA FILE: TRIAL HYPOCENTRE CARD MISSING", 0, 1},
      {0, " ** ", " ***** END OF DATA FILE: RUN-AGAIN CARD MISSING", 1, 0},
  };
  for (const Case& c : cases) {
    Network net;
    auto& rd = net.rd;
    location_fixture::standard_event(net);
    net.end_event(c.digits, 0, "    ", c.code);
    net.data_cards("");
    locate::LOCATE_EVENT(rd);
    const auto lines = net.report_lines();
    int found = 0;
    for (size_t i = 3; i < lines.size(); ++i)
      if (lines[i] == c.line) {
        ++found;
        EXPECT_EQ(lines[i - 1], "");
      }
    EXPECT_EQ(found, 1) << c.line;
    EXPECT_TRUE(rd.DATA_FILE_ENDED);
    EXPECT_EQ(location_fixture::solution_count(lines), c.solutions);
    EXPECT_EQ(rd.INSUFFICIENT_DATA_FLAG, c.insufficient);
  }
}

// The first location asks for a run-again card; that card restarts from its own
// epicentre and trial depth and asks for another; the second, blank, card restarts from
// the usual epicentre (the earliest station plus 0.1 minute) at ZTR.
TEST(RunAgain, RestartsFromTheCardAndAgainWhenAsked) {
  Network net;
  auto& rd = net.rd;
  (rd.TEST)(11) = 1;  // no step: each solution shows its starting hypocentre
  location_fixture::standard_event(net);
  net.end_event(0, 0, "    ", " ** ");
  const std::string first = "     **          0015.00   42 20.00  43 50.00";
  const std::string second = "";
  net.data_cards(first + "\n" + second + "\nNEXT\n");

  locate::LOCATE_EVENT(rd);

  const auto lines = net.report_lines();
  const std::string echo_first = "     **          0015.00   42 20.00  43 50.00--- RUN AGAIN ---";
  const std::string echo_second = "                 00 0.00    0  0.00   0  0.00--- RUN AGAIN ---";
  int echoes = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != echo_first && lines[i] != echo_second) continue;
    EXPECT_EQ(lines[i], echoes == 0 ? echo_first : echo_second);
    ASSERT_GE(i, 2u);
    EXPECT_EQ(lines[i - 1], "");
    EXPECT_EQ(lines[i - 2], "");
    ++echoes;
  }
  EXPECT_EQ(echoes, 2);

  const auto solutions = location_fixture::solution_lines(lines);
  ASSERT_EQ(solutions.size(), 3u);
  // Station 1 is the earliest: 12 km from the epicentre.
  const float st_lat = rd.STATION_LAT_MIN(1) + 0.1f, st_lon = rd.STATION_LONG_MIN(1) + 0.1f;
  char usual[32];
  std::snprintf(usual, sizeof usual, "%3d-%5.2f%3d-%5.2f  5.00", int(st_lat / 60), st_lat - 60 * int(st_lat / 60),
                int(st_lon / 60), st_lon - 60 * int(st_lon / 60));
  EXPECT_EQ(solutions[0].substr(18, 24), usual);
  EXPECT_EQ(solutions[1].substr(18, 24), " 42-20.00 43-50.00 15.00");
  EXPECT_EQ(solutions[2].substr(18, 24), usual);
  EXPECT_EQ(rd.RESTART_LAT, 0.0f);
  ASSERT_TRUE(rd.data.next());
  EXPECT_EQ(rd.data.card(), "NEXT");
}

// A card with a station field after an event that asks for a run-again card is not a
// run-again card: it is echoed with the fields read, rejected and consumed, and the
// event is not located again. That holds also for the first phase card of the next
// event with an S reading, whose remark stands where a run-again card has its longitude
// degrees: it is not taken for an unreadable run-again card.
TEST(RunAgain, CardWithAStationFieldIsRejected) {
  struct Case {
    const char* what;
    const char* card;
    const char* echo;  // the fields read before anything unreadable
  };
  const Case cases[] = {
      {"station field", "ABCD ** ", "ABCD **          00 0.00    0  0.00   0  0.00--- RUN AGAIN ---"},
      {"phase card of the next event", "ABCDIP 0 26031510 03361        3650 ES 0",
       "ABCDIP 0         0033.61    0 36.50   0  0.00--- RUN AGAIN ---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Network net;
    auto& rd = net.rd;
    location_fixture::standard_event(net);
    net.end_event(0, 0, "    ", " ** ");
    net.data_cards(std::string(c.card) + "\nNEXT\n");
    locate::LOCATE_EVENT(rd);
    const auto lines = net.report_lines();
    ASSERT_GE(lines.size(), 4u);
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 4], "");
    EXPECT_EQ(lines[n - 3], c.echo);
    EXPECT_EQ(lines[n - 2], "");
    EXPECT_EQ(lines[n - 1], " ERROR ABCD SKIPPED,   INST. CARD DID NOT FOLLOW ***");
    EXPECT_EQ(location_fixture::solution_count(lines), 1) << "not located again";
    ASSERT_TRUE(rd.data.next());
    EXPECT_EQ(rd.data.card(), "NEXT") << "the rejected card is consumed";
  }
}

TEST(RunAgain, UnreadableRunAgainCardIsAnInputError) {
  Network net;
  auto& rd = net.rd;
  location_fixture::standard_event(net);
  net.end_event(0, 0, "    ", " ** ");
  net.data_cards("     **          00 0.00   4X 20.00  43 50.00\n");
  EXPECT_THROW(locate::LOCATE_EVENT(rd), cards::InputError);
}

}  // namespace
