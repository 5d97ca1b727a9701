// The saved inputs of the card fuzz target, replayed as an ordinary test (with the
// sanitizers when the build has them), so that a fault found once stays found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_cards.cpp"
#include "tests/scratch.h"

TEST(CardsFuzzReplay, SavedInputs) {
  const std::filesystem::path dir = std::filesystem::path(QL_SOURCE_DIR) / "tests/data/cards/fuzz";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string bytes = scratch::read_file(entry.path().string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
        << entry.path();
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no saved inputs in " << dir;
}
