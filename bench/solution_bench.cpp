// The second solution against the linearised one on synthetic networks of known truth,
// made by synth at run time: the 90th percentiles of the epicentre and depth errors,
// the share of earthquakes whose 90 % ellipse and depth interval hold the truth, and the
// time of a run with --solutions against one without.
//
//   build-bench/solution_bench                 the accuracy table, the speed ratio and the
//                                              peak memory, then the timings
//   build-bench/solution_bench --table-only    the table alone
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/geo.h"
#include "locate/driver/driver.h"
#include "locate/solution/solutions_file.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;

namespace {

struct Set {
  const char* name;
  int stations;
  double noise, gross;
  std::uint32_t seed;
};

const Set SETS[] = {
    {"clean picks (30 stations, 0.05 s)", 30, 0.05, 0.0, 21},
    {"5 % gross errors of 0.5-3 s", 30, 0.05, 0.05, 21},
    {"sparser, noisier (20 stations, 0.15 s)", 20, 0.15, 0.0, 22},
};

fs::path make_set(const Set& s, int events, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("quakeloc-solution-bench-" + tag + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  synth::Options o;
  o.seed = s.seed;
  o.events = events;
  o.stations = s.stations;
  o.noise = s.noise;
  o.gross = s.gross;
  o.instruction = 10;  // S readings take part in the linearised location too
  o.ipun = 1;
  o.out = dir.string();
  synth::write_dataset(o);
  return dir;
}

// One run of locate in this process, with or without the second solutions.
void run_locate(const fs::path& dir, bool solutions) {
  auto rd = std::make_unique<locate::RunData>();
  rd->console.attach(std::fopen("/dev/null", "w"), "console");
  const locate::FileNames names = {(dir / "report.txt").string(), (dir / "data.dat").string(),
                                   (dir / "stations.dat").string(), (dir / "model.dat").string(),
                                   (dir / "catalog.dat").string()};
  std::ostringstream summary, errors;
  std::unique_ptr<solution::SolutionsFile> file;
  if (solutions) {
    file = std::make_unique<solution::SolutionsFile>((dir / "solutions.csv").string(), std::nullopt, summary);
    rd->observer = file.get();
  }
  std::istringstream no_answers;
  locate::run_locate(*rd, no_answers, errors, &names);
  if (file) file->finish();
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream f(p);
  std::vector<std::string> v;
  for (std::string l; std::getline(f, l);) v.push_back(l);
  return v;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f(1);
  for (char c : line) {
    if (c == ',')
      f.emplace_back();
    else
      f.back() += c;
  }
  return f;
}

double p90(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::size_t(std::ceil(0.9 * double(v.size()))) - 1];
}

struct Row {
  double epi_p90 = NAN, depth_p90 = NAN, ellipse = NAN, interval = NAN;
  int count = 0;
};

// Errors against the truth: the linearised solution from the event records, the second
// from the solutions file.
void evaluate(const fs::path& dir, Row& linearised, Row& second) {
  struct Truth {
    double lat, lon, z;
  };
  std::vector<Truth> truth;
  for (const std::string& l : lines_of(dir / "truth.txt")) {
    std::istringstream s(l);
    int date, hour;
    double origin;
    Truth t{};
    s >> date >> hour >> origin >> t.lat >> t.lon >> t.z;
    truth.push_back(t);
  }
  std::vector<std::string> records;
  for (const std::string& l : lines_of(dir / "catalog.dat"))
    if (l.size() == 80) records.push_back(l);
  const std::vector<std::string> csv = lines_of(dir / "solutions.csv");
  if (records.size() != truth.size() || csv.size() != truth.size() + 1) {
    std::fprintf(stderr, "%s: %zu records, %zu solutions for %zu earthquakes\n", dir.c_str(), records.size(),
                 csv.size() - 1, truth.size());
    return;
  }
  std::vector<double> e1, z1, e2, z2;
  int in_circle = 0, in_erz = 0, in_ellipse = 0, in_interval = 0, n2 = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const Truth& t = truth[i];
    const double kx = common::geo::km_per_lon_minute(t.lat) * 60 * std::cos(t.lat * common::geo::kRadiansPerDegree);
    const double ky = common::geo::km_per_lat_minute(t.lat) * 60;
    const std::string& r = records[i];
    const double lat = std::stoi(r.substr(15, 4)) + std::stod(r.substr(19, 4)) / 60.0;
    const double lon = std::stoi(r.substr(23, 4)) + std::stod(r.substr(27, 4)) / 60.0;
    const double z = r.substr(31, 5).find('*') == std::string::npos ? std::stod(r.substr(31, 5)) : 999.0;
    const double erh = std::stod(r.substr(66, 7)), erz = std::stod(r.substr(73, 7));
    const double eh = std::hypot((lat - t.lat) * ky, (lon - t.lon) * kx);
    e1.push_back(eh);
    z1.push_back(std::fabs(z - t.z));
    in_circle += eh <= erh;
    in_erz += std::fabs(z - t.z) <= erz;

    const std::vector<std::string> f = fields(csv[i + 1]);
    if (f.size() != 18 || f[2].empty()) continue;
    ++n2;
    const double dy = (t.lat - std::stod(f[2])) * ky, dx = (t.lon - std::stod(f[3])) * kx;
    e2.push_back(std::hypot(dx, dy));
    z2.push_back(std::fabs(std::stod(f[4]) - t.z));
    const double a = std::stod(f[6]), b = std::stod(f[7]), az = std::stod(f[8]) * common::geo::kRadiansPerDegree;
    const double u = dx * std::sin(az) + dy * std::cos(az), v = dx * std::cos(az) - dy * std::sin(az);
    in_ellipse += (u / a) * (u / a) + (v / b) * (v / b) <= 1.0;
    in_interval += std::fabs(std::stod(f[4]) - t.z) <= std::stod(f[9]);
  }
  linearised = Row{p90(e1), p90(z1), 100.0 * in_circle / double(truth.size()), 100.0 * in_erz / double(truth.size()),
             int(truth.size())};
  second = Row{p90(e2), p90(z2), 100.0 * in_ellipse / std::max(1, n2), 100.0 * in_interval / std::max(1, n2), n2};
}

