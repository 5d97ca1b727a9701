// Whole location runs of one event: too few readings, the iteration limit, the retreat
// after a step that made the fit worse, S readings beyond the reading rows, and the
// auxiliary RMS grid.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "locate/location/location.h"
#include "tests/location_fixture.h"

namespace {

using location_fixture::Hypocentre;
using location_fixture::Network;

// The listing of an event that cannot be located, line for line.
TEST(InsufficientData, ListsThePhaseCards) {
  struct Case {
    const char* name;
    int cards;
    int weight_code_of_third;
  };
  const Case cases[] = {
      {"two cards", 2, 0},
      {"three cards, one without weight", 3, 4},
  };
  for (const Case& c : cases) {
    Network net;
    auto& rd = net.rd;
    for (int k = 0; k < 3; ++k) net.add_station(("ST0" + std::to_string(k + 1)).c_str(), 2550 + 5.0f * k, 2640);
    net.start_event();
    net.add_row(1, 35.25f, 1.0f);
    const int second = net.add_row(2, 75.5f, 1.0f);
    rd.S_SEC(second) = 20.25f;
    if (c.cards == 3) net.add_row(3, 80.0f, (4.0f - float(c.weight_code_of_third)) / 4.0f);
    net.end_event();
    rd.PREVIOUS_TIME_KEY = 123.0;

    locate::LOCATE_EVENT(rd);

    EXPECT_EQ(rd.INSUFFICIENT_DATA_FLAG, 1) << c.name;
    std::vector<std::string> expected = {"", "", "", " ***** INSUFFICIENT DATA FOR LOCATING THIS QUAKE:",
                                         "     ST01IP 0 26031510 035.25        0.00",
                                         "     ST02IP 0 26031510 115.50       20.25"};
    if (c.cards == 3) expected.push_back("     ST03IP 0 26031510 120.00        0.00");
    EXPECT_EQ(net.report_lines(), expected) << c.name;
    for (int q = 1; q <= 4; ++q) EXPECT_EQ(rd.CLASS_COUNT(q), 0.0f);
    EXPECT_EQ(rd.PREVIOUS_TIME_KEY, 123.0) << "the previous event stays the reference";
  }
}

TEST(InsufficientData, SinglePhaseCardAsksForNoRunAgainCard) {
  Network net;
  auto& rd = net.rd;
  net.add_station("ST01", 2550, 2640);
  net.start_event();
  net.add_row(1, 35.25f, 1.0f);
  net.end_event(0, 0, "    ", " ** ");
  net.data_cards("     ** \n");
  locate::LOCATE_EVENT(rd);
  EXPECT_EQ(rd.INSUFFICIENT_DATA_FLAG, 1);
  ASSERT_TRUE(rd.data.next());
  EXPECT_EQ(rd.data.card(), "     ** ") << "the card is left for phase input";
}

// TEST(11) = 1: the first regression is printed but not applied; TEST(11) = 0 never
// meets the limit test: one step is applied, then the final pass.
TEST(IterationLimit, OneOrNoStepApplied) {
  struct Case {
    float test11;
    int final_iteration;
    bool moved;
  };
  const Case cases[] = {{1.0f, 1, false}, {0.0f, 2, true}, {-3.0f, 2, true}};
  for (const Case& c : cases) {
    Network net;
    auto& rd = net.rd;
    (rd.TEST)(11) = c.test11;
    rd.IPRN = 1;
    location_fixture::standard_event(net);
    net.end_event();
    locate::LOCATE_EVENT(rd);
    const float start_lat = rd.STATION_LAT_MIN(1) + 0.1f;
    EXPECT_EQ(rd.ITERATION_NUMBER, c.final_iteration) << c.test11;
    EXPECT_EQ(rd.LAT != start_lat, c.moved) << c.test11;
    EXPECT_EQ(rd.LAST_STEP_SQUARED > 0.0f, c.moved) << c.test11;
    // The iteration table: the line of iteration 1 and the final line under the final
    // iteration number.
    std::vector<std::string> numbers;
    for (const auto& l : net.report_lines())
      if (l.size() > 120 && (l.substr(0, 3) == "  1" || l.substr(0, 3) == "  2")) numbers.push_back(l.substr(0, 3));
    const std::vector<std::string> expected = {"  1", c.final_iteration == 1 ? "  1" : "  2"};
    EXPECT_EQ(numbers, expected) << c.test11;
  }
}

// Four stations, 10 to 200 km away, a focus at 2 km and a start at 5 km: the first
// step (16 km to the south-west) overshoots and raises the RMS. The next line is the
// retreat: a fifth of that step back, under the same iteration number, with partial F
// of -1.00 and zero computed adjustments and standard errors. The iteration then goes
// on to the true hypocentre.
TEST(Retreat, StepThatRaisesTheRmsIsPartlyTakenBack) {
  Network net;
  auto& rd = net.rd;
  rd.IPRN = 1;
  const Hypocentre truth{30.0f, 42 * 60 + 30, 44 * 60, 2.0f};
  net.add_ring(truth.lat, truth.lon, {10.0f, 10.0f + 190.0f / 3.0f, 10.0f + 380.0f / 3.0f, 200.0f});
  net.start_event();
  for (int k = 1; k <= 4; ++k) net.add_p(k, truth);
  net.end_event();
  locate::LOCATE_EVENT(rd);

  std::vector<std::string> iterations;
  for (const auto& l : net.report_lines())
    if (l.size() == 129 && l.substr(0, 2) == "  " && std::isdigit(static_cast<unsigned char>(l[2])))
      iterations.push_back(l);
  const auto taken = [](const std::string& l, int k) { return std::stof(l.substr(111 + 6 * k, 6)); };
  int retreats = 0;
  for (size_t i = 1; i < iterations.size(); ++i) {
    const std::string& l = iterations[i];
    if (l.substr(75, 18) != " -1.00 -1.00 -1.00") continue;
    ++retreats;
    const std::string& before = iterations[i - 1];
    EXPECT_EQ(l.substr(57, 18), "  0.00  0.00  0.00");
    EXPECT_EQ(l.substr(93, 18), "  0.00  0.00  0.00");
    EXPECT_EQ(l.substr(0, 3), before.substr(0, 3)) << "the retreat keeps the iteration number";
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(taken(l, k), -taken(before, k) / 5.0f, 0.006f) << l;
    ASSERT_LT(i + 1, iterations.size());
    EXPECT_EQ(std::stoi(iterations[i + 1].substr(0, 3)), std::stoi(l.substr(0, 3)) + 1);
  }
  EXPECT_EQ(retreats, 1);
  EXPECT_LT(location_fixture::epicentre_error_km(rd, rd.LAT, rd.LON, truth), 0.1);
  EXPECT_NEAR(rd.Z, truth.z, 0.5);
}

// The limits of one step, read off the iteration lines: a depth adjustment beyond
// TEST(5) and an epicentre adjustment beyond TEST(10) are divided by the whole number
// next above their ratio to the limit (2.5 times the limit by 3, exactly the limit not
// at all). The event is found all the same, in smaller steps.
TEST(Limits, StepsAreDividedByWholeNumbers) {
  Network net;
  auto& rd = net.rd;
  rd.IPRN = 1;
  (rd.TEST)(5) = 2.0f;   // km of depth per step
  (rd.TEST)(10) = 3.0f;  // km of epicentre per step
  (rd.TEST)(11) = 40;
  const Hypocentre truth{30.0f, 42 * 60 + 30, 44 * 60, 18.0f};
  std::vector<float> dist;
  for (int i = 0; i < 12; ++i) dist.push_back(12.0f + 168.0f * float(i) / 11.0f);
  net.add_ring(truth.lat, truth.lon, dist);
  net.start_event();
  for (int k = 1; k <= rd.STATION_COUNT; ++k) net.add_p(k, truth);
  net.end_event();
  locate::LOCATE_EVENT(rd);

  const auto field = [](const std::string& l, size_t col) { return std::stof(l.substr(col - 1, 6)); };
  int limited_depth = 0, limited_epicentre = 0, lines = 0;
  for (const auto& l : net.report_lines()) {
    if (l.size() != 129 || l.substr(0, 2) != "  " || !std::isdigit(static_cast<unsigned char>(l[2]))) continue;
    if (l.substr(75, 18) == " -1.00 -1.00 -1.00") continue;  // a retreat
    if (l[51] != '0' && l[51] != '1') continue;                // forced variables: nothing is taken
    if (l.substr(111, 18) == "  0.00  0.00  0.00") continue;   // the final line
    ++lines;
    const float dlat = field(l, 58), dlon = field(l, 64), dz = field(l, 70);
    const float depth = std::stof(l.substr(28, 6));
    const float dz_div = std::trunc(std::fabs(dz) / 2.0f) + 1.0f;
    if (depth + dz / dz_div > 0.0f) {
      EXPECT_NEAR(field(l, 124), dz / dz_div, 0.011f) << l;
      if (dz_div > 1) ++limited_depth;
    }
    const float h = std::fmax(std::fabs(dlat), std::fabs(dlon));
    const float h_div = h > 3.0f ? std::trunc(h / 3.0f) + 1.0f : 1.0f;
    EXPECT_NEAR(field(l, 112), dlat / h_div, 0.011f) << l;
    EXPECT_NEAR(field(l, 118), dlon / h_div, 0.011f) << l;
    if (h_div > 1) ++limited_epicentre;
  }
  EXPECT_GT(lines, 3);
  EXPECT_GT(limited_depth, 0);
  EXPECT_GT(limited_epicentre, 0);
  EXPECT_LT(location_fixture::epicentre_error_km(rd, rd.LAT, rd.LON, truth), 0.1);
  EXPECT_NEAR(rd.Z, truth.z, 0.5);
}

// 60 phase cards with S readings: rows 61..101 take 41 of them; the other 19 are left
// out with a message, and their cards count as having no S.
TEST(Rows, SReadingsBeyondTheReadingRowsAreLeftOut) {
  Network net;
  auto& rd = net.rd;
  std::vector<float> dist;
  for (int i = 0; i < 60; ++i) dist.push_back(15.0f + float(i));
  const Hypocentre truth{30.0f, 42 * 60 + 30, 44 * 60, 10.0f};
  net.add_ring(truth.lat, truth.lon, dist);
  net.start_event();
  for (int k = 1; k <= 60; ++k) net.add_s(net.add_p(k, truth), truth);
  net.end_event(10);

  locate::LOCATE_EVENT(rd);

  EXPECT_EQ(rd.NR, locate::PHASE_LIMIT);
  EXPECT_EQ(rd.S_APPENDED_COUNT, 41);
  for (int i = 1; i <= 41; ++i) EXPECT_EQ(rd.S_READING_ROW(i), 60 + i);
  for (int i = 42; i <= 60; ++i) EXPECT_EQ(rd.S_READING_ROW(i), 0);
  for (int i = 42; i <= 60; ++i) EXPECT_EQ(rd.PHASE_HAS_S(i), 0);  // left out: as if without S
  const auto lines = net.report_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], " ***** 19 S READINGS LEFT OUT: READING ROWS FULL");
  EXPECT_EQ(rd.INSUFFICIENT_DATA_FLAG, 0);
  EXPECT_LT(location_fixture::epicentre_error_km(rd, rd.LAT, rd.LON, truth), 0.1);
  EXPECT_NEAR(rd.Z, truth.z, 0.5);
}

