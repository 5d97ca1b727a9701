// Crustal models in the formats they come in (NonLinLoc LAYER lines, TauP .tvel and .nd,
// a plain "velocity top" table) turned into the constant-velocity layers of the crustal
// model cards.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cards/records.h"
#include "common/lines.h"
#include "tools/import/import.h"

namespace cardsimport {

namespace {

// The whitespace-separated fields of a line, up to a comment ("#" or "//").
std::vector<std::string_view> fields(std::string_view line) {
  if (const std::size_t c = line.find('#'); c != std::string_view::npos) line = line.substr(0, c);
  if (const std::size_t c = line.find("//"); c != std::string_view::npos) line = line.substr(0, c);
  std::vector<std::string_view> f;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) f.push_back(line.substr(i, j - i));
    i = j;
  }
  return f;
}

bool number(std::string_view s, double& v) {
  const std::string t(s);
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return !t.empty() && end == t.c_str() + t.size() && std::isfinite(v);
}

std::string where(const std::string& file, int line) { return file + ":" + std::to_string(line); }

std::string km(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// Velocities closer than this (km/s) are one layer at the precision of the cards.
constexpr double SAME_VELOCITY = 0.02;

}  // namespace

ModelFormat model_format(const std::string& path, std::string_view text) {
  auto ends = [&](const char* ext) {
    const std::string e(ext);
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".tvel")) return ModelFormat::Tvel;
  if (ends(".nd")) return ModelFormat::Nd;
  for (std::string_view l : common::split_lines(text)) {
    const auto f = fields(l);
    if (!f.empty() && f[0] == "LAYER") return ModelFormat::Nlloc;
  }
  return ModelFormat::Table;
}

std::vector<ProfilePoint> read_velocity_profile(const std::string& file, std::string_view text, ModelFormat format) {
  if (format == ModelFormat::Auto) format = model_format(file, text);
  std::vector<ProfilePoint> points;
  const std::vector<std::string_view> lines = common::split_lines(text);
  struct Layer {
    double top, vp, grad, vs;
    int line;
  };
  std::vector<Layer> layers;  // NonLinLoc LAYER lines and table rows
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int line = int(n) + 1;
    const std::vector<std::string_view> f = fields(lines[n]);
    if (f.empty()) continue;
    double v[7] = {};
    auto numbers = [&](std::size_t from, std::size_t count, const char* what) {
      if (f.size() < from + count)
        throw ImportError(where(file, line) + ": " + what + " expected: " + std::string(lines[n]));
      for (std::size_t i = 0; i < count; ++i)
        if (!number(f[from + i], v[i]))
          throw ImportError(where(file, line) + ": \"" + std::string(f[from + i]) + "\" is not a number (" + what +
                            ")");
    };
    switch (format) {
      case ModelFormat::Nlloc:
        if (f[0] != "LAYER") continue;  // the other statements of a control file
        numbers(1, 4, "LAYER depth VpTop VpGrad VsTop");
        layers.push_back({v[0], v[1], v[2], v[3], line});
        break;
      case ModelFormat::Table:
        if (f.size() != 2)
          throw ImportError(where(file, line) + ": two numbers \"velocity top\" expected: " + std::string(lines[n]));
        numbers(0, 2, "velocity top");
        layers.push_back({v[1], v[0], 0, 0, line});
        break;
      case ModelFormat::Tvel:
        if (n < 2) continue;  // the names of the P and the S model
        numbers(0, 3, "depth Vp Vs");
        points.push_back({v[0], v[1], v[2], line});
        break;
      default: {  // .nd: a line of one word names the discontinuity below it
        double d;
        if (f.size() == 1 && !number(f[0], d)) continue;
        numbers(0, 3, "depth Vp Vs");
        points.push_back({v[0], v[1], v[2], line});
        break;
      }
    }
  }
  // LAYER lines and table rows: each layer from its top to the next one's, the last a
  // half-space; a gradient runs down to the next layer's top.
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    points.push_back({l.top, l.vp, l.vs, l.line});
    if (i + 1 < layers.size()) {
      const double below = layers[i + 1].top;
      points.push_back({below, l.vp + l.grad * (below - l.top), l.vs, l.line});
    }
  }
  if (points.empty()) throw ImportError(file + ": no velocities (layers or depth points) found");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ProfilePoint& p = points[i];
    if (!(p.vp > 0))
      throw ImportError(where(file, p.line) + ": a P velocity of " + km(p.vp) + " km/s; every velocity must be positive");
    if (i > 0 && p.depth < points[i - 1].depth)
      throw ImportError(where(file, p.line) + ": the depth " + km(p.depth) + " km lies above the one before it (" +
                        km(points[i - 1].depth) + " km); depths must not decrease");
  }
  return points;
}

