// The closing line of the built locate on standard error: earthquakes read, located and
// not located (and the second solutions by flag), after the console's own lines, which
// stay as they are; a run that locates no earthquake ends with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

const fs::path EXAMPLE = fs::path(QL_SOURCE_DIR) / "examples" / "network";

fs::path locate_program() {
  const char* bin = std::getenv("QL_BINARY_DIR");
  return fs::path(bin != nullptr ? bin : QL_BINARY_DIR) / "locate";
}

const std::vector<std::string> FILES = {"report.txt", "data.dat", "stations.dat", "model.dat", "catalog.dat"};
const std::string STOP = "Stop - Program terminated.\n";

// The example's data file: its two parameter cards, then its earthquakes, each the list
// of its phase cards (the instruction card that ends it left off).
struct ExampleData {
  std::vector<std::string> parameters;
  std::vector<std::vector<std::string>> events;
  std::vector<std::string> instructions;
};

ExampleData example_data() {
  ExampleData d;
  const std::vector<std::string> lines = scratch::read_lines((EXAMPLE / "data.dat").string());
  d.parameters.assign(lines.begin(), lines.begin() + 2);
  std::vector<std::string> event;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].substr(0, 4).find_first_not_of(' ') == std::string::npos) {
      d.events.push_back(event);
      d.instructions.push_back(lines[i]);
      event.clear();
    } else {
      event.push_back(lines[i]);
    }
  }
  return d;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

struct Case {
  const char* name;
  std::vector<int> cards_kept;  // per earthquake of the file: phase cards kept (-1: all)
  bool solutions;
  int status;
  std::string summary;  // the last line of standard error
};

class ClosingSummary : public ::testing::TestWithParam<Case> {};

TEST_P(ClosingSummary, CountsTheEarthquakesAndLeavesTheConsoleAlone) {
  const Case& c = GetParam();
  const ExampleData example = example_data();
  ASSERT_EQ(example.events.size(), 50u);
  std::vector<std::string> data = example.parameters;
  for (std::size_t e = 0; e < c.cards_kept.size(); ++e) {
    const std::vector<std::string>& cards = example.events[e];
    const std::size_t kept = c.cards_kept[e] < 0 ? cards.size() : std::size_t(c.cards_kept[e]);
    data.insert(data.end(), cards.begin(), cards.begin() + long(kept));
    data.push_back(example.instructions[e]);
  }
  scratch::Dir dir;
  dir.write("data.dat", join(data));
  for (const char* f : {"stations.dat", "model.dat"}) fs::copy_file(EXAMPLE / f, dir.path() / f);
  std::vector<std::string> args = FILES;
  if (c.solutions) args.insert(args.begin(), {"--solutions", "sol.csv"});

  const scratch::RunResult r = scratch::run_program(dir, locate_program(), args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, STOP);
  ASSERT_GE(r.err.size(), c.summary.size() + 1) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - c.summary.size() - 1), c.summary + "\n") << r.err;
  // Earthquakes that could not be located are in the report as ever.
  const std::string report = scratch::read_file(dir.file("report.txt"));
  std::size_t listed = 0;
  for (std::size_t p = report.find("INSUFFICIENT DATA"); p != std::string::npos; p = report.find("INSUFFICIENT DATA", p + 1))
    ++listed;
  const int not_located = int(std::count(c.cards_kept.begin(), c.cards_kept.end(), 1));
  EXPECT_EQ(listed, std::size_t(not_located));
}

// A single phase card is too few for a location.
INSTANTIATE_TEST_SUITE_P(
    Runs, ClosingSummary,
    ::testing::Values(
        Case{"Three", {-1, -1, -1}, false, 0, "locate: 3 earthquakes read, 3 located, 0 not located"},
        Case{"OneOfTwo", {-1, 1}, false, 0, "locate: 2 earthquakes read, 1 located, 1 not located"},
        Case{"NoneLocated", {1}, false, 1, "locate: 1 earthquake read, 0 located, 1 not located"},
        Case{"NoEarthquake", {}, false, 1, "locate: 0 earthquakes read, 0 located, 0 not located"},
        Case{"OnlyBlankCards", {0, 0}, false, 1,
             "locate: 0 earthquakes read, 0 located, 0 not located; 2 phase lists without a usable phase card "
             "(\"EXTRA BLANK CARD\" in the report)"},
        Case{"WithSolutions", {-1, 1, -1}, true, 0,
             "locate: 3 earthquakes read, 2 located, 1 not located; second solutions: 2 ok"},
        Case{"NoneWithSolutions", {1}, true, 1,
             "locate: 1 earthquake read, 0 located, 1 not located; second solutions: none"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
