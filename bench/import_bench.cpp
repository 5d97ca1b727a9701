// Speed of the phase import: 100,000 QuakeML picks (5,000 events of 20 picks, P and S at
// ten stations, with origins and arrivals) and 100,000 NLLOC_OBS readings, generated here,
// read and turned into phase cards. The "picks_per_s" counter shows the rate; a few
// seconds for 100,000 picks is the target.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "common/calendar.h"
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

const std::string& quakeml() {
  static const std::string doc = [] {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" "
        "xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n<eventParameters publicID=\"smi:bench/ep\">\n";
    const long long start = 1609459200;  // 2021-01-01
    for (int e = 0; e < EVENTS; ++e) {
      const std::string ev = std::to_string(e);
      x += "<event publicID=\"smi:bench/e/" + ev + "\"><preferredOriginID>smi:bench/o/" + ev + "</preferredOriginID>\n";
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
      x += "<origin publicID=\"smi:bench/o/" + ev + "\"><time><value>" + iso(start + e * 3600LL, 0) +
           "</value></time><latitude><value>42</value></latitude><longitude><value>44</value></longitude>\n" +
           arrivals + "</origin>\n</event>\n";
    }
    return x + "</eventParameters>\n</q:quakeml>\n";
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

}  // namespace

BENCHMARK_MAIN();