// Lines of the auxiliary grid: header block, ten points and the centre line.
std::vector<std::string> grid_lines(const std::vector<std::string>& lines) {
  const std::string header = "       LAT       LON       Z       AVRPS      RMS                        DRMS";
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == header) return std::vector<std::string>(lines.begin() + long(i) - 1, lines.end());
  return {};
}

// The shape of the grid table: where each point prints its DRMS, and the empty lines.
// Point 5 follows an empty line and is followed by the centre line; point 6 by an empty
// line.
struct GridRow {
  int point;      // 0: empty line, -1: centre line
  size_t column;  // first column (1-based) of the DRMS value or of its parenthesis
  bool bracket;
};
const GridRow GRID_SHAPE[] = {
    {1, 61, false}, {2, 79, false}, {3, 64, true}, {4, 82, true}, {0, 0, false}, {5, 70, false}, {-1, 0, false},
    {6, 73, true},  {0, 0, false},  {7, 61, false}, {8, 79, false}, {9, 64, true}, {10, 82, true},
};

TEST(AuxiliaryGrid, ZeroHalfEdgePutsEveryPointAtTheSolution) {
  Network net;
  auto& rd = net.rd;
  (rd.TEST)(13) = 0;
  rd.CODE(1) = 1;
  location_fixture::standard_event(net, 10, 60.0f, 0.15f);
  net.end_event();
  locate::LOCATE_EVENT(rd);
  ASSERT_EQ(rd.INSUFFICIENT_DATA_FLAG, 0);

  const auto grid = grid_lines(net.report_lines());
  ASSERT_EQ(grid.size(), 3 + std::size(GRID_SHAPE));
  EXPECT_EQ(grid[0], "");
  EXPECT_EQ(grid[2], "");
  const std::string first_point = grid[3];
  std::string drms;
  for (size_t r = 0; r < std::size(GRID_SHAPE); ++r) {
    const GridRow& row = GRID_SHAPE[r];
    const std::string& line = grid[3 + r];
    if (row.point == 0) {
      EXPECT_EQ(line, "") << "row " << r;
      continue;
    }
    if (row.point == -1) {
      // The final RMS in the RMS column, 0.00 under DRMS.
      EXPECT_EQ(line.substr(0, 40), std::string(40, ' '));
      EXPECT_EQ(line.substr(50, 23), std::string(23, ' '));
      EXPECT_EQ(line.substr(73), "0.00");
      continue;
    }
    // All points coincide: the same five numbers, the same DRMS.
    EXPECT_EQ(line.substr(0, 50), first_point.substr(0, 50)) << "point " << row.point;
    const std::string value = line.substr(row.column - 1 + (row.bracket ? 1 : 0), 6);
    if (drms.empty()) drms = value;
    EXPECT_EQ(value, drms) << "point " << row.point;
    if (row.bracket) {
      EXPECT_EQ(line[row.column - 1], '(') << "point " << row.point;
      EXPECT_EQ(line.substr(row.column + 6), ")") << "point " << row.point;
    } else {
      EXPECT_EQ(line.size(), row.column + 5) << "point " << row.point;
    }
  }

  // DRMS is the RMS of the point less the final RMS, which the solution line shows.
  const auto solution = location_fixture::solution_lines(net.report_lines());
  ASSERT_EQ(solution.size(), 1u);
  const float final_rms = std::stof(solution[0].substr(58, 5));
  const std::string& centre = grid[3 + 6];
  EXPECT_NEAR(std::stof(centre.substr(40, 10)), final_rms, 0.006f);
  EXPECT_NEAR(std::stof(drms), std::stof(first_point.substr(40, 10)) - final_rms, 0.011f);
  // The grid centre is the final epicentre (minutes within the degree).
  EXPECT_NEAR(std::stof(first_point.substr(0, 10)), std::stof(solution[0].substr(22, 5)), 0.006f);
  EXPECT_NEAR(std::stof(first_point.substr(10, 10)), std::stof(solution[0].substr(31, 5)), 0.006f);
}

