// The steps of one iteration on hand-made rows: distances and distance weights,
// residuals and their statistics, azimuthal weighting by quadrants around the largest
// gap, and residual weighting by deviations from the mean.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "locate/location/location_steps.h"
#include "tests/location_fixture.h"

namespace {

using location_fixture::Network;

constexpr float AT_EPICENTRE = 999.0f;

struct AzimuthCase {
  const char* name;
  std::vector<float> azimuths;  // degrees clockwise from north, or AT_EPICENTRE
  std::vector<float> factors;   // expected weight factor of each reading
};

class Azimuthal : public ::testing::TestWithParam<AzimuthCase> {};

// Readings of weight 1 at the given azimuths, 30 km from the epicentre; returns the
// weights after azimuthal weighting.
TEST_P(Azimuthal, EvensOutTheOccupiedQuadrants) {
  const AzimuthCase& c = GetParam();
  Network net;
  auto& rd = net.rd;
  const int k = net.add_station("ST01", 0, 0);  // northern and eastern hemisphere letters
  rd.NR = int(c.azimuths.size());
  rd.PHASE_CARD_COUNT = rd.NR;
  for (int i = 1; i <= rd.NR; ++i) {
    const float az = c.azimuths[i - 1];
    const double rad = double(az) * 3.14159265358979 / 180.0;
    rd.DX(i) = az == AT_EPICENTRE ? 0.0f : float(30.0 * std::sin(rad));
    rd.DY(i) = az == AT_EPICENTRE ? 0.0f : float(30.0 * std::cos(rad));
    rd.WT(i) = 1.0f;
    rd.PHASE_STATION_INDEX(i) = k;
  }
  locate::AZIMUTHAL_WEIGHTING(rd);
  for (int i = 1; i <= rd.NR; ++i) {
    EXPECT_NEAR(rd.WT(i), c.factors[i - 1], 1e-5) << c.name << ", reading " << i;
    EXPECT_NEAR(rd.AZM(i), c.azimuths[i - 1], 1e-3) << c.name << ", reading " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Quadrants, Azimuthal,
    ::testing::Values(
        // The gap across north (190 degrees, 160 -> 350) places the quadrant boundaries at
        // 75, 165, 255, 345; 350 lies beyond the last and closes into the first quadrant.
        AzimuthCase{"one and five readings in two quadrants",
                    {10, 20, 45, 50, 160, 350},
                    {0.6f, 0.6f, 0.6f, 0.6f, 3.0f, 0.6f}},
        AzimuthCase{"all readings in one quadrant", {100, 110, 120, 130}, {1, 1, 1, 1}},
        // A station at the epicentre sorts last, makes the largest gap and falls into the
        // first quadrant; the other two occupy quadrants 2 and 3: one reading each.
        AzimuthCase{"station at the epicentre", {100, 120, AT_EPICENTRE}, {1, 1, 1}},
        // Two readings in one quadrant, one in each of two others: 4 readings, 3 quadrants.
        AzimuthCase{"three quadrants", {0, 10, 120, 240}, {2.0f / 3.0f, 2.0f / 3.0f, 4.0f / 3.0f, 4.0f / 3.0f}}),
    [](const auto& info) { return std::string(1, char('A' + info.index)); });

TEST(AzimuthalWeighting, HemisphereLettersTurnTheOffsetsToEastAndNorth) {
  // The offsets run along increasing longitude and latitude in unsigned minutes: in the
  // western hemisphere increasing longitude is west, in the southern one south.
  struct Case {
    char lat_hemisphere, lon_hemisphere;
    float dx, dy, azimuth;
  };
  const Case cases[] = {
      {'N', 'E', 10, 0, 90}, {'N', 'W', 10, 0, 270}, {'S', 'E', 0, 10, 180}, {'S', 'W', 10, 10, 225},
  };
  for (const Case& c : cases) {
    Network net;
    auto& rd = net.rd;
    const int k = net.add_station("ST01", 0, 0);
    rd.LAT_HEMISPHERE(k) = c.lat_hemisphere;
    rd.LONG_HEMISPHERE(k) = c.lon_hemisphere;
    rd.NR = rd.PHASE_CARD_COUNT = 3;
    for (int i = 1; i <= 3; ++i) {
      rd.PHASE_STATION_INDEX(i) = k;
      rd.WT(i) = 1;
      rd.DX(i) = c.dx;
      rd.DY(i) = c.dy;
    }
    locate::AZIMUTHAL_WEIGHTING(rd);
    EXPECT_NEAR(rd.AZM(1), c.azimuth, 1e-3) << c.lat_hemisphere << c.lon_hemisphere;
  }
}

// Residual weighting with AVR = 0 and a standard deviation of 1: the residual is the
// deviation itself. Deviations are rounded to tenths, half up.
TEST(ResidualWeighting, WeightsFollowTheDeviationInStandardDeviations) {
  struct Case {
    float deviation;
    float factor;
    bool starred;
  };
  const Case cases[] = {
      {0.0f, 0.95f, false},  {0.5f, 0.95f, false},  {-0.55f, 0.94f, false}, {1.0f, 0.92f, false},
      {1.24f, 0.91f, false}, {1.25f, 0.90f, false}, {2.0f, 0.73f, false},  {2.9f, 0.23f, false},   {2.95f, 0.18f, true},
      {-3.5f, 0.04f, true},  {3.44f, 0.06f, true},  {3.84f, 0.01f, true},  {3.95f, 0.0f, true},    {12.0f, 0.0f, true},
  };
  Network net;
  auto& rd = net.rd;
  const int k = net.add_station("ST01", 0, 0);
  const int n = int(std::size(cases));
  rd.NR = rd.PHASE_CARD_COUNT = n;
  for (int i = 1; i <= n; ++i) {
    rd.PHASE_STATION_INDEX(i) = k;
    rd.S_AS_P_FLAG(i) = 0;
    rd.WT(i) = 1.0f;
    rd.X(4, i) = cases[i - 1].deviation;
  }
  rd.AVR = 0;
  rd.RESIDUAL_SD = 1;
  ASSERT_TRUE(locate::RESIDUAL_WEIGHTING(rd));

  // The weights are renormalised to a mean of 1 over the readings that keep one.
  float sum = 0;
  int kept = 0;
  for (const Case& c : cases)
    if (c.factor >= 0.005f) {
      sum += c.factor;
      ++kept;
    }
  const float mean = sum / float(kept);
  EXPECT_EQ(rd.WEIGHTED_COUNT, float(kept));
  for (int i = 1; i <= n; ++i) {
    const Case& c = cases[i - 1];
    EXPECT_NEAR(rd.WT(i), c.factor < 0.005f ? 0.0f : c.factor / mean, 1e-5) << "deviation " << c.deviation;
    EXPECT_EQ(rd.RESIDUAL_MARK(i), locate::Text4(c.starred ? "****" : "    ")) << "deviation " << c.deviation;
  }
}

TEST(ResidualWeighting, EqualResidualsAllCountAsDeviationZero) {
  Network net;
  auto& rd = net.rd;
  const int k = net.add_station("ST01", 0, 0);
  rd.NR = rd.PHASE_CARD_COUNT = 4;
  const float weights[] = {1.0f, 0.5f, 0.25f, 2.25f};
  for (int i = 1; i <= 4; ++i) {
    rd.PHASE_STATION_INDEX(i) = k;
    rd.S_AS_P_FLAG(i) = 0;
    rd.WT(i) = weights[i - 1];
    rd.X(4, i) = 0.4f;
  }
  rd.AVR = 0.4f;
  rd.RESIDUAL_SD = 0;
  ASSERT_TRUE(locate::RESIDUAL_WEIGHTING(rd));
  // Every weight is multiplied by 0.95, then the mean (1.0 * 0.95) divided out.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NEAR(rd.WT(i), weights[i - 1], 1e-6);
    EXPECT_EQ(rd.RESIDUAL_MARK(i), locate::BLANKS);
  }
  EXPECT_NEAR(rd.AVRPS, 0.4f, 1e-6);
}

TEST(ResidualWeighting, FewerThanThreeWeightedReadingsAreReported) {
  Network net;
  auto& rd = net.rd;
  const int k = net.add_station("ST01", 0, 0);
  rd.NR = rd.PHASE_CARD_COUNT = 4;
  const float deviations[] = {0.0f, 0.1f, 4.0f, -4.0f};
  for (int i = 1; i <= 4; ++i) {
    rd.PHASE_STATION_INDEX(i) = k;
    rd.S_AS_P_FLAG(i) = 0;
    rd.WT(i) = 1;
    rd.X(4, i) = deviations[i - 1];
  }
  rd.AVR = 0;
  rd.RESIDUAL_SD = 1;
  EXPECT_FALSE(locate::RESIDUAL_WEIGHTING(rd));
  EXPECT_EQ(rd.WEIGHTED_COUNT, 2.0f);
}

// Distances from the tables at the mean latitude (42 degrees: kilometres per minute
// from the ellipsoid formulas, six decimals, and the cosine of 42.0 degrees), and the
// weights of the first and of a later iteration. Truth worked out by hand in double
// precision: stations 20' east, 30' north, 80' east and 150' east of the epicentre,
// XNEAR 30 km, XFAR 150 km.
TEST(DistancesAndWeights, TablesAndDistanceTaper) {
  Network net;
  auto& rd = net.rd;
  const int k1 = net.add_station("ST01", 2520, 2660);
  const int k2 = net.add_station("ST02", 2550, 2640);
  const int k3 = net.add_station("ST03", 2520, 2720);
  const int k4 = net.add_station("ST04", 2520, 2790);
  net.start_event();
  net.add_row(k1, 10, 1.0f);
  net.add_row(k2, 12, 0.75f);
  net.add_row(k3, 20, 1.0f);
  net.add_row(k4, 30, 1.0f);
  rd.PHASE_CARD_COUNT = rd.NR;
  rd.LAT = 2520;
  rd.LON = 2640;
  rd.XNEAR = 30;
  rd.XFAR = 150;
  rd.DISTANCE_WEIGHT_SPAN = rd.XFAR - rd.XNEAR + 0.000001f;

  // First iteration: no distance taper, even beyond XFAR; weights 1, 0.75, 1, 1 / 0.9375.
  rd.ITERATION_NUMBER = 1;
  ASSERT_TRUE(locate::DISTANCES_AND_WEIGHTS(rd));
  const double dx[] = {27.618287, 0.0, 110.473149, 207.137154};
  const double dy[] = {0.0, 55.536480, 0.0, 0.0};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NEAR(rd.DX(i), dx[i - 1], 2e-5 * dx[i - 1] + 1e-6) << i;
    EXPECT_NEAR(rd.DY(i), dy[i - 1], 2e-5 * dy[i - 1] + 1e-6) << i;
    EXPECT_NEAR(rd.DELTA(i), std::hypot(dx[i - 1], dy[i - 1]), 2e-5 * rd.DELTA(i)) << i;
  }
  EXPECT_EQ(rd.WEIGHTED_COUNT, 4.0f);
  EXPECT_NEAR(rd.MEAN_WEIGHT, 0.9375, 1e-6);
  const double first[] = {1.0666667, 0.8, 1.0666667, 1.0666667};
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(rd.WT(i), first[i - 1], 1e-6) << i;

