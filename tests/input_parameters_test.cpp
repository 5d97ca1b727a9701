// Run parameters: TEST and HEAD cards, control card and QSPA cards, station list in
// both layouts, crustal models with their derived tables, limits, rejected models and
// unreadable parameter files.
// rd.TEST(i) is the name of the test variables: the test macro goes by its long name.
#define GTEST_DONT_DEFINE_TEST 1
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "locate/crustal_model/crustal_model.h"
#include "locate/input/input.h"
#include "tests/input_fixture.h"

namespace fs = std::filesystem;
using locate::RunData;

namespace {

const std::string DATA_DIR = std::string(QL_SOURCE_DIR) + "/tests/data/input/";

using input_fixture::Card;
fs::path work_dir() { return scratch::test_dir().path(); }

std::string write_file(const std::string& name, const std::vector<std::string>& lines) {
  const std::string path = (work_dir() / name).string();
  std::ofstream f(path, std::ios::binary);
  for (const auto& l : lines) f << l << '\n';
  return path;
}

// A TEST-list card: key in columns 1-4, index in 12-13, value in 16-24.
std::string test_card(std::string_view key, std::string_view index, std::string_view value) {
  return Card().at(1, key).at(12, index).at(16, value);
}

// A control card with the given IR (columns 46-50), everything else plain.
std::string control_card(std::string_view ir = "    0") {
  return Card().at(1, "   10   50  200  178    2").at(46, ir).at(51, "    0");
}

// A run data record with its report in a file of the work directory.
struct ParameterRun {
  std::unique_ptr<RunData> rd = std::make_unique<RunData>();
  std::string report_path;

