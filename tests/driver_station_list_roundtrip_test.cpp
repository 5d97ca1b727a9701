// The station list that the run summary appends to the catalogue file is a station file:
// a revised list, read back by the parameter input of a second run in the same layout,
// gives the same stations field by field.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "locate/input/input.h"
#include "tests/scratch.h"
#include "locate/report/report.h"

namespace {

using locate::RunData;

const std::string DATA_DIR = std::string(QL_SOURCE_DIR) + "/tests/data/summary/";

struct StationValues {
  const char* stn;
  float lat_min;
  char lat_hem;
  float lon_min;
  char lon_hem;
  int elv, m;
  float dly1, dly2, xmgc, fmgc;
  int kl;
  float prr, calr;
  int ic, date, hrmn;
};

// Both hemispheres of each kind, three-digit longitudes, a negative elevation and
// negative delays and corrections.
const StationValues STATIONS[] = {
    {"ABCD", 42 * 60 + 30.25f, 'N', 19 * 60 + 5.5f, 'E', 1200, 1, 0.10f, 0.05f, 0.10f, 0.20f, 1, 1.5f, 12.34f, 2,
     850101, 1230},
    {"EFGH", 41 * 60 + 5.0f, 'S', 120 * 60 + 59.99f, 'W', -15, 2, -0.25f, 0.30f, -1.05f, 0.0f, 2, 0.0f, 1.0f, 0,
     851231, 5},
    {"IJ  ", 0 * 60 + 0.75f, 'N', 179 * 60 + 0.0f, 'E', 0, 1, 2.5f, -0.75f, 0.0f, -0.15f, 9, 9.99f, 999.99f, 9,
     10101, 2359},
};
constexpr int STATION_COUNT = 3;

class StationListRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(StationListRoundTrip, RevisedListReadsBackAsStationFile) {
  const bool layout_a = GetParam();
  const scratch::Dir dir;
  const std::string base = dir.file(layout_a ? "roundtrip_a" : "roundtrip_b");

  // First run: the block end revises the list and appends it to the catalogue file.
  auto first = std::make_unique<RunData>();
  RunData& rd = *first;
  ASSERT_TRUE(rd.report.open(base + "_first.txt"));
  ASSERT_TRUE(rd.catalogue.open(base + "_stations.txt"));
  if (layout_a) rd.TEST_LIST_END_KEY = locate::KEY_ONE;
  rd.IPUN = 3;
  rd.STATION_COUNT = STATION_COUNT;
  for (int k = 1; k <= STATION_COUNT; ++k) {
    const StationValues& s = STATIONS[k - 1];
    rd.STN(k) = s.stn;
    rd.STATION_MARK(k) = ' ';
    // In the network's frame: the first station's letters.
    rd.STATION_LAT_MIN(k) = common::geo::frame_minutes(s.lat_min, s.lat_hem, STATIONS[0].lat_hem);
    rd.LAT_HEMISPHERE(k) = s.lat_hem;
    rd.STATION_LONG_MIN(k) = common::geo::frame_minutes(s.lon_min, s.lon_hem, STATIONS[0].lon_hem);
    rd.LONG_HEMISPHERE(k) = s.lon_hem;
    rd.ELV(k) = s.elv;
    rd.M(k) = s.m;
    rd.DLY(1, k) = s.dly1;
    rd.DLY(2, k) = s.dly2;
    rd.XMGC(k) = s.xmgc;
    rd.FMGC(k) = s.fmgc;
    rd.KL(k) = s.kl;
    rd.PRR(k) = layout_a ? 0.0f : s.prr;
    rd.CALR(k) = s.calr;
    rd.IC(k) = s.ic;
    rd.DATE(k) = s.date;
    rd.HRMN(k) = s.hrmn;
  }
  // One located event; station 1 had a model-1 residual of +0.12 and a model-2
  // residual of -0.20, both of weight 1.
  rd.CLASS_COUNT(1) = 1;
  rd.NRES(1, 1) = 1;
  rd.SRWT(1, 1) = 1.0f;
  rd.RES_WSUM(1, 1) = 0.12f;
  rd.RES_WSQ_SUM(1, 1) = 0.0144f;
  rd.NRES(2, 1) = 1;
  rd.SRWT(2, 1) = 1.0f;
  rd.RES_WSUM(2, 1) = -0.20f;
  rd.RES_WSQ_SUM(2, 1) = 0.04f;
  locate::RUN_SUMMARY(rd);
  rd.report.close();
  rd.catalogue.close();
  ASSERT_NEAR(rd.DLY(1, 1), 0.22f, 1e-6);
  {
    std::ofstream tail(base + "_stations.txt", std::ios::app);
    tail << "\n";  // the blank card that ends a station file
  }

