// The fit recovers a known model and known station delays from a small synthetic network
// (the truth made by bench/fitmodel_networks.h): started 5 % too slow, one interface 3 km
// too deep and without delays; and the marks of what it cannot fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bench/fitmodel_networks.h"
#include "tools/fitmodel/fitmodel.h"

namespace {

using fitmodel_networks::Network;

const Network SMALL = {"16 stations over 100 km", 16, 100, {{5.3, 0}, {6.0, 5}, {6.6, 15}, {7.9, 28}}, 2, 0.15,
                       0.03, 2, 22, 90, 7};

struct Fitted {
  fitmodel::Problem problem;
  fitmodel_networks::Truth truth;
  fitmodel::Result result;
};

Fitted run(const Network& n, fitmodel::Options o) {
  Fitted f;
  f.problem = fitmodel_networks::make(n, f.truth);
  f.problem.model = fitmodel_networks::start_model(n);
  f.result = fitmodel::fit(f.problem, o);
  return f;
}

// Correlation and RMS difference of the fitted delays with the true ones after the mean
// offset.
void delay_agreement(const Fitted& f, double& correlation, double& rms) {
  double mf = 0, mt = 0;
  const std::size_t n = f.truth.delay.size();
  for (std::size_t k = 0; k < n; ++k) {
    mf += f.result.stations[k].delay / double(n);
    mt += f.truth.delay[k] / double(n);
  }
  double sxy = 0, sxx = 0, syy = 0, sd = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double a = f.result.stations[k].delay - mf, b = f.truth.delay[k] - mt;
    sxy += a * b;
    sxx += a * a;
    syy += b * b;
    sd += (a - b) * (a - b);
  }
  correlation = sxy / std::sqrt(sxx * syy);
  rms = std::sqrt(sd / double(n));
}

TEST(FitmodelRecovery, VelocitiesDelaysAndInterfacesFromAWrongStart) {
  fitmodel::Options o;
  o.search_interfaces = true;
  const Fitted f = run(SMALL, o);
  ASSERT_TRUE(f.result.fitted);
  const auto& truth = f.truth.model;
  for (int l = 0; l < truth.count; ++l) {
    const fitmodel::LayerResult& lr = f.result.layers[std::size_t(l)];
    SCOPED_TRACE("layer " + std::to_string(l + 1));
    if (lr.rays < 300) {
      EXPECT_NE(lr.kept == fitmodel::Kept::No, lr.rays < o.min_layer_rays);
      continue;
    }
    EXPECT_EQ(lr.kept, fitmodel::Kept::No);
    EXPECT_NEAR(lr.velocity / truth.velocity[std::size_t(l)], 1.0, 0.01);
    EXPECT_GT(lr.resolution, 0.5);
    EXPECT_GT(lr.sigma, 0.0);
    EXPECT_NEAR(lr.top, truth.top[std::size_t(l)], 1.0);
  }
  EXPECT_NEAR(f.result.vpvs, fitmodel_networks::POS, 0.01);
  EXPECT_FALSE(f.result.centroid_held);
  EXPECT_GT(f.result.shift_seen, 0.02);
  double correlation, rms;
  delay_agreement(f, correlation, rms);
  EXPECT_GE(correlation, 0.95);
  EXPECT_LE(rms, 0.03);
  // The misfit falls to the pick noise; the stability check brings the hypocentres back.
  ASSERT_GE(f.result.iterations.size(), 2u);
  EXPECT_LT(f.result.iterations.back().misfit, 0.5 * f.result.iterations.front().misfit);
  EXPECT_LT(f.result.iterations.back().misfit, 0.08);
  EXPECT_TRUE(f.result.stability.run);
  EXPECT_LT(f.result.stability.median_shift_km, 0.5);
  // Every earthquake located again, every figure finite.
  for (const fitmodel::EventResult& e : f.result.events) {
    ASSERT_TRUE(e.final.located);
    EXPECT_TRUE(std::isfinite(e.final.z) && std::isfinite(e.final.lat) && std::isfinite(e.final.rms));
  }
}

// The centroid (km along the offsets' axes) of the selected earthquakes' final
// positions from a place per earthquake.
void centroid_from(const Fitted& f, bool from_truth, double& dx_mean, double& dy_mean) {
  dx_mean = dy_mean = 0;
  int n = 0;
  for (std::size_t e = 0; e < f.result.events.size(); ++e) {
    const fitmodel::EventResult& er = f.result.events[e];
    if (!er.selected || !er.final.located || !er.start.located) continue;
    const double lat = from_truth ? f.truth.lat[e] : er.start.lat, lon = from_truth ? f.truth.lon[e] : er.start.lon;
    double dx, dy;
    fitmodel::offset(f.problem.geometry, lat, lon, er.final.lat, er.final.lon, dx, dy);
    dx_mean += dx;
    dy_mean += dy;
    ++n;
  }
  dx_mean /= std::max(n, 1);
  dy_mean /= std::max(n, 1);
}

