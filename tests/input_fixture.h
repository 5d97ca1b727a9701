// Helpers of the input tests: cards built column by column, and a scratch folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

// The lines of a written file (the report), without their line ends.
inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  return lines;
}

}  // namespace input_fixture