void print_table() {
  std::printf("| data set (200 earthquakes at 2-30 km, P and S) | solution | epicentre p90 (km) | depth p90 (km) | "
              "truth in 90 %% ellipse / depth interval |\n");
  std::printf("|---|---|---|---|---|\n");
  int k = 0;
  for (const Set& s : SETS) {
    const fs::path dir = make_set(s, 200, "table" + std::to_string(k++));
    run_locate(dir, true);
    Row linearised, second;
    evaluate(dir, linearised, second);
    std::printf("| %s | linearised | %.2f | %.2f | (ERH circle %.0f %% / ERZ %.0f %%) |\n", s.name, linearised.epi_p90,
                linearised.depth_p90, linearised.ellipse, linearised.interval);
    std::printf("| | second | %.2f | %.2f | %.0f %% / %.0f %% |\n", second.epi_p90, second.depth_p90, second.ellipse,
                second.interval);
    std::fflush(stdout);
    fs::remove_all(dir);
  }
}

// Speed: the same 2000 earthquakes with and without --solutions.
fs::path timing_set() {
  static const fs::path dir = make_set(SETS[0], 2000, "timing");
  return dir;
}

void BM_LocateWithoutSolutions(benchmark::State& state) {
  const fs::path dir = timing_set();
  for (auto _ : state) run_locate(dir, false);
  state.counters["events_per_s"] = benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LocateWithoutSolutions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_LocateWithSolutions(benchmark::State& state) {
  const fs::path dir = timing_set();
  for (auto _ : state) run_locate(dir, true);
  state.counters["events_per_s"] = benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LocateWithSolutions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The ratio of the two runs, timed here on the same set.
void print_ratio() {
  const fs::path dir = timing_set();
  auto time_of = [&](bool with) {
    double best = INFINITY;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      run_locate(dir, with);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  };
  const double without = time_of(false), with = time_of(true);
  std::printf("\n2000 earthquakes: %.3f s without --solutions, %.3f s with: %.1f times (%.0f earthquakes/s with)\n\n",
              without, with, with / without, 2000 / with);
  std::fflush(stdout);
}

// Peak resident memory (MiB) of a run with --solutions in a child process, so that the
// data set made here is not counted.
double peak_rss_mib(const fs::path& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    run_locate(dir, true);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void print_memory() {
  // RUSAGE_CHILDREN holds the largest child so far: the smaller run goes first.
  const fs::path small = make_set(SETS[0], 300, "memory-small");
  const double a = peak_rss_mib(small);
  const fs::path large = make_set(SETS[0], 6000, "memory-large");
  const double b = peak_rss_mib(large);
  std::printf("peak memory with --solutions: %.1f MiB for 300 earthquakes, %.1f MiB for 6000\n\n", a, b);
  std::fflush(stdout);
  fs::remove_all(small);
  fs::remove_all(large);
}

}  // namespace

int main(int argc, char** argv) {
  bool table_only = false;
  for (int i = 1; i < argc; ++i) table_only = table_only || std::string(argv[i]) == "--table-only";
  print_table();
  if (table_only) return 0;
  print_ratio();
  print_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(timing_set());
  return 0;
}
