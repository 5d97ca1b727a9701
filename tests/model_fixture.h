// Layered crustal models for the travel-time tests: models read by the model input
// from a small model text, and an independent double-precision ray tracer that gives
// the true first arrival for comparison.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cards/records.h"
#include "locate/crustal_model/crustal_model.h"
#include "locate/input/input.h"
#include "locate/rundata/rundata.h"

namespace model_fixture {

struct Layer {
  float velocity;  // km/s
  float top;       // depth of the top of the layer, km
};

// The crustal model of rd read from a model text of these layers (one model card per
// layer and the blank card that ends the model) by the model input itself, with its
// derived tables and, in layout A, the stations' first-interface depths. The text is
// a scratch file under $TMPDIR, removed as soon as it is open.
inline void build_model(locate::RunData& rd, const std::vector<Layer>& layers) {
  std::string text;
  for (const Layer& l : layers) cards::ModelCard{l.velocity, l.top}.write(text);
  text += "\n";
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ql-model.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  const bool opened = written && rd.models.open(path);
  ::unlink(path.c_str());
  if (!opened) throw std::runtime_error("cannot write the model text " + path);
  locate::READ_CRUSTAL_MODEL(rd);
  rd.models.close();
}

// A model the model input would refuse (two layers of one velocity), set as it stands
// and with the tables derived from it, for the travel times of degenerate models.
inline void set_unchecked_model(locate::RunData& rd, const std::vector<Layer>& layers) {
  rd.LAYER_COUNT = int(layers.size());
  for (int l = 1; l <= rd.LAYER_COUNT; ++l) {
    rd.VELOCITY(l) = layers[std::size_t(l - 1)].velocity;
    rd.DEPTH(l) = layers[std::size_t(l - 1)].top;
  }
  if (rd.LAYER_COUNT < locate::LAYER_LIMIT) {  // the end card reads as velocity and depth 0
    rd.VELOCITY(rd.LAYER_COUNT + 1) = 0;
    rd.DEPTH(rd.LAYER_COUNT + 1) = 0;
  }
  locate::COMPUTE_MODEL_TABLES(rd);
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
