// Run summary: class table, residual statistics per station and the new station list,
// printed and appended to the catalogue file. Expected lines are written out by hand
// from the column tables of the listing and of the station-list records.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "locate/report/report.h"
#include "tests/scratch.h"

namespace {

using locate::RunData;

using scratch::read_lines;

const std::string CLASS_HEADER = "1 ***** CLASS:     A     B     C     D TOTAL *****";
const std::string RESIDUAL_TITLES =
    "          TRAVELTIME RESIDUALS (MODEL=1))     TRAVELTIME RESIDUALS (MODEL=2)     X-MAGNITUDE RESIDUALS      "
    "F-MAGNITUDE RESIDUALS";
const std::string RESIDUAL_HEADER =
    " STAITION  NRES    SRWT   AVRES    DRES      NRES    SRWT   AVRES   SDRES        NXM    AVXM    SDXM         "
    "NFM    AVFM    SDFM";
const std::string LIST_TITLE = "1 ***** NEW STATION LIST *****";
const std::string HEADER_B =
    "    I   STN  LAT N    LONG E   ELV DELAY     FMGC  XMGC KL  PRR  CALR IC IS  DATE HRMN";
const std::string HEADER_A =
    "    I   STN   LAT N     LONG E    ELV    M  DLY1   DLY2  XMGC  FMGC K  CALR IC  DATE HRMN";

class RunSummary : public ::testing::Test {
 protected:
  void SetUp() override {
    rd = std::make_unique<RunData>();
    report_path = dir.file("report.txt");
    catalogue_path = dir.file("catalogue.cat");
    ASSERT_TRUE(rd->report.open(report_path));
    ASSERT_TRUE(rd->catalogue.open(catalogue_path));

    rd->STATION_COUNT = 2;
    // ABCD: 42 deg 30.25 min N, 19 deg 5.50 min E.
    rd->STN(1) = "ABCD";
    rd->STATION_LAT_MIN(1) = 42 * 60 + 30.25f;
    rd->LAT_HEMISPHERE(1) = 'N';
    rd->STATION_LONG_MIN(1) = 19 * 60 + 5.5f;
    rd->LONG_HEMISPHERE(1) = 'E';
    rd->ELV(1) = 1200;
    rd->M(1) = 1;
    rd->DLY(1, 1) = 0.10f;
    rd->DLY(2, 1) = 0.05f;
    rd->XMGC(1) = 0.10f;
    rd->FMGC(1) = 0.20f;
    rd->KL(1) = 1;
    rd->PRR(1) = 1.5f;
    rd->CALR(1) = 12.34f;
    rd->IC(1) = 2;
    rd->DATE(1) = 850101;
    rd->HRMN(1) = 1230;
    // EFGH: 41 deg 5.00 min S, 20 deg 59.99 min W.
    rd->STN(2) = "EFGH";
    // In the network's frame (the first station's letters N and E): negative across the
    // equator and the zero meridian.
    rd->STATION_LAT_MIN(2) = -(41 * 60 + 5.0f);
    rd->LAT_HEMISPHERE(2) = 'S';
    rd->STATION_LONG_MIN(2) = -(20 * 60 + 59.99f);
    rd->LONG_HEMISPHERE(2) = 'W';
    rd->ELV(2) = 850;
    rd->M(2) = 2;
    rd->DLY(1, 2) = -0.25f;
    rd->DLY(2, 2) = 0.30f;
    rd->KL(2) = 2;
    rd->CALR(2) = 1.0f;
    rd->DATE(2) = 851231;
    rd->HRMN(2) = 5;
  }

