// Phase-card input: checks and deletions, weights from the weight codes, arrival
// times, the earliest reading, the end of an earthquake and of a block, and the cut at
// 100 cards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "locate/input/input.h"
#include "tests/input_fixture.h"

namespace fs = std::filesystem;
using locate::RunData;
using locate::Text4;

namespace {

using input_fixture::Card;
fs::path work_dir() { return scratch::test_dir().path(); }

// A phase card: station, P remark (columns 5-8, weight code in 8), date and hour
// 75010112, minute, P seconds 12.34, S seconds 20.50 and S remark when given (weight
// code in 40), time correction 0.10 s.
Card phase(std::string_view stn, std::string_view prmk, std::string_view minute = "30",
           std::string_view srmk = "", std::string_view date_hour = "75010112") {
  Card c;
  c.at(1, stn).at(5, prmk).at(10, date_hour).at(18, minute).at(20, " 1234").at(66, "  010");
  if (!srmk.empty()) c.at(32, " 2050").at(37, srmk);
  return c;
}

std::string padded(const std::string& card) { return card + std::string(80 - card.size(), ' '); }

// A hand-made station list: a plain station, a station marked "*", and one code twice.
struct PhaseRun {
  std::unique_ptr<RunData> rd = std::make_unique<RunData>();
  std::string name, report_path;

  explicit PhaseRun(const std::string& n, const std::vector<std::string>& cards, const char* line_end = "\n")
      : name(n) {
    report_path = (work_dir() / (name + ".lst")).string();
    EXPECT_TRUE(rd->report.open(report_path));
    const std::string data = (work_dir() / (name + ".dat")).string();
    {
      std::ofstream f(data, std::ios::binary);
      for (const auto& c : cards) f << c << line_end;
    }
    EXPECT_TRUE(rd->data.open(data));
    rd->STATION_COUNT = 4;
    const char* codes[] = {"ABC1", "MRK ", "DUP ", "DUP "};
    for (int k = 1; k <= 4; ++k) {
      rd->STN(k) = Text4(codes[k - 1]);
      rd->STATION_MARK(k) = k == 2 ? '*' : ' ';
    }
  }
  std::vector<std::string> report() {
    rd->report.flush();
    return scratch::read_lines(report_path);
  }
};

}  // namespace