  explicit ParameterRun(const std::string& name) {
    report_path = (work_dir() / (name + ".lst")).string();
    EXPECT_TRUE(rd->report.open(report_path));
  }
  void open(const std::string& data, const std::string& stations, const std::string& models) {
    ASSERT_TRUE(rd->data.open(data)) << data;
    ASSERT_TRUE(rd->stations.open(stations)) << stations;
    ASSERT_TRUE(rd->models.open(models)) << models;
  }
  std::vector<std::string> report() {
    rd->report.flush();
    return scratch::read_lines(report_path);
  }
  bool has_line(const std::string& line) {
    for (const auto& l : report())
      if (l == line) return true;
    return false;
  }
};

const std::string TEST_HEADER =
    "             TEST(1)  TEST(2)  TEST(3)  TEST(4)  TEST(5)  TEST(6)  TEST(7)  TEST(8)  TEST(9) TEST(10) TEST(11) "
    "TEST(12) TEST(13)";
const std::string STANDARD_LINE =
    " STANDARD    0.1000  10.0000   2.0000   0.0500   5.0000   4.0000  -0.8700   2.0000   0.0035 100.0000   8.0000"
    "   0.5000   1.0000";

std::string repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace

// The whole level-0 echo of a run without TEST cards: heading, program header, the
// defaults, the crustal model, the control card under its header and one QSPA row.
GTEST_TEST(InputParameters, EchoOfLevelZeroWithoutTestCards) {
  ParameterRun run("echo");
  run.open(DATA_DIR + "no_test_cards.dat", DATA_DIR + "stations_b.sta", DATA_DIR + "three_layer.mod");
  locate::INPUT_PARAMETERS(*run.rd, 0);

  const std::vector<std::string> expected = {
      "1",
      std::string(88, ' '),
      "",
      "",
      "",
      " ********** PROGRAM: locate REVISED (11/25/73) *******",
      "",
      "",
      "",
      TEST_HEADER,
      STANDARD_LINE,
      "",
      "",
      "",
      "       CRUSTAL MODEL 1",
      "     VELOCITY      DEPTH",
      "        5.000     0.000",
      "        6.000    10.000",
      "        8.000    30.000",
      "",
      "",
      "",
      " ZTR XNEAR XFAR  POS   IQ  KMS  KFM IPUN IMAG   IR IPRN CODE   LATR      LONR",
      "  10.  50. 200. 1.78    2    1    0    1    0    1    0 1011  42 30.50  74 45.25",
      "",
      " QSPA(1): " + repeat(" 1.50", 20),
      "          " + repeat(" 0.00", 20),
  };
  EXPECT_EQ(run.report(), expected);

  const RunData& rd = *run.rd;
  EXPECT_EQ(rd.TEST_LIST_END_KEY, locate::BLANKS);
  EXPECT_EQ(rd.MODEL_NUMBER, 1);
  EXPECT_FLOAT_EQ(rd.TEST(1), 0.01f);  // squared after the printout
  EXPECT_FLOAT_EQ(rd.TEST(2), 100.0f);
  EXPECT_FLOAT_EQ(rd.TEST(3), 2.0f);
  EXPECT_FLOAT_EQ(rd.TEST(4), 0.0025f);
  EXPECT_FLOAT_EQ(rd.ZTR, 10.0f);
  EXPECT_FLOAT_EQ(rd.XFAR, 200.0f);
  EXPECT_FLOAT_EQ(rd.POS, 1.78f);
  EXPECT_EQ(rd.IQ, 2);
  EXPECT_EQ(rd.IPUN, 1);
  EXPECT_EQ(rd.IR, 1);
  EXPECT_EQ(rd.CODE(1), 1);
  EXPECT_EQ(rd.CODE(2), 0);
  EXPECT_EQ(rd.CODE(4), 1);
  EXPECT_FLOAT_EQ(rd.LATR_MIN, 42 * 60 + 30.5f);
  EXPECT_FLOAT_EQ(rd.LONR_MIN, 74 * 60 + 45.25f);
  EXPECT_FLOAT_EQ(rd.QSPA(1, 1), 1.5f);
  EXPECT_FLOAT_EQ(rd.QSPA(1, 20), 1.5f);
  EXPECT_FLOAT_EQ(rd.QSPA(1, 21), 0.0f);
}

// Layout B: "*" in column 2, code in columns 3-6, blank hemispheres stored as N and W.
GTEST_TEST(InputParameters, StationListLayoutB) {
  ParameterRun run("layout_b");
  run.open(DATA_DIR + "no_test_cards.dat", DATA_DIR + "stations_b.sta", DATA_DIR + "three_layer.mod");
  locate::INPUT_PARAMETERS(*run.rd, 0);
  const RunData& rd = *run.rd;
  ASSERT_EQ(rd.STATION_COUNT, 2);
  EXPECT_EQ(rd.STN(1), locate::Text4("FRU "));
  EXPECT_EQ(rd.STATION_MARK(1), '*');
  EXPECT_FLOAT_EQ(rd.STATION_LAT_MIN(1), 42 * 60 + 53.0f);
  EXPECT_FLOAT_EQ(rd.STATION_LONG_MIN(1), 74 * 60 + 35.5f);
  EXPECT_EQ(rd.LAT_HEMISPHERE(1), 'N');
  EXPECT_EQ(rd.LONG_HEMISPHERE(1), 'E');
  EXPECT_EQ(rd.ELV(1), 760);
  EXPECT_FLOAT_EQ(rd.DLY(1, 1), 0.15f);
  EXPECT_FLOAT_EQ(rd.FMGC(1), 0.30f);
  EXPECT_FLOAT_EQ(rd.XMGC(1), -0.10f);
  EXPECT_EQ(rd.KL(1), 2);
  EXPECT_FLOAT_EQ(rd.PRR(1), 1.25f);
  EXPECT_FLOAT_EQ(rd.CALR(1), 12.5f);
  EXPECT_EQ(rd.IC(1), 4);
  EXPECT_EQ(rd.DATE(1), 740315);
  EXPECT_EQ(rd.HRMN(1), 800);

  EXPECT_EQ(rd.STN(2), locate::Text4("ANR "));
  EXPECT_EQ(rd.STATION_MARK(2), ' ');
  EXPECT_EQ(rd.LAT_HEMISPHERE(2), 'N');
  EXPECT_EQ(rd.LONG_HEMISPHERE(2), 'W');
  EXPECT_FLOAT_EQ(rd.STATION_LAT_MIN(2), 41 * 60 + 12.34f);
  // W against the E of the first station: negative in the network's frame.
  EXPECT_FLOAT_EQ(rd.STATION_LONG_MIN(2), -(75 * 60 + 1.0f));
  EXPECT_FLOAT_EQ(rd.DLY(1, 2), -0.20f);
}

// Layout A ("1   " ends the TEST list): code in columns 1-4, "*" in column 5, two
// delays and a delay model per station; the first-interface depths follow the model
// and are computed again with the next model at level 1.
GTEST_TEST(InputParameters, LayoutAStationsAndFirstInterfaceDepths) {
  ParameterRun run("layout_a");
  run.open(DATA_DIR + "layout_a.dat", DATA_DIR + "stations_a.sta", DATA_DIR + "three_layer.mod");
  RunData& rd = *run.rd;
  rd.MODEL_NUMBER = 2;  // left to location in the per-station model mode
  locate::INPUT_PARAMETERS(rd, 0);
  EXPECT_TRUE(rd.per_station_model());
  EXPECT_EQ(rd.MODEL_NUMBER, 2);
  ASSERT_EQ(rd.STATION_COUNT, 2);
  EXPECT_EQ(rd.STN(1), locate::Text4("ABC1"));
  EXPECT_EQ(rd.STATION_MARK(1), '*');
  EXPECT_FLOAT_EQ(rd.STATION_LAT_MIN(1), 42 * 60 + 30.5f);
  EXPECT_FLOAT_EQ(rd.STATION_LONG_MIN(1), 74 * 60 + 15.25f);
  EXPECT_EQ(rd.LONG_HEMISPHERE(1), 'E');
  EXPECT_EQ(rd.ELV(1), 1200);
  EXPECT_EQ(rd.M(1), 2);
  EXPECT_FLOAT_EQ(rd.DLY(1, 1), 0.50f);
  EXPECT_FLOAT_EQ(rd.DLY(2, 1), -0.25f);
  EXPECT_FLOAT_EQ(rd.XMGC(1), 0.10f);
  EXPECT_FLOAT_EQ(rd.FMGC(1), -0.20f);
  EXPECT_EQ(rd.KL(1), 3);
  EXPECT_FLOAT_EQ(rd.CALR(1), 1.5f);
  EXPECT_EQ(rd.IC(1), 1);
  EXPECT_EQ(rd.DATE(1), 750101);
  EXPECT_EQ(rd.HRMN(1), 1230);
  EXPECT_FLOAT_EQ(rd.PRR(1), 0.0f);
  EXPECT_EQ(rd.STN(2), locate::Text4("XY2 "));
  EXPECT_EQ(rd.LAT_HEMISPHERE(2), 'N');
  EXPECT_EQ(rd.LONG_HEMISPHERE(2), 'W');
  EXPECT_FLOAT_EQ(rd.STATION_LONG_MIN(2), -(75 * 60 + 59.99f));

  // Model 5 / 6 km/s with the interface at 10 km: Q = 5 * 6 / sqrt(36 - 25).
  const float q1 = 30.0f / std::sqrt(11.0f);
  EXPECT_NEAR(rd.FIRST_INTERFACE_DEPTH(1, 1), 0.50f * q1 + 10.0f, 1e-4);
  EXPECT_NEAR(rd.FIRST_INTERFACE_DEPTH(2, 1), -0.25f * q1 + 10.0f, 1e-4);
  EXPECT_NEAR(rd.FIRST_INTERFACE_DEPTH(1, 2), 10.0f, 1e-5);
  EXPECT_NEAR(rd.FIRST_INTERFACE_DEPTH(2, 2), 0.30f * q1 + 10.0f, 1e-4);

  // Level 1: the second model of the file (5.5 / 6.5 km/s, interface at 12 km, ended
  // by velocity 0.005); stations and TEST values stay.
  const float test1 = rd.TEST(1);
  const auto before = run.report().size();
  locate::INPUT_PARAMETERS(rd, 1);
  EXPECT_EQ(rd.LAYER_COUNT, 2);
  EXPECT_EQ(rd.STATION_COUNT, 2);
  EXPECT_FLOAT_EQ(rd.TEST(1), test1);
  const float q2 = 5.5f * 6.5f / std::sqrt(6.5f * 6.5f - 5.5f * 5.5f);
  EXPECT_NEAR(rd.FIRST_INTERFACE_DEPTH(1, 1), 0.50f * q2 + 12.0f, 1e-4);
  EXPECT_NEAR(rd.FIRST_INTERFACE_DEPTH(2, 2), 0.30f * q2 + 12.0f, 1e-4);
  const auto lines = run.report();
  const std::vector<std::string> level1(lines.begin() + long(before), lines.end());
  const std::vector<std::string> expected = {
      "1",
      "",
      "",
      "",
      "       CRUSTAL MODEL 1",
      "     VELOCITY      DEPTH",
      "        5.500     0.000",
      "        6.500    12.000",
      "",
      "",
      "",
      " ZTR XNEAR XFAR  POS   IQ  KMS  KFM IPUN IMAG   IR IPRN CODE   LATR      LONR",
      "  10.  50. 200. 1.78    2    0    0    0    0    0    0 0000   0  0.00   0  0.00",
  };
  EXPECT_EQ(level1, expected);
}

// The three-layer model 5, 6, 8 km/s with tops at 0, 10 and 30 km against the
// closed-form head-wave values.
GTEST_TEST(InputParameters, ThreeLayerModelTables) {
  ParameterRun run("three_layer");
  ASSERT_TRUE(run.rd->models.open(DATA_DIR + "three_layer.mod"));
  locate::READ_CRUSTAL_MODEL(*run.rd);
  const RunData& rd = *run.rd;
  ASSERT_EQ(rd.LAYER_COUNT, 3);
  const float r11 = std::sqrt(11.0f), r39 = std::sqrt(39.0f), r28 = std::sqrt(28.0f);
  struct Case {
    const char* name;
    float got, want;
  } cases[] = {
      {"THICKNESS(1)", rd.THICKNESS(1), 10},
      {"THICKNESS(2)", rd.THICKNESS(2), 20},
      {"THICKNESS_AS_READ(2)", rd.THICKNESS_AS_READ(2), 20},
      {"DEPTH_AS_READ(3)", rd.DEPTH_AS_READ(3), 30},
      {"VELOCITY_SQ(3)", rd.VELOCITY_SQ(3), 64},
      {"INTERCEPT_TIME(1,2)", rd.INTERCEPT_TIME(1, 2), 2 * 10 * r11 / 30},
      {"CRITICAL_DISTANCE(1,2)", rd.CRITICAL_DISTANCE(1, 2), 2 * 10 * 5 / r11},
      {"INTERCEPT_TIME(2,2)", rd.INTERCEPT_TIME(2, 2), 10 * r11 / 30},
      {"INTERCEPT_TIME(1,3)", rd.INTERCEPT_TIME(1, 3), 2 * 10 * r39 / 40 + 2 * 20 * r28 / 48},
      {"INTERCEPT_TIME(2,3)", rd.INTERCEPT_TIME(2, 3), 10 * r39 / 40 + 2 * 20 * r28 / 48},
      {"INTERCEPT_TIME(3,3)", rd.INTERCEPT_TIME(3, 3), 10 * r39 / 40 + 20 * r28 / 48},
      {"CRITICAL_DISTANCE(2,3)", rd.CRITICAL_DISTANCE(2, 3), 10 * 5 / r39 + 2 * 20 * 6 / r28},
      {"INTERCEPT_TIME(2,1)", rd.INTERCEPT_TIME(2, 1), 0},
      {"INTERCEPT_TIME(3,2)", rd.INTERCEPT_TIME(3, 2), 0},
      {"CRITICAL_DISTANCE(3,2)", rd.CRITICAL_DISTANCE(3, 2), 0},
      {"THICKNESS_TERMS(1,1)", rd.THICKNESS_TERMS(1, 1), 0},
      {"THICKNESS_TERMS(3,1)", rd.THICKNESS_TERMS(3, 1), 0},
      {"THICKNESS_TERMS(1,2)", rd.THICKNESS_TERMS(1, 2), r11 / 30},
      {"THICKNESS_TERMS(2,2)", rd.THICKNESS_TERMS(2, 2), 0},
      {"THICKNESS_TERMS(3,2)", rd.THICKNESS_TERMS(3, 2), 5 / r11},
      {"THICKNESS_TERMS(4,2)", rd.THICKNESS_TERMS(4, 2), 0},
      {"THICKNESS_TERMS(1,3)", rd.THICKNESS_TERMS(1, 3), r39 / 40},
      {"THICKNESS_TERMS(2,3)", rd.THICKNESS_TERMS(2, 3), r28 / 48},
      {"THICKNESS_TERMS(3,3)", rd.THICKNESS_TERMS(3, 3), 5 / r39},
      {"THICKNESS_TERMS(4,3)", rd.THICKNESS_TERMS(4, 3), 6 / r28},
      {"PATH_FACTOR(1,1)", rd.PATH_FACTOR(1, 1), 2},
      {"PATH_FACTOR(3,1)", rd.PATH_FACTOR(3, 1), 2},
      {"PATH_FACTOR(1,2)", rd.PATH_FACTOR(1, 2), 1},
      {"PATH_FACTOR(2,2)", rd.PATH_FACTOR(2, 2), 2},
      {"PATH_FACTOR(2,3)", rd.PATH_FACTOR(2, 3), 1},
      {"PATH_FACTOR(3,3)", rd.PATH_FACTOR(3, 3), 2},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 2e-5f * (1 + std::fabs(c.want))) << c.name;
  EXPECT_NEAR(rd.INTERCEPT_TIME(1, 2), 2.2111f, 1e-4);
  EXPECT_NEAR(rd.CRITICAL_DISTANCE(1, 2), 30.151f, 1e-3);
}

// TEST-card lists: what the " RESET TO " line shows and what TEST holds afterwards.
GTEST_TEST(InputParameters, TestCardLists) {
  const std::string reset_default_values =
      "   0.1000  10.0000   2.0000   0.0500   5.0000   4.0000  -0.8700   2.0000   0.0035 100.0000   8.0000"
      "   0.5000   1.0000";
  struct Case {
    const char* name;
    std::vector<std::string> cards;  // the TEST list, its end card included
    const char* reset;               // the " RESET TO " line, or nullptr when none is printed
    int index;                       // a TEST entry to check afterwards (held squared for 1, 2, 4)
    float value;
  } cases[] = {
      {"no cards", {""}, nullptr, 3, 2.0f},
      {"repeated index: the later card wins",
       {test_card("TEST", " 3", "2.5"), test_card("TEST", " 3", "3.0"), ""},
       " RESET TO    0.1000  10.0000   3.0000   0.0500   5.0000   4.0000  -0.8700   2.0000   0.0035 100.0000"
       "   8.0000   0.5000   1.0000",
       3, 3.0f},
      {"TEST(1) printed plain, held squared",
       {test_card("T   ", " 1", "   0.2000"), ""},
       " RESET TO    0.2000  10.0000   2.0000   0.0500   5.0000   4.0000  -0.8700   2.0000   0.0035 100.0000"
       "   8.0000   0.5000   1.0000",
       1, 0.04f},
      {"a value equal to the unset marker changes nothing",
       {test_card("TEST", " 2", "1.23456"), ""}, nullptr, 2, 100.0f},
      {"index 14 is stored but not printed", {test_card("TEST", "14", "7.5"), ""}, nullptr, 14, 7.5f},
      {"four implied decimals", {test_card("TEST", "13", "   123456"), ""},
       " RESET TO    0.1000  10.0000   2.0000   0.0500   5.0000   4.0000  -0.8700   2.0000   0.0035 100.0000"
       "   8.0000   0.5000  12.3456",
       13, 12.3456f},
      {"a decimal point overrides the implied decimals", {test_card("TEST", "11", "    12.5"), ""},
       " RESET TO    0.1000  10.0000   2.0000   0.0500   5.0000   4.0000  -0.8700   2.0000   0.0035 100.0000"
       "  12.5000   0.5000   1.0000",
       11, 12.5f},
      {"TEST(11) below 1 is allowed", {test_card("TEST", "11", "0.5"), ""},
       " RESET TO    0.1000  10.0000   2.0000   0.0500   5.0000   4.0000  -0.8700   2.0000   0.0035 100.0000"
       "   0.5000   0.5000   1.0000",
       11, 0.5f},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> data = c.cards;
    data.push_back(control_card());
    ParameterRun run("test_cards_" + std::to_string(++n));
    run.open(write_file("test_cards_" + std::to_string(n) + ".dat", data), DATA_DIR + "stations_b.sta",
             DATA_DIR + "three_layer.mod");
    locate::INPUT_PARAMETERS(*run.rd, 0);
    const auto lines = run.report();
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[10], STANDARD_LINE);
    // "a value equal to the marker" and "index 14" still print the line, with the defaults
    const bool reset_expected = c.reset != nullptr || c.cards.size() > 1;
    if (reset_expected) {
      EXPECT_EQ(lines[11], c.reset ? std::string(c.reset) : " RESET TO " + reset_default_values);
    } else {
      EXPECT_EQ(lines[11], "");
    }
    EXPECT_NEAR(run.rd->TEST(c.index), c.value, 1e-6f);
  }
}