  // Later iteration: (XFAR - DELTA) P_WEIGHT / (XFAR - XNEAR) beyond XNEAR, 0 beyond XFAR;
  // then the mean of the three weights kept is divided out.
  rd.ITERATION_NUMBER = 2;
  ASSERT_TRUE(locate::DISTANCES_AND_WEIGHTS(rd));
  EXPECT_EQ(rd.WEIGHTED_COUNT, 3.0f);
  const double later[] = {1.5626730, 0.9225975, 0.5147295, 0.0};
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(rd.WT(i), later[i - 1], 2e-5) << i;

  // A reading exactly at XNEAR keeps its full weight.
  rd.XNEAR = rd.DELTA(2);
  rd.DISTANCE_WEIGHT_SPAN = rd.XFAR - rd.XNEAR + 0.000001f;
  ASSERT_TRUE(locate::DISTANCES_AND_WEIGHTS(rd));
  EXPECT_NEAR(rd.WT(2) * rd.MEAN_WEIGHT, 0.75, 1e-6);
}

// Residuals of the three kinds of rows and their statistics, with POS 1.75 and station
// delays 0.2 s (rows 1 and 4) and 0.1 s (row 2); ORIG 5. Row 1 an ordinary reading,
// row 2 an S-P interval, row 3 an ordinary reading of weight 0, row 4 an S row.
struct ResidualRows {
  Network net;
  locate::RunData& rd = net.rd;
  ResidualRows() {
    const int k1 = net.add_station("ST01", 2520, 2660);
    const int k2 = net.add_station("ST02", 2550, 2640);
    const int k3 = net.add_station("ST03", 2520, 2720);
    rd.DLY(1, k1) = 0.2f;
    rd.DLY(1, k2) = 0.1f;
    net.start_event();
    net.add_row(k1, 10, 1);
    net.add_row(k2, 12, 1);
    rd.S_AS_P_FLAG(2) = 1;
    rd.S_ARRIVAL(2) = 17;
    net.add_row(k3, 21, 1);
    rd.PHASE_CARD_COUNT = 3;
    net.add_row(k1, 12.5f, 1);  // the S reading of row 1, appended
    rd.POS = 1.75f;
    rd.MODEL_NUMBER = 1;
    rd.DELAY_FACTOR = 1;
    rd.ORIG = 5;
    const float tpcal[] = {4, 7, 15.5f, 4};
    const float wt[] = {1.2f, 0.8f, 0, 1};
    for (int i = 1; i <= 4; ++i) {
      rd.TPCAL(i) = tpcal[i - 1];
      rd.WT(i) = wt[i - 1];
      for (int j = 1; j <= 3; ++j) rd.X(j, i) = 0.1f * float(j);
    }
    rd.WEIGHTED_COUNT = 3;
    rd.S_AS_P_COUNT = 1;
    locate::RESIDUALS_AND_STATISTICS(rd);
  }
};