  // Second run: the list is the station file.
  auto second = std::make_unique<RunData>();
  RunData& back = *second;
  locate::COMPUTE_FIXED_TABLES(back);
  ASSERT_TRUE(back.report.open(base + "_second.txt"));
  ASSERT_TRUE(back.data.open(DATA_DIR + (layout_a ? "data_layout_a.txt" : "data_layout_b.txt")));
  ASSERT_TRUE(back.stations.open(base + "_stations.txt"));
  ASSERT_TRUE(back.models.open(DATA_DIR + "model.txt"));
  locate::INPUT_PARAMETERS(back, 0);
  back.report.close();

  ASSERT_EQ(back.per_station_model(), layout_a);
  ASSERT_EQ(back.IPUN, 3);  // the control card after the list was read as such
  ASSERT_EQ(back.STATION_COUNT, STATION_COUNT);
  for (int k = 1; k <= STATION_COUNT; ++k) {
    SCOPED_TRACE(std::string("station ") + STATIONS[k - 1].stn);
    EXPECT_EQ(back.STN(k), rd.STN(k));
    EXPECT_EQ(back.STATION_MARK(k), ' ');
    EXPECT_NEAR(back.STATION_LAT_MIN(k), rd.STATION_LAT_MIN(k), 0.001);
    EXPECT_EQ(back.LAT_HEMISPHERE(k), rd.LAT_HEMISPHERE(k));
    EXPECT_NEAR(back.STATION_LONG_MIN(k), rd.STATION_LONG_MIN(k), 0.001);
    EXPECT_EQ(back.LONG_HEMISPHERE(k), rd.LONG_HEMISPHERE(k));
    EXPECT_EQ(back.ELV(k), rd.ELV(k));
    EXPECT_NEAR(back.DLY(1, k), rd.DLY(1, k), 1e-5);
    EXPECT_NEAR(back.XMGC(k), rd.XMGC(k), 1e-5);
    EXPECT_NEAR(back.FMGC(k), rd.FMGC(k), 1e-5);
    EXPECT_EQ(back.KL(k), rd.KL(k));
    EXPECT_NEAR(back.PRR(k), rd.PRR(k), 1e-5);
    EXPECT_NEAR(back.CALR(k), rd.CALR(k), 1e-4);
    EXPECT_EQ(back.IC(k), rd.IC(k));
    EXPECT_EQ(back.DATE(k), rd.DATE(k));
    EXPECT_EQ(back.HRMN(k), rd.HRMN(k));
    if (layout_a) {
      EXPECT_EQ(back.M(k), rd.M(k));
      EXPECT_NEAR(back.DLY(2, k), rd.DLY(2, k), 1e-5);
    }
  }
  // The revision went through the file: 0.10 + 0.12, and in the per-station model
  // layout 0.05 - 0.20 for the second delay.
  EXPECT_NEAR(back.DLY(1, 1), 0.22f, 1e-5);
  if (layout_a) {
    EXPECT_NEAR(back.DLY(2, 1), -0.15f, 1e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, StationListRoundTrip, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "PerStationModel" : "OneDelay");
                         });

}  // namespace
