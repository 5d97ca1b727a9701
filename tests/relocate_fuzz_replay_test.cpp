// Every kept input of the dt.cc and event.dat fuzz target (fuzz/corpus/fuzz_dtcc/)
// replayed through the same code as the fuzz target: each is read or set aside soundly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#define QL_FUZZ_NO_ENTRY_POINT
#include "fuzz/fuzz_dtcc.cpp"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

TEST(RelocateFuzzReplay, KeptInputsReadSoundly) {
  const std::vector<fs::path> files = scratch::kept_fuzz_inputs("fuzz_dtcc");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = scratch::read_file(file.string());
    EXPECT_EQ(fuzz_dtcc::run_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