  // Residuals of a block with four located events (one A, two B, one C):
  //   ABCD model 1: one residual 0.12 of weight 0.75; X-magnitude residuals 0.2 and 0.4;
  //        F-magnitude residual -0.5;
  //   EFGH model 1: residuals 0.2 (weight 1) and -0.4 (weight 0.5): mean 0, spread
  //        sqrt(0.12 / 1.5) = 0.283; model 2: weight 2, sums 0.3 and 0.125: mean 0.15,
  //        spread sqrt(0.0625 - 0.0225) = 0.20.
  void block_with_events() {
    rd->CLASS_COUNT(1) = 1;
    rd->CLASS_COUNT(2) = 2;
    rd->CLASS_COUNT(3) = 1;
    rd->NRES(1, 1) = 1;
    rd->SRWT(1, 1) = 0.75f;
    rd->RES_WSUM(1, 1) = 0.75f * 0.12f;
    rd->RES_WSQ_SUM(1, 1) = 0.75f * 0.12f * 0.12f;
    rd->NXM(1) = 2;
    rd->XMAG_RES_SUM(1) = 0.6f;
    rd->XMAG_RES_SQ_SUM(1) = 0.2f;
    rd->NFM(1) = 1;
    rd->FMAG_RES_SUM(1) = -0.5f;
    rd->FMAG_RES_SQ_SUM(1) = 0.25f;
    rd->NRES(1, 2) = 2;
    rd->SRWT(1, 2) = 1.5f;
    rd->RES_WSUM(1, 2) = 0.0f;
    rd->RES_WSQ_SUM(1, 2) = 0.12f;
    rd->NRES(2, 2) = 3;
    rd->SRWT(2, 2) = 2.0f;
    rd->RES_WSUM(2, 2) = 0.3f;
    rd->RES_WSQ_SUM(2, 2) = 0.125f;
  }

  void run() {
    locate::RUN_SUMMARY(*rd);
    rd->report.close();
    rd->catalogue.close();
  }

  scratch::Dir dir;
  std::unique_ptr<RunData> rd;
  std::string report_path, catalogue_path;
};

TEST_F(RunSummary, RevisedListAfterABlockOfEvents) {
  block_with_events();
  rd->IPUN = 3;
  run();

  const std::vector<std::string> expected = {
      CLASS_HEADER,
      "",
      "       NUMBER:   1.0   2.0   1.0   0.0   4.0",
      "",
      "            %:  25.0  50.0  25.0   0.0",
      "",
      "",
      "",
      RESIDUAL_TITLES,
      RESIDUAL_HEADER,
      "    ABCD      1    0.75    0.12    0.00          0    0.00    0.00    0.00          2    0.30    0.10"
      "          1   -0.50    0.00",
      "    EFGH      2    1.50    0.00    0.28          3    2.00    0.15    0.20          0    0.00    0.00"
      "          0    0.00    0.00",
      LIST_TITLE,
      "",
      "",
      HEADER_B,
      // DLY1 0.10 + 0.12, FMGC 0.20 - 0.50, XMGC 0.10 + 0.30.
      "    1  ABCD4230.25N  19 5.50E 1200  0.22    -0.30   0.40 1 1.50  12.34 2     8501011230",
      "    2  EFGH41 5.00S  2059.99W  850 -0.25     0.00   0.00 2 0.00   1.00 0     851231   5",
  };
  EXPECT_EQ(read_lines(report_path), expected);

  const std::vector<std::string> records = {
      "  ABCD4230.25N 19 5.50E1200  0.22    -0.30   0.40 1 1.50  12.34 2     8501011230",
      "  EFGH41 5.00S 2059.99W 850 -0.25     0.00   0.00 2 0.00   1.00 0     851231   5",
  };
  EXPECT_EQ(read_lines(catalogue_path), records);

  // The revision stays in the station table for the rest of the run; in the layout
  // with one delay per station the second delay is not touched.
  EXPECT_NEAR(rd->DLY(1, 1), 0.22f, 1e-6);
  EXPECT_NEAR(rd->XMGC(1), 0.40f, 1e-6);
  EXPECT_NEAR(rd->FMGC(1), -0.30f, 1e-6);
  EXPECT_NEAR(rd->DLY(1, 2), -0.25f, 1e-6);
  EXPECT_FLOAT_EQ(rd->DLY(2, 2), 0.30f);
  // The percentages are printed only: the class counts stay counts.
  EXPECT_FLOAT_EQ(rd->CLASS_COUNT(2), 2.0f);
}

// The summary only reads the block's counts and sums: printed twice, it prints the
// same tables twice.
TEST_F(RunSummary, PrintingLeavesTheCountsAndSumsAsTheyWere) {
  block_with_events();
  rd->IPUN = 1;
  locate::RUN_SUMMARY(*rd);
  run();  // the second summary
  const std::vector<std::string> lines = read_lines(report_path);
  ASSERT_EQ(lines.size() % 2, 0u);
  const std::size_t half = lines.size() / 2;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(half)),
            std::vector<std::string>(lines.begin() + long(half), lines.end()));
  EXPECT_EQ(lines[4], "            %:  25.0  50.0  25.0   0.0");
  for (int k = 1; k <= 4; ++k) EXPECT_FLOAT_EQ(rd->CLASS_COUNT(k), k == 2 ? 2.0f : k == 4 ? 0.0f : 1.0f);
}

