// `locate --solutions FILE` run as a program: the report and catalogue records
// do not change by one byte, the file holds one well-formed line per located
// earthquake, an earthquake with too few readings gets no position, and the file may not
// name one of the run's files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/solutions_csv.h"
#include "locate/solution/solutions_file.h"
#include "tests/run_program.h"
#include "tests/scratch.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;
namespace csv = common::solutions_csv;

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : line) {
    if (c == ',') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(cur);
  return f;
}

// Runs locate in `dir` with the words of `args` (separated by blanks; "< FILE" gives a
// file of `dir` as standard input); its console and errors go to console.txt and
// errors.txt of `dir`.
int run(const fs::path& dir, const std::string& args) {
  std::vector<std::string> words;
  std::string input = "/dev/null";
  std::istringstream in(args);
  for (std::string w; in >> w;) {
    if (w == "<" && in >> input) input = (dir / input).string();
    else words.push_back(w);
  }
  const scratch::RunResult r =
      scratch::run_program(dir, scratch::program_path("locate"), words, scratch::RunOptions{.input = input});
  std::ofstream(dir / "console.txt", std::ios::binary) << r.out;
  std::ofstream(dir / "errors.txt", std::ios::binary) << r.err;
  return r.status;
}

// The bundled example with --solutions: report and records as in tests/golden, and one
// line per event record with every field in range, near the true hypocentres.
TEST(Solutions, BundledExampleKeepsItsReportAndRecordsAndGetsOneLinePerEvent) {
  const fs::path src = QL_SOURCE_DIR;
  const scratch::Dir dir;
  const fs::path& work = dir.path();
  for (auto& e : fs::directory_iterator(src / "examples/network")) fs::copy_file(e.path(), work / e.path().filename());
  ASSERT_EQ(run(work, "--solutions solutions.csv < locate-answers.txt"), 0);
  EXPECT_EQ(scratch::read_file(work / "report.txt"), scratch::read_file(src / "tests/golden/report.txt"));
  EXPECT_EQ(scratch::read_file(work / "catalog.dat"), scratch::read_file(src / "tests/golden/catalog.dat"));

  int event_records = 0;
  for (const std::string& l : scratch::read_lines(work / "catalog.dat"))
    if (l.size() == 80) ++event_records;
  const std::vector<std::string> lines = scratch::read_lines(work / "solutions.csv");
  ASSERT_EQ(int(lines.size()), event_records + 1);
  const std::vector<std::string> truth = scratch::read_lines(work / "truth.txt");
  ASSERT_EQ(truth.size(), std::size_t(event_records));
  const std::set<std::string> flags = {"ok", "airquake", "at_search_edge", "multiple_minima"};
  for (int e = 1; e <= event_records; ++e) {
    SCOPED_TRACE(lines[std::size_t(e)]);
    const std::vector<std::string> f = split(lines[std::size_t(e)]);
    ASSERT_EQ(f.size(), std::size_t(csv::COLUMN_COUNT));
    EXPECT_EQ(f[csv::EVENT], std::to_string(e));
    EXPECT_EQ(f[csv::ORIGIN_TIME].size(), 24u);
    EXPECT_EQ(f[csv::ORIGIN_TIME].back(), 'Z');
    EXPECT_TRUE(flags.count(f[csv::FLAG]));
    for (int c = csv::LATITUDE; c < csv::COLUMN_COUNT; ++c) {
      if (c == csv::FLAG) continue;
      ASSERT_FALSE(f[std::size_t(c)].empty());
      const double v = std::stod(f[std::size_t(c)]);
      EXPECT_TRUE(std::isfinite(v));
      if (c >= csv::TIME_ERR_S && c <= csv::RMS_S) {
        EXPECT_GE(v, 0.0);
      }
    }
    EXPECT_LT(std::stod(f[csv::H_AZIMUTH_DEG]), 180.0);
    // The depth interval holds the depth and starts at the model top (0 km) at the highest.
    EXPECT_LE(std::stod(f[csv::DEPTH_LOWER_KM]), std::stod(f[csv::DEPTH_KM]));
    EXPECT_GE(std::stod(f[csv::DEPTH_UPPER_KM]), std::stod(f[csv::DEPTH_KM]));
    EXPECT_GE(std::stod(f[csv::DEPTH_LOWER_KM]), 0.0);
    std::istringstream t(truth[std::size_t(e - 1)]);
    int date = 0, hour = 0;
    double origin = 0, lat = 0, lon = 0, depth = 0;
    t >> date >> hour >> origin >> lat >> lon >> depth;
    EXPECT_NEAR(std::stod(f[2]), lat, 0.02);
    EXPECT_NEAR(std::stod(f[3]), lon, 0.03);
    EXPECT_NEAR(std::stod(f[4]), depth, 3.0);
  }
}