// Sixteen cards without an end card: the 16th is processed, its key ends the list, and
// the 17th card of the data file is the control card. A HEAD card gives the heading.
GTEST_TEST(InputParameters, SixteenCardsWithoutEndCard) {
  std::vector<std::string> data;
  data.push_back(Card().at(1, "HEAD").at(25, "REGIONAL NETWORK 1975"));
  for (int i = 1; i <= 14; ++i) data.push_back(test_card("TEST", " 8", std::to_string(i) + ".0"));
  data.push_back(test_card("LAST", " 9", "0.25"));
  data.push_back(Card().at(1, "   33   50  200  178"));  // the control card
  ParameterRun run("sixteen");
  run.open(write_file("sixteen.dat", data), DATA_DIR + "stations_b.sta", DATA_DIR + "three_layer.mod");
  locate::INPUT_PARAMETERS(*run.rd, 0);
  const RunData& rd = *run.rd;
  EXPECT_EQ(rd.TEST_LIST_END_KEY, locate::Text4("LAST"));
  EXPECT_EQ(rd.MODEL_NUMBER, 1);
  EXPECT_FLOAT_EQ(rd.TEST(8), 14.0f);
  EXPECT_FLOAT_EQ(rd.TEST(9), 0.25f);
  EXPECT_FLOAT_EQ(rd.ZTR, 33.0f);
  const auto lines = run.report();
  EXPECT_EQ(lines[1], std::string(40, ' ') + "REGIONAL NETWORK 1975" + std::string(27, ' '));
  EXPECT_EQ(lines[11],
            " RESET TO    0.1000  10.0000   2.0000   0.0500   5.0000   4.0000  -0.8700  14.0000   0.2500 100.0000"
            "   8.0000   0.5000   1.0000");
}

