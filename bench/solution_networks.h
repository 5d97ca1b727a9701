// Synthetic networks of other shapes than synth's, for the benchmark of the second
// solution: a chosen number of stations over a chosen aperture, station layout A or B
// with station delays, a crustal model of its own, earthquakes partly outside the network
// or deep, some exactly at a layer top, a trial depth at a layer top, pick noise and
// gross errors. The files are those of synth (stations.dat, model.dat, data.dat,
// truth.txt), so the same evaluation reads them.
//
// The arrivals are exact first arrivals of the layered model plus the station delay as a
// station term (P delay d, S delay POS times d), the epicentral distance by the flat-earth
// conversion of the location program. Deterministic for a seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cards/cards.h"
#include "cards/records.h"
#include "common/geo.h"
#include "common/traveltime/traveltime.h"

namespace networks {

struct Layer {
  double velocity, top;
};

struct Network {
  const char* name;
  int stations;
  double aperture_km;        // side of the square the stations lie in
  char layout;               // 'A' (a delay model per station) or 'B'
  double delay_spread_s;     // station delays uniform in +-this
  std::vector<Layer> model;
  double outside_share;      // share of the epicentres in a ring outside the network's square
  double z_min, z_max;       // depths of the earthquakes (km)
  double at_top_share;       // share of the earthquakes put exactly at a layer top in z_min..z_max
  double ztr;                // trial depth of the control card (km)
  double noise, gross;       // pick noise (s), share of picks with a gross error of 0.5-3 s
  std::uint32_t seed;
};

// A layered crust whose velocity grows with depth in many steps (no low-velocity layer).
inline std::vector<Layer> gradient_crust() {
  return {{4.8, 0.0}, {5.4, 2.0}, {5.9, 5.0}, {6.2, 9.0}, {6.4, 14.0}, {6.7, 20.0}, {7.0, 27.0}, {7.9, 36.0}};
}

// A thin crust over a fast mantle.
inline std::vector<Layer> thin_crust() { return {{5.2, 0.0}, {6.0, 4.0}, {6.5, 12.0}, {8.1, 25.0}}; }

namespace detail {

constexpr double POS = 1.73;
constexpr double CENTRE_LAT = 38.5, CENTRE_LON = 21.0;  // degrees N, E

class Random {
 public:
  explicit Random(std::uint32_t seed) : e_(seed) {}
  double uniform() { return (double(e_()) + 0.5) / 4294967296.0; }
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  double gaussian() {
    const double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  bool chance(double p) { return uniform() < p; }

 private:
  std::mt19937 e_;
};

inline std::string code_of(int k) {
  char b[16];
  std::snprintf(b, sizeof b, "N%03d", (k + 1) % 1000);
  return b;
}

}  // namespace detail

// Write the network's files and `events` earthquakes into dir.
inline void write_network(const Network& n, int events, const std::filesystem::path& dir) {
  using namespace detail;
  std::filesystem::create_directories(dir);
  Random rnd(n.seed);
  traveltime::LayerModel model;
  for (const Layer& l : n.model) model.add(l.velocity, l.top);
  // Degrees per km near the centre of the network.
  const double km_lat = common::geo::km_per_lat_minute(CENTRE_LAT) * 60.0;
  const double km_lon =
      common::geo::km_per_lon_minute(CENTRE_LAT) * 60.0 * std::cos(CENTRE_LAT * common::geo::kRadiansPerDegree);
  const double half = 0.5 * n.aperture_km;

  struct Station {
    int lat_deg, lon_deg;
    double lat_m, lon_m, lat_min, lon_min, delay;
  };
  std::vector<Station> stations;
  const double separation = 0.45 * n.aperture_km / std::sqrt(double(n.stations));
  for (int attempts = 0; int(stations.size()) < n.stations; ++attempts) {
    Station s{};
    const double y = rnd.uniform(-half, half), x = rnd.uniform(-half, half);
    const common::geo::DegreesMinutesD la = common::geo::split_degrees(CENTRE_LAT + y / km_lat);
    const common::geo::DegreesMinutesD lo = common::geo::split_degrees(CENTRE_LON + x / km_lon);
    s.lat_deg = la.degrees;
    s.lat_m = la.minutes;
    s.lon_deg = lo.degrees;
    s.lon_m = lo.minutes;
    s.lat_min = s.lat_deg * 60.0 + s.lat_m;
    s.lon_min = s.lon_deg * 60.0 + s.lon_m;
    s.delay = std::round(rnd.uniform(-n.delay_spread_s, n.delay_spread_s) * 100.0) / 100.0;
    bool close = false;
    for (const Station& o : stations)
      close = close || common::geo::flat_distance_km(s.lat_min, s.lon_min, o.lat_min, o.lon_min) < separation;
    if (!close || attempts > 20000) stations.push_back(s);
  }

  const cards::StationLayout layout = cards::StationLayout(n.layout);
  // The minutes of the cards as their 0.01 minute fields hold them.
  auto card_minutes = [](double minutes) { return cards::card_real(minutes, 2); };
  {
    std::string text;
    for (int k = 0; k < n.stations; ++k) {
      const Station& s = stations[std::size_t(k)];
      cards::StationCard card;
      card.stn = cards::Text4(code_of(k));
      card.lat_degrees = s.lat_deg;
      card.lat_minutes = card_minutes(s.lat_m);
      card.lat_hemisphere = 'N';
      card.long_degrees = s.lon_deg;
      card.long_minutes = card_minutes(s.lon_m);
      card.long_hemisphere = 'E';
      card.elv = 300;
      card.m = 1;
      card.dly1 = float(s.delay);
      card.fmgc = -1.5f;
      card.kl = 1;
      card.calr = 1;
      card.ic = 1;
      card.date = 200101;
      card.write(layout, text);
    }
    text += '\n';
    std::ofstream(dir / "stations.dat") << text;
    text.clear();
    for (const Layer& l : n.model) cards::ModelCard{float(l.velocity), float(l.top)}.write(text);
    text += '\n';
    std::ofstream(dir / "model.dat") << text;
  }
  std::ofstream data(dir / "data.dat"), truth(dir / "truth.txt");
  {
    std::string text(cards::test_list_end_card(layout));
    text += '\n';
    cards::ControlCard control;
    control.ZTR = float(n.ztr);
    control.XNEAR = 200;
    control.XFAR = 450;
    control.POS = float(POS);
    control.IQ = 4;
    control.IPUN = 1;
    control.CODE = {0, 0, 1, 0};
    control.write(text);
    data << text;
  }

  // Layer tops the earthquakes may be put at.
  std::vector<double> tops;
  for (const Layer& l : n.model)
    if (l.top > 0 && l.top >= n.z_min && l.top <= n.z_max) tops.push_back(l.top);
  for (int e = 0; e < events; ++e) {
    // One earthquake per hour of consecutive days, so the times are in order.
    const int day = 1 + e / 24, hour = e % 24;
    const double origin = std::round(rnd.uniform(30.0, 3300.0) * 1000.0) / 1000.0;
    double x, y;
    if (rnd.chance(n.outside_share)) {  // a ring of 10-40 % of the aperture outside the square
      do {
        x = rnd.uniform(-1.4 * half, 1.4 * half);
        y = rnd.uniform(-1.4 * half, 1.4 * half);
      } while (std::max(std::fabs(x), std::fabs(y)) < 1.1 * half);
    } else {
      x = rnd.uniform(-0.9 * half, 0.9 * half);
      y = rnd.uniform(-0.9 * half, 0.9 * half);
    }
    const double lat = std::round((CENTRE_LAT + y / km_lat) * 100000.0) / 100000.0;
    const double lon = std::round((CENTRE_LON + x / km_lon) * 100000.0) / 100000.0;
    double z = std::round(rnd.uniform(n.z_min, n.z_max) * 100.0) / 100.0;
    if (!tops.empty() && rnd.chance(n.at_top_share)) z = tops[std::size_t(rnd.uniform() * double(tops.size())) % tops.size()];

    std::vector<std::pair<double, int>> by_distance;
    for (int k = 0; k < n.stations; ++k)
      by_distance.emplace_back(common::geo::flat_distance_km(lat * 60.0, lon * 60.0, stations[std::size_t(k)].lat_min,
                                                             stations[std::size_t(k)].lon_min),
                               k);
    std::sort(by_distance.begin(), by_distance.end());
    const int readings = std::min(n.stations, 6 + int(rnd.uniform() * 20.0));
    const int date = 210000 + 300 + day;  // March 2021 (days 1..28 for up to 672 earthquakes)
    for (int r = 0; r < readings; ++r) {
      const double delta = by_distance[std::size_t(r)].first;
      const Station& st = stations[std::size_t(by_distance[std::size_t(r)].second)];
      const double tp = traveltime::first_arrival(model, z, delta).time;
      double p = origin + tp + st.delay + n.noise * rnd.gaussian();
      double s = origin + POS * (tp + st.delay) + 2.0 * n.noise * rnd.gaussian();
      const bool gp = rnd.chance(n.gross), gs = rnd.chance(n.gross);
      const double sp = rnd.uniform(0.5, 3.0) * (rnd.chance(0.5) ? 1 : -1);
      const double ss = rnd.uniform(0.5, 3.0) * (rnd.chance(0.5) ? 1 : -1);
      if (gp) p += sp;
      if (gs) s += ss;
      const double q = rnd.uniform() + delta / 600.0;
      const int p_code = q < 0.45 ? 0 : q < 0.75 ? 1 : q < 0.95 ? 2 : 3;
      bool has_s = rnd.chance(0.6);
      const int s_code = 1 + int(rnd.uniform() * 3.0) % 3;
      const long pc = std::lround(p * 100.0);
      const long minute = pc / 6000;
      const long sc = std::lround(s * 100.0) - minute * 6000;
      if (sc > 9999 || sc < 0) has_s = false;
      const char p_remark[4] = {p_code <= 1 ? 'I' : 'E', 'P', ' ', char('0' + p_code)};
      const char s_remark[4] = {'E', 'S', ' ', char('0' + s_code)};
      cards::PhaseCard::Readings readings;
      readings.p_sec = double(pc - minute * 6000) / 100.0;
      if (has_s) readings.s_sec = double(sc) / 100.0;
      std::string card;
      cards::PhaseCard::write(card, cards::Text4(code_of(by_distance[std::size_t(r)].second)),
                              cards::Text4(std::string_view(p_remark, 4)), date, hour, int(minute),
                              has_s ? cards::Text4(std::string_view(s_remark, 4)) : cards::Text4(), readings);
      data << card;
    }
    std::string instruction;
    cards::InstructionCard::write(instruction, "10");  // S readings weighted
    data << instruction;
    char line[96];
    std::snprintf(line, sizeof line, "%06d %02d %8.3f %9.5f %9.5f %6.2f\n", date, hour, origin, lat, lon, z);
    truth << line;
  }
}

}  // namespace networks