TEST_F(RunSummary, PerStationModelLayoutRevisesBothDelays) {
  block_with_events();
  rd->TEST_LIST_END_KEY = locate::KEY_ONE;
  rd->IPUN = 3;
  run();

  const auto lines = read_lines(report_path);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[15], HEADER_A);
  EXPECT_EQ(lines[16], "    1  ABCD 42-30.25N  19- 5.50E 1200     1  0.22  0.05  0.40 -0.30 1 12.34 2  8501011230");
  EXPECT_EQ(lines[17], "    2  EFGH 41- 5.00S  20-59.99W  850     2 -0.25  0.45  0.00  0.00 2  1.00 0  851231   5");
  const std::vector<std::string> records = {
      "ABCD 42-30.25N 19- 5.50E1200     1  0.22  0.05  0.40 -0.30 1 12.34 2  8501011230",
      "EFGH 41- 5.00S 20-59.99W 850     2 -0.25  0.45  0.00  0.00 2  1.00 0  851231   5",
  };
  EXPECT_EQ(read_lines(catalogue_path), records);
  EXPECT_NEAR(rd->DLY(2, 2), 0.45f, 1e-6);
}

TEST_F(RunSummary, BlockWithoutLocatedEventsKeepsTheList) {
  rd->TEST_LIST_END_KEY = locate::KEY_ONE;
  rd->IPUN = 3;
  run();

  const std::vector<std::string> expected = {
      LIST_TITLE,
      "",
      "",
      HEADER_A,
      "    1  ABCD 42-30.25N  19- 5.50E 1200     1  0.10  0.05  0.10  0.20 1 12.34 2  8501011230",
      "    2  EFGH 41- 5.00S  20-59.99W  850     2 -0.25  0.30  0.00  0.00 2  1.00 0  851231   5",
  };
  EXPECT_EQ(read_lines(report_path), expected);
  const std::vector<std::string> records = {
      "ABCD 42-30.25N 19- 5.50E1200     1  0.10  0.05  0.10  0.20 1 12.34 2  8501011230",
      "EFGH 41- 5.00S 20-59.99W 850     2 -0.25  0.30  0.00  0.00 2  1.00 0  851231   5",
  };
  EXPECT_EQ(read_lines(catalogue_path), records);
}

TEST_F(RunSummary, DegenerateSumsNeverPrintNaN) {
  rd->CLASS_COUNT(4) = 1;
  // Residuals counted without weight.
  rd->NRES(1, 1) = 2;
  rd->SRWT(1, 1) = 0.0f;
  rd->RES_WSUM(1, 1) = 0.0f;
  rd->RES_WSQ_SUM(1, 1) = 0.0f;
  // One residual of 10.1 s: in single precision the mean square falls below the squared
  // mean by more than the 0.000001 added under the root.
  rd->NRES(1, 2) = 1;
  rd->SRWT(1, 2) = 1.0f;
  rd->RES_WSUM(1, 2) = 10.1f;
  rd->RES_WSQ_SUM(1, 2) = 102.01f;
  rd->IPUN = 4;  // the list as it stands
  run();

  const auto lines = read_lines(report_path);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[2], "       NUMBER:   0.0   0.0   0.0   1.0   1.0");
  EXPECT_EQ(lines[4], "            %:   0.0   0.0   0.0 100.0");
  EXPECT_EQ(lines[10].substr(0, 39), "    ABCD      2    0.00    0.00    0.00");
  EXPECT_EQ(lines[11].substr(0, 39), "    EFGH      1    1.00   10.10    0.00");
  EXPECT_EQ(lines[16], "    1  ABCD4230.25N  19 5.50E 1200  0.10     0.20   0.10 1 1.50  12.34 2     8501011230");
  EXPECT_EQ(lines[17], "    2  EFGH41 5.00S  2059.99W  850 -0.25     0.00   0.00 2 0.00   1.00 0     851231   5");
  EXPECT_EQ(read_lines(catalogue_path).size(), 2u);
  EXPECT_FLOAT_EQ(rd->DLY(1, 2), -0.25f);
}

TEST_F(RunSummary, OtherPunchCodesEndAfterTheStatistics) {
  block_with_events();
  rd->IPUN = 2;
  run();
  const auto lines = read_lines(report_path);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.back().substr(0, 8), "    EFGH");
  EXPECT_TRUE(read_lines(catalogue_path).empty());
  EXPECT_FLOAT_EQ(rd->DLY(1, 1), 0.10f);
}

}  // namespace