// TEST cards that cannot be taken: an index outside the table, and values that would
// make a later division impossible. Each is named in the report; the value in force
// stays.
GTEST_TEST(InputParameters, RejectedTestCards) {
  const std::vector<std::string> cards = {
      test_card("TEST", "16", "1.0"), test_card("TEST", " 0", "1.0"),  test_card("TEST", " 5", "0.0"),
      test_card("TEST", "10", "-5.0"), test_card("TEST", " 6", "0.0"), test_card("TEST", " 5", "3.0"),
      test_card("TEST", " 5", "-1.0"), "",
  };
  std::vector<std::string> data = cards;
  data.push_back(control_card());
  ParameterRun run("rejected_test_cards");
  run.open(write_file("rejected_test_cards.dat", data), DATA_DIR + "stations_b.sta", DATA_DIR + "three_layer.mod");
  locate::INPUT_PARAMETERS(*run.rd, 0);
  const RunData& rd = *run.rd;
  EXPECT_FLOAT_EQ(rd.TEST(5), 3.0f);  // the accepted card in between
  EXPECT_FLOAT_EQ(rd.TEST(6), 4.0f);
  EXPECT_FLOAT_EQ(rd.TEST(10), 100.0f);
  auto message = [&](std::size_t i, const char* reason) {
    return " ***** " + cards[i] + std::string(80 - cards[i].size(), ' ') + " ***** IGNORED: " + reason;
  };
  const auto lines = run.report();
  EXPECT_EQ(lines[11],
            " RESET TO    0.1000  10.0000   2.0000   0.0500   3.0000   4.0000  -0.8700   2.0000   0.0035 100.0000"
            "   8.0000   0.5000   1.0000");
  const std::vector<std::string> expected = {
      "", "", "", message(0, "TEST INDEX OUTSIDE 1-15"),
      "", "", "", message(1, "TEST INDEX OUTSIDE 1-15"),
      "", "", "", message(2, "TEST(5) NOT ABOVE 0"),
      "", "", "", message(3, "TEST(10) NOT ABOVE 0"),
      "", "", "", message(4, "TEST(6) IS 0"),
      "", "", "", message(6, "TEST(5) NOT ABOVE 0"),
  };
  ASSERT_GE(lines.size(), 12 + expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.begin() + 12 + long(expected.size())), expected);
}