TEST(Residuals, ThreeKindsOfRowsAndTheirStatistics) {
  ResidualRows rows;
  auto& rd = rows.rd;
  // 10 - 0.2 - 4 - 5; 17 - (0.1 + 7) 0.75 - 12; 21 - 15.5 - 5; 12.5 - 0.35 - 7 - 5.
  const double residual[] = {0.8, -0.325, 0.5, 0.15};
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(rd.X(4, i), residual[i - 1], 2e-6) << i;
  // S row: time and derivatives POS times those of P; S-P interval: derivatives POS - 1
  // times, the P time kept.
  EXPECT_NEAR(rd.TPCAL(4), 7.0, 1e-6);
  EXPECT_NEAR(rd.TPCAL(2), 7.0, 1e-6);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_NEAR(rd.X(j, 1), 0.1 * j, 1e-6);
    EXPECT_NEAR(rd.X(j, 2), 0.075 * j, 1e-6);
    EXPECT_NEAR(rd.X(j, 4), 0.175 * j, 1e-6);
  }
  // Sums over rows 1, 2, 4: P weight 2.2; S1 0.85; S2 1.37; S3 0.875; S5 1.11.
  EXPECT_NEAR(rd.P_WEIGHT_SUM, 2.2, 1e-6);
  EXPECT_NEAR(rd.AVRPS, 1.11 / 2.2, 1e-6);
  EXPECT_NEAR(rd.AVR, 0.85 / 3, 1e-6);
  EXPECT_NEAR(rd.AAR, 1.37 / 3, 1e-6);
  EXPECT_NEAR(rd.RMSSQ, 0.875 / 3, 1e-6);
  EXPECT_NEAR(rd.RESIDUAL_SD, std::sqrt(0.875 / 3 - (0.85 / 3) * (0.85 / 3)), 1e-6);

  // About the mean: residuals 0.295455, -0.325 (S-P, not moved), -0.354545.
  locate::RMS_ABOUT_MEAN(rd);
  const double s2 = 1.2 * (0.8 - 1.11 / 2.2) + 0.8 * 0.325 + (1.11 / 2.2 - 0.15);
  const double s3 = 1.2 * std::pow(0.8 - 1.11 / 2.2, 2) + 0.8 * 0.325 * 0.325 + std::pow(0.15 - 1.11 / 2.2, 2);
  EXPECT_NEAR(rd.AAR, s2 / 3, 1e-6);
  EXPECT_NEAR(rd.RMSSQ, s3 / 3, 1e-6);
  EXPECT_NEAR(rd.X(4, 1), 0.8, 2e-6);
  EXPECT_EQ(rd.ORIG, 5.0f);

  // First-iteration alignment: the same fit, now with ORIG and the residuals moved; the
  // weighted mean of the P residuals becomes 0, AVR stays.
  locate::ALIGN_ORIGIN_TIME(rd);
  EXPECT_NEAR(rd.ORIG, 5.0 + 1.11 / 2.2, 1e-6);
  EXPECT_NEAR(rd.X(4, 1), 0.8 - 1.11 / 2.2, 2e-6);
  EXPECT_NEAR(rd.X(4, 2), -0.325, 2e-6);
  EXPECT_NEAR(rd.X(4, 4), 0.15 - 1.11 / 2.2, 2e-6);
  EXPECT_NEAR(rd.AVRPS, 0.0, 1e-6);
  EXPECT_NEAR(rd.AAR, s2 / 3, 1e-6);
  EXPECT_NEAR(rd.RMSSQ, s3 / 3, 1e-6);
  EXPECT_NEAR(rd.AVR, 0.85 / 3, 1e-6);
}

