// Speed of the phase import: 100,000 QuakeML picks (5,000 events of 20 picks, P and S at
// ten stations, with origins and arrivals) and 100,000 NLLOC_OBS readings, generated here,
// read and turned into phase cards. The "picks_per_s" counter shows the rate; a few
// seconds for 100,000 picks is the target.
//
// Peak memory of the QuakeML import: files of about 50 and 500 MB of such events, written
// here, read by a child process (as cards-import reads them: the file, its UTF-8 text, the
// picks and their cards) in parts, one event at a time, and whole, as the import read
// every document before. "peak_MB_per_MB_of_file" is the child's largest resident size
// over the file's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/calendar.h"
#include "common/files.h"
#include "tools/import/import.h"

namespace {

constexpr int EVENTS = 5000, STATIONS = 10;  // x 2 phases = 100,000 picks

std::string iso(long long seconds, int centis) {
  const long long days = seconds / 86400;
  int y, m, d;
  common::calendar::civil_from_days(days, y, m, d);
  const long long s = seconds % 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%02dZ", y, m, d, s / 3600, s / 60 % 60, s % 60,
                centis);
  return buf;
}

const char* const QUAKEML_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" "
    "xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n<eventParameters publicID=\"smi:bench/ep\">\n";
const char* const QUAKEML_TAIL = "</eventParameters>\n</q:quakeml>\n";

// Event `e`: 20 picks, P and S at ten stations, and an origin with their arrivals.
std::string quakeml_event(int e) {
  const long long start = 1609459200;  // 2021-01-01
  const std::string ev = std::to_string(e);
  std::string x = "<event publicID=\"smi:bench/e/" + ev + "\"><preferredOriginID>smi:bench/o/" + ev + "</preferredOriginID>\n";
  std::string arrivals;
  for (int s = 0; s < STATIONS; ++s)
    for (int ph = 0; ph < 2; ++ph) {
      const std::string id = "smi:bench/p/" + ev + "/" + std::to_string(s) + (ph ? "S" : "P");
      const long long t = start + e * 3600LL + 5 + s * (ph ? 3 : 2);
      x += "<pick publicID=\"" + id + "\"><time><value>" + iso(t, (e + s) % 100) +
           "</value><uncertainty>0.0" + std::to_string(1 + s % 9) + "</uncertainty></time><waveformID networkCode=\"XX\" "
           "stationCode=\"ST" + std::to_string(s) + "\" channelCode=\"HHZ\"/><onset>impulsive</onset><phaseHint>" +
           (ph ? "S" : "P") + "</phaseHint><polarity>positive</polarity><evaluationMode>manual</evaluationMode></pick>\n";
      arrivals += "<arrival publicID=\"" + id + "/a\"><pickID>" + id + "</pickID><phase>" + (ph ? "S" : "P") +
                  "</phase></arrival>\n";
    }
  return x + "<origin publicID=\"smi:bench/o/" + ev + "\"><time><value>" + iso(start + e * 3600LL, 0) +
         "</value></time><latitude><value>42</value></latitude><longitude><value>44</value></longitude>\n" +
         arrivals + "</origin>\n</event>\n";
}

const std::string& quakeml() {
  static const std::string doc = [] {
    std::string x = QUAKEML_HEAD;
    for (int e = 0; e < EVENTS; ++e) x += quakeml_event(e);
    return x + QUAKEML_TAIL;
  }();
  return doc;
}

const std::string& nlloc() {
  static const std::string doc = [] {
    std::string x;
    char line[256];
    for (int e = 0; e < EVENTS; ++e) {
      for (int s = 0; s < STATIONS; ++s)
        for (int ph = 0; ph < 2; ++ph) {
          std::snprintf(line, sizeof line,
                        "XX_ST%d_--   ?    HHZ  i %s      U 2021%02d%02d %02d%02d   %7.4f GAU  5.00e-02  0  0  0  1\n", s,
                        ph ? "S" : "P", 1 + e / 400 % 12, 1 + e / 16 % 25, e % 16, 10, 5.0 + s * (ph ? 3 : 2) + 0.0137);
          x += line;
        }
      x += "\n";
    }
    return x;
  }();
  return doc;
}

