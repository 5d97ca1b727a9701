// Every kept input of the second solution's fuzz target (fuzz/corpus/fuzz_solution/)
// replayed through the same code: each earthquake located with finite figures or
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define QL_FUZZ_NO_ENTRY_POINT
#include "fuzz/fuzz_solution.cpp"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

TEST(SolutionFuzzReplay, KeptInputsLocatedSoundlyOrRefused) {
  const std::vector<fs::path> files = scratch::kept_fuzz_inputs("fuzz_solution");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = scratch::read_file(file.string());
    EXPECT_NE(fuzz_solution::run_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 1);
  }
}

}  // namespace