// A compact cluster, whose common shift the readings cannot tell from station delays,
// in a truth whose delays carry none of that shift: the centroid is held where the
// given model puts it, and the model, the delays and the cluster's place come out true.
// The spread network of the test above sees the shift and is left to the readings.
TEST(FitmodelRecovery, ACompactClusterKeepsItsCentroidAndTheTruth) {
  const Network cluster = {"24 stations over 80 km, a 5 km cluster", 24, 80, {{5.3, 0}, {6.0, 4}, {6.5, 12}, {7.8, 25}},
                           2, 0.15, 0.03, 3, 14, 120, 21, 5.0, true};
  fitmodel::Options o;
  o.search_interfaces = true;
  const Fitted f = run(cluster, o);
  ASSERT_TRUE(f.result.fitted);
  EXPECT_TRUE(f.result.centroid_held);
  EXPECT_LT(f.result.shift_seen, 0.02);
  double sx, sy, tx, ty;
  centroid_from(f, false, sx, sy);
  centroid_from(f, true, tx, ty);
  EXPECT_LT(std::hypot(sx, sy), 0.1) << sx << " " << sy;
  EXPECT_LT(std::hypot(tx, ty), 0.3) << tx << " " << ty;
  double correlation, rms;
  delay_agreement(f, correlation, rms);
  EXPECT_GE(correlation, 0.95);
  EXPECT_LE(rms, 0.03);
  // A cluster 5 km across trades depth against velocity more than a spread network
  // does: the sampled layers within 3 %.
  for (int l = 0; l < f.truth.model.count; ++l) {
    const fitmodel::LayerResult& lr = f.result.layers[std::size_t(l)];
    SCOPED_TRACE("layer " + std::to_string(l + 1));
    if (lr.rays >= 300 && lr.kept == fitmodel::Kept::No) {
      EXPECT_NEAR(lr.velocity / f.truth.model.velocity[std::size_t(l)], 1.0, 0.03);
    }
  }
}

// What the data cannot give is said and kept as given: a station without readings, a
// layer no ray reaches, too few earthquakes.
TEST(FitmodelRecovery, WhatCannotBeFittedIsKeptAndMarked) {
  Fitted base;
  fitmodel::Problem p = fitmodel_networks::make(SMALL, base.truth);
  p.model = fitmodel_networks::start_model(SMALL);
  // A station far away that no earthquake records, and a half-space below every ray.
  fitmodel::Station far = p.stations.front();
  far.code = "FAR ";
  far.lat_min += 600;
  far.delay = 0.25;
  p.stations.push_back(far);
  p.model.add(8.4, 80);
  fitmodel::Options o;
  o.stability = false;
  const fitmodel::Result r = fitmodel::fit(p, o);
  ASSERT_TRUE(r.fitted);
  const fitmodel::StationResult& s = r.stations.back();
  EXPECT_EQ(s.kept, fitmodel::Kept::NoReadings);
  EXPECT_EQ(s.delay, 0.25);
  EXPECT_EQ(s.p_readings, 0);
  const fitmodel::LayerResult& deep = r.layers.back();
  EXPECT_EQ(deep.kept, fitmodel::Kept::NoRays);
  EXPECT_EQ(deep.velocity, 8.4);
  EXPECT_EQ(r.model.velocity[std::size_t(r.model.count - 1)], 8.4);

  o.min_events = int(p.events.size()) + 1;
  const fitmodel::Result none = fitmodel::fit(p, o);
  EXPECT_FALSE(none.fitted);
  ASSERT_FALSE(none.messages.empty());
  EXPECT_NE(none.messages.front().find("too few usable earthquakes"), std::string::npos);

  // The reference station keeps its delay as given; the others are fitted around it.
  fitmodel::Options ref;
  ref.stability = false;
  ref.constraint = fitmodel::DelayConstraint::Reference;
  ref.reference = p.stations[3].code;
  const fitmodel::Result rr = fitmodel::fit(p, ref);
  ASSERT_TRUE(rr.fitted);
  EXPECT_EQ(rr.reference, 3);
  EXPECT_EQ(rr.stations[3].kept, fitmodel::Kept::Reference);
  EXPECT_EQ(rr.stations[3].delay, p.stations[3].delay);
}

}  // namespace