// Final statistics after the origin time moved by 0.1 s, for a hypocentre given on the
// instruction card (digit 9): residuals 0.7, -0.325, 0.05 over the weighted rows.
TEST(Residuals, FinalStatisticsOfAGivenHypocentre) {
  ResidualRows rows;
  auto& rd = rows.rd;
  rd.INSTRUCTION_CODE_19 = 9;
  locate::FINAL_STATISTICS(rd, 0.1f);
  EXPECT_NEAR(rd.X(4, 1), 0.7, 2e-6);
  EXPECT_NEAR(rd.X(4, 2), -0.325, 2e-6);
  EXPECT_NEAR(rd.X(4, 4), 0.05, 2e-6);
  EXPECT_NEAR(rd.AVR, 0.63 / 3, 1e-6);
  EXPECT_NEAR(rd.AVRPS, 0.89 / 2.2, 1e-6);
  EXPECT_NEAR(rd.AAR, 1.15 / 3, 1e-6);
  EXPECT_NEAR(rd.RMSSQ, 0.675 / 3, 1e-6);
  // About the mean P residual as it stood before (1.11 / 2.2); the S-P row as it is.
  const double s6 = 0.8 * 0.325 * 0.325 + 1.2 * std::pow(0.7 - 1.11 / 2.2, 2) + std::pow(0.05 - 1.11 / 2.2, 2);
  EXPECT_NEAR(rd.FIXED_RMSSQ, s6 / 3, 1e-6);
}

}  // namespace
