// Summary line and first-motion plot: the page is checked record by record, and the
// plotted cells at rows and columns worked out by hand from the projection (radius
// 3.937008 in, centre 4.75 in, cells 0.101064 x 0.169643 in; a cell column c is record
// column 21 + c, and grid row r is record r of the plot page counted from 0).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "locate/report/report.h"
#include "tests/scratch.h"

namespace {

using locate::RunData;

class FirstMotionPlot : public ::testing::Test {
 protected:
  void SetUp() override {
    rd = std::make_unique<RunData>();
    locate::COMPUTE_FIXED_TABLES(*rd);
    path = dir.file("report.txt");
    ASSERT_TRUE(rd->report.open(path));
    rd->STATION_COUNT = 1;
    rd->LAT_HEMISPHERE(1) = 'N';
    rd->LONG_HEMISPHERE(1) = 'E';
    rd->LAT_LETTER = 'N';  // the epicentre's, as the event report sets them
    rd->LON_LETTER = 'E';
    rd->KFM = 1;
  }

  void add(char first_motion, float azimuth, float incidence) {
    const int i = ++rd->PHASE_CARD_COUNT;
    rd->FIRST_MOTION(i) = first_motion;
    rd->AZM(i) = azimuth;
    rd->AIN(i) = incidence;
  }

  std::vector<std::string> run() {
    locate::FIRST_MOTION_PLOT(*rd);
    rd->report.close();
    return scratch::read_lines(path);
  }

  // The plotted character of cell (column, row) on the printed page.
  static char cell(const std::vector<std::string>& page, int column, int row) {
    const std::string& line = page.at(row);
    const std::size_t at = std::size_t(20 + column);
    return at < line.size() ? line[at] : ' ';
  }

