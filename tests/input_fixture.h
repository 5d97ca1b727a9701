// Helpers of the input tests: cards built column by column, and a scratch folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// A scratch folder of its own for each test program.
inline std::filesystem::path work_dir(const std::string& name) {
  std::filesystem::path p = std::filesystem::path(QL_BINARY_DIR) / "test-output" / name;
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace input_fixture
