#include "common/pick_classes.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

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
  const std::string whole(text);
  auto fail = [&](const std::string& why) -> PickClassesError {
    return PickClassesError("--classes \"" + whole + "\": " + why +
                            " (four increasing positive seconds B0,B1,B2,B3, for example 0.05,0.10,0.20,0.40)");
  };
  PickClasses c;
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = whole.find(',', pos);
    if (i < 3 && comma == std::string::npos) throw fail("fewer than four bounds");
    if (i == 3 && comma != std::string::npos) throw fail("more than four bounds");
    std::string item = whole.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    if (item.empty()) throw fail("bound " + std::to_string(i + 1) + " is empty");
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    if (end != item.c_str() + item.size() || errno == ERANGE || !std::isfinite(v))
      throw fail("\"" + item + "\" is not a number");
    if (!(v > 0)) throw fail("\"" + item + "\" is not positive");
    if (i > 0 && !(v > c.bounds[i - 1])) throw fail("\"" + item + "\" is not greater than the bound before it");
    c.bounds[i] = v;
    pos = comma + 1;
  }
  return c;
}

}  // namespace common
