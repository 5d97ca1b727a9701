// Arbitrary bytes as a crustal model and the readings of one earthquake, located by the
// second solution. A located solution must have finite coordinates and finite,
// non-negative uncertainties (so no NaN or infinity can reach the solutions file);
// a crash, a sanitizer report or a hang is a fault.
//
// Byte 0: one of four fixed models, or (192 and above) a model from the bytes: the
// number of layers (1-6), then two bytes per layer, velocity 2-18 km/s and thickness
// 0-64 km (equal tops make an invalid model, which must be refused). Then eight bytes
// per reading: station latitude and longitude around 43N 45E, observed time (two bytes),
// phase, weight class, distance taper and station number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "locate/solution/locator.h"

namespace fuzz_solution {

constexpr std::size_t MAX_INPUT_BYTES = 4 + 12 + 8 * solution::MAX_READINGS;

bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0; }

// 0 when the earthquake was located with sound figures or refused, 1 for a located
// solution with a value that is not a finite number; -1 for an input not run.
int run_one(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1 || size > MAX_INPUT_BYTES) return -1;
  std::size_t at = 0;
  auto next = [&]() -> unsigned { return at < size ? bytes[at++] : 0u; };
  // Byte 0 below 192 picks one of four fixed models (their tables are built once, so
  // the fuzzer spends its time in the location); otherwise the model follows from the
  // bytes and its tables are built for it.
  const unsigned choice = next();
  traveltime::LayerModel model;
  if (choice < 192) {
    static const double fixed[4][2][5] = {
        {{6.0}, {0.0}},                                          // a half-space
        {{5.0, 8.0}, {0.0, 20.0}},                               // a layer over a half-space
        {{5.6, 6.1, 6.6, 7.2, 8.0}, {0.0, 5.0, 15.0, 30.0, 45.0}},  // synth's crust
        {{6.0, 5.0, 6.5, 8.1}, {0.0, 4.0, 12.0, 38.0}},          // a low-velocity layer
    };
    static const int layers[4] = {1, 2, 5, 4};
    const int m = int(choice % 4);
    for (int l = 0; l < layers[m]; ++l) model.add(fixed[m][0][l], fixed[m][1][l]);
  } else {
    const int layers = 1 + int(next() % 6);
    double top = 0;
    for (int l = 0; l < layers; ++l) {
      const double v = 2.0 + next() / 16.0;
      const double thickness = next() / 4.0;
      model.add(v, top);
      top += thickness;
    }
  }
  if (!model.valid()) return 0;
  solution::EventReadings ev;
  while (at + 8 <= size && ev.count < solution::MAX_READINGS) {
    solution::Reading& r = ev.reading[std::size_t(ev.count++)];
    r.lat_min = 43 * 60.0 + (double(next()) - 128.0) * 0.5;
    r.lon_min = 45 * 60.0 + (double(next()) - 128.0) * 0.5;
    r.observed = 100.0 + double(next() << 8 | next()) / 500.0;
    r.phase = int(next() % 3);
    r.factor = r.phase == solution::PHASE_P ? 1.0 : r.phase == solution::PHASE_S ? 1.73 : 0.73;
    r.weight_class = int(next() % 4);
    r.prior = next() / 255.0;
    r.station = int(next() % 12) + 1;
  }
  ev.lat = 43 * 60.0;
  ev.lon = 45 * 60.0;
  ev.z = 10;
  ev.origin = 100;
  static solution::Locator fixed_locators[4];
  static solution::Locator custom_locator;
  static traveltime::LayerModel custom_model;
  solution::Locator* locator = nullptr;
  if (choice < 192) {
    locator = &fixed_locators[choice % 4];
    if (!locator->prepared()) locator->prepare(model, common::geo::FlatEarthTableSet::standard(), 150.0);
  } else {
    bool same = custom_model.count == model.count;
    for (int l = 0; same && l < model.count; ++l)
      same = custom_model.velocity[std::size_t(l)] == model.velocity[std::size_t(l)] &&
             custom_model.top[std::size_t(l)] == model.top[std::size_t(l)];
    if (!same) {
      custom_locator.prepare(model, common::geo::FlatEarthTableSet::standard(), 150.0);
      custom_model = model;
    }
    locator = &custom_locator;
  }
  solution::Solution s;
  locator->solve(ev, solution::PickSigmas::standard(), s);
  if (!s.located) return 0;
  const bool sound = std::isfinite(s.lat) && std::isfinite(s.lon) && std::isfinite(s.z) && std::isfinite(s.origin) &&
                     finite_non_negative(s.time_err) && finite_non_negative(s.depth_err) &&
                     finite_non_negative(s.h_major) && finite_non_negative(s.h_minor) && std::isfinite(s.h_azimuth) &&
                     finite_non_negative(s.rms) && finite_non_negative(s.gap) && std::isfinite(s.dmin);
  return sound ? 0 : 1;
}

}  // namespace fuzz_solution

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (fuzz_solution::run_one(data, size) == 1) std::abort();
  return 0;
}
#endif
