// The solutions file's one column list: a line written by the solutions file's writer
// comes back through the export's reader with every figure, and the README lists the
// columns in the file's order.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/geo.h"
#include "common/solutions_csv.h"
#include "locate/solution/solutions_file.h"
#include "tests/scratch.h"
#include "tools/export/export.h"

namespace {

namespace geo = common::geo;

// The header and the lines of `solutions`, as the solutions file writes them, read back.
std::vector<catexport::Solution> read_back(const std::vector<std::string>& lines) {
  std::string text = common::solutions_csv::header() + "\n";
  for (const std::string& l : lines) text += l + "\n";
  catexport::LineReader in;
  in.open_memory(text, "sol.csv");
  catexport::SolutionReader reader(in);
  std::vector<catexport::Solution> out;
  for (catexport::Solution s; reader.next(s);) out.push_back(s);
  EXPECT_TRUE(reader.problems().empty());
  return out;
}

std::string line_of(const solution::Solution& s, const solution::LineContext& c) {
  solution::SolutionLine line;
  solution::format_line(s, c, geo::FlatEarthTableSet::standard().view(), line);
  return std::string(line.view());
}

TEST(SolutionsCsv, LocatedLineComesBackThroughTheExportReader) {
  solution::Solution s;
  s.located = true;
  s.flag = solution::Flag::MultipleMinima;
  s.lat = 40 * 60 + 30;  // 40.5 degrees south
  s.lon = 120 * 60 + 6;  // 120.1 degrees west
  s.z = 8.25;
  s.origin = 3601.5;  // an hour and 1.5 s after the hour
  s.time_err = 0.125;
  s.h_major = 2.5;
  s.h_minor = 1.25;
  s.h_azimuth = 135.5;
  s.depth_err = 3.75;
  s.rms = 0.375;
  s.used = 17;
  s.downweighted = 2;
  s.gap = 123.5;
  s.dmin = 4.25;
  s.depth_lower = 6.5;
  s.depth_upper = 12.125;
  // The linearised solution half a minute of latitude north and 1.5 km shallower.
  const solution::LineContext c{7, 991231, 23, true, true, s.lat - 0.5, s.lon, s.z - 1.5};
  const std::vector<catexport::Solution> back = read_back({line_of(s, c)});
  ASSERT_EQ(back.size(), 1u);
  const catexport::Solution& r = back[0];
  EXPECT_EQ(r.event, 7);
  EXPECT_EQ(r.origin_text, "2000-01-01T00:00:01.500Z");  // the next hour is in the next year
  EXPECT_TRUE(r.has_position);
  EXPECT_DOUBLE_EQ(r.latitude, -40.5);
  EXPECT_DOUBLE_EQ(r.longitude, -120.1);
  EXPECT_DOUBLE_EQ(r.depth_km, 8.25);
  EXPECT_EQ(r.time_err_s, 0.125);
  EXPECT_EQ(r.h_major_km, 2.5);
  EXPECT_EQ(r.h_minor_km, 1.25);
  EXPECT_EQ(r.h_azimuth_deg, 135.5);
  EXPECT_EQ(r.depth_err_km, 3.75);
  EXPECT_EQ(r.rms_s, 0.375);
  EXPECT_EQ(r.used, 17);
  EXPECT_EQ(r.downweighted, 2);
  EXPECT_EQ(r.gap_deg, 123.5);
  EXPECT_EQ(r.dmin_km, 4.25);
  // Half a minute of latitude at 40.5 degrees on the reference ellipsoid.
  EXPECT_NEAR(r.shift_km.value_or(-1), 0.5 * geo::km_per_lat_minute(40.0), 0.0005);
  EXPECT_EQ(r.dz_km, 1.5);
  EXPECT_EQ(r.flag, "multiple_minima");
  EXPECT_EQ(r.depth_lower_km, 6.5);
  EXPECT_EQ(r.depth_upper_km, 12.125);
}

// The axis azimuth as written lies in [0, 180): one that rounds to 180.0 is written as
// the same axis at 0.0.
TEST(SolutionsCsv, AxisAzimuthWrittenBelow180) {
  const struct {
    double azimuth;
    double written;
  } cases[] = {{179.96, 0.0}, {179.94, 179.9}, {0.0, 0.0}, {90.04, 90.0}};
  for (const auto& c : cases) {
    solution::Solution s;
    s.located = true;
    s.lat = 2400;
    s.lon = 2400;
    s.h_azimuth = c.azimuth;
    const std::vector<catexport::Solution> back = read_back({line_of(s, solution::LineContext{1, 210101, 0})});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].h_azimuth_deg, c.written) << c.azimuth;
  }
}

TEST(SolutionsCsv, LineWithoutPositionKeepsOnlyItsCountAndFlag) {
  solution::Solution s;
  s.used = 3;
  s.flag = solution::Flag::FewReadings;
  const std::string line = line_of(s, solution::LineContext{2, 210501, 23});
  EXPECT_EQ(line, "2,,,,,,,,,,,3,,,,,,few_readings,,");
  const std::vector<catexport::Solution> back = read_back({line});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back[0].has_position);
  EXPECT_EQ(back[0].used, 3);
  EXPECT_FALSE(back[0].downweighted.has_value());
  EXPECT_FALSE(back[0].depth_err_km.has_value());
  EXPECT_EQ(back[0].flag, "few_readings");
}

// Every column named in the README's paragraphs of the columns (of the solutions file and
// of its readings file), once each and in the file's order.
template <std::size_t N>
void expect_listed_in_order(const std::string& marker, const std::array<common::solutions_csv::ColumnFormat, N>& list) {
  SCOPED_TRACE(marker);
  const std::string readme = scratch::read_file(std::string(QL_SOURCE_DIR) + "/README.md");
  const std::size_t start = readme.find(marker);
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = readme.find("\n\n", start + 1);
  const std::string paragraph = readme.substr(start, end - start);
  std::vector<std::string> named;
  for (std::size_t a = paragraph.find('`'); a != std::string::npos; a = paragraph.find('`', a + 1)) {
    const std::size_t b = paragraph.find('`', a + 1);
    ASSERT_NE(b, std::string::npos);
    const std::string word = paragraph.substr(a + 1, b - a - 1);
    for (const auto& c : list)
      if (c.name == word) named.push_back(word);
    a = b;
  }
  std::vector<std::string> columns;
  for (const auto& c : list) columns.emplace_back(c.name);
  EXPECT_EQ(named, columns);
}

TEST(SolutionsCsv, ReadmeListsTheColumnsInTheFilesOrder) {
  expect_listed_in_order("\nColumns: ", common::solutions_csv::COLUMNS);
  expect_listed_in_order(" Readings columns: ", common::solution_readings_csv::COLUMNS);
}

}  // namespace
