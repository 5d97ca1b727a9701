// Helpers of the input tests: cards built column by column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/scratch.h"

namespace input_fixture {

// A card built by columns (1-based), blank elsewhere.
struct Card {
  std::string s;
  Card& at(int column, std::string_view text) {
    if (s.size() < std::size_t(column - 1) + text.size()) s.resize(std::size_t(column - 1) + text.size(), ' ');
    s.replace(std::size_t(column - 1), text.size(), text);
    return *this;
  }
  operator std::string() const { return s; }  // NOLINT
};

}  // namespace input_fixture
