/*
 * Counts messages by the exact text of their kind, then reports the kinds that went past the
 * limit.
 */
#include "common/repeated_messages.h"

namespace common {

bool RepeatedMessages::count(const std::string& kind) {
  // The fifth message still returns true, the sixth false.
  for (Kind& k : kinds_)
    if (k.name == kind) return ++k.count <= kShownInFull;
  kinds_.push_back({kind, 1});
  return true;
}

std::vector<std::string> RepeatedMessages::summary() const {
  std::vector<std::string> lines;
  for (const Kind& k : kinds_)
    if (k.count > kShownInFull)
      lines.push_back(k.name + ": " + std::to_string(k.count) + " in all, the first " + std::to_string(kShownInFull) +
                      " shown above");
  return lines;
}

}  // namespace common
