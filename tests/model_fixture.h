// Layered crustal models for the travel-time tests and benchmarks: the derived model
// tables built from velocities and layer tops by their defining formulas, the way the
// model input prepares them, and an independent double-precision ray tracer that gives
// the true first arrival for comparison.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "locate/rundata/rundata.h"

namespace model_fixture {

struct Layer {
  float velocity;  // km/s
  float top;       // depth of the top of the layer, km
};

// Fill the crustal model of rd with the layers and their derived tables: thicknesses,
// path factors, thickness terms, intercept times and critical distances, and the
// copies of depths and thicknesses. Single-precision arithmetic, as at model input.
inline void build_model(locate::RunData& rd, const std::vector<Layer>& layers) {
  const int n = int(layers.size());
  rd.LAYER_COUNT = n;
  for (int l = 1; l <= n; ++l) {
    rd.VELOCITY(l) = layers[l - 1].velocity;
    rd.DEPTH(l) = layers[l - 1].top;
    rd.DEPTH_AS_READ(l) = rd.DEPTH(l);
    rd.VELOCITY_SQ(l) = rd.VELOCITY(l) * rd.VELOCITY(l);
  }
  // The terminating card of the model file reads as a layer of velocity and depth 0.
  if (n < locate::LAYER_LIMIT) {
    rd.VELOCITY(n + 1) = 0;
    rd.DEPTH(n + 1) = 0;
  }
  for (int l = 1; l < n; ++l) {
    rd.THICKNESS(l) = rd.DEPTH(l + 1) - rd.DEPTH(l);
    rd.THICKNESS_AS_READ(l) = rd.THICKNESS(l);
  }
  const auto V = [&](int l) { return rd.VELOCITY(l); };
  const auto VSQ = [&](int l) { return rd.VELOCITY_SQ(l); };
  for (int j = 1; j <= n; ++j) {
    rd.THICKNESS_TERMS(1, j) = j == 1 ? 0.0f : std::sqrt(std::fabs(VSQ(j) - VSQ(1))) / (V(j) * V(1));
    rd.THICKNESS_TERMS(2, j) = j <= 2 ? 0.0f : std::sqrt(std::fabs(VSQ(j) - VSQ(2))) / (V(j) * V(2));
    rd.THICKNESS_TERMS(3, j) = j == 1 ? 0.0f : V(1) / std::sqrt(std::fabs(VSQ(j) - VSQ(1)) + 0.000001f);
    rd.THICKNESS_TERMS(4, j) = j <= 2 ? 0.0f : V(2) / std::sqrt(std::fabs(VSQ(j) - VSQ(2)) + 0.000001f);
    for (int l = 1; l <= n; ++l) rd.PATH_FACTOR(l, j) = l < j ? 1.0f : 2.0f;
  }
  for (int j = 1; j <= n; ++j)
    for (int m = 1; m <= n; ++m) {
      rd.INTERCEPT_TIME(j, m) = 0;
      rd.CRITICAL_DISTANCE(j, m) = 0;
    }
  for (int j = 1; j <= n; ++j)
    for (int m = std::max(j, 2); m <= n; ++m)
      for (int l = 1; l <= m - 1; ++l) {
        const float s = std::sqrt(std::fabs(VSQ(m) - VSQ(l)));
        rd.INTERCEPT_TIME(j, m) += rd.PATH_FACTOR(l, j) * rd.THICKNESS(l) * s / (V(m) * V(l));
        rd.CRITICAL_DISTANCE(j, m) += rd.PATH_FACTOR(l, j) * rd.THICKNESS(l) * V(l) / s;
      }
}

// First-interface depths of the stations 1..STATION_COUNT for both delay models: the
// station delay read as extra thickness of layer 1 for a wave refracted along layer 2.
inline void build_first_interface_depths(locate::RunData& rd) {
  const float v1 = rd.VELOCITY(1), v2 = rd.VELOCITY(2);
  const float q = v1 * v2 / std::sqrt(std::fabs(rd.VELOCITY_SQ(2) - rd.VELOCITY_SQ(1)));
  for (int k = 1; k <= rd.STATION_COUNT; ++k)
    for (int m = 1; m <= 2; ++m) rd.FIRST_INTERFACE_DEPTH(m, k) = rd.DLY(m, k) * q + rd.DEPTH(2);
}

// ---- Independent reference: ray theory in double precision ----------------------------

struct RefArrival {
  double t = 0;     // travel time, s
  double dtdd = 0;  // derivative along the epicentral distance, s/km
  double dtdz = 0;  // derivative in source depth, s/km
  double sine = 0;  // take-off sine; negative for a head wave (downgoing ray)
  int refractor = 0;  // 0: direct wave, otherwise the layer refracting the head wave
};

// True first arrival from a source at depth z (strictly inside a layer, velocities
// increasing downwards) to a station at epicentral distance delta on the model top.
// The direct ray is found by bisection on the ray parameter; each head wave along a
// deeper layer counts from its critical distance on.
inline RefArrival reference_first_arrival(const std::vector<Layer>& layers, double z, double delta) {
  const int n = int(layers.size());
  auto v = [&](int l) { return double(layers[l - 1].velocity); };
  auto top = [&](int l) { return double(layers[l - 1].top); };
  auto thk = [&](int l) { return top(l + 1) - top(l); };
  int j = 1;
  while (j < n && top(j + 1) <= z) ++j;
  const double h = z - top(j);
  RefArrival best;
  if (h == 0) {
    // Source on the top of its layer: the direct ray runs along that top.
    best.t = delta / v(j);
    for (int l = 1; l < j; ++l) best.t += thk(l) * std::sqrt(1 / (v(l) * v(l)) - 1 / (v(j) * v(j)));
    best.dtdd = 1 / v(j);
    best.sine = 1;
  } else {
    // Distance covered by the upgoing ray with parameter p.
    auto dist = [&](double p) {
      double d = h * p * v(j) / std::sqrt(1 - p * p * v(j) * v(j));
      for (int l = 1; l < j; ++l) d += thk(l) * p * v(l) / std::sqrt(1 - p * p * v(l) * v(l));
      return d;
    };
    double lo = 0, hi = 1 / v(j);
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (dist(mid) < delta ? lo : hi) = mid;
    }
    const double p = 0.5 * (lo + hi);
    best.t = h / (v(j) * std::sqrt(1 - p * p * v(j) * v(j)));
    for (int l = 1; l < j; ++l) best.t += thk(l) / (v(l) * std::sqrt(1 - p * p * v(l) * v(l)));
    best.dtdd = p;
    best.dtdz = std::sqrt(1 - p * p * v(j) * v(j)) / v(j);
    best.sine = p * v(j);
  }

  for (int m = j + 1; m <= n; ++m) {
    // Crossings: layers above the source once, the rest of the source layer down and
    // all of it up, the layers between source and refractor twice.
    double t = delta / v(m), xc = 0;
    for (int l = 1; l < m; ++l) {
      const double path = l < j ? thk(l) : l == j ? 2 * thk(l) - h : 2 * thk(l);
      const double sn = v(l) / v(m);
      t += path * std::sqrt(1 / (v(l) * v(l)) - 1 / (v(m) * v(m)));
      xc += path * sn / std::sqrt(1 - sn * sn);
    }
    if (delta >= xc && t < best.t) {
      best.t = t;
      best.dtdd = 1 / v(m);
      best.dtdz = -std::sqrt(1 / (v(j) * v(j)) - 1 / (v(m) * v(m)));
      best.sine = -v(j) / v(m);
      best.refractor = m;
    }
  }
  return best;
}

inline std::unique_ptr<locate::RunData> make_run_data() { return std::make_unique<locate::RunData>(); }

}  // namespace model_fixture