// One earthquake of a first card (minute 31, weight code 1, no S) and the card under
// test (minute 30, so a weighted reading of it is the earliest), then the instruction
// card.
TEST(InputPhases, CardChecksAndWeights) {
  struct Case {
    const char* name;
    std::string card;
    const char* deleted;  // end of the deletion message, or nullptr when stored
    float p_weight = 0, s_weight = 0;
    int s_as_p = 0, has_s = 0, station = 0, earliest_phase = 0, s_present = 0;
  } cases[] = {
      {"unknown station", phase("QQQ ", " PU1"), "DELETED: QQQ  NOT ON STATION LIST"},
      {"other hour than the first card", phase("DUP ", " PU1", "30", "", "75010113"), "DELETED: WRONG TIME"},
      {"amplitude 600/600 with channel 150 is kept", phase("ABC1", " PU1").at(44, " 600 600 150"), nullptr, 0.75f,
       0.0f, 0, 0, 1, 2, 0},
      {"amplitude 600/600 with channel 151", phase("ABC1", " PU1").at(44, " 600 600 151"),
       "DELETED: WRONG AMPLITUDE/CANAL"},
      {"P code 4: no weight, not the earliest, S still read", phase("ABC1", " PU4", "30", " S 2"), nullptr, 0.0f, 0.5f,
       0, 1, 1, 1, 1},
      {"P code 9: S-P interval weighted by the S code", phase("ABC1", " PU9", "30", " S 1"), nullptr, 0.75f, 1.0f,
       1, 0, 1, 2, 0},
      {"blank P code: full weight", phase("ABC1", " PU "), nullptr, 1.0f, 0.0f, 0, 0, 1, 2, 0},
      {"station marked '*': no weight for P or S", phase("MRK ", " PD0", "30", " S 0"), nullptr, 0.0f, 0.0f, 0, 1,
       2, 1, 1},
      {"S code 7: S kept with weight 0", phase("ABC1", " PU0", "30", " S 7"), nullptr, 1.0f, 0.0f, 0, 1, 1, 2, 1},
      {"S-P interval with S code 7: weight 0", phase("ABC1", " PU9", "30", " S 7"), nullptr, 0.0f, 7.0f, 1, 0, 1, 2,
       0},
      {"a code listed twice: its first station", phase("DUP ", " PU2"), nullptr, 0.5f, 0.0f, 0, 0, 3, 2, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = phase("ABC1", " PU1", "31");
    PhaseRun run("checks_" + std::to_string(++n), {first, c.card, Card().at(5, "  1 ").at(18, "51")});
    RunData& rd = *run.rd;
    locate::INPUT_PHASES(rd);
    EXPECT_EQ(rd.BLOCK_END_FLAG, 0);
    EXPECT_EQ(rd.INSTRUCTION_CODE, Text4("  1 "));
    const auto lines = run.report();
    if (c.deleted != nullptr) {
      EXPECT_EQ(rd.NR, 1);
      EXPECT_EQ(lines, (std::vector<std::string>{"", "", "", " ***** " + padded(c.card) + " ***** " + c.deleted}));
      EXPECT_EQ(rd.PHASE_MINUTE(2), 51);  // the instruction card went into the deleted card's row
      continue;
    }
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(rd.NR, 2);
    EXPECT_EQ(rd.PHASE_STN(3), locate::BLANKS);
    EXPECT_EQ(rd.PHASE_MINUTE(3), 51);
    EXPECT_FLOAT_EQ(rd.P_WEIGHT(2), c.p_weight);
    EXPECT_FLOAT_EQ(rd.S_WEIGHT(2), c.s_weight);
    EXPECT_EQ(rd.S_AS_P_FLAG(2), c.s_as_p);
    EXPECT_EQ(rd.PHASE_HAS_S(2), c.has_s);
    EXPECT_EQ(rd.PHASE_STATION_INDEX(2), c.station);
    EXPECT_EQ(rd.EARLIEST_PHASE, c.earliest_phase);
    EXPECT_EQ(rd.S_PRESENT, c.s_present);
    EXPECT_EQ(rd.STATION_HAS_READING(c.station), 1);
    // Seconds after the full hour: 60 * minute + seconds + time correction.
    EXPECT_FLOAT_EQ(rd.P_ARRIVAL(2), 60 * 30 + 12.34f + 0.10f);
    EXPECT_FLOAT_EQ(rd.EARLIEST_ARRIVAL, c.earliest_phase == 2 ? 60 * 30 + 12.34f + 0.10f : 60 * 31 + 12.34f + 0.10f);
    if (c.has_s) {
      EXPECT_FLOAT_EQ(rd.S_ARRIVAL(2), 60 * 30 + 20.50f + 0.10f);
    }
  }
}

// The fields of a stored card, the event's date and hour, and a card deleted for its
// time still counting as a reading of its station.
TEST(InputPhases, StoredFieldsAndEventTime) {
  const std::string card = phase("ABC1", " PU1", "61", "ES 2").at(25, "  045").at(44, "  12  80  36").at(63, "7");
  PhaseRun run("fields", {card, phase("DUP ", " PU1", "30", "", "75010113"), ""});
  RunData& rd = *run.rd;
  locate::INPUT_PHASES(rd);
  ASSERT_EQ(rd.NR, 1);
  EXPECT_EQ(rd.EVENT_DATE, 750101);
  EXPECT_EQ(rd.EVENT_HOUR, 12);
  EXPECT_EQ(rd.PHASE_STN(1), Text4("ABC1"));
  EXPECT_EQ(rd.PRMK(1), Text4(" PU1"));
  EXPECT_EQ(rd.FIRST_MOTION(1), 'U');
  EXPECT_EQ(rd.SRMK(1), Text4("ES 2"));
  EXPECT_EQ(rd.P_SEC_TEXT(1), Text4("1234"));
  EXPECT_EQ(rd.PHASE_MINUTE(1), 61);
  EXPECT_FLOAT_EQ(rd.P_SEC(1), 12.34f);
  EXPECT_FLOAT_EQ(rd.S_SEC(1), 20.50f);
  EXPECT_FLOAT_EQ(rd.PERIOD(1), 0.45f);
  EXPECT_FLOAT_EQ(rd.AMX(1), 12.0f);
  EXPECT_FLOAT_EQ(rd.PRX(1), 80.0f);
  EXPECT_FLOAT_EQ(rd.CALX(1), 36.0f);
  EXPECT_EQ(rd.COL63_CODE(1), '7');
  EXPECT_FLOAT_EQ(rd.TIME_CORRECTION(1), 0.10f);
  EXPECT_FLOAT_EQ(rd.S_MINUS_P_SEC(1), 20.50f - 12.34f);
  EXPECT_FLOAT_EQ(rd.P_ARRIVAL(1), 3660 + 12.34f + 0.10f);  // minute 61: beyond the hour, no check
  EXPECT_EQ(rd.RESIDUAL_MARK(1), locate::BLANKS);
  EXPECT_EQ(rd.STATION_HAS_READING(1), 1);
  EXPECT_EQ(rd.STATION_HAS_READING(2), 0);
  EXPECT_EQ(rd.STATION_HAS_READING(3), 1);  // looked up before its time was found wrong
}

// The earliest reading belongs to the current earthquake: with no weighted reading it
// is the first card, whatever an earlier earthquake left.
TEST(InputPhases, EarliestReadingOfEachEarthquake) {
  PhaseRun run("earliest", {phase("ABC1", " PU1", "31"), phase("ABC1", " PU1", "30"), "",
                            phase("ABC1", " PU4", "30"), phase("MRK ", " PU0", "29"), ""});
  RunData& rd = *run.rd;
  locate::INPUT_PHASES(rd);
  EXPECT_EQ(rd.EARLIEST_PHASE, 2);
  locate::INPUT_PHASES(rd);
  ASSERT_EQ(rd.NR, 2);
  EXPECT_EQ(rd.EARLIEST_PHASE, 1);
  EXPECT_FLOAT_EQ(rd.EARLIEST_ARRIVAL, 9999.0f);
  EXPECT_EQ(rd.STATION_HAS_READING(1), 1);
  EXPECT_EQ(rd.STATION_HAS_READING(2), 1);
}

// The ends of a phase list: the cut at 100 cards, an instruction card right after the
// cut, 99 cards with their instruction card in row 100, a block-end card and the end
// of the data file.
TEST(InputPhases, EndsOfThePhaseList) {
  std::vector<std::string> cards;
  for (int i = 0; i < 100; ++i) cards.push_back(phase("ABC1", " PU1"));
  cards.push_back(Card().at(5, " ** ").at(18, "19"));
  for (int i = 0; i < 99; ++i) cards.push_back(phase("ABC1", " PU2"));
  cards.push_back("");
  cards.push_back(phase("ABC1", " PU1"));
  cards.push_back(phase("DUP ", " PU1"));
  cards.push_back(" SSS");
  cards.push_back(phase("ABC1", " PU1"));
  PhaseRun run("ends", cards);
  RunData& rd = *run.rd;
  // What an earlier earthquake left in row 101.
  rd.PHASE_STN(101) = Text4("OLD ");
  rd.PRMK(101) = Text4(" ** ");
  rd.PHASE_MINUTE(101) = 19;
  rd.P_SEC(101) = 7.5f;
  rd.P_SEC_TEXT(101) = Text4(" 750");

  locate::INPUT_PHASES(rd);
  EXPECT_EQ(rd.NR, 100);
  EXPECT_EQ(rd.BLOCK_END_FLAG, 0);
  EXPECT_EQ(run.report(),
            (std::vector<std::string>{
                "", "", "",
                " ***** ERROR: PHASE LIST EXCEEDS ARRAY DIMENSION: EXTRA DATA TREATED AS NEXT EARTHQUAKE"}));
  // The earthquake takes the instruction values of a blank instruction card.
  EXPECT_EQ(rd.PHASE_STN(101), locate::BLANKS);
  EXPECT_EQ(rd.PRMK(101), locate::BLANKS);
  EXPECT_EQ(rd.P_SEC_TEXT(101), locate::BLANKS);
  EXPECT_EQ(rd.PHASE_MINUTE(101), 0);
  EXPECT_FLOAT_EQ(rd.P_SEC(101), 0.0f);
  EXPECT_EQ(rd.INSTRUCTION_CODE, locate::BLANKS);

  locate::INPUT_PHASES(rd);  // the instruction card that followed the 100th card
  EXPECT_EQ(rd.NR, 0);
  EXPECT_EQ(rd.BLOCK_END_FLAG, 0);
  EXPECT_EQ(rd.INSTRUCTION_CODE, Text4(" ** "));
  EXPECT_EQ(rd.PHASE_MINUTE(1), 19);

  locate::INPUT_PHASES(rd);
  EXPECT_EQ(rd.NR, 99);
  EXPECT_EQ(rd.BLOCK_END_FLAG, 0);
  EXPECT_EQ(rd.PHASE_STN(100), locate::BLANKS);
  EXPECT_FLOAT_EQ(rd.P_WEIGHT(99), 0.5f);

  locate::INPUT_PHASES(rd);
  EXPECT_EQ(rd.NR, 2);
  EXPECT_EQ(rd.BLOCK_END_FLAG, 1);
  EXPECT_EQ(rd.PHASE_STN(3), locate::KEY_SSS);
  EXPECT_FALSE(rd.DATA_FILE_ENDED);

  locate::INPUT_PHASES(rd);
  EXPECT_EQ(rd.NR, 1);
  EXPECT_EQ(rd.BLOCK_END_FLAG, 1);
  EXPECT_TRUE(rd.DATA_FILE_ENDED);
  EXPECT_EQ(rd.PHASE_STN(2), locate::BLANKS);
}

// Cards with CR LF line ends read like the others; a field that is not a number ends
// the program with a message naming the file, the line, the columns and the card.
TEST(InputPhases, LineEndsAndUnreadableCards) {
  {
    PhaseRun run("crlf", {phase("ABC1", " PU1", "30", " S 2"), ""}, "\r\n");
    locate::INPUT_PHASES(*run.rd);
    EXPECT_EQ(run.rd->NR, 1);
    EXPECT_EQ(run.rd->BLOCK_END_FLAG, 0);
    EXPECT_FLOAT_EQ(run.rd->TIME_CORRECTION(1), 0.10f);
    EXPECT_EQ(run.rd->SRMK(1), Text4(" S 2"));
    EXPECT_EQ(run.rd->CARD_IMAGE, cards::Text<80>());  // the blank instruction card, without its CR
    EXPECT_TRUE(run.report().empty());
  }
  struct Case {
    const char* name;
    std::string card;
    const char* columns;
  } cases[] = {
      {"letter as P weight code", phase("ABC1", " PUX"), "column 8"},
      {"letter in the minute", phase("ABC1", " PU1", "3O"), "columns 18-19"},
      {"letter in the amplitude", phase("ABC1", " PU1").at(44, "  1A"), "columns 44-47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseRun run("bad_card", {phase("ABC1", " PU1"), c.card, ""});
    try {
      locate::INPUT_PHASES(*run.rd);
      ADD_FAILURE() << "no error";
    } catch (const cards::InputError& e) {
      const std::string what = e.what();
      for (const std::string& part : {std::string("bad_card.dat"), std::string("line 2"), std::string(c.columns), c.card})
        EXPECT_NE(what.find(part), std::string::npos) << what;
    }
  }
}
