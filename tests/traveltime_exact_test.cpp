// Exact first-arrival times against closed forms, and their derivatives against finite
// differences.
#include <cmath>
#include <initializer_list>

#include <gtest/gtest.h>

#include "common/traveltime/traveltime.h"

namespace {

using traveltime::Arrival;
using traveltime::LayerModel;
using traveltime::Wave;

LayerModel model(std::initializer_list<double> v, std::initializer_list<double> top) {
  LayerModel m;
  auto t = top.begin();
  for (double x : v) m.add(x, *t++);
  return m;
}

TEST(TravelTime, HalfSpaceIsStraightRay) {
  const LayerModel m = model({6.0}, {0.0});
  for (double z : {0.0, 0.5, 10.0, 33.3})
    for (double d : {0.0, 1.0, 10.0, 100.0, 400.0}) {
      SCOPED_TRACE(::testing::Message() << "z=" << z << " delta=" << d);
      const double r = std::sqrt(d * d + z * z);
      const Arrival a = traveltime::first_arrival(m, z, d);
      EXPECT_NEAR(a.time, r / 6.0, 1e-9);
      if (r > 0) {
        EXPECT_NEAR(a.dt_ddelta, d / (6.0 * r), 1e-9);
        EXPECT_NEAR(a.dt_dz, z / (6.0 * r), 1e-9);
      }
    }
}

// Layer of 20 km at 5 km/s over a half-space at 8 km/s, source at 10 km in the layer:
// the head wave exists from its critical distance (2h - z) tan(ic) = 24.02 km on and
// overtakes the direct wave between 60 and 80 km.
TEST(TravelTime, LayerOverHalfSpaceDirectAndHeadWave) {
  const LayerModel m = model({5.0, 8.0}, {0.0, 20.0});
  const double z = 10.0, h = 20.0, v1 = 5.0, v2 = 8.0;
  const double vertical_slowness = std::sqrt(1.0 / (v1 * v1) - 1.0 / (v2 * v2));
  const double critical = (2.0 * h - z) * v1 / std::sqrt(v2 * v2 - v1 * v1);
  EXPECT_NEAR(critical, 24.0192, 1e-4);
  EXPECT_NEAR(traveltime::critical_distance(m, z, 1), critical, 1e-12);
  for (double delta : {0.0, 5.0, 24.0, 24.1, 60.0, 80.0, 150.0, 300.0}) {
    SCOPED_TRACE(delta);
    const double direct = std::sqrt(delta * delta + z * z) / v1;
    EXPECT_NEAR(traveltime::direct_wave(m, z, delta).time, direct, 1e-9);
    const double head = delta / v2 + (2.0 * h - z) * vertical_slowness;
    const Arrival hw = traveltime::head_wave(m, z, delta, 1);
    const Arrival first = traveltime::first_arrival(m, z, delta);
    if (delta < critical) {
      EXPECT_EQ(hw.wave, Wave::None);
      EXPECT_NEAR(first.time, direct, 1e-9);
    } else {
      EXPECT_NEAR(hw.time, head, 1e-9);
      EXPECT_NEAR(hw.dt_ddelta, 1.0 / v2, 1e-12);
      EXPECT_NEAR(hw.dt_dz, -vertical_slowness, 1e-12);
      EXPECT_NEAR(first.time, std::min(direct, head), 1e-9);
    }
  }
  EXPECT_EQ(traveltime::first_arrival(m, z, 60.0).wave, Wave::Direct);
  EXPECT_EQ(traveltime::first_arrival(m, z, 80.0).wave, Wave::Head);
}

// A source below an interface: for a ray parameter p the distance and time follow from
// Snell's law in closed form; the ray found for that distance must give that time, and
// its derivatives p and the vertical slowness of the source layer.
TEST(TravelTime, DirectRayThroughTwoLayersObeysSnell) {
  const LayerModel m = model({5.0, 6.5, 8.0}, {0.0, 12.0, 40.0});
  const double z = 25.0;
  const double h[] = {12.0, 13.0}, v[] = {5.0, 6.5};
  for (double p : {0.0, 0.05, 0.1, 0.14, 0.15, 0.1535}) {
    double x = 0.0, t = 0.0;
    for (int i = 0; i < 2; ++i) {
      const double c = std::sqrt(1.0 - p * p * v[i] * v[i]);
      x += h[i] * p * v[i] / c;
      t += h[i] / (v[i] * c);
    }
    SCOPED_TRACE(::testing::Message() << "p=" << p << " x=" << x);
    const Arrival a = traveltime::direct_wave(m, z, x);
    EXPECT_NEAR(a.time, t, 1e-9);
    EXPECT_NEAR(a.dt_ddelta, p, 1e-9);
    EXPECT_NEAR(a.dt_dz, std::sqrt(1.0 / (6.5 * 6.5) - p * p), 1e-9);
  }
}

// Hand-checked intercept times of a three-layer model (5, 6, 8 km/s; tops 0, 10, 30
// km): a source at the top of layer 2 crosses layer 1 once and layer 2 twice,
// 10 sqrt(39)/40 + 2 * 20 sqrt(28)/48 = 1.5612 + 4.4096; a source at the surface crosses
// both twice. A source deeper in layer 2 (z = 22) loses 12 km of the way down.
TEST(TravelTime, ThreeLayerHeadWavesFromEveryLayer) {
  const LayerModel m = model({5.0, 6.0, 8.0}, {0.0, 10.0, 30.0});
  const double s1 = std::sqrt(39.0) / 40.0, s2 = std::sqrt(28.0) / 48.0;  // vertical slownesses at p = 1/8
  EXPECT_NEAR(10 * s1 + 40 * s2, 5.9708, 1e-4);
  EXPECT_NEAR(traveltime::head_wave(m, 10.0, 200.0, 2).time, 25.0 + 10 * s1 + 40 * s2, 1e-9);
  EXPECT_NEAR(traveltime::head_wave(m, 0.0, 200.0, 2).time, 25.0 + 20 * s1 + 40 * s2, 1e-9);
  EXPECT_NEAR(traveltime::head_wave(m, 22.0, 200.0, 2).time, 25.0 + 10 * s1 + 28 * s2, 1e-9);
  EXPECT_NEAR(traveltime::head_wave(m, 22.0, 200.0, 2).dt_dz, -s2, 1e-12);
  // Critical distance from 22 km: 10 tan(i1) + 28 tan(i2), tan(i) = v / sqrt(64 - v^2).
  const double xc = 10 * 5 / std::sqrt(39.0) + 28 * 6 / std::sqrt(28.0);
  EXPECT_NEAR(traveltime::critical_distance(m, 22.0, 2), xc, 1e-12);
  EXPECT_EQ(traveltime::head_wave(m, 22.0, xc - 0.001, 2).wave, Wave::None);
  EXPECT_EQ(traveltime::head_wave(m, 22.0, xc, 2).wave, Wave::Head);
  // No head wave along a layer below the source layer, nor along one that is not faster
  // than a layer above it.
  EXPECT_EQ(traveltime::head_wave(m, 12.0, 200.0, 1).wave, Wave::None);
  const LayerModel slow = model({6.0, 5.0, 8.0}, {0.0, 10.0, 30.0});
  EXPECT_EQ(traveltime::head_wave(slow, 2.0, 200.0, 1).wave, Wave::None);
  EXPECT_EQ(traveltime::head_wave(slow, 2.0, 200.0, 2).wave, Wave::Head);
  // In the half-space only the direct wave arrives.
  EXPECT_EQ(traveltime::first_arrival(m, 40.0, 300.0).wave, Wave::Direct);
}

// A source exactly on an interface belongs to the layer below and also sends the wave
// along that interface (5 km/s over 8 km/s, source at 20 km): beyond 20 tan(ic) = 16.01 km
// it arrives at delta/8 + 20 sqrt(1/25 - 1/64). Times are continuous from below, and the
// depth derivative is the one from below.
TEST(TravelTime, SourceOnAnInterfaceIsTheLimitFromBelow) {
  const LayerModel m = model({5.0, 8.0, 8.5}, {0.0, 20.0, 60.0});
  const double z = 20.0, xc = 20.0 * 5.0 / std::sqrt(39.0);
  for (double delta : {0.0, 10.0, 16.0, 16.1, 30.0, 100.0, 250.0}) {
    SCOPED_TRACE(delta);
    const Arrival a = traveltime::first_arrival(m, z, delta);
    if (delta > xc) {
      EXPECT_NEAR(a.time, delta / 8.0 + 20.0 * std::sqrt(1.0 / 25 - 1.0 / 64), 1e-9);
      EXPECT_NEAR(a.dt_ddelta, 1.0 / 8.0, 1e-12);
    } else {
      EXPECT_NEAR(a.time, std::sqrt(delta * delta + z * z) / 5.0, 1e-9);
    }
    const double eps = 1e-7;
    const Arrival below = traveltime::first_arrival(m, z + eps, delta);
    EXPECT_NEAR(a.time, below.time, 1e-5);
    const double step = 1e-4;
    const double fd = (traveltime::first_arrival(m, z + step, delta).time - a.time) / step;
    EXPECT_NEAR(a.dt_dz, fd, 2e-3);
  }
}

// Derivatives of the first arrival against central differences, over sources in every
// layer (also on its top) and distances from the epicentre to far beyond the crossovers.
// Points where the first arrival changes its wave within the difference step are kinks
// and are left out.
TEST(TravelTime, DerivativesMatchFiniteDifferences) {
  const LayerModel m = model({5.6, 6.1, 6.6, 7.2, 8.0}, {0.0, 5.0, 15.0, 30.0, 45.0});
  const double h = 1e-5;
  int checked = 0;
  for (double z : {0.3, 2.0, 5.0, 7.5, 14.9, 15.0, 22.0, 30.0, 37.0, 44.0, 45.0, 60.0})
    for (double delta : {0.7, 3.0, 12.0, 25.0, 48.0, 80.0, 120.0, 190.0, 260.0, 400.0}) {
      SCOPED_TRACE(::testing::Message() << "z=" << z << " delta=" << delta);
      const Arrival a = traveltime::first_arrival(m, z, delta);
      const Arrival dp = traveltime::first_arrival(m, z, delta + h), dm = traveltime::first_arrival(m, z, delta - h);
      const Arrival zp = traveltime::first_arrival(m, z + h, delta), zm = traveltime::first_arrival(m, z - h, delta);
      auto same = [&](const Arrival& b) { return b.wave == a.wave && b.refractor == a.refractor; };
      if (same(dp) && same(dm)) {
        EXPECT_NEAR(a.dt_ddelta, (dp.time - dm.time) / (2 * h), 1e-6);
        ++checked;
      }
      // On an interface the depth derivative is one-sided, from below.
      const bool on_interface = m.top[m.layer_of(z)] == z;
      if (same(zp) && (on_interface || same(zm))) {
        const double fd = on_interface ? (zp.time - a.time) / h : (zp.time - zm.time) / (2 * h);
        EXPECT_NEAR(a.dt_dz, fd, on_interface ? 1e-4 : 1e-6);
        ++checked;
      }
    }
  EXPECT_GT(checked, 200);
}

}  // namespace
