// fit-model on synthetic networks of known truth, made at run time: a true layered model,
// random station delays (S delays the Vp/Vs ratio times the P delays), P and S picks with
// noise. The fit starts from a model 5 % too slow with one interface 3 km off and no
// delays. Shown per network: the velocity error of every layer with its ray count, the
// correlation and RMS difference of the fitted delays with the true ones (after their
// mean offset), and the second solution's epicentre and depth errors (p90, depth bias)
// in the starting model, in the fitted model and delays, and in the true ones (the floor).
//
//   build-bench/fitmodel_bench               the tables, then the timing of the fits
//   build-bench/fitmodel_bench --table-only  the tables alone
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/fitmodel_networks.h"
#include "tools/fitmodel/fitmodel.h"

namespace {

using fitmodel::Problem;
using fitmodel_networks::make;
using fitmodel_networks::Network;
using fitmodel_networks::POS;
using fitmodel_networks::start_model;
using fitmodel_networks::Truth;
using traveltime::LayerModel;

const Network NETWORKS[] = {
    {"30 stations over 150 km, 5 layers, delays 0.15 s", 30, 150,
     {{5.4, 0}, {5.9, 4}, {6.3, 10}, {6.8, 20}, {7.9, 32}}, 3, 0.15, 0.04, 2, 25, 300, 11},
    {"20 stations over 100 km, 4 layers, delays 0.15 s", 20, 100, {{5.2, 0}, {6.0, 6}, {6.6, 16}, {7.8, 30}}, 2, 0.15,
     0.04, 2, 22, 300, 12},
    {"40 stations over 200 km, 6 layers, delays 0.2 s, noisier", 40, 200,
     {{5.0, 0}, {5.7, 3}, {6.1, 8}, {6.5, 15}, {7.0, 25}, {8.0, 35}}, 3, 0.2, 0.06, 2, 30, 300, 13},
    {"25 stations over 40 km, 4 layers, delays 0.1 s, dense", 25, 40, {{4.8, 0}, {5.6, 2}, {6.2, 7}, {6.8, 14}}, 2,
     0.1, 0.03, 1, 15, 300, 14},
    {"30 stations along a 240 km by 36 km strip, 5 layers, delays 0.15 s", 30, 240,
     {{5.5, 0}, {6.0, 5}, {6.4, 12}, {6.9, 22}, {8.0, 33}}, 3, 0.15, 0.04, 2, 25, 300, 15, 0, false, 0.15},
};

struct Errors {
  double epi_p90 = 0, depth_p90 = 0, depth_bias = 0;
  int located = 0;
};

double p90(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(0.9 * double(v.size())))];
}

// The second solution of every earthquake in a model, delays and ratio.
Errors locate_all(const Problem& p, const Truth& t, const LayerModel& m, const std::vector<double>& delay, double ratio,
                  const solution::PickSigmas& sigmas) {
  solution::Locator loc;
  loc.prepare(m, p.geometry, 400);
  std::vector<double> epi, dz, bias;
  Errors out;
  solution::EventReadings in;
  solution::Solution s;
  for (std::size_t e = 0; e < p.events.size(); ++e) {
    const fitmodel::Event& ev = p.events[e];
    in.count = 0;
    for (int i = 0; i < ev.count && in.count < solution::MAX_READINGS; ++i) {
      const fitmodel::Pick& pk = p.picks[std::size_t(ev.first + i)];
      solution::Reading r;
      r.lat_min = p.stations[std::size_t(pk.station)].lat_min;
      r.lon_min = p.stations[std::size_t(pk.station)].lon_min;
      r.station = pk.station;
      r.phase = pk.phase;
      r.weight_class = pk.weight_class;
      r.factor = pk.phase == solution::PHASE_S ? ratio : 1.0;
      r.observed = pk.observed - r.factor * delay[std::size_t(pk.station)];
      in.reading[std::size_t(in.count++)] = r;
    }
    in.lat = ev.lat;
    in.lon = ev.lon;
    in.z = ev.z;
    in.origin = ev.origin;
    loc.solve(in, sigmas, s);
    if (!s.located) continue;
    ++out.located;
    double dx, dy;
    fitmodel::offset(p.geometry, t.lat[e], t.lon[e], s.lat, s.lon, dx, dy);
    epi.push_back(std::hypot(dx, dy));
    dz.push_back(std::fabs(s.z - t.z[e]));
    bias.push_back(s.z - t.z[e]);
  }
  out.epi_p90 = p90(epi);
  out.depth_p90 = p90(dz);
  double b = 0;
  for (double x : bias) b += x;
  out.depth_bias = bias.empty() ? 0 : b / double(bias.size());
  return out;
}

void row(const char* what, const Errors& e) {
  std::printf("| | %s | %.2f | %.2f | %+.2f |\n", what, e.epi_p90, e.depth_p90, e.depth_bias);
}

