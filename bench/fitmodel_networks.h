// Synthetic networks of known truth for fit-model, made at run time: stations in a
// square, a true layered model, random station delays (S delays the Vp/Vs ratio times the
// P delays), earthquakes inside the network and their P and S picks with noise of three
// weight classes; and the starting model of the fit: 5 % too slow, one interface 3 km
// too deep, no delays. Used by bench/fitmodel_bench and the fit's tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/fitmodel/fitmodel.h"

namespace fitmodel_networks {

using fitmodel::Problem;
using traveltime::LayerModel;

struct Network {
  const char* name;
  int stations;
  double aperture_km;  // side of the square the stations lie in
  std::vector<std::pair<double, double>> layers;  // velocity, top
  int shifted_interface;  // index of the interface 3 km off in the start
  double delay_sd;        // s
  double p_noise;         // s (S twice)
  double z_min, z_max;    // km
  int events;
  std::uint32_t seed;
  // Side (km) of the square the earthquakes lie in, about the network's middle; 0: the
  // earthquakes spread over the network.
  double cluster_km = 0;
  // The true delays with no part of the pattern a common horizontal shift of the cluster
  // would make (-p_k . u, p_k the horizontal slowness toward station k) and a zero mean:
  // a truth in which the cluster's place is the readings' alone.
  bool shift_free_delays = false;
  // The network's extent north-south as a share of its side: below 1, a strip along
  // east-west (a linear network), the earthquakes in it too.
  double across = 1;
};


inline constexpr double POS = 1.73;
inline constexpr double KM_PER_MIN = 1.853;  // about a minute of arc of latitude
inline constexpr double LAT0 = 40 * 60, LON0 = 20 * 60;  // minutes of arc

struct Truth {
  std::vector<double> lat, lon, z, t0;  // per earthquake
  std::vector<double> delay;            // per station
  LayerModel model;
};

inline LayerModel model_of(const std::vector<std::pair<double, double>>& layers) {
  LayerModel m;
  for (const auto& [v, top] : layers) m.add(v, top);
  return m;
}

// The network, its earthquakes and their picks.
inline Problem make(const Network& n, Truth& truth) {
  std::mt19937 rng(n.seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> g(0, 1);
  Problem p;
  p.pos = POS;
  p.trial_depth = 10;
  truth.model = model_of(n.layers);
  const double side_min = n.aperture_km / KM_PER_MIN;
  for (int k = 0; k < n.stations; ++k) {
    fitmodel::Station s;
    char code[16];
    std::snprintf(code, sizeof code, "S%03d", k);
    s.code = code;
    s.lat_min = LAT0 + u(rng) * side_min * n.across;
    s.lon_min = LON0 + u(rng) * side_min * 1.3;
    s.lat_hemisphere = 'N';
    s.lon_hemisphere = 'E';
    p.stations.push_back(s);
    truth.delay.push_back(std::clamp(n.delay_sd * g(rng), -2.5 * n.delay_sd, 2.5 * n.delay_sd));
  }
  const double mid_lat = LAT0 + 0.5 * side_min * n.across, mid_lon = LON0 + 0.65 * side_min;
  if (n.shift_free_delays) {
    // Least-squares projection of the delays off the columns 1, p_east, p_north.
    const double z = 0.5 * (n.z_min + n.z_max);
    std::vector<std::array<double, 3>> col;
    for (const fitmodel::Station& s : p.stations) {
      double dx, dy;
      fitmodel::offset(p.geometry, mid_lat, mid_lon, s.lat_min, s.lon_min, dx, dy);
      const double delta = std::max(std::hypot(dx, dy), 1e-6);
      const double slowness = traveltime::first_arrival(truth.model, z, delta).dt_ddelta;
      col.push_back({1.0, slowness * dx / delta, slowness * dy / delta});
    }
    double a[3][3] = {}, b[3] = {};
    for (std::size_t k = 0; k < col.size(); ++k)
      for (int i = 0; i < 3; ++i) {
        b[i] += col[k][std::size_t(i)] * truth.delay[k];
        for (int j = 0; j < 3; ++j) a[i][j] += col[k][std::size_t(i)] * col[k][std::size_t(j)];
      }
    // Gaussian elimination of the 3 x 3 system (positive definite).
    for (int i = 0; i < 3; ++i)
      for (int r = i + 1; r < 3; ++r) {
        const double f = a[r][i] / a[i][i];
        for (int j = i; j < 3; ++j) a[r][j] -= f * a[i][j];
        b[r] -= f * b[i];
      }
    double c[3];
    for (int i = 2; i >= 0; --i) {
      c[i] = b[i];
      for (int j = i + 1; j < 3; ++j) c[i] -= a[i][j] * c[j];
      c[i] /= a[i][i];
    }
    for (std::size_t k = 0; k < col.size(); ++k)
      truth.delay[k] -= c[0] * col[k][0] + c[1] * col[k][1] + c[2] * col[k][2];
  }
  const double cluster_min = n.cluster_km / KM_PER_MIN;
  for (int e = 0; e < n.events; ++e) {
    const double ua = u(rng), ub = u(rng);
    const double lat = n.cluster_km > 0 ? mid_lat + (ua - 0.5) * cluster_min : LAT0 + (0.1 + 0.8 * ua) * side_min * n.across;
    const double lon = n.cluster_km > 0 ? mid_lon + (ub - 0.5) * cluster_min * 1.3
                                        : LON0 + (0.1 + 0.8 * ub) * side_min * 1.3;
    const double z = n.z_min + (n.z_max - n.z_min) * u(rng), t0 = 10 + 30 * u(rng);
    truth.lat.push_back(lat);
    truth.lon.push_back(lon);
    truth.z.push_back(z);
    truth.t0.push_back(t0);
    fitmodel::Event ev;
    ev.first = int(p.picks.size());
    ev.number = e + 1;
    ev.date = 260101;
    ev.hour = 0;
    // The start: the middle of the network at the trial depth (the search finds the rest).
    ev.lat = mid_lat;
    ev.lon = mid_lon;
    ev.z = 10;
    ev.origin = t0;
    for (int k = 0; k < n.stations; ++k) {
      const fitmodel::Station& s = p.stations[std::size_t(k)];
      double dx, dy;
      fitmodel::offset(p.geometry, lat, lon, s.lat_min, s.lon_min, dx, dy);
      const double delta = std::hypot(dx, dy);
      if (delta > 0.9 * n.aperture_km) continue;
      const traveltime::Arrival a = traveltime::first_arrival(truth.model, z, delta);
      if (a.wave == traveltime::Wave::None) continue;
      const int cls = u(rng) < 0.6 ? 0 : u(rng) < 0.7 ? 1 : 2;
      const double scale = cls == 0 ? 1.0 : cls == 1 ? 1.5 : 2.5;
      fitmodel::Pick pk;
      pk.station = k;
      pk.weight_class = cls;
      pk.phase = solution::PHASE_P;
      pk.observed = t0 + a.time + truth.delay[std::size_t(k)] + n.p_noise * scale * g(rng);
      p.picks.push_back(pk);
      if (delta < 0.6 * n.aperture_km && u(rng) < 0.7) {
        pk.phase = solution::PHASE_S;
        pk.observed = t0 + POS * (a.time + truth.delay[std::size_t(k)]) + 2 * n.p_noise * scale * g(rng);
        p.picks.push_back(pk);
      }
    }
    ev.count = int(p.picks.size()) - ev.first;
    p.events.push_back(ev);
  }
  return p;
}

inline LayerModel start_model(const Network& n) {
  LayerModel m = model_of(n.layers);
  for (int i = 0; i < m.count; ++i) m.velocity[std::size_t(i)] *= 0.95;
  m.top[std::size_t(n.shifted_interface)] += 3;
  return m;
}

}  // namespace fitmodel_networks