// IR above 9: nine rows kept and printed, the cards of the further rows read and
// dropped, so the next card is the first phase card; IR below 0 reads nothing.
GTEST_TEST(InputParameters, QspaRowCountOutsideTheTable) {
  {
    std::vector<std::string> data = {"", control_card("   10")};
    for (int row = 1; row <= 10; ++row) {
      data.push_back(repeat(row < 10 ? " 100" : " 999", 20));
      data.push_back(repeat(" 200", 20));
    }
    data.push_back("NEXT");
    ParameterRun run("ir_above");
    run.open(write_file("ir_above.dat", data), DATA_DIR + "stations_b.sta", DATA_DIR + "three_layer.mod");
    locate::INPUT_PARAMETERS(*run.rd, 0);
    EXPECT_EQ(run.rd->IR, 9);
    EXPECT_FLOAT_EQ(run.rd->QSPA(9, 1), 1.0f);
    EXPECT_FLOAT_EQ(run.rd->QSPA(9, 40), 2.0f);
    EXPECT_TRUE(run.has_line(" ***** CONTROL CARD: IR =    10 ABOVE 9; QSPA ROWS ABOVE 9 READ AND NOT KEPT"));
    EXPECT_TRUE(run.has_line(" QSPA(9): " + repeat(" 1.00", 20)));
    int rows_printed = 0;
    for (const auto& l : run.report()) rows_printed += l.rfind(" QSPA(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(rows_printed, 9);
    ASSERT_TRUE(run.rd->data.next());
    EXPECT_EQ(run.rd->data.card(), "NEXT");
  }
  {
    ParameterRun run("ir_below");
    run.open(write_file("ir_below.dat", {"", control_card("   -1"), "NEXT"}), DATA_DIR + "stations_b.sta",
             DATA_DIR + "three_layer.mod");
    locate::INPUT_PARAMETERS(*run.rd, 0);
    EXPECT_EQ(run.rd->IR, 0);
    EXPECT_EQ(run.report().back(), " ***** CONTROL CARD: IR =    -1 BELOW 0; NO QSPA CARDS READ");
    ASSERT_TRUE(run.rd->data.next());
    EXPECT_EQ(run.rd->data.card(), "NEXT");
  }
}

// 150 stations with their blank card fit; a 151st station stops the program. 20
// layers fit; a 21st is printed and stops the program.
GTEST_TEST(InputParameters, StationAndLayerLimits) {
  auto stations = [](int n) {
    std::vector<std::string> s;
    for (int i = 1; i <= n; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "S%03d", i);
      s.push_back(Card().at(3, code).at(7, "42").at(15, " 74"));
    }
    s.push_back("");
    return s;
  };
  auto layers = [](int n) {
    std::vector<std::string> s;
    for (int i = 1; i <= n; ++i) {
      char card[32];
      std::snprintf(card, sizeof card, "%7.3f%7.3f", 4.0 + 0.2 * i, 2.0 * (i - 1));
      s.push_back(card);
    }
    s.push_back("  0.005");  // below 0.01: ends the model
    return s;
  };
  const std::string data = write_file("limits.dat", {"", control_card()});
  {
    ParameterRun run("stations_150");
    run.open(data, write_file("s150.sta", stations(150)), write_file("l20.mod", layers(20)));
    locate::INPUT_PARAMETERS(*run.rd, 0);
    EXPECT_EQ(run.rd->STATION_COUNT, 150);
    EXPECT_EQ(run.rd->STN(150), locate::Text4("S150"));
    EXPECT_EQ(run.rd->LAYER_COUNT, 20);
  }
  {
    ParameterRun run("stations_151");
    run.open(data, write_file("s151.sta", stations(151)), write_file("l20.mod", layers(20)));
    EXPECT_THROW(locate::INPUT_PARAMETERS(*run.rd, 0), locate::ProgramStop);
    const auto lines = run.report();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"", "", "", " ***** ERROR: STAITION LIST EXCEEDS ARRAY DIMENSION"}));
  }
  {
    ParameterRun run("layers_21");
    run.open(data, write_file("s150.sta", stations(150)), write_file("l21.mod", layers(21)));
    EXPECT_THROW(locate::INPUT_PARAMETERS(*run.rd, 0), locate::ProgramStop);
    const auto lines = run.report();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
              (std::vector<std::string>{"        8.200    40.000", "", "", "",
                                        " ***** ERROR: CRUSTAL MODEL EXEEDS ARRAY DIMENSION"}));
  }
}

