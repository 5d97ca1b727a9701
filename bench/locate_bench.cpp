// Throughput of the whole programs on a large synthetic catalogue: `locate` at print
// level 0 with station records (IPUN 2), then `catalog` on the record file it wrote.
// Reports earthquakes per second and the peak resident memory after each run; memory
// must stay flat in the number of earthquakes, since nothing is allocated per event.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "catalog/catalog.h"
#include "locate/driver/driver.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;

namespace {

// Peak resident memory of the largest child run so far (the data set is generated in
// this process, so the programs are run in children to measure them alone).
double peak_child_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_maxrss) / 1024.0;
}

template <class F>
int in_child(F&& f) {
  pid_t pid = fork();
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// One data set per size, generated once.
fs::path dataset(int events) {
  fs::path dir = fs::temp_directory_path() / ("quakeloc-bench-" + std::to_string(events));
  if (!fs::exists(dir / "data.dat")) {
    synth::Options o;
    o.seed = 11;
    o.events = events;
    o.noise = 0.05;
    o.ipun = 2;
    o.iprn = 0;
    o.out = dir.string();
    synth::write_dataset(o, synth::generate(o));
  }
  return dir;
}

int run_once(const fs::path& dir) {
  auto rd = std::make_unique<locate::RunData>();
  rd->console.attach(std::fopen("/dev/null", "w"), "console");
  locate::FileNames names = {(dir / "report.txt").string(), (dir / "data.dat").string(),
                             (dir / "stations.dat").string(), (dir / "model.dat").string(),
                             (dir / "catalog.dat").string()};
  std::istringstream no_answers;
  std::ostringstream errors;
  return locate::run_locate(*rd, no_answers, errors, &names);
}

void BM_Locate(benchmark::State& state) {
  const int events = int(state.range(0));
  const fs::path dir = dataset(events);
  for (auto _ : state) {
    int status = in_child([&] { return run_once(dir); });
    if (status != 0) state.SkipWithError("locate failed");
  }
  state.counters["events_per_s"] =
      benchmark::Counter(double(events), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MiB"] = peak_child_rss_mib();
}
BENCHMARK(BM_Locate)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Catalog(benchmark::State& state) {
  const int events = int(state.range(0));
  const fs::path dir = dataset(events);
  if (!fs::exists(dir / "catalog.dat")) run_once(dir);
  const std::string in = (dir / "catalog.dat").string(), out = (dir / "catalog.txt").string();
  for (auto _ : state) {
    const char* argv[] = {"catalog", in.c_str(), out.c_str(), "19800101", "20791231", "BENCH", "01"};
    std::istringstream none;
    std::ostringstream console, err;
    if (in_child([&] { return catalog::catalog_main(7, argv, none, console, err); }) != 0)
      state.SkipWithError("catalog failed");
  }
  state.counters["events_per_s"] =
      benchmark::Counter(double(events), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MiB"] = peak_child_rss_mib();
}
BENCHMARK(BM_Catalog)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
