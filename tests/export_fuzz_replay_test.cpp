// Every kept input of the export's fuzz target (fuzz/corpus/fuzz_export/: the seeds and
// the inputs that once failed) replayed through the same code as the fuzz target: each
// ends with the records read or the file rejected, and the QuakeML it wrote well-formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define QL_FUZZ_NO_ENTRY_POINT
#include "fuzz/fuzz_export.cpp"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

TEST(ExportFuzzReplay, KeptInputsReadOrRejected) {
  const std::vector<fs::path> files = scratch::kept_fuzz_inputs("fuzz_export");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = scratch::read_file(file.string());
    const int status = fuzz_export::run_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(status == 0 || status == 2 || status == -1) << status;
  }
}

}  // namespace
