// Every kept fuzz input (fuzz/corpus/fuzz_locate/ and fuzz/corpus/fuzz_catalog/: the
// seeds and the inputs that once crashed or hung a program) replayed through the same
// code as the fuzz targets, as an ordinary test: each run ends within a time limit with
// one of the program's exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#define QL_FUZZ_NO_ENTRY_POINT
#include "fuzz/fuzz_catalog.cpp"
#include "fuzz/fuzz_locate.cpp"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

// Far more than any kept input needs; a run beyond it is a hang.
constexpr auto RUN_TIME_LIMIT = std::chrono::seconds(60);

std::string read_bytes(const fs::path& p) { return scratch::read_file(p.string()); }

// The status of one run, or a failure when the run does not end in time (the process
// then ends, since the run cannot be stopped from outside).
int replay(int (*run_one)(const std::uint8_t*, std::size_t), const fs::path& file) {
  const std::string bytes = read_bytes(file);
  auto run = std::async(std::launch::async, [&] {
    return run_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  });
  if (run.wait_for(RUN_TIME_LIMIT) == std::future_status::timeout) {
    std::cerr << "replay of " << file << " did not end within " << RUN_TIME_LIMIT.count() << " s\n";
    std::_Exit(1);
  }
  return run.get();
}

TEST(FuzzRegressions, KeptInputsExist) {
  EXPECT_FALSE(scratch::kept_fuzz_inputs("fuzz_locate").empty());
  EXPECT_FALSE(scratch::kept_fuzz_inputs("fuzz_catalog").empty());
}

TEST(FuzzRegressions, LocateEndsWithAnExitStatus) {
  for (const fs::path& file : scratch::kept_fuzz_inputs("fuzz_locate")) {
    SCOPED_TRACE(file.filename().string());
    const int status = replay(fuzz_locate::run_one, file);
    if (status == -1) continue;  // an input the fuzz target does not run
    EXPECT_GE(status, locate::EXIT_NORMAL_END);
    EXPECT_LE(status, locate::EXIT_DIALOGUE_ENDED);
  }
}

TEST(FuzzRegressions, CatalogCompletesEveryDocument) {
  for (const fs::path& file : scratch::kept_fuzz_inputs("fuzz_catalog")) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(replay(fuzz_catalog::run_one, file), 0);
  }
}

}  // namespace