void print_tables() {
  std::printf("| network | solution | epicentre p90 (km) | depth p90 (km) | depth bias (km) |\n|---|---|---|---|---|\n");
  std::string layers_table, delays_table;
  for (const Network& n : NETWORKS) {
    Truth t;
    Problem p = make(n, t);
    p.model = start_model(n);
    fitmodel::Options o;
    o.search_interfaces = true;
    const auto t0 = std::chrono::steady_clock::now();
    const fitmodel::Result r = fitmodel::fit(p, o);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> zero(p.stations.size(), 0.0);
    std::printf("| %s | start (5 %% slow, interface %d 3 km deep, no delays) | ", n.name, n.shifted_interface + 1);
    const Errors before = locate_all(p, t, p.model, zero, POS, o.sigmas);
    std::printf("%.2f | %.2f | %+.2f |\n", before.epi_p90, before.depth_p90, before.depth_bias);
    std::vector<double> fitted(p.stations.size());
    for (std::size_t k = 0; k < fitted.size(); ++k) fitted[k] = r.stations[k].delay;
    const Errors after = locate_all(p, t, r.model, fitted, r.vpvs, o.sigmas);
    row("fitted model and delays", after);
    const Errors floor = locate_all(p, t, t.model, t.delay, POS, o.sigmas);
    row("true model and delays (floor)", floor);

    char line[512];
    std::snprintf(line, sizeof line, "| %s | %d layers, fit %.1f s, shift seen %.1f %%%s |", n.name, r.model.count, secs,
                  100 * r.shift_seen, r.centroid_held ? ", centroid held" : "");
    layers_table += line;
    for (int l = 0; l < r.model.count; ++l) {
      const auto& lr = r.layers[std::size_t(l)];
      char resolved[32] = " kept";
      if (lr.kept == fitmodel::Kept::No) std::snprintf(resolved, sizeof resolved, ", resolution %.2f", lr.resolution);
      std::snprintf(line, sizeof line, " %.2f@%.0f: %+.2f %% (%d rays%s);", t.model.velocity[std::size_t(l)],
                    r.model.top[std::size_t(l)], 100 * (lr.velocity / t.model.velocity[std::size_t(l)] - 1), lr.rays,
                    resolved);
      layers_table += line;
    }
    std::snprintf(line, sizeof line, " Vp/Vs %.4f (true %.2f) |\n", r.vpvs, POS);
    layers_table += line;

    // Delays against the truth after their mean offset.
    double mf = 0, mt = 0;
    int m = 0;
    for (std::size_t k = 0; k < fitted.size(); ++k)
      if (r.stations[k].kept == fitmodel::Kept::No) {
        mf += fitted[k];
        mt += t.delay[k];
        ++m;
      }
    mf /= std::max(m, 1);
    mt /= std::max(m, 1);
    double sxy = 0, sxx = 0, syy = 0, sd = 0;
    for (std::size_t k = 0; k < fitted.size(); ++k) {
      if (r.stations[k].kept != fitmodel::Kept::No) continue;
      const double a = fitted[k] - mf, b = t.delay[k] - mt;
      sxy += a * b;
      sxx += a * a;
      syy += b * b;
      sd += (a - b) * (a - b);
    }
    std::snprintf(line, sizeof line, "| %s | %d | %.3f | %.3f s | %+.3f s |\n", n.name, m, sxy / std::sqrt(sxx * syy),
                  std::sqrt(sd / std::max(m, 1)), mf - mt);
    delays_table += line;
  }
  std::printf("\n| network | fitted layers: true velocity @ fitted top: error (rays) |\n|---|---|\n%s",
              layers_table.c_str());
  std::printf("\n| network | stations | delay correlation | RMS difference | mean offset |\n|---|---|---|---|---|\n%s",
              delays_table.c_str());
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("\npeak memory %.1f MiB\n", double(ru.ru_maxrss) / 1024.0);
  std::fflush(stdout);
}

// The fit of NETWORKS[0] with range(1) earthquakes; range(0): interfaces searched. The
// label gives the peak memory of the process so far (the larger sets run last).
void BM_Fit(benchmark::State& state) {
  Network n = NETWORKS[0];
  n.events = int(state.range(1));
  Truth t;
  Problem p = make(n, t);
  p.model = start_model(n);
  fitmodel::Options o;
  o.search_interfaces = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(fitmodel::fit(p, o));
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  char label[160];
  std::snprintf(label, sizeof label, "%d earthquakes, %zu readings, interfaces %s; peak memory %.1f MiB", n.events,
                p.picks.size(), o.search_interfaces ? "searched" : "fixed", double(ru.ru_maxrss) / 1024.0);
  state.SetLabel(label);
}
BENCHMARK(BM_Fit)->Args({0, 300})->Args({1, 300})->Args({0, 1000})->Args({0, 3000})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  bool table_only = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--table-only") == 0) table_only = true;
  print_tables();
  if (table_only) return 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
