// catalog-export on a catalogue record file of many earthquakes, generated here into a
// scratch directory (never kept): each earthquake an event record with four station
// records (P and S readings) and its terminator. The built catalog-export runs as a child
// process writing QuakeML, event text and the map; the benchmark reports earthquakes per
// second and the child's peak resident memory, which must stay flat in the number of
// earthquakes (a few MB), since the export streams.
//
//   build-bench/export_bench [--benchmark_filter=...]      (QL_BENCH=ON)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const STATIONS =
    "  AAA14312.34N 4430.50E 520  0.00    -1.24   0.00 1 0.00   1.00 1     200101   0\n"
    "  BBB24245.00N 4505.25E1200  0.00    -1.20   0.00 1 0.00   1.00 1     200101   0\n"
    "  CCC34300.00N 4500.00E 312  0.00    -1.56   0.00 1 0.00   1.00 1     200101   0\n"
    "  DDD44320.00N 4440.00E 700  0.00    -1.50   0.00 1 0.00   1.00 1     200101   0\n"
    "\n";

// A scratch directory under $TMPDIR, removed at the end.
struct Scratch {
  fs::path dir;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/export_bench.XXXXXX";
    if (::mkdtemp(templ.data())) dir = templ;
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// Writes `events` earthquakes, one minute apart from 2021-01-01, each with four readings.
void write_catalogue(const fs::path& path, long events) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  static const char* const codes[] = {"AAA1", "BBB2", "CCC3", "DDD4"};
  char line[256];
  for (long i = 0; i < events; ++i) {
    const long minutes = i;
    const long day = minutes / 1440;
    // Days after 2021-01-01 as yymmdd, through a simple calendar of 28-day months (the
    // records only need real dates; every year has at least 12 x 28 days).
    const int year = 21 + int(day / (12 * 28)) % 58, month = 1 + int(day / 28 % 12), mday = 1 + int(day % 28);
    const int hour = int(minutes / 60 % 24), minute = int(minutes % 60);
    const double sec = double(i % 590) / 10.0;
    std::snprintf(line, sizeof line, "%02d%02d%02d%2d%2d%5.1f%4d%4.1f%4d%4.1f%5.2f%5.1f%5.1f%4d%4d%6.2f%6.2f%7.2f%7.2f\n",
                  year, month, mday, hour, minute, sec, 43, double(i % 599) / 10.0, 44, double(i % 577) / 10.0,
                  5.0 + double(i % 200) / 10.0, 1.0 + double(i % 30) / 10.0, 8.0, 8, 90, 5.0, 0.1, 0.5, 0.9);
    std::fputs(line, f);
    for (int r = 0; r < 4; ++r) {
      std::snprintf(line, sizeof line, "%-4s  %7.1f%5.1f%5.1f%5.1f  %-4s %2d %2d%7.2f%7.2f   %-4s%7.2f%7.2f\n", codes[r],
                    10.0 + 7 * r, 45.0 * r, 8.0, 2.0, r % 2 ? "EPD2" : "IPC0", hour, minute, sec / 2 + 3 + r, 0.02,
                    r % 2 ? "ES 3" : "IS 1", sec / 2 + 6 + r, -0.03);
      std::fputs(line, f);
    }
    std::fputs(" SSS\n", f);
  }
  std::fclose(f);
}

void BM_ExportMillion(benchmark::State& state) {
  const long events = state.range(0);
  const std::string exe = std::string(QL_BINARY_DIR) + "/catalog-export";
  if (!fs::exists(exe)) {
    state.SkipWithError("catalog-export is not built");
    return;
  }
  Scratch scratch;
  if (scratch.dir.empty()) {
    state.SkipWithError("cannot make a scratch directory");
    return;
  }
  const fs::path stations = scratch.dir / "stations.dat", records = scratch.dir / "records.dat";
  if (std::FILE* f = std::fopen(stations.c_str(), "wb")) {
    std::fputs(STATIONS, f);
    std::fclose(f);
  }
  write_catalogue(records, events);
  const std::string text = (scratch.dir / "events.txt").string();
  double max_rss_mib = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stderr);
      execl(exe.c_str(), "catalog-export", "--stations", stations.c_str(), "--quakeml", "/dev/null", "--map",
            "/dev/null", "--text", text.c_str(), records.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    max_rss_mib = double(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("catalog-export failed");
    state.SetIterationTime(seconds);
  }
  state.counters["earthquakes_per_s"] = double(events) / seconds;
  state.counters["peak_rss_MiB"] = max_rss_mib;
  state.counters["target_rss_MiB"] = 50;
  state.counters["target_earthquakes_per_s"] = 5000;
}
BENCHMARK(BM_ExportMillion)->Arg(10000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
