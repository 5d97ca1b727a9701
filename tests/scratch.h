// Scratch files of the tests: a fresh directory for each test under $TMPDIR (or /tmp),
// removed when the test passed and kept, with its path printed, when it failed, so that
// two runs of the suite at the same time never meet and a passing run leaves nothing
// behind. Also the one reader of a written file's lines and text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace scratch {

// The lines of a file, without their line ends ("\n"; a "\r" before it stays).
inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  return lines;
}

// The whole content of a file, byte for byte (empty when it cannot be read).
inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The folder for scratch files: $TMPDIR when set, /tmp otherwise.
inline std::filesystem::path temp_root() {
  const char* env = std::getenv("TMPDIR");
  return (env != nullptr && *env != '\0') ? std::filesystem::path(env) : std::filesystem::path("/tmp");
}

// A directory of its own for the running test, named after it. Create it as a local
// of the test or as a member of its fixture.
class Dir {
 public:
  Dir() {
    std::string name = "ql-test";
    if (const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info()) {
      name = std::string(t->test_suite_name()) + "." + t->name();
    }
    for (char& c : name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) c = '_';
    std::string pattern = (temp_root() / (name + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot create a scratch directory " << pattern;
      return;
    }
    path_ = pattern;
  }
  ~Dir() {
    if (path_.empty()) return;
    if (::testing::Test::HasFailure()) {
      std::cerr << "scratch files kept in " << path_.string() << "\n";
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file of this directory.
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  // A file of this directory written with the given content; its path.
  std::string write(std::string_view name, std::string_view content) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};

// The directory of the running test, made on its first use and removed (or kept, when
// the test failed) as the test ends: for helpers that name their files without holding
// a Dir of their own.
class TestEnd : public ::testing::EmptyTestEventListener {
 public:
  static std::unique_ptr<Dir>& current() {
    static std::unique_ptr<Dir> dir;
    return dir;
  }
  void OnTestEnd(const ::testing::TestInfo&) override { current().reset(); }
};

inline const Dir& test_dir() {
  static const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestEnd);  // owned by the listener list
    return true;
  }();
  (void)listening;
  std::unique_ptr<Dir>& dir = TestEnd::current();
  if (!dir) dir = std::make_unique<Dir>();
  return *dir;
}

// A file of the running test's directory.
inline std::string file(std::string_view name) { return test_dir().file(name); }

// The kept inputs of a fuzz target (the seeds and the inputs that once failed, in
// fuzz/corpus/<target>/ of the source tree), sorted by name; none when there is no folder.
inline std::vector<std::filesystem::path> kept_fuzz_inputs(const char* target) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = std::filesystem::path(QL_SOURCE_DIR) / "fuzz" / "corpus" / target;
  if (std::filesystem::is_directory(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace scratch