// A half-edge of 2 km around a final hypocentre known exactly (TEST(11) = 1: the start
// at the earliest station plus 0.1 minute, depth ZTR = 5 km). The steps follow from the
// kilometres per minute of the reference ellipsoid at the latitude rounded to the
// degree, and for longitude the cosine of the latitude rounded to a tenth of a degree:
// every point's latitude and longitude minutes and depth show its corner of the cube,
// and DRMS is its RMS less the final RMS of the centre line.
TEST(AuxiliaryGrid, PointsLieOnTheCubeAroundTheSolution) {
  Network net;
  auto& rd = net.rd;
  (rd.TEST)(11) = 1;
  (rd.TEST)(13) = 2.0f;
  rd.CODE(1) = 1;
  location_fixture::standard_event(net);
  net.end_event();
  const double lat0 = double(rd.STATION_LAT_MIN(1)) + 0.1, lon0 = double(rd.STATION_LONG_MIN(1)) + 0.1;
  locate::LOCATE_EVENT(rd);
  ASSERT_EQ(rd.INSUFFICIENT_DATA_FLAG, 0);

  const double phi = lat0 / 60.0;  // 42.6 degrees
  ASSERT_NEAR(phi, 42.6, 0.04) << "the table indices below are those of 43 and 42.6 degrees";
  const double pi = 3.14159265358979, e2 = 0.0067680, s43 = std::sin(43.0 * pi / 180.0);
  const double lat_step = 2.0 / (1.842808 / std::pow(1.0 - e2 * s43 * s43, 1.5));
  const double lon_step = 2.0 / (1.855365 / std::sqrt(1.0 - e2 * s43 * s43) * std::cos(42.6 * pi / 180.0));
  const double offsets[11][3] = {{0, 0, 0},      {1, 1, -1},  {1, -1, -1}, {1, 1, 1},   {1, -1, 1},  {0, 0, -1.732},
                                 {0, 0, 1.732}, {-1, 1, -1}, {-1, -1, -1}, {-1, 1, 1}, {-1, -1, 1}};
  const auto in_degree = [](double minutes) { return minutes - 60.0 * std::floor(minutes / 60.0); };

  const auto grid = grid_lines(net.report_lines());
  ASSERT_EQ(grid.size(), 3 + std::size(GRID_SHAPE));
  const float final_rms = std::stof(grid[3 + 6].substr(40, 10));
  for (size_t r = 0; r < std::size(GRID_SHAPE); ++r) {
    const GridRow& row = GRID_SHAPE[r];
    if (row.point <= 0) continue;
    const std::string& line = grid[3 + r];
    const double* o = offsets[row.point];
    EXPECT_NEAR(std::stod(line.substr(0, 10)), in_degree(lat0 + o[0] * lat_step), 0.0051) << "point " << row.point;
    EXPECT_NEAR(std::stod(line.substr(10, 10)), in_degree(lon0 + o[1] * lon_step), 0.0051) << "point " << row.point;
    EXPECT_NEAR(std::stod(line.substr(20, 10)), 5.0 + 2.0 * o[2], 0.0051) << "point " << row.point;
    const float rms = std::stof(line.substr(40, 10));
    const float drms = std::stof(line.substr(row.column - 1 + (row.bracket ? 1 : 0), 6));
    EXPECT_NEAR(drms, rms - final_rms, 0.011f) << "point " << row.point;
    EXPECT_GT(rms, 0.0f) << "point " << row.point << " lies off the true hypocentre";
  }
}

