// Speed of the card engine on the system's busiest layouts, and its heap use: reading a
// phase card and writing a station line of the event report allocate nothing once the
// output buffer has its size (the "allocs_per_call" counter shows 0).
// The counting operators below pair malloc with free; the compiler cannot see that the
// replaced operator new is the one that allocated and warns about a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "cards/cards.h"
#include "cards/records.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const cards::Format kStationLine(
    "(1X,A4,F6.1,2I4,1X,A4,1X,2I2,4F6.2, F6.2,A2,F4.2,I4,I4,F5.0,I2, F4.1,A1,1X,F7.2,I4, F4.1,A1,1X,A4, "
    "3F6.2,A2,F4.2,   T6, A1)");

const std::string kCard = "TALGIPD1 8504120307 1234   50   2050ES 2    120  08  12       K   -025      9999";

void BM_ReadPhaseCard(benchmark::State& state) {
  cards::PhaseCard card;
  auto once = [&] { card.read(kCard); };
  once();
  long before = g_allocations.load();
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(card.p_sec);
    benchmark::DoNotOptimize(card.image);
  }
  state.counters["allocs_per_call"] = double(g_allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_ReadPhaseCard);

void BM_WriteStationLine(benchmark::State& state) {
  std::string out;
  const cards::Text4 stn("TALG"), prmk("IPD1"), srmk("ES 2");
  auto once = [&] {
    out.clear();
    cards::format_into(out, kStationLine,
                       {stn, 123.4f, 45, 97, prmk, 3, 7, 12.34f, 21.5f, 21.41f, 0.0f, 0.09f, "  ", 0.75f, 120, 8,
                        12.0f, 1, 2.3f, ' ', 0.25f, 3, 2.1f, '*', srmk, 20.5f, 37.6f, -0.12f, "  ", 0.5f, 'D'});
  };
  once();
  long before = g_allocations.load();
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs_per_call"] = double(g_allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_WriteStationLine);

// The same line through an output file (the buffer of the Output is reused).
void BM_OutputStationLine(benchmark::State& state) {
  cards::Output o;
  if (!o.open("/dev/null")) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  const cards::Text4 stn("TALG"), prmk("IPD1"), srmk("ES 2");
  auto once = [&] {
    o.write(kStationLine, stn, 123.4f, 45, 97, prmk, 3, 7, 12.34f, 21.5f, 21.41f, 0.0f, 0.09f, "  ", 0.75f, 120, 8,
            12.0f, 1, 2.3f, ' ', 0.25f, 3, 2.1f, '*', srmk, 20.5f, 37.6f, -0.12f, "  ", 0.5f, 'D');
  };
  once();
  long before = g_allocations.load();
  for (auto _ : state) once();
  state.counters["allocs_per_call"] = double(g_allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_OutputStationLine);

void BM_WriteExponentRow(benchmark::State& state) {
  static const cards::Format row("(I5,8E16.8)");
  std::string out;
  auto once = [&] {
    out.clear();
    cards::format_into(out, row, {3, 1.0f, 0.125f, -2.5e-3f, 12.5f, 3.0e7f, -1.0f, 0.0f, 7.77f});
  };
  once();
  long before = g_allocations.load();
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs_per_call"] = double(g_allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_WriteExponentRow);

}  // namespace

BENCHMARK_MAIN();