// Models that would make a divisor of the head-wave formulas zero are rejected with a
// line naming the layer, and the program stops.
GTEST_TEST(InputParameters, RejectedCrustalModels) {
  struct Case {
    const char* name;
    std::vector<std::string> model;
    bool layout_a;
    const char* line;
  } cases[] = {
      {"a deeper layer as fast as one above it",
       {"  5.000  0.000", "  6.000 10.000", "  5.000 20.000", ""}, false,
       " ***** ERROR: CRUSTAL MODEL REJECTED: LAYER 3 HAS THE VELOCITY OF LAYER 1"},
      {"equal first two velocities", {"  6.000  0.000", "  6.000 15.000", ""}, false,
       " ***** ERROR: CRUSTAL MODEL REJECTED: LAYER 2 HAS THE VELOCITY OF LAYER 1"},
      {"no layer at all", {""}, false, " ***** ERROR: CRUSTAL MODEL REJECTED: NO LAYER BEFORE THE END CARD"},
      {"layout A with one layer", {"  6.000  0.000", ""}, true,
       " ***** ERROR: CRUSTAL MODEL REJECTED: STATION DELAYS NEED AT LEAST TWO LAYERS"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterRun run("rejected_model_" + std::to_string(++n));
    if (c.layout_a) run.rd->TEST_LIST_END_KEY = locate::KEY_ONE;
    ASSERT_TRUE(run.rd->models.open(write_file("rejected_" + std::to_string(n) + ".mod", c.model)));
    EXPECT_THROW(locate::READ_CRUSTAL_MODEL(*run.rd), locate::ProgramStop);
    const auto lines = run.report();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"", "", "", c.line}));
  }
  // One layer is a usable model in layout B.
  ParameterRun run("one_layer");
  ASSERT_TRUE(run.rd->models.open(write_file("one_layer.mod", {"  6.000  0.000", ""})));
  locate::READ_CRUSTAL_MODEL(*run.rd);
  EXPECT_EQ(run.rd->LAYER_COUNT, 1);
}

