// Cost of the travel times and of the stepwise regression for one event of 40 readings:
// time per call and per row, and the number of heap allocations per call (none are
// expected: every table has its fixed size).
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "locate/model/model.h"
#include "tests/model_fixture.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replaced global allocation functions count every allocation of the program.
// They pair malloc with free, which the compiler cannot see across the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using locate::RunData;
using locate::DEPTH_VARIABLE;
using locate::LATITUDE_VARIABLE;
using locate::LONGITUDE_VARIABLE;
using locate::RESIDUAL_VARIABLE;
using locate::TEST_CRITICAL_F;
using locate::TEST_F_REDUCTION;
using model_fixture::Layer;

constexpr int ROWS = 40;
const std::vector<Layer> FIVE_LAYERS = {{4.5f, 0}, {5.6f, 4}, {6.2f, 12}, {6.9f, 22}, {8.1f, 38}};
// One hypocentre in each layer, the last in the half-space.
constexpr float DEPTHS[] = {2.0f, 8.0f, 17.0f, 30.0f, 45.0f};

// Forty stations at 2..300 km, spread in azimuth; in the variable first-layer mode each
// has its own first-interface depth between 3 and 6 km.
void setup_event(RunData& rd, bool variable) {
  model_fixture::build_model(rd, FIVE_LAYERS);
  rd.NR = ROWS;
  rd.STATION_COUNT = ROWS;
  for (int i = 1; i <= ROWS; ++i) {
    const float distance = 2.0f + 298.0f * float(i - 1) / float(ROWS - 1);
    const float azimuth = 0.157f * float(i * 7 % ROWS);
    rd.DX(i) = distance * std::sin(azimuth);
    rd.DY(i) = distance * std::cos(azimuth);
    rd.DELTA(i) = std::sqrt(rd.DX(i) * rd.DX(i) + rd.DY(i) * rd.DY(i)) + 0.000001f;
    rd.PHASE_STATION_INDEX(i) = i;
    rd.FIRST_INTERFACE_DEPTH(1, i) = 3.0f + 3.0f * float(i % 5) / 4.0f;
  }
  rd.TEST_LIST_END_KEY = variable ? locate::KEY_ONE : locate::BLANKS;
  rd.MODEL_NUMBER = 1;
  rd.EVENT_INTERFACE_DEPTH = 4.5f;
}

void report(benchmark::State& state, long allocations, int rows_per_call) {
  const double calls = double(state.iterations());
  state.counters["per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_row"] =
      benchmark::Counter(calls * rows_per_call, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_call"] = double(allocations) / calls;
}

// Travel times of 40 rows at a hypocentre in layer state.range(0); state.range(1) = 1
// selects the variable first-layer mode.
void BM_ComputeTravelTimes(benchmark::State& state) {
  static RunData rd;
  setup_event(rd, state.range(1) != 0);
  rd.Z = DEPTHS[state.range(0) - 1];
  rd.ZSQ = rd.Z * rd.Z;
  const long before = g_allocations.load();
  for (auto _ : state) {
    locate::COMPUTE_TRAVEL_TIMES(rd);
    benchmark::DoNotOptimize(rd.TPCAL(ROWS));
    benchmark::ClobberMemory();
  }
  report(state, g_allocations.load() - before, ROWS);
}
BENCHMARK(BM_ComputeTravelTimes)
    ->ArgNames({"layer", "variable"})
    ->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1}});

// One regression over 40 rows: residuals that the derivatives explain, with noise.
void BM_StepwiseRegression(benchmark::State& state) {
  static RunData rd;
  setup_event(rd, false);
  rd.Z = 8.0f;
  rd.ZSQ = 64.0f;
  locate::COMPUTE_TRAVEL_TIMES(rd);
  rd.WEIGHTED_COUNT = 0;
  for (int i = 1; i <= ROWS; ++i) {
    rd.X(RESIDUAL_VARIABLE, i) = 1.5f * rd.X(LONGITUDE_VARIABLE, i) - 0.7f * rd.X(LATITUDE_VARIABLE, i) +
                                 0.9f * rd.X(DEPTH_VARIABLE, i) + 0.2f + 0.01f * std::sin(float(i * i));
    rd.WT(i) = i % 7 == 0 ? 0.0f : 1.0f - 0.25f * float(i % 3);
    rd.S_AS_P_FLAG(i) = i % 9 == 0 ? 1 : 0;
    if (rd.WT(i) != 0) rd.WEIGHTED_COUNT += 1;
  }
  rd.TEST(TEST_CRITICAL_F) = 2.0f;
  rd.TEST(TEST_F_REDUCTION) = 4.0f;
  rd.IPRN = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    rd.KF = 0;
    rd.KZ = 0;
    locate::STEPWISE_REGRESSION(rd);
    benchmark::DoNotOptimize(rd.ADJUSTMENT(4));
    benchmark::ClobberMemory();
  }
  report(state, g_allocations.load() - before, ROWS);
}
BENCHMARK(BM_StepwiseRegression);

}  // namespace

BENCHMARK_MAIN();
