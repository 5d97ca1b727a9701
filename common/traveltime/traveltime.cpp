// Exact first arrivals in a layered model: the direct wave by its ray parameter, head
// waves in closed form.
#include "common/traveltime/traveltime.h"

#include <algorithm>
#include <cmath>

namespace traveltime {

bool LayerModel::add(double v, double layer_top) {
  if (count >= MAX_LAYERS) return false;
  velocity[count] = v;
  top[count] = layer_top;
  ++count;
  return true;
}

bool LayerModel::valid() const {
  if (count < 1 || count > MAX_LAYERS) return false;
  for (int i = 0; i < count; ++i) {
    if (!(velocity[i] > 0) || !std::isfinite(velocity[i]) || !std::isfinite(top[i])) return false;
    if (i > 0 && !(top[i] > top[i - 1])) return false;
  }
  return true;
}

int LayerModel::layer_of(double z) const {
  int k = 0;
  for (int i = 1; i < count; ++i)
    if (z >= top[i]) k = i;
  return k;
}

namespace {

// Thickness of layer i that the upgoing ray from a source at depth z in layer k crosses.
double crossed_upwards(const LayerModel& m, int i, int k, double z) {
  return i < k ? m.thickness(i) : z - m.top[k];
}

// Thickness of layer i (above the refractor) that the head wave from a source at depth z
// in layer k crosses: down from the source to the refractor, then up through every layer
// above it.
double crossed_to_refractor(const LayerModel& m, int i, int k, double z) {
  return i < k ? m.thickness(i) : i == k ? m.thickness(k) + (m.top[k + 1] - z) : 2 * m.thickness(i);
}

bool usable(const LayerModel& m, double z, double delta) {
  return m.count >= 1 && std::isfinite(z) && std::isfinite(delta) && delta >= 0;
}

}  // namespace

Arrival direct_wave(const LayerModel& m, double z, double delta) {
  Arrival a;
  if (!usable(m, z, delta)) return a;
  if (z < m.top[0]) z = m.top[0];
  const int k = m.layer_of(z);
  a.wave = Wave::Direct;

  // The ray leaves the source in layer k, so its ray parameter is at most 1/v(k), and at
  // most 1/v of every layer it crosses. vmax is the fastest of these; `saturates` tells
  // whether the ray can run along a layer of that speed for a finite thickness (then its
  // reach grows without bound as p approaches 1/vmax).
  const double vk = m.velocity[k];
  double vmax = vk, height = 0;
  bool saturates = z - m.top[k] > 0;
  for (int i = 0; i <= k; ++i) {
    const double h = crossed_upwards(m, i, k, z);
    if (!(h > 0)) continue;
    height += h;
    if (m.velocity[i] > vmax) {
      vmax = m.velocity[i];
      saturates = true;
    } else if (m.velocity[i] == vmax) {
      saturates = true;
    }
  }
  if (!(height > 0)) {  // source at the top of the model: a horizontal ray at the surface
    a.time = delta / vk;
    a.dt_ddelta = 1.0 / vk;
    a.dt_dz = 0;
    return a;
  }

  // The ray is parameterised by w = tan of its angle from the vertical in a layer of
  // speed vmax; with a_i = v_i / vmax and q_i = 1 - a_i^2 the distance it covers in
  // layer i is h_i a_i w / sqrt(1 + q_i w^2): linear in w in the fastest layers, bounded
  // in the others, so the reach X(w) is increasing and concave and Newton's method from
  // below converges monotonically.
  struct Crossed {
    double h, a, q, v;
  };
  Crossed layers[MAX_LAYERS];
  int n = 0;
  double reach_limit = 0;  // X(w -> infinity) when the ray does not saturate
  for (int i = 0; i <= k; ++i) {
    const double h = crossed_upwards(m, i, k, z);
    if (!(h > 0)) continue;
    const double v = m.velocity[i];
    const double q = (vmax - v) * (vmax + v) / (vmax * vmax);
    layers[n++] = Crossed{h, v / vmax, q, v};
    if (!saturates) reach_limit += h * (v / vmax) / std::sqrt(q);
  }

  const double pmax = 1.0 / vmax;
  if (!saturates && delta >= reach_limit) {
    // Source on an interface faster than everything above it: the wave along the
    // interface, refracted up at its critical angle. From below, the depth derivative is
    // the vertical slowness of layer k at p = 1/v(k), which is 0.
    double t = delta / vk;
    for (int i = 0; i < n; ++i) t += layers[i].h * std::sqrt(layers[i].q) / layers[i].v;
    a.time = t;
    a.dt_ddelta = pmax;
    a.dt_dz = 0;
    return a;
  }

  double w = 0;
  if (delta > 0) {
    w = delta / height;  // the straight line
    double lo = 0, hi = NO_ARRIVAL;
    for (int it = 0; it < 100; ++it) {
      double x = 0, dx = 0;
      for (int i = 0; i < n; ++i) {
        const double s = 1.0 + layers[i].q * w * w;
        const double r = std::sqrt(s);
        x += layers[i].h * layers[i].a * w / r;
        dx += layers[i].h * layers[i].a / (s * r);
      }
      const double f = x - delta;
      if (std::fabs(f) <= 1e-12 * (1.0 + delta)) break;
      if (f < 0)
        lo = w;
      else
        hi = w;
      double next = w - f / dx;
      if (!(next > lo && next < hi)) next = std::isfinite(hi) ? 0.5 * (lo + hi) : 2.0 * w + 1.0;
      if (next == w) break;
      w = next;
    }
  }
  const double u = w / std::sqrt(1.0 + w * w);  // sine of the angle in a layer of speed vmax
  const double p = u * pmax;
  // T = p delta + sum h_i eta_i, eta_i = sqrt(1/v_i^2 - p^2) the vertical slowness: the
  // time is stationary in p, so what is left of the ray search enters only to second
  // order.
  double t = p * delta;
  for (int i = 0; i < n; ++i) {
    const double c = std::sqrt((1.0 + layers[i].q * w * w) / (1.0 + w * w));
    t += layers[i].h * c / layers[i].v;
  }
  a.time = t;
  a.dt_ddelta = p;
  // Moving the source down lengthens the ray in layer k by its vertical slowness.
  const double qk = (vmax - vk) * (vmax + vk) / (vmax * vmax);
  a.dt_dz = std::sqrt((1.0 + qk * w * w) / (1.0 + w * w)) / vk;
  return a;
}

double critical_distance(const LayerModel& m, double z, int r) {
  if (m.count < 1 || !std::isfinite(z)) return NO_ARRIVAL;
  if (z < m.top[0]) z = m.top[0];
  const int k = m.layer_of(z);
  if (r <= k || r >= m.count) return NO_ARRIVAL;
  const double vr = m.velocity[r];
  double xc = 0;
  for (int i = 0; i < r; ++i) {
    const double v = m.velocity[i];
    if (!(v < vr)) return NO_ARRIVAL;  // no critical refraction under a layer as fast
    xc += crossed_to_refractor(m, i, k, z) * v / std::sqrt((vr - v) * (vr + v));
  }
  return xc;
}

Arrival head_wave(const LayerModel& m, double z, double delta, int r) {
  Arrival a;
  if (!usable(m, z, delta)) return a;
  if (z < m.top[0]) z = m.top[0];
  const double xc = critical_distance(m, z, r);
  if (!(delta >= xc)) return a;
  const int k = m.layer_of(z);
  const double vr = m.velocity[r];
  double t = delta / vr;
  for (int i = 0; i < r; ++i) {
    const double v = m.velocity[i];
    t += crossed_to_refractor(m, i, k, z) * std::sqrt((vr - v) * (vr + v)) / (vr * v);
  }
  a.time = t;
  a.wave = Wave::Head;
  a.refractor = r;
  a.dt_ddelta = 1.0 / vr;
  // A deeper source shortens the way down to the refractor in layer k.
  const double vk = m.velocity[k];
  a.dt_dz = -std::sqrt((vr - vk) * (vr + vk)) / (vr * vk);
  return a;
}

Arrival first_arrival(const LayerModel& m, double z, double delta) {
  Arrival best = direct_wave(m, z, delta);
  if (best.wave == Wave::None) return best;
  const int k = m.layer_of(z < m.top[0] ? m.top[0] : z);
  for (int r = k + 1; r < m.count; ++r) {
    const Arrival h = head_wave(m, z, delta, r);
    if (h.time < best.time) best = h;
  }
  return best;
}

Arrival first_arrival(const LayerModel& m, double z, double delta, ModelDerivatives& d) {
  d.dt_dv.fill(0.0);
  d.dt_dtop.fill(0.0);
  const Arrival a = first_arrival(m, z, delta);
  if (a.wave == Wave::None || !std::isfinite(a.time)) return a;
  const double zs = z < m.top[0] ? m.top[0] : z;
  const int k = m.layer_of(zs);
  const double p = a.dt_ddelta;
  const bool head = a.wave == Wave::Head;
  // The layer whose speed sets the ray parameter: the refractor of a head wave, or the
  // source layer when the direct wave runs along the interface it starts on.
  int along = -1;
  if (head) along = a.refractor;
  else if (p > 0 && std::fabs(p * m.velocity[std::size_t(k)] - 1.0) < 1e-12) along = k;
  double horizontal = 0;  // distance covered by the ray across the layers
  const int last = head ? a.refractor - 1 : k;
  std::array<double, MAX_LAYERS> eta{};
  int flat = -1;  // a layer the ray runs along (eta 0) other than `along`
  for (int i = 0; i <= last; ++i) {
    const double v = m.velocity[std::size_t(i)];
    const double eta2 = (1.0 / v - p) * (1.0 / v + p);
    eta[std::size_t(i)] = eta2 > 0 ? std::sqrt(eta2) : 0.0;
    const double h = head ? crossed_to_refractor(m, i, k, zs) : crossed_upwards(m, i, k, zs);
    if (!(h > 0)) continue;
    if (!(eta2 > 1e-18)) {
      if (flat < 0) flat = i;
      continue;
    }
    d.dt_dv[std::size_t(i)] += -h / (v * v * v * eta[std::size_t(i)]);
    horizontal += h * p / eta[std::size_t(i)];
  }
  // A ray nearly horizontal in its fastest layer runs there the distance the other
  // layers leave.
  const int runs = along >= 0 ? along : (a.wave == Wave::Direct && p > 0 ? flat : -1);
  if (runs >= 0) {
    const double v = m.velocity[std::size_t(runs)];
    d.dt_dv[std::size_t(runs)] += -std::max(0.0, delta - horizontal) / (v * v);
  }
  // Tops: moving the top of layer j down lengthens what the ray runs in layer j - 1 and
  // shortens what it runs in layer j, each as often as the ray crosses that layer (once
  // above the source, and below it twice for a head wave, down and up again).
  auto crossings = [&](int i) { return head && i > k ? 2.0 : 1.0; };
  for (int j = 1; j <= last + (head ? 1 : 0) && j < m.count; ++j) {
    double t = 0;
    if (j - 1 <= last) t += (j - 1 == k && head ? 2.0 : crossings(j - 1)) * eta[std::size_t(j - 1)];
    if (j <= last) t -= crossings(j) * eta[std::size_t(j)];
    if (j > k && !head) t = 0;
    d.dt_dtop[std::size_t(j)] = t;
  }
  return a;
}

bool takeoff_angle(const LayerModel& model, double z, const Arrival& a, double& degrees) {
  if (a.wave == Wave::None || !std::isfinite(a.time) || model.count < 1) return false;
  const double sine =
      std::min(1.0, std::fabs(a.dt_ddelta) * model.velocity[std::size_t(model.layer_of(std::max(z, model.top[0])))]);
  const double from_down = std::asin(sine) * 180.0 / 3.14159265358979323846;
  degrees = a.wave == Wave::Direct ? 180.0 - from_down : from_down;
  return true;
}

}  // namespace traveltime