// A model whose layer tops do not increase (a model typed in free format reads every top
// as 0) is refused as an unreadable card is, naming the file, the line, the depth columns
// and the card, before anything is located in it; a low-velocity layer and a model top
// below 0 stay usable.
GTEST_TEST(InputParameters, ModelsWhoseTopsDoNotIncreaseAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> model;
    const char* line;  // "line N" of the message; nullptr: the model is accepted
    int layers;
  } cases[] = {
      {"free format: every top reads as 0", {"5.8 0", "6.3 10", "8.0 30", ""}, "line 2", 0},
      {"two layers with the same top", {"  5.000  0.000", "  6.000 10.000", "  7.000 10.000", ""}, "line 3", 0},
      {"tops in decreasing order", {"  5.000  0.000", "  6.000 20.000", "  7.000 10.000", ""}, "line 3", 0},
      {"a top above the model top", {"  5.000  2.000", "  6.000  1.000", ""}, "line 2", 0},
      {"a low-velocity layer", {"  5.000  0.000", "  6.000 10.000", "  5.500 20.000", "  8.000 30.000", ""},
       nullptr, 4},
      {"a model top below 0 km", {"  5.000 -1.000", "  6.000 10.000", ""}, nullptr, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterRun run("tops_" + std::to_string(++n));
    const std::string file = write_file("tops_" + std::to_string(n) + ".mod", c.model);
    ASSERT_TRUE(run.rd->models.open(file));
    if (!c.line) {
      locate::READ_CRUSTAL_MODEL(*run.rd);
      EXPECT_EQ(run.rd->LAYER_COUNT, c.layers);
      continue;
    }
    try {
      locate::READ_CRUSTAL_MODEL(*run.rd);
      ADD_FAILURE() << "the model was accepted";
    } catch (const cards::InputError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(file), std::string::npos) << what;
      EXPECT_NE(what.find(c.line), std::string::npos) << what;
      EXPECT_NE(what.find("columns 8-14"), std::string::npos) << what;
      EXPECT_NE(what.find("must increase"), std::string::npos) << what;
    }
  }
}

