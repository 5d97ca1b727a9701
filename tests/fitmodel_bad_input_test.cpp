// fit-model on bad input at its start: files locate's reading refuses, said as fit-model's
// own messages with file, line and card; an output directory in use by another run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "tests/run_program.h"
#include "tests/scratch.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;

namespace {

fs::path program(const char* name) { return fs::path(QL_BINARY_DIR) / name; }

void make_set(const scratch::Dir& dir) {
  synth::Options o;
  o.seed = 5;
  o.events = 30;
  o.stations = 20;
  o.noise = 0.02;
  o.out = dir.path().string();
  synth::write_dataset(o);
}

// Each refused with status 2, the message fit-model's (not the name of the program whose
// reader it borrows) and starting with the file and line, nothing written.
TEST(FitmodelBadInput, UnreadableFilesAreSaidAsOurs) {
  scratch::Dir dir;
  make_set(dir);
  dir.write("free.dat", "5.6 0\n6.1 5\n\n");
  dir.write("empty.dat", "");
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string starts;  // the first line of the message, after "fit-model: "
  };
  const std::vector<Case> cases = {
      {"a model typed in free format", {"data.dat", "stations.dat", "free.dat"}, "free.dat, line 2"},
      {"an empty data file", {"empty.dat", "stations.dat", "model.dat"}, "empty.dat, line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.files;
    args.insert(args.end(), {"--out", "out", "--no-stability"});
    const scratch::RunResult r = scratch::run_program(dir, program("fit-model"), args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("fit-model: " + c.starts, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("locate:"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
  }
}

// A directory another run writes is refused before the fit, its files left as they were.
TEST(FitmodelBadInput, AnOutputInUseIsRefusedBeforeTheFit) {
  scratch::Dir dir;
  make_set(dir);
  fs::create_directories(dir.path() / "busy");
  dir.write("busy/model.dat", "yesterday\n");
  const common::RunLock other(dir.file("busy/report.txt"));
  const scratch::RunResult r = scratch::run_program(
      dir, program("fit-model"), {"data.dat", "stations.dat", "model.dat", "--out", "busy", "--no-stability"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("in use by another run"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("RMS"), std::string::npos) << r.err;
  EXPECT_EQ(scratch::read_file(dir.file("busy/model.dat")), "yesterday\n");
}

// Results that cannot all be written leave all of yesterday's: none is put in place
// before every one is written whole.
TEST(FitmodelBadInput, ResultsThatCannotBeWrittenLeaveYesterdays) {
  scratch::Dir dir;
  make_set(dir);
  struct Case {
    const char* what;
    const char* out;
    long file_size_limit;  // bytes; 0: none
    const char* said;
  };
  const std::vector<Case> cases = {
      {"the report a link to a full device", "full", 0, "full/report.txt: No space left on device"},
      {"a file-size limit the events meet, not the model", "limit", 3000, "limit/events.csv: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(dir.path() / c.out);
    dir.write(std::string(c.out) + "/model.dat", "yesterday\n");
    dir.write(std::string(c.out) + "/stations.dat", "yesterday\n");
    if (std::string(c.out) == "full") fs::create_symlink("/dev/full", dir.path() / c.out / "report.txt");
    scratch::RunOptions ro;
    ro.file_size_limit = c.file_size_limit;
    const scratch::RunResult r = scratch::run_program(
        dir, program("fit-model"), {"data.dat", "stations.dat", "model.dat", "--out", c.out, "--no-stability"}, ro);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(scratch::read_file(dir.file(std::string(c.out) + "/model.dat")), "yesterday\n");
    EXPECT_EQ(scratch::read_file(dir.file(std::string(c.out) + "/stations.dat")), "yesterday\n");
    EXPECT_FALSE(fs::exists(dir.path() / c.out / "events.csv"));
  }
}

}  // namespace
