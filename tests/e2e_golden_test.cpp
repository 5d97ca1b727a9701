// The bundled example located and catalogued by the built programs, compared byte for
// byte with the reviewed expected files in tests/golden (regenerate them with
// scripts/regen-golden.sh and review the diff).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/scratch.h"

namespace fs = std::filesystem;

namespace {


// Compare two files; on a difference name the first differing line of each.
void expect_same_file(const fs::path& got, const fs::path& want) {
  ASSERT_TRUE(fs::exists(got)) << got;
  ASSERT_TRUE(fs::exists(want)) << want;
  if (scratch::read_file(got) == scratch::read_file(want)) return;
  auto a = scratch::read_lines(got), b = scratch::read_lines(want);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string x = i < a.size() ? a[i] : "<end of file>", y = i < b.size() ? b[i] : "<end of file>";
    if (x != y) {
      ADD_FAILURE() << want.filename() << " differs at line " << i + 1 << "\n  got:  |" << x << "|\n  want: |" << y
                    << "|";
      return;
    }
  }
  ADD_FAILURE() << want.filename() << " differs (line ends)";
}

}  // namespace

TEST(Golden, BundledExampleReportCatalogueRecordsAndDocument) {
  const fs::path src = QL_SOURCE_DIR;
  const scratch::Dir dir;
  const fs::path& work = dir.path();
  for (auto& e : fs::directory_iterator(src / "examples/network")) fs::copy_file(e.path(), work / e.path().filename());

  for (const char* program : {"locate", "catalog"}) {
    const scratch::RunResult r =
        scratch::run_program(dir, scratch::program_path(program), {}, dir.file(std::string(program) + "-answers.txt"));
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
  }

  for (auto& e : fs::directory_iterator(src / "tests/golden")) expect_same_file(work / e.path().filename(), e.path());
}