std::vector<ModelLayer> constant_layers(const std::vector<ProfilePoint>& p, const ModelOptions& o, Account& account) {
  std::vector<ModelLayer> out;
  auto add = [&](double top, double v) {
    if (!out.empty() && out.back().top == top) out.back().velocity = v;  // a layer of no thickness
    else out.push_back({top, v});
  };
  bool cut = false;
  int gradients = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].depth > o.max_depth) {
      cut = true;
      break;
    }
    const bool last = i + 1 == p.size();
    if (last || p[i + 1].depth == p[i].depth) {
      if (last) add(p[i].depth, p[i].vp);  // the half-space below the last point
      continue;
    }
    const double za = p[i].depth, zb_full = p[i + 1].depth;
    const double va = p[i].vp, vb_full = p[i + 1].vp;
    const double zb = std::min(zb_full, o.max_depth);
    if (zb_full > o.max_depth) cut = true;
    if (va == vb_full || zb <= za) {
      add(za, va);
      continue;
    }
    // A gradient: pieces of at most `step` km, each with the velocity that keeps its
    // vertical travel time (the logarithmic mean of its top and bottom velocities).
    ++gradients;
    const int n = std::max(1, int(std::ceil((zb - za) / o.step - 1e-9)));
    const double h = (zb - za) / n;
    auto vel = [&](double z) { return va + (vb_full - va) * (z - za) / (zb_full - za); };
    for (int k = 0; k < n; ++k) {
      const double z0 = za + k * h, z1 = z0 + h;
      const double v0 = vel(z0), v1 = vel(z1);
      add(z0, std::fabs(v1 - v0) < 1e-12 ? v0 : (v1 - v0) / std::log(v1 / v0));
    }
    if (zb_full > o.max_depth) break;
  }
  if (out.empty())
    throw ImportError("no layer of the model has its top at or above " + km(o.max_depth) +
                      " km (--max-depth); the shallowest lies at " + km(p.front().depth) + " km");
  if (gradients > 0)
    account.note(std::to_string(gradients) + " gradient(s) cut into layers of at most " + km(o.step) +
                 " km, each with the velocity that keeps its vertical travel time");
  // Neighbours of nearly the same velocity are one layer (the vertical travel time kept);
  // the half-space keeps the velocity of the layer it joins.
  std::vector<ModelLayer> merged;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!merged.empty() && std::fabs(out[i].velocity - merged.back().velocity) < SAME_VELOCITY) {
      if (i + 1 < out.size()) {
        const double h1 = out[i].top - merged.back().top, h2 = out[i + 1].top - out[i].top;
        merged.back().velocity = (h1 + h2) / (h1 / merged.back().velocity + h2 / out[i].velocity);
      }
      continue;
    }
    merged.push_back(out[i]);
  }
  if (cut)
    account.note("the model is cut at " + km(o.max_depth) + " km (--max-depth): the layer at " +
                 km(merged.back().top) + " km is the half-space");
  if (int(merged.size()) > MODEL_LAYERS) {
    account.note(std::to_string(merged.size()) + " layers: the cards hold " + std::to_string(MODEL_LAYERS) +
                 "; the model is cut below layer " + std::to_string(MODEL_LAYERS) + " (top " +
                 km(merged[MODEL_LAYERS - 1].top) + " km), which becomes the half-space");
    merged.resize(MODEL_LAYERS);
  }
  // Vp/Vs of the points kept: a hint for POS of the control card.
  double ratio = 0;
  int m = 0;
  for (const ProfilePoint& q : p)
    if (q.depth <= o.max_depth && q.vs > 0) {
      ratio += q.vp / q.vs;
      ++m;
    }
  if (m > 0) {
    char b[160];
    std::snprintf(b, sizeof b, "mean Vp/Vs of the model above %.1f km: %.3f (POS of the control card)", o.max_depth,
                  ratio / m);
    account.note(b);
  }
  return merged;
}

std::string model_cards(const std::vector<ModelLayer>& layers) {
  std::string text;
  for (const ModelLayer& l : layers) {
    if (!(l.velocity < 1000.0) || l.top > 999.999 || l.top < -99.999)
      throw ImportError("a layer at " + km(l.top) + " km with " + km(l.velocity) +
                        " km/s does not fit the columns of a crustal model card");
    cards::ModelCard{cards::card_real(l.velocity, 3), cards::card_real(l.top, 3)}.write(text);
  }
  // The location refuses a model in which a layer has the velocity of a layer above it.
  for (std::size_t i = 0; i < layers.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (std::lround(layers[i].velocity * 1000) == std::lround(layers[j].velocity * 1000))
        throw ImportError("layer " + std::to_string(i + 1) + " (top " + km(layers[i].top) + " km) has the velocity of layer " +
                          std::to_string(j + 1) + " (" + km(layers[j].velocity) +
                          " km/s), which locate refuses; choose another --step or --max-depth");
  return text + "\n";  // the blank card that ends the model
}

}  // namespace cardsimport