// An earthquake cut to three phase cards is still located by the linearised location, and
// its line has no position, only the count and the flag.
TEST(Solutions, EarthquakeWithThreeReadingsGetsNoPosition) {
  const scratch::Dir dir;
  synth::Options opt;
  opt.seed = 4;
  opt.events = 3;
  opt.noise = 0.02;
  opt.out = dir.path().string();
  synth::write_dataset(opt, synth::generate(opt));
  // Keep the TEST-list end and control card, then three cards of the first earthquake.
  std::vector<std::string> data = scratch::read_lines(dir.path() / "data.dat");
  std::vector<std::string> cut = {data[0], data[1]};
  std::size_t i = 2;
  for (int k = 0; k < 3; ++k) cut.push_back(data[i++]);
  while (!data[i].empty()) ++i;
  for (; i < data.size(); ++i) cut.push_back(data[i]);
  std::ofstream(dir.path() / "data.dat", std::ios::binary | std::ios::trunc) << [&] {
    std::string s;
    for (const std::string& l : cut) s += l + "\n";
    return s;
  }();
  ASSERT_EQ(run(dir.path(), "--solutions=sol.csv report.txt data.dat stations.dat model.dat catalog.dat"), 0);
  const std::vector<std::string> lines = scratch::read_lines(dir.path() / "sol.csv");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "1,,,,,,,,,,,3,,,,,,few_readings,,");
  EXPECT_EQ(split(lines[2])[csv::FLAG], "ok");
}

// The solutions file may not be one of the run's files: refused before anything is
// written, the data file untouched.
TEST(Solutions, SolutionsFileNamedLikeAnInputIsRefused) {
  const scratch::Dir dir;
  synth::Options opt;
  opt.events = 2;
  opt.out = dir.path().string();
  synth::write_dataset(opt, synth::generate(opt));
  const std::string data = scratch::read_file(dir.path() / "data.dat");
  EXPECT_EQ(run(dir.path(), "--solutions ./data.dat report.txt data.dat stations.dat model.dat catalog.dat"), 2);
  EXPECT_EQ(scratch::read_file(dir.path() / "data.dat"), data);
  EXPECT_NE(scratch::read_file(dir.path() / "errors.txt").find("same file as the data file"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));
  // In the dialogue the names are known only when they are given: the run stops at its
  // first block, before the solutions file is created.
  std::ofstream(dir.path() / "answers.txt", std::ios::trunc) << "report.txt\ndata.dat\nstations.dat\nmodel.dat\nsol.csv\n";
  EXPECT_EQ(run(dir.path(), "--solutions sol.csv < answers.txt"), 2);
  EXPECT_NE(scratch::read_file(dir.path() / "errors.txt").find("same file as the catalogue file"), std::string::npos);
}

}  // namespace

namespace {

// The pick sigmas printed on standard error: rows "locate:   P  s0 s1 s2 s3".
std::vector<double> sigma_row(const std::string& errors, const std::string& phase) {
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::string tag, name;
    l >> tag >> name;
    if (tag != "locate:" || name != phase) continue;
    std::vector<double> v(4);
    for (double& x : v) l >> x;
    return v;
  }
  return {};
}

// Picks of 0.10 s in every class: the refined table finds that spread in every class
// that holds readings (synth's S picks have codes 1-3), whatever the a-priori table said.
TEST(Solutions, PickSigmasRefinedToTheSpreadOfThePicks) {
  const scratch::Dir dir;
  synth::Options opt;
  opt.seed = 12;
  opt.events = 150;
  opt.noise = 0.10;
  opt.instruction = 10;
  opt.out = dir.path().string();
  synth::write_dataset(opt);
  ASSERT_EQ(run(dir.path(), "--solutions sol.csv report.txt data.dat stations.dat model.dat catalog.dat"), 0);
  const std::string errors = scratch::read_file(dir.path() / "errors.txt");
  EXPECT_NE(errors.find("refined from the residuals of 150 earthquakes"), std::string::npos) << errors;
  const std::vector<double> p = sigma_row(errors, "P"), s = sigma_row(errors, "S");
  ASSERT_EQ(p.size(), 4u) << errors;
  ASSERT_EQ(s.size(), 4u) << errors;
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[std::size_t(c)], 0.10, 0.02) << "P class " << c;
  for (int c = 1; c < 4; ++c) EXPECT_NEAR(s[std::size_t(c)], 0.10, 0.02) << "S class " << c;

  // Given sigmas are used as they are.
  ASSERT_EQ(run(dir.path(), "--solutions sol.csv --pick-sigmas=0.2,0.3,0.4,0.5 report.txt data.dat stations.dat "
                            "model.dat catalog.dat"),
            0);
  const std::string given = scratch::read_file(dir.path() / "errors.txt");
  EXPECT_NE(given.find("as given"), std::string::npos) << given;
  EXPECT_EQ(given.find("refined"), std::string::npos) << given;
  EXPECT_EQ(sigma_row(given, "S"), (std::vector<double>{0.4, 0.6, 0.8, 1.0}));

  // Sigmas far below the hundredths of the cards are refused before anything is written.
  const std::pair<const char*, const char*> refused[] = {{"1e-300,0.1,0.2,0.4", "1e-300 is below 0.001 s"},
                                                         {"0.0009,0.1,0.2,0.4", "0.0009 is below 0.001 s"},
                                                         {"0.05,0.1,0.2,101", "\"101\" is above 100"}};
  for (const auto& [sigmas, why] : refused) {
    SCOPED_TRACE(sigmas);
    const std::string before = scratch::read_file(dir.path() / "sol.csv");
    EXPECT_EQ(run(dir.path(), std::string("--solutions sol.csv --pick-sigmas=") + sigmas +
                                  " report.txt data.dat stations.dat model.dat catalog.dat"),
              2);
    EXPECT_NE(scratch::read_file(dir.path() / "errors.txt").find(why), std::string::npos);
    EXPECT_EQ(scratch::read_file(dir.path() / "sol.csv"), before);
  }
}

}  // namespace

