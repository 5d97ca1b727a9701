// Heap allocations of `locate` per earthquake: the whole run on synthetic catalogues of
// two sizes, with every operator new counted; the difference divided by the difference
// in earthquakes is what one more earthquake costs. The run data has fixed tables, so
// the figure is 0 at print level 0 with station records (IPUN 2), with and without the
// second solution's observer attached as `locate --solutions` attaches it, at print
// levels 1 and 3 (iteration lines, regression printouts), and with the missing-station
// report and the first-motion plot of every earthquake (iprn -1).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "locate/driver/driver.h"
#include "locate/solution/solutions_file.h"
#include "tools/synth/synth.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

namespace {
void* counted_allocation(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) { return counted_allocation(n); }
void* operator new[](std::size_t n) { return counted_allocation(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace fs = std::filesystem;

namespace {

// iprn -1: print level 0 with the missing-station report and the first-motion plot of
// every earthquake (KMS 1, KFM 1 on the control card).
fs::path dataset(int events, int iprn) {
  fs::path dir = fs::temp_directory_path() / ("quakeloc-alloc-bench-" + std::to_string(events) + "-" + std::to_string(iprn));
  if (!fs::exists(dir / "data.dat")) {
    const bool reports = iprn < 0;
    if (reports) iprn = 0;
    synth::Options o;
    o.seed = 5;
    o.events = events;
    o.noise = 0.05;
    o.ipun = 2;
    o.iprn = iprn;
    o.instruction = 10;
    o.out = dir.string();
    synth::write_dataset(o, synth::generate(o));
    if (reports) {
      // The control card is the second card; KMS in columns 26-30, KFM in 31-35.
      std::ifstream in(dir / "data.dat");
      std::stringstream all;
      all << in.rdbuf();
      std::string text = all.str();
      const std::size_t control = text.find('\n') + 1;
      text.replace(control + 25, 10, "    1    1");
      std::ofstream(dir / "data.dat") << text;
    }
  }
  return dir;
}

// Allocations of one whole run of locate on the data set.
long run_allocations(const fs::path& dir, bool solutions) {
  auto rd = std::make_unique<locate::RunData>();
  std::FILE* console = std::fopen("/dev/null", "w");
  rd->console.attach(console, "console");
  std::ostringstream errors;
  std::unique_ptr<solution::SolutionsFile> observer;
  if (solutions) {
    observer = std::make_unique<solution::SolutionsFile>((dir / "solutions.csv").string(), std::nullopt, errors);
    rd->observer = observer.get();
  }
  const locate::FileNames names = {(dir / "report.txt").string(), (dir / "data.dat").string(),
                                   (dir / "stations.dat").string(), (dir / "model.dat").string(),
                                   (dir / "catalog.dat").string()};
  std::istringstream no_answers;
  const long before = allocations.load();
  locate::run_locate(*rd, no_answers, errors, &names);
  if (observer) observer->finish();
  const long used = allocations.load() - before;
  std::fclose(console);
  return used;
}

void BM_AllocationsPerEarthquake(benchmark::State& state) {
  const bool solutions = state.range(0) != 0;
  const int iprn = int(state.range(1));
  constexpr int SMALL = 300, LARGE = 600;  // both beyond the 256 earthquakes the solutions hold
  const fs::path small = dataset(SMALL, iprn), large = dataset(LARGE, iprn);
  double per_event = 0;
  run_allocations(large, solutions);  // each layout of the report is parsed once, on its first use
  for (auto _ : state) {
    const long a = run_allocations(small, solutions), b = run_allocations(large, solutions);
    per_event = double(b - a) / double(LARGE - SMALL);
  }
  state.counters["allocations_per_earthquake"] = per_event;
  state.counters["allocations_of_the_run"] = double(run_allocations(small, solutions));
}
BENCHMARK(BM_AllocationsPerEarthquake)
    ->ArgsProduct({{0, 1}, {0, 1, 3, -1}})
    ->ArgNames({"solutions", "iprn"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
