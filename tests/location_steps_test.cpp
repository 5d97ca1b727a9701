// The weighting steps of one iteration on hand-made rows: azimuthal weighting by
// quadrants around the largest gap, and residual weighting by deviations from the mean.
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

}  // namespace
