// The set-up that every program makes first: a write beyond a file-size limit is a
// reported failure ("File too large", status 2) that leaves no temporary file, not a
// kill by SIGXFSZ; a closed standard output takes no file of the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/import_fixture.h"
#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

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
    const scratch::RunResult whole = scratch::run_program(dir, scratch::program_path("cards-import"), args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(fs::file_size(dir.path() / "out.dat"), 2048u);
    fs::remove(dir.path() / "out.dat");

    const scratch::RunResult r = scratch::run_program(dir, scratch::program_path("cards-import"), args, "/dev/null", 2048);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "cards-import " + std::string(c.command) + ": out.dat: File too large\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"input.xml"});
  }
}

// With standard output closed, the first file a program opens would take its number and
// receive the console's text: the console goes nowhere instead, and the report is the
// one of a run with the console on a file.
TEST(ProgramSetup, ClosedStandardOutputTakesNoFileOfTheRun) {
  scratch::Dir dir;
  const fs::path example = fs::path(QL_SOURCE_DIR) / "examples" / "network";
  for (const char* f : {"data.dat", "stations.dat", "model.dat"}) fs::copy_file(example / f, dir.path() / f);
  const scratch::RunResult open_console = scratch::run_program(
      dir, scratch::program_path("locate"), {"r1.txt", "data.dat", "stations.dat", "model.dat", "c1.dat"});
  ASSERT_EQ(open_console.status, 0) << open_console.err;
  const scratch::RunResult closed = scratch::run_program(dir, scratch::program_path("locate"),
                                                         {"r2.txt", "data.dat", "stations.dat", "model.dat", "c2.dat"},
                                                         scratch::RunOptions{.close_output = true});
  EXPECT_EQ(closed.status, 0) << closed.err;
  EXPECT_EQ(scratch::read_file(dir.file("r2.txt")), scratch::read_file(dir.file("r1.txt")));
  EXPECT_EQ(scratch::read_file(dir.file("c2.dat")), scratch::read_file(dir.file("c1.dat")));
}

}  // namespace
