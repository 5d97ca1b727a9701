// The derivatives of the exact first-arrival times with respect to the layer velocities
// and the depths of the layer tops, against central finite differences of the times
// themselves: direct waves from every layer (the half-space and a low-velocity layer
// included) and head waves along every refractor, at distances away from the crossovers
// (where the first arrival changes its kind and has no derivative).
#include <gtest/gtest.h>

#include <cmath>

#include "common/traveltime/traveltime.h"

namespace {

using traveltime::Arrival;
using traveltime::first_arrival;
using traveltime::LayerModel;
using traveltime::ModelDerivatives;
using traveltime::Wave;

LayerModel model(std::initializer_list<std::pair<double, double>> layers) {
  LayerModel m;
  for (const auto& [v, top] : layers) m.add(v, top);
  return m;
}

void check(const LayerModel& m, double z, double delta, Wave kind) {
  ModelDerivatives d;
  const Arrival a = first_arrival(m, z, delta, d);
  ASSERT_EQ(a.wave, kind) << "z " << z << " delta " << delta;
  const double h = 1e-6;
  // Each parameter of the model moved by +-h, the central difference of the time.
  auto difference = [&](int i, bool top) {
    LayerModel up = m, down = m;
    (top ? up.top : up.velocity)[std::size_t(i)] += h;
    (top ? down.top : down.velocity)[std::size_t(i)] -= h;
    const Arrival au = first_arrival(up, z, delta), ad = first_arrival(down, z, delta);
    EXPECT_EQ(au.wave, a.wave);
    EXPECT_EQ(ad.wave, a.wave);
    return (au.time - ad.time) / (2 * h);
  };
  for (int i = 0; i < m.count; ++i)
    for (bool top : {false, true}) {
      if (top && i == 0) continue;  // the model top: the stations sit on it
      const double fd = difference(i, top);
      const double got = top ? d.dt_dtop[std::size_t(i)] : d.dt_dv[std::size_t(i)];
      EXPECT_NEAR(got, fd, 1e-6 + 1e-5 * std::fabs(fd))
          << (top ? "top" : "velocity") << " of layer " << i << ", z " << z << ", delta " << delta;
    }
  EXPECT_EQ(d.dt_dtop[0], 0.0);
}

TEST(TraveltimeModelDerivatives, DirectWavesFromEveryLayer) {
  const LayerModel m = model({{5.0, 0}, {6.0, 5}, {6.6, 15}, {8.0, 32}});
  check(m, 3.0, 0.0, Wave::Direct);   // straight up
  check(m, 3.0, 8.0, Wave::Direct);   // in the top layer
  check(m, 10.0, 12.0, Wave::Direct);  // through one interface
  check(m, 25.0, 20.0, Wave::Direct);  // through two
  check(m, 40.0, 30.0, Wave::Direct);  // from the half-space
  // A low-velocity layer between faster ones.
  const LayerModel lvl = model({{5.5, 0}, {6.2, 4}, {5.8, 10}, {6.8, 20}});
  check(lvl, 14.0, 10.0, Wave::Direct);
  check(lvl, 24.0, 5.0, Wave::Direct);
}

TEST(TraveltimeModelDerivatives, HeadWavesAlongEveryRefractor) {
  const LayerModel m = model({{5.0, 0}, {6.0, 5}, {6.6, 15}, {8.0, 32}});
  check(m, 2.0, 40.0, Wave::Head);    // along the top of layer 2, the source in layer 1
  check(m, 8.0, 90.0, Wave::Head);    // along layer 3, the source in layer 2
  check(m, 2.0, 220.0, Wave::Head);   // along the half-space
  check(m, 20.0, 180.0, Wave::Head);  // from layer 3 along the half-space
  // Which refractor: the time derivative of its own velocity is minus the distance run
  // along it over v^2, so it is the largest in size.
  ModelDerivatives d;
  const Arrival a = first_arrival(m, 2.0, 220.0, d);
  EXPECT_EQ(a.refractor, 3);
  EXPECT_LT(d.dt_dv[3], -1.0);
}

}  // namespace