  scratch::Dir dir;
  std::unique_ptr<RunData> rd;
  std::string path;
};

TEST_F(FirstMotionPlot, CountsAndMixesFirstMotionsPerCell) {
  add('C', 90, 60);  // cell (76, 30), on the east-west axis row
  add('C', 90, 60);
  add('C', 0, 60);  // cell (48, 14): four compressions
  add('C', 0, 60);
  add('C', 0, 60);
  add('C', 0, 60);
  add('C', 180, 60);  // cell (48, 46) ...
  add('D', 0, 120);   // ... reached again by an upgoing ray folded to the lower hemisphere
  add('U', 270, 60);  // cell (20, 30): "U" is a compression
  add('N', 45, 30);   // cell (58, 24): "N" is dropped
  add('D', 90, 30);   // cell (62, 30): two dilatations
  add('D', 90, 30);
  add('D', 0, 30);  // cell (48, 22): three dilatations
  add('D', 0, 30);
  add('D', 0, 30);
  add('C', 0, 90);   // cell (48, 7) on the circle: replaces its "*"
  add('+', 135, 45);  // cell (63, 39): weak motion on a blank cell
  add('-', 225, 75);  // cell (24, 44) ...
  add('C', 225, 75);  // ... and a compression takes the cell from the weak motion
  // No real ray reaches the frame marks outside the circle; these readings are placed
  // there to check how a mark of the frame takes a first motion.
  add('C', 0, -100);  // cell (48, 55), the south "I"
  add('D', 90, -93);  // cell (8, 30), the west "-"
  add('D', 0, 0);     // straight down: the centre, which keeps its "*"

  const auto page = run();
  ASSERT_EQ(page.size(), 59u);

  struct Case {
    int column, row;
    char expected;
  };
  const Case cases[] = {
      {76, 30, 'B'}, {48, 14, 'A'}, {48, 46, 'X'}, {20, 30, 'C'}, {58, 24, ' '}, {62, 30, 'E'},
      {48, 22, 'F'}, {48, 7, 'C'},  {63, 39, '+'}, {24, 44, 'C'}, {48, 55, 'X'}, {8, 30, 'D'},
      {48, 30, '*'}, {88, 30, '-'}, {48, 5, 'I'},  {87, 30, '*'}, {48, 53, '*'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cell(page, c.column, c.row), c.expected) << "cell column " << c.column << " row " << c.row;

  EXPECT_EQ(rd->FIRST_MOTION(9), 'C');
  EXPECT_EQ(rd->FIRST_MOTION(10), ' ');
}

TEST_F(FirstMotionPlot, SummaryLineAndPageFrame) {
  rd->KFM = 0;
  rd->EVENT_DATE = 860315;
  rd->ORIGIN_DATE = 860314;  // the origin falls before midnight of the cards' date
  rd->ORIGIN_HOUR = 23;
  rd->ORIGIN_MINUTE = 59;
  rd->ORIGIN_SECOND = 57.5f;
  rd->LAT_DEG = 42;
  rd->LAT_MINUTES = 30.25f;
  rd->LON_DEG = 19;
  rd->LON_MINUTES = 5.5f;
  rd->Z = 12.34f;
  rd->DEPTH_MARK = '*';
  rd->MAG = 2.5f;
  rd->WEIGHTED_COUNT = 7.75f;
  rd->GAP = 123;
  rd->DMIN = 15.26f;
  rd->RMS = 0.12f;
  rd->ERH = 0.0f;  // the regression gave none
  rd->ERZ = 1.24f;
  rd->Q = 'B';
  rd->MODEL_NUMBER = 1;

  const auto page = run();
  ASSERT_EQ(page.size(), 59u);
  EXPECT_EQ(page[0], "1  DATE    ORIGIN    LATN    LONG E    DEPTH     MAG NO GAP DMIN  RMS  ERH  ERZ Q M");
  EXPECT_EQ(page[1], "  860314 2359 57.50 42-30.25  19- 5.50  12.34*  2.50  7 123 15.3 0.12  0.0  1.2 B1");
  EXPECT_EQ(page[2], "0" + std::string(67, ' ') + "0");
  EXPECT_EQ(page[58], std::string(67, ' ') + "180");

  // The axis row carries the west and east labels around the 95 cells.
  const std::string& axis = page[30];
  ASSERT_EQ(axis.size(), 1u + 16u + 4u + 95u + 3u);
  EXPECT_EQ(axis.substr(0, 21), std::string(17, ' ') + "270 ");
  EXPECT_EQ(axis.substr(116), " 90");
  EXPECT_EQ(axis.substr(28, 2), "-*");  // west axis end at column 8, circle at 9
  EXPECT_EQ(axis.substr(107, 2), "*-");  // circle at column 87, east axis end at 88
  for (int r = 3; r <= 57; ++r) {
    if (r == 30) continue;
    ASSERT_EQ(page[r].size(), 116u) << "row " << r;
    EXPECT_EQ(page[r].substr(0, 21), std::string(21, ' ')) << "row " << r;
  }

  // Without first motions only the circle, the axis ends and the centre are drawn.
  std::set<char> drawn;
  for (int r = 3; r <= 57; ++r)
    for (int c = 1; c <= 95; ++c) drawn.insert(cell(page, c, r));
  EXPECT_EQ(drawn, (std::set<char>{' ', '*', '-', 'I'}));
  EXPECT_EQ(cell(page, 48, 5), 'I');
  EXPECT_EQ(cell(page, 48, 55), 'I');
  EXPECT_EQ(cell(page, 48, 30), '*');
  EXPECT_EQ(cell(page, 48, 7), '*');   // north point of the circle
  EXPECT_EQ(cell(page, 48, 53), '*');  // south point
  EXPECT_EQ(cell(page, 48, 6), ' ');
  EXPECT_EQ(cell(page, 47, 30), ' ');
}

TEST_F(FirstMotionPlot, TooFewFirstMotionsPrintNothing) {
  rd->KFM = 3;
  add('U', 10, 40);
  add('N', 20, 40);
  add('C', 30, 40);
  add(' ', 40, 40);
  EXPECT_TRUE(run().empty());
  // The normalisation is kept even when the page is not printed.
  EXPECT_EQ(rd->FIRST_MOTION(1), 'C');
  EXPECT_EQ(rd->FIRST_MOTION(2), ' ');
}

}  // namespace
