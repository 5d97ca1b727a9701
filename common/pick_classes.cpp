#include "common/pick_classes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cli.h"

namespace common {

namespace {
// Bounds are written with a few decimals; an uncertainty read from a file that equals a
// bound may differ from it in the last bits of a double.
constexpr double BOUND_SLACK = 1e-9;  // s
}  // namespace

int PickClasses::code_of(double uncertainty_s) const {
  if (!(uncertainty_s >= 0)) return 4;
  for (int code = 0; code < 4; ++code)
    if (uncertainty_s <= bounds[code] + BOUND_SLACK) return code;
  return 4;
}

double PickClasses::upper_bound(int code) const {
  if (code < 0 || code > 4) throw std::out_of_range("weight code " + std::to_string(code) + " is not 0 to 4");
  return code == 4 ? 2 * bounds[3] : bounds[code];
}

PickClasses parse_pick_classes(std::string_view text) {
  const std::vector<double> bounds = cli::parse_numbers(
      "classes", text, {.count = 4, .above = 0.0, .increasing = true, .example = "0.05,0.10,0.20,0.40"});
  PickClasses c;
  std::copy(bounds.begin(), bounds.end(), c.bounds.begin());
  return c;
}

}  // namespace common
