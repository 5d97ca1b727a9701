// The kept inputs of the import's fuzz targets (fuzz/corpus/fuzz_import_*/) replayed
// through the same code as the targets, as ordinary tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define QL_FUZZ_NO_ENTRY_POINT
#include "fuzz/fuzz_import_model.cpp"
#include "fuzz/fuzz_import_nlloc.cpp"
#include "fuzz/fuzz_import_quakeml.cpp"
#include "fuzz/fuzz_import_stationxml.cpp"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

// An empty list of kept inputs counts as a failure, so a lost or renamed corpus directory cannot
// let the test pass without running anything. The bytes go to the target unparsed and at their
// full length, zero bytes included.
void replay_all(const char* target, int (*run_one)(const std::uint8_t*, std::size_t)) {
  const auto files = scratch::kept_fuzz_inputs(target);
  EXPECT_FALSE(files.empty()) << target;
  for (const std::filesystem::path& file : files) {
    const std::string bytes = scratch::read_file(file.string());
    SCOPED_TRACE(file.string());
    // The inner check asks for the target's normal result of 0, the outer one turns an escaping
    // exception into a failure of this input. Both are EXPECTs, so the remaining files still run.
    EXPECT_NO_THROW(EXPECT_EQ(run_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0));
  }
}

TEST(ImportFuzzRegressions, StationXml) { replay_all("fuzz_import_stationxml", fuzz_import_stationxml::run_one); }
TEST(ImportFuzzRegressions, QuakeMl) { replay_all("fuzz_import_quakeml", fuzz_import_quakeml::run_one); }
TEST(ImportFuzzRegressions, Nlloc) { replay_all("fuzz_import_nlloc", fuzz_import_nlloc::run_one); }
TEST(ImportFuzzRegressions, Model) { replay_all("fuzz_import_model", fuzz_import_model::run_one); }

}  // namespace
