// Exact first-arrival times in a flat layered model, and the flat-earth distance.
#include <algorithm>
#include <cmath>

#include "tools/synth/synth.h"

namespace synth {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr double ELLIPSOID_E2 = 0.0067680;
constexpr double LAT_MINUTE_KM_EQUATOR = 1.842808;
constexpr double LON_MINUTE_KM_EQUATOR = 1.855365;

// Thickness of layer i above the source (km): the part of the source layer above z,
// and full thicknesses of the layers above it.
double thickness_above(const LayeredModel& m, int i, int source_layer, double z) {
  if (i < source_layer) return m.top[i + 1] - m.top[i];
  return z - m.top[i];
}

}  // namespace

int LayeredModel::layer_of(double z) const {
  int k = 0;
  for (int i = 1; i < layer_count(); ++i)
    if (z >= top[i]) k = i;
  return k;
}

double direct_time(const LayeredModel& m, double z, double delta) {
  const int k = m.layer_of(z);
  double vmax = 0.0, total_h = 0.0, vertical_time = 0.0;
  for (int i = 0; i <= k; ++i) {
    const double h = thickness_above(m, i, k, z);
    if (h <= 0.0) continue;
    vmax = std::max(vmax, m.velocity[i]);
    total_h += h;
    vertical_time += h / m.velocity[i];
  }
  if (total_h <= 0.0) return delta / m.velocity[k];  // source at the top of the model
  if (delta <= 0.0) return vertical_time;

  // Epicentral distance reached by the ray of parameter p = u / vmax.
  auto reach = [&](double u) {
    double x = 0.0;
    for (int i = 0; i <= k; ++i) {
      const double h = thickness_above(m, i, k, z);
      if (h <= 0.0) continue;
      const double s = u * m.velocity[i] / vmax;  // sine of the ray's angle in layer i
      x += h * s / std::sqrt((1.0 - s) * (1.0 + s));
    }
    return x;
  };
  double lo = 0.0, hi = 1.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    if (reach(mid) < delta) lo = mid; else hi = mid;
  }
  const double p = 0.5 * (lo + hi) / vmax;
  // T = p delta + sum h sqrt(1/v^2 - p^2): stationary in p, so the small error left in p
  // by the bisection enters the time only to second order.
  double t = p * delta;
  for (int i = 0; i <= k; ++i) {
    const double h = thickness_above(m, i, k, z);
    if (h <= 0.0) continue;
    const double slowness = 1.0 / m.velocity[i];
    t += h * std::sqrt(std::max(0.0, (slowness - p) * (slowness + p)));
  }
  return t;
}

double head_time(const LayeredModel& m, double z, double delta, int refractor) {
  const int k = m.layer_of(z);
  if (refractor <= k || refractor >= m.layer_count()) return NO_ARRIVAL;
  const double vm = m.velocity[refractor];
  double t = delta / vm, critical = 0.0;
  for (int i = 0; i < refractor; ++i) {
    const double vi = m.velocity[i];
    if (vi >= vm) return NO_ARRIVAL;  // no critical refraction under a faster layer
    const double h = m.top[i + 1] - m.top[i];
    // The ray goes up through every layer above the refractor, and down through the
    // part of the source layer below the source and the layers between.
    double crossed = h;
    if (i == k) crossed += m.top[k + 1] - z;
    if (i > k) crossed += h;
    t += crossed * std::sqrt((vm - vi) * (vm + vi)) / (vm * vi);
    critical += crossed * vi / std::sqrt((vm - vi) * (vm + vi));
  }
  if (delta < critical) return NO_ARRIVAL;
  return t;
}

double first_arrival(const LayeredModel& m, double z, double delta) {
  double t = direct_time(m, z, delta);
  for (int r = m.layer_of(z) + 1; r < m.layer_count(); ++r) t = std::min(t, head_time(m, z, delta, r));
  return t;
}

double km_per_lat_minute(double phi_deg) {
  const double s = std::sin(phi_deg * DEG);
  return LAT_MINUTE_KM_EQUATOR / std::pow(1.0 - ELLIPSOID_E2 * s * s, 1.5);
}

double km_per_lon_minute(double phi_deg) {
  const double s = std::sin(phi_deg * DEG);
  return LON_MINUTE_KM_EQUATOR / std::sqrt(1.0 - ELLIPSOID_E2 * s * s);
}

double flat_distance(double lat_min_epi, double lon_min_epi, double lat_min_sta, double lon_min_sta) {
  const double phi = (lat_min_sta + lat_min_epi) / 120.0;
  const double whole_degree = std::floor(phi + 0.5);
  const double tenth_degree = std::floor(10.0 * phi + 0.5) / 10.0;
  const double dx = (lon_min_sta - lon_min_epi) * km_per_lon_minute(whole_degree) * std::cos(tenth_degree * DEG);
  const double dy = (lat_min_sta - lat_min_epi) * km_per_lat_minute(whole_degree);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace synth
