// The saved inputs of the card fuzz target, replayed as an ordinary test (with the
// sanitizers when the build has them), so that a fault found once stays found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_cards.cpp"

TEST(CardsFuzzReplay, SavedInputs) {
  const std::filesystem::path dir = std::filesystem::path(QL_SOURCE_DIR) / "tests/data/cards/fuzz";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
        << entry.path();
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no saved inputs in " << dir;
}