// A final depth of 0.5 km (held by the instruction card) and a half-edge of 1 km: the
// points below the surface are evaluated at depth 0.
TEST(AuxiliaryGrid, PointsAboveTheSurfaceAreClampedToDepthZero) {
  Network net;
  auto& rd = net.rd;
  rd.CODE(1) = 1;
  location_fixture::standard_event(net);
  net.end_event(1, 0.5f, ".50 ");
  locate::LOCATE_EVENT(rd);
  ASSERT_EQ(rd.INSUFFICIENT_DATA_FLAG, 0);
  const auto grid = grid_lines(net.report_lines());
  ASSERT_EQ(grid.size(), 3 + std::size(GRID_SHAPE));
  for (size_t r = 0; r < std::size(GRID_SHAPE); ++r) {
    const int p = GRID_SHAPE[r].point;
    if (p <= 0) continue;
    // Depth offsets -1 (points 1, 2, 7, 8), -1.732 (5), +1 (3, 4, 9, 10), +1.732 (6).
    const char* depth = (p == 6) ? "      2.23" : (p == 3 || p == 4 || p == 9 || p == 10) ? "      1.50" : "      0.00";
    EXPECT_EQ(grid[3 + r].substr(20, 10), depth) << "point " << p;
  }
}

}  // namespace