void BM_ImportQuakeMlPicks(benchmark::State& state) {
  const std::string& doc = quakeml();
  std::size_t cards = 0;
  for (auto _ : state) {
    cardsimport::PhaseOptions options;
    cardsimport::ReadCounts counts;
    auto events = cardsimport::read_quakeml("bench.xml", std::string(doc), options, counts);
    cardsimport::AliasTable aliases;
    cardsimport::Account account;
    cards = cardsimport::phase_cards(events, options, aliases, nullptr, account).size();
    benchmark::DoNotOptimize(cards);
  }
  state.counters["picks_per_s"] =
      benchmark::Counter(double(EVENTS) * STATIONS * 2, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["document_MB"] = double(doc.size()) / 1e6;
}
BENCHMARK(BM_ImportQuakeMlPicks)->Unit(benchmark::kMillisecond);

void BM_ImportNllocReadings(benchmark::State& state) {
  const std::string& doc = nlloc();
  for (auto _ : state) {
    cardsimport::PhaseOptions options;
    cardsimport::ReadCounts counts;
    auto events = cardsimport::read_nlloc("bench.obs", doc, options, counts);
    cardsimport::AliasTable aliases;
    cardsimport::Account account;
    benchmark::DoNotOptimize(cardsimport::phase_cards(events, options, aliases, nullptr, account).size());
  }
  state.counters["picks_per_s"] =
      benchmark::Counter(double(EVENTS) * STATIONS * 2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportNllocReadings)->Unit(benchmark::kMillisecond);

// The first argument of the child that imports a file: CHILD FILE parts|whole.
const char* const CHILD = "--import-child";

int import_child(const std::string& path, cardsimport::XmlReading reading) {
  cardsimport::PhaseOptions options;
  cardsimport::ReadCounts counts;
  auto events =
      cardsimport::read_quakeml(path, cardsimport::utf8_text(path, common::read_all(path)), options, counts, reading);
  cardsimport::AliasTable aliases;
  cardsimport::Account account;
  return cardsimport::phase_cards(events, options, aliases, nullptr, account).empty() ? 1 : 0;
}

// A QuakeML file of at least `megabytes` MB in the temporary directory; its size in MB.
double quakeml_file(int megabytes, std::string& path) {
  path = (std::filesystem::temp_directory_path() / ("import_bench_" + std::to_string(getpid()) + "_" +
                                                    std::to_string(megabytes) + ".xml")).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::size_t written = std::fwrite(QUAKEML_HEAD, 1, std::string_view(QUAKEML_HEAD).size(), f);
  for (int e = 0; written < std::size_t(megabytes) * 1000000; ++e) {
    const std::string ev = quakeml_event(e);
    written += std::fwrite(ev.data(), 1, ev.size(), f);
  }
  written += std::fwrite(QUAKEML_TAIL, 1, std::string_view(QUAKEML_TAIL).size(), f);
  if (std::fclose(f) != 0) return 0;
  return double(written) / 1e6;
}

void BM_ImportQuakeMlPeakMemory(benchmark::State& state) {
  const int megabytes = int(state.range(0));
  const auto reading = state.range(1) ? cardsimport::XmlReading::Parts : cardsimport::XmlReading::Whole;
  std::string path;
  const double file_mb = quakeml_file(megabytes, path);
  if (file_mb == 0) {
    state.SkipWithError("cannot write the QuakeML file");
    return;
  }
  double peak_mb = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A fresh process (this program again), so that nothing of this one counts.
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", "import_bench", CHILD, path.c_str(), reading == cardsimport::XmlReading::Parts ? "parts" : "whole",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peak_mb = double(usage.ru_maxrss) * 1024 / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the import failed");
  }
  std::filesystem::remove(path);
  state.counters["file_MB"] = file_mb;
  state.counters["peak_MB"] = peak_mb;
  state.counters["peak_MB_per_MB_of_file"] = peak_mb / file_mb;
}
// Arguments: MB of the file; 1 read in parts, 0 whole.
BENCHMARK(BM_ImportQuakeMlPeakMemory)
    ->ArgNames({"MB", "parts"})
    ->Args({50, 1})
    ->Args({50, 0})
    ->Args({500, 1})
    ->Args({500, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == CHILD) {
    try {
      return import_child(argv[2], std::string_view(argv[3]) == "parts" ? cardsimport::XmlReading::Parts
                                                                        : cardsimport::XmlReading::Whole);
    } catch (const std::exception&) {
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
