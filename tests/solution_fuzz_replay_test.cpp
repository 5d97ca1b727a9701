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

namespace {

namespace fs = std::filesystem;

TEST(SolutionFuzzReplay, KeptInputsLocatedSoundlyOrRefused) {
  const fs::path dir = fs::path(QL_SOURCE_DIR) / "fuzz" / "corpus" / "fuzz_solution";
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    EXPECT_NE(fuzz_solution::run_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 1);
  }
}

}  // namespace
