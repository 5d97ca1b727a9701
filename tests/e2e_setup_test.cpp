// The set-up that every program makes first: a write beyond a file-size limit is a
// reported failure ("File too large", status 2) that leaves no temporary file, not a
// kill by SIGXFSZ.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/import_fixture.h"
#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

fs::path program(const char* name) {
  const char* bin = std::getenv("QL_BINARY_DIR");
  return fs::path(bin != nullptr && *bin != '\0' ? bin : QL_BINARY_DIR) / name;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// 40 stations, and three earthquakes recorded by all of them: files of a few KB.
std::string code(int i) {
  char c[8];
  std::snprintf(c, sizeof c, "S%02d", i);
  return c;
}

std::string network() {
  std::string stations;
  for (int i = 0; i < 40; ++i) stations += importtest::station(code(i), 37.0 + 0.01 * i, -121.0 - 0.01 * i, 100);
  return importtest::stationxml({{"XX", stations}});
}

std::string picks() {
  std::vector<std::string> events;
  for (int e = 0; e < 3; ++e) {
    std::string event;
    for (int i = 0; i < 40; ++i) {
      char time[64], id[64];
      std::snprintf(time, sizeof time, "2024-03-0%dT12:00:%02d.%02dZ", 1 + e, 10 + i / 4, 10 * (i % 10));
      std::snprintf(id, sizeof id, "smi:test/pick/%d/%d", e, i);
      event += importtest::pick(id, code(i), "P", time);
    }
    events.push_back(event);
  }
  return importtest::quakeml(events);
}

struct Case {
  const char* command;
  std::string (*input)();
};

TEST(ProgramSetup, CardsImportBeyondAFileSizeLimitSaysFileTooLargeAndLeavesNoTemporaryFile) {
  for (const Case& c : {Case{"stations", network}, Case{"phases", picks}}) {
    SCOPED_TRACE(c.command);
    scratch::Dir dir;
    dir.write("input.xml", c.input());
    const std::vector<std::string> args = {c.command, "-o", "out.dat", "input.xml"};

    // Without the limit the file is larger than the limit below.
    const scratch::RunResult whole = scratch::run_program(dir, program("cards-import"), args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(fs::file_size(dir.path() / "out.dat"), 2048u);
    fs::remove(dir.path() / "out.dat");

    const scratch::RunResult r = scratch::run_program(dir, program("cards-import"), args, "/dev/null", 2048);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "cards-import " + std::string(c.command) + ": out.dat: File too large\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"input.xml"});
  }
}

}  // namespace