namespace {

// Earthquakes whose misfit has a second minimum in depth are flagged, and their depth
// interval reaches over both minima: it holds the true depth. (synth's gross errors
// make such earthquakes; the network and seed give several.)
TEST(Solutions, SecondMinimumFlaggedWithADepthIntervalThatHoldsTheTruth) {
  const scratch::Dir dir;
  synth::Options opt;
  opt.seed = 21;
  opt.events = 200;
  opt.noise = 0.05;
  opt.gross = 0.05;
  opt.instruction = 10;
  opt.ipun = 1;
  opt.out = dir.path().string();
  synth::write_dataset(opt);
  ASSERT_EQ(run(dir.path(), "--solutions sol.csv report.txt data.dat stations.dat model.dat catalog.dat"), 0);
  const std::vector<std::string> lines = scratch::read_lines(dir.path() / "sol.csv");
  const std::vector<std::string> truth = scratch::read_lines(dir.path() / "truth.txt");
  ASSERT_EQ(lines.size(), truth.size() + 1);
  int flagged = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const std::vector<std::string> f = split(lines[i + 1]);
    ASSERT_EQ(f.size(), std::size_t(csv::COLUMN_COUNT));
    if (f[csv::FLAG] != "multiple_minima") continue;
    ++flagged;
    std::istringstream t(truth[i]);
    int date = 0, hour = 0;
    double origin = 0, lat = 0, lon = 0, depth = 0;
    t >> date >> hour >> origin >> lat >> lon >> depth;
    EXPECT_LE(std::fabs(std::stod(f[csv::DEPTH_KM]) - depth), std::stod(f[csv::DEPTH_ERR_KM])) << lines[i + 1];
    EXPECT_LE(std::stod(f[csv::DEPTH_LOWER_KM]), depth) << lines[i + 1];
    EXPECT_GE(std::stod(f[csv::DEPTH_UPPER_KM]), depth) << lines[i + 1];
  }
  EXPECT_GE(flagged, 2);
}

}  // namespace

namespace {

// synth on a full disk: the data file to standard output on /dev/full fails with the
// system's reason and status 2, and none of the other files is left behind half made.
TEST(SynthProgram, FullOutputIsAFailureAndLeavesNoFiles) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const scratch::Dir dir;
  const scratch::RunResult r = scratch::run_program(dir, scratch::program_path("synth"), {"--events=5", "--out", "-"},
                                                    scratch::RunOptions{.output = "/dev/full"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  for (const auto& e : fs::directory_iterator(dir.path())) ADD_FAILURE() << "left behind: " << e.path().filename();
}

// synth under a file-size limit: the write beyond the limit is a reported failure
// ("File too large", status 2), not a kill by the signal, and no file is left behind.
TEST(SynthProgram, FileSizeLimitIsAFailureAndLeavesNoFiles) {
  const scratch::Dir dir;
  fs::create_directory(dir.path() / "out");
  // 2 KB: far less than 500 earthquakes need. The signal keeps its default action, so
  // the program itself must ignore it.
  const scratch::RunResult r = scratch::run_program(dir, scratch::program_path("synth"), {"--events=500", "--out", "out"},
                                                    scratch::RunOptions{.file_size_limit = 2048});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  for (const auto& e : fs::directory_iterator(dir.path() / "out")) ADD_FAILURE() << "left behind: " << e.path().filename();
}

}  // namespace
