// First-arrival times of the synthetic data against closed forms.
#include <cmath>

#include <gtest/gtest.h>

#include "tools/synth/synth.h"

namespace {

using synth::LayeredModel;

TEST(SynthTravelTime, HalfSpaceIsStraightRay) {
  const LayeredModel m{{6.0}, {0.0}};
  const double depths[] = {0.0, 0.5, 10.0, 33.3};
  const double distances[] = {0.0, 1.0, 10.0, 100.0, 400.0};
  for (double z : depths)
    for (double d : distances) {
      const double expected = std::sqrt(d * d + z * z) / 6.0;
      EXPECT_NEAR(synth::first_arrival(m, z, d), expected, 1e-9) << "z=" << z << " delta=" << d;
    }
}

// Layer of 20 km at 5 km/s over a half-space at 8 km/s, source at 10 km in the layer.
TEST(SynthTravelTime, LayerOverHalfSpaceDirectAndHeadWave) {
  const LayeredModel m{{5.0, 8.0}, {0.0, 20.0}};
  const double z = 10.0, h = 20.0, v1 = 5.0, v2 = 8.0;
  const double cos_term = std::sqrt(1.0 / (v1 * v1) - 1.0 / (v2 * v2));
  const double critical = (2.0 * h - z) * v1 / std::sqrt(v2 * v2 - v1 * v1);  // about 24.02 km
  struct Case {
    double delta;
  } cases[] = {{0.0}, {5.0}, {24.0}, {24.1}, {60.0}, {80.0}, {150.0}, {300.0}};
  for (const Case& c : cases) {
    const double direct = std::sqrt(c.delta * c.delta + z * z) / v1;
    EXPECT_NEAR(synth::direct_time(m, z, c.delta), direct, 1e-9) << c.delta;
    const double head = c.delta / v2 + (2.0 * h - z) * cos_term;
    if (c.delta < critical) {
      EXPECT_EQ(synth::head_time(m, z, c.delta, 1), synth::NO_ARRIVAL) << c.delta;
      EXPECT_NEAR(synth::first_arrival(m, z, c.delta), direct, 1e-9) << c.delta;
    } else {
      EXPECT_NEAR(synth::head_time(m, z, c.delta, 1), head, 1e-9) << c.delta;
      EXPECT_NEAR(synth::first_arrival(m, z, c.delta), std::min(direct, head), 1e-9) << c.delta;
    }
  }
  // Crossover: the head wave overtakes the direct wave between 60 and 80 km.
  EXPECT_LT(synth::direct_time(m, z, 60.0), synth::head_time(m, z, 60.0, 1));
  EXPECT_GT(synth::direct_time(m, z, 80.0), synth::head_time(m, z, 80.0, 1));
}

// A source below an interface: for a ray parameter p the distance and time follow from
// Snell's law in closed form; the ray found for that distance must give that time.
TEST(SynthTravelTime, DirectRayThroughTwoLayersObeysSnell) {
  const LayeredModel m{{5.0, 6.5, 8.0}, {0.0, 12.0, 40.0}};
  const double z = 25.0;
  const double h[] = {12.0, 13.0}, v[] = {5.0, 6.5};
  for (double p : {0.0, 0.05, 0.1, 0.14, 0.15, 0.1535}) {
    double x = 0.0, t = 0.0;
    for (int i = 0; i < 2; ++i) {
      const double c = std::sqrt(1.0 - p * p * v[i] * v[i]);
      x += h[i] * p * v[i] / c;
      t += h[i] / (v[i] * c);
    }
    EXPECT_NEAR(synth::direct_time(m, z, x), t, 1e-8) << "p=" << p << " x=" << x;
  }
}

// Hand-checked intercept time of a three-layer model (5, 6, 8 km/s; tops 0, 10, 30 km)
// for a source at the top of layer 2 and the refractor layer 3:
// 10 sqrt(39)/40 + 2 * 20 sqrt(28)/48 = 1.5612 + 4.4096.
TEST(SynthTravelTime, ThreeLayerInterceptTime) {
  const LayeredModel m{{5.0, 6.0, 8.0}, {0.0, 10.0, 30.0}};
  const double intercept = 10.0 * std::sqrt(39.0) / 40.0 + 40.0 * std::sqrt(28.0) / 48.0;
  EXPECT_NEAR(intercept, 5.9708, 1e-4);
  EXPECT_NEAR(synth::head_time(m, 10.0, 200.0, 2), 200.0 / 8.0 + intercept, 1e-9);
  // A source at the surface crosses both layers twice: 2 * 10 sqrt(39)/40 + 2 * 20 sqrt(28)/48.
  EXPECT_NEAR(synth::head_time(m, 0.0, 200.0, 2),
              25.0 + 2 * 10.0 * std::sqrt(39.0) / 40.0 + 2 * 20.0 * std::sqrt(28.0) / 48.0, 1e-9);
  // No head wave along a layer that is not faster than one above it.
  const LayeredModel slow{{6.0, 5.0, 8.0}, {0.0, 10.0, 30.0}};
  EXPECT_EQ(synth::head_time(slow, 2.0, 200.0, 1), synth::NO_ARRIVAL);
}

TEST(SynthGeography, KilometresPerMinuteAndFlatDistance) {
  // The listed rows of the km-per-minute tables; the row for 60 degrees of longitude lies
  // 2.1e-6 from the formula, hence the tolerance.
  struct Row {
    double phi, lat, lon;
  } rows[] = {{0, 1.842808, 1.855365}, {30, 1.847495, 1.856937}, {60, 1.856928, 1.860094}, {70, 1.859452, 1.860934}};
  for (const Row& r : rows) {
    EXPECT_NEAR(synth::km_per_lat_minute(r.phi), r.lat, 3e-6) << r.phi;
    EXPECT_NEAR(synth::km_per_lon_minute(r.phi), r.lon, 3e-6) << r.phi;
  }
  // North-south: 30 minutes of latitude around 43 degrees.
  const double ns = synth::flat_distance(42.75 * 60, 45 * 60, 43.25 * 60, 45 * 60);
  EXPECT_NEAR(ns, 30.0 * synth::km_per_lat_minute(43.0), 1e-9);
  // East-west at 43.04 degrees: factors of the nearest degree, cosine of the nearest tenth.
  const double ew = synth::flat_distance(43.04 * 60, 45 * 60, 43.04 * 60, 46 * 60);
  EXPECT_NEAR(ew, 60.0 * synth::km_per_lon_minute(43.0) * std::cos(43.0 * 3.14159265358979323846 / 180.0), 1e-9);
}

}  // namespace