// An end of file inside the run parameters, or a field that is not a number, ends the
// program with a message naming the file, the line and (for a field) the columns and
// the card.
GTEST_TEST(InputParameters, UnreadableParameters) {
  const std::string stations = DATA_DIR + "stations_b.sta";
  const std::string model = DATA_DIR + "three_layer.mod";
  struct Case {
    const char* name;
    std::vector<std::string> data, stations, model;  // empty: the good fixture file
    std::vector<std::string> message_parts;
  } cases[] = {
      {"end of file in the TEST list", {test_card("TEST", " 3", "2.5")}, {}, {},
       {"eof_test.dat", "line 2", "end of file"}},
      {"end of file at the control card", {""}, {}, {}, {"eof_control.dat", "line 2", "control card"}},
      {"end of file in the QSPA cards", {"", control_card("    2"), repeat(" 100", 20), repeat(" 100", 20)}, {}, {},
       {"eof_qspa.dat", "line 5", "QSPA"}},
      {"end of the station file before its blank card", {"", control_card()}, {Card().at(3, "ABCD")}, {},
       {"eof.sta", "line 2", "station list"}},
      {"end of the model file before its end card", {"", control_card()}, {}, {"  5.000  0.000"},
       {"eof.mod", "line 2", "crustal model"}},
      {"letters in the control card", {"", "   10   5X"}, {}, {},
       {"bad_control.dat", "line 2", "columns 6-10", "   10   5X"}},
      {"letters in a TEST index", {test_card("TEST", "A3", "2.5")}, {}, {}, {"bad_test.dat", "line 1", "columns 12-13"}},
  };
  const char* data_names[] = {"eof_test.dat",   "eof_control.dat", "eof_qspa.dat", "eof_s.dat",
                              "eof_m.dat",      "bad_control.dat", "bad_test.dat"};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterRun run("unreadable_" + std::to_string(n));
    const std::string s = c.stations.empty() ? stations : write_file("eof.sta", c.stations);
    const std::string m = c.model.empty() ? model : write_file("eof.mod", c.model);
    run.open(write_file(data_names[n], c.data), s, m);
    ++n;
    try {
      locate::INPUT_PARAMETERS(*run.rd, 0);
      ADD_FAILURE() << "no error";
    } catch (const cards::InputError& e) {
      const std::string what = e.what();
      for (const auto& part : c.message_parts) EXPECT_NE(what.find(part), std::string::npos) << what;
    }
  }
}
