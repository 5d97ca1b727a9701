// The built programs and yesterday's files: a wrong but readable input, or a data file
// whose run parameters read fine but that holds no earthquake, leaves the report and
// catalogue as they were (the run's report kept beside them); a file named again after " ***" that holds nothing
// more says so and touches no output; a second run on an output another run holds is
// refused; temporary files that a killed run left behind are cleared by the next run;
// two paths to one new file (a bind mount, a linked directory) are one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

const fs::path EXAMPLE = fs::path(QL_SOURCE_DIR) / "examples" / "network";
const fs::path GOLDEN = fs::path(QL_SOURCE_DIR) / "tests" / "golden";

fs::path program(const char* name) {
  const char* bin = std::getenv("QL_BINARY_DIR");
  return fs::path(bin != nullptr ? bin : QL_BINARY_DIR) / name;
}

const std::vector<std::string> FILES = {"report.txt", "data.dat", "stations.dat", "model.dat", "catalog.dat"};
const std::string YESTERDAY_REPORT = "1yesterday's report\n";
const std::string YESTERDAY_CATALOGUE = "yesterday's catalogue\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The names of the hidden files of a directory (temporary files of our outputs).
std::vector<std::string> hidden_files(const scratch::Dir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n.front() == '.' && n != ".stdout" && n != ".stderr") names.push_back(n);
  }
  return names;
}

class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(program("locate"))) GTEST_SKIP() << "no program " << program("locate");
    for (const char* f : {"data.dat", "stations.dat", "model.dat"})
      fs::copy_file(EXAMPLE / f, dir.path() / f, fs::copy_options::overwrite_existing);
    dir.write("report.txt", YESTERDAY_REPORT);
    dir.write("catalog.dat", YESTERDAY_CATALOGUE);
  }
  scratch::RunResult locate(const std::vector<std::string>& args, const std::string& answers = "") {
    return scratch::run_program(dir, program("locate"), args, answers.empty() ? "/dev/null" : dir.file(answers));
  }
  void expect_yesterday() {
    EXPECT_EQ(scratch::read_file(dir.file("report.txt")), YESTERDAY_REPORT);
    EXPECT_EQ(scratch::read_file(dir.file("catalog.dat")), YESTERDAY_CATALOGUE);
    EXPECT_TRUE(hidden_files(dir).empty());
  }
  std::string read(const std::string& name) { return scratch::read_file(dir.file(name)); }
  scratch::Dir dir;
};

// ---- A wrong but readable input -------------------------------------------------------

struct WrongInput {
  const char* name;
  std::function<void(const scratch::Dir&)> make;
  const char* message;  // a part of the error message
};

void PrintTo(const WrongInput& w, std::ostream* os) { *os << w.name; }

std::string many_stations(int n) {
  std::string list;
  for (int i = 1; i <= n; ++i) {
    std::string c = "  S0004248.05N 4635.49E1757  0.00    -1.24   0.00 1 0.00   1.00 1     200101   0\n";
    c.replace(3, 3, std::to_string(1000 + i).substr(1));
    list += c;
  }
  return list + "\n";
}

const WrongInput WRONG_INPUTS[] = {
    {"YesterdaysCatalogueAsStations",
     [](const scratch::Dir& d) { fs::copy_file(GOLDEN / "catalog.dat", d.path() / "stations.dat", fs::copy_options::overwrite_existing); },
     "stations.dat, line 1"},
    {"ModelAndStationsSwapped",
     [](const scratch::Dir& d) {
       fs::copy_file(EXAMPLE / "model.dat", d.path() / "stations.dat", fs::copy_options::overwrite_existing);
       fs::copy_file(EXAMPLE / "stations.dat", d.path() / "model.dat", fs::copy_options::overwrite_existing);
     },
     "stations.dat, line 1"},
    {"XmlAsStations",
     [](const scratch::Dir& d) {
       d.write("stations.dat", "<?xml version=\"1.0\"?>\n<FDSNStationXML><Network code=\"XX\"/></FDSNStationXML>\n");
     },
     "stations.dat, line 1"},
    {"EmptyStationFile", [](const scratch::Dir& d) { d.write("stations.dat", ""); },
     "end of file while reading the station list"},
    {"BinaryModel",
     [](const scratch::Dir& d) {
       std::string bytes;
       for (int i = 0; i < 4096; ++i) bytes.push_back(char((i * 37 + 11) & 0xff));
       d.write("model.dat", bytes);
     },
     "model.dat"},
    {"BadFirstModelCard", [](const scratch::Dir& d) { d.write("model.dat", "  5.6x0  0.000\n  6.100  5.000\n\n"); },
     "model.dat, line 1, columns 1-7"},
    {"MoreThan150Stations", [](const scratch::Dir& d) { d.write("stations.dat", many_stations(151)); },
     "more than 150 stations"},
    {"DataFileIsTheCatalogue",
     [](const scratch::Dir& d) { fs::copy_file(GOLDEN / "catalog.dat", d.path() / "data.dat", fs::copy_options::overwrite_existing); },
     "data.dat"},
};

class WrongInputs : public Runs, public ::testing::WithParamInterface<WrongInput> {};

TEST_P(WrongInputs, LeaveYesterdaysFilesAsTheyWere) {
  GetParam().make(dir);
  const scratch::RunResult r = locate(FILES);
  EXPECT_NE(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, GetParam().message)) << r.err;
  EXPECT_TRUE(contains(r.err, "left as they were")) << r.err;
  expect_yesterday();
}

INSTANTIATE_TEST_SUITE_P(Locate, WrongInputs, ::testing::ValuesIn(WRONG_INPUTS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A data file whose run parameters read fine but that holds no earthquake -----------

// The example's data file cut after its run parameters (the blank TEST card and the
// control card), and what may follow them.
std::string example_parameters() {
  const std::string data = scratch::read_file((EXAMPLE / "data.dat").string());
  return data.substr(0, data.find('\n', data.find('\n') + 1) + 1);
}

// A model of 20 layers: given as the data file, its first cards read as run parameters.
std::string twenty_layers() {
  std::string m;
  char card[32];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(card, sizeof card, "%7.3f%7.3f\n", 2.5 + 0.2 * i, 1.0 * i);
    m += card;
  }
  return m + "\n";
}

struct WrongData {
  const char* name;
  std::function<void(const scratch::Dir&)> make;
  const char* message;          // a part of the error message
  bool example_parameters;      // the run's report is the start of the example's
};

void PrintTo(const WrongData& w, std::ostream* os) { *os << w.name; }

const WrongData WRONG_DATA[] = {
    {"NoEarthquake", [](const scratch::Dir& d) { d.write("data.dat", example_parameters()); },
     "the run wrote no earthquake (data file data.dat)", true},
    {"BadFirstPhaseCard",
     [](const scratch::Dir& d) {
       const std::string data = scratch::read_file((EXAMPLE / "data.dat").string());
       d.write("data.dat", example_parameters() + "<?xml version=\"1.0\"?>\n" + data.substr(example_parameters().size()));
     },
     "data.dat, line 3, column 8", true},
    {"StationCardsAfterTheParameters",
     [](const scratch::Dir& d) {
       d.write("data.dat", example_parameters() + scratch::read_file((EXAMPLE / "stations.dat").string()));
     },
     "data.dat, line 3, columns 10-17", true},
    {"ModelAsTheDataFile",
     [](const scratch::Dir& d) {
       d.write("model.dat", twenty_layers());
       d.write("data.dat", twenty_layers());
     },
     "data.dat, line 18, columns 10-17", false},
};

class WrongDataFiles : public Runs, public ::testing::WithParamInterface<WrongData> {};

// The outputs take the place of yesterday's files only when the run's first earthquake
// is written: until then yesterday's report, catalogue and solutions stay whole, and the
// run's report is kept beside them under a side name.
TEST_P(WrongDataFiles, LeaveYesterdaysFilesAndKeepTheReportBeside) {
  GetParam().make(dir);
  dir.write("sol.csv", "yesterday's solutions\n");
  std::vector<std::string> args = {"--solutions", "sol.csv"};
  args.insert(args.end(), FILES.begin(), FILES.end());
  const scratch::RunResult r = locate(args);
  EXPECT_NE(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, GetParam().message)) << r.err;
  EXPECT_TRUE(contains(r.err, "left as they were; the report of the run is kept as \"report.txt.rejected\"")) << r.err;
  expect_yesterday();
  EXPECT_EQ(read("sol.csv"), "yesterday's solutions\n");
  const std::string kept = read("report.txt.rejected");
  ASSERT_FALSE(kept.empty());
  if (GetParam().example_parameters) {
    // The echo of the run parameters, as the good run of the example prints it.
    const std::string good = scratch::read_file((GOLDEN / "report.txt").string());
    EXPECT_EQ(good.substr(0, kept.size()), kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Locate, WrongDataFiles, ::testing::ValuesIn(WRONG_DATA),
                         [](const auto& info) { return std::string(info.param.name); });

// Where no file of the name was there, the report of a data file without an earthquake
// is put under its name, as before.
TEST_F(Runs, NewReportOfARunWithoutAnEarthquakeIsPutInPlace) {
  fs::remove(dir.path() / "report.txt");
  fs::remove(dir.path() / "catalog.dat");
  dir.write("data.dat", example_parameters());
  const scratch::RunResult r = locate(FILES);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(contains(r.err, "left as they were")) << r.err;
  const std::string good = scratch::read_file((GOLDEN / "report.txt").string());
  const std::string report = read("report.txt");
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(good.substr(0, report.size()), report);
  EXPECT_EQ(read("catalog.dat"), "");
  EXPECT_FALSE(fs::exists(dir.path() / "report.txt.rejected"));
  EXPECT_TRUE(hidden_files(dir).empty());
}

// After " ***", a run without an earthquake leaves yesterday's files of its names, and
// the whole of the run before stays; the status says that a run gave nothing.
TEST_F(Runs, RunWithoutAnEarthquakeAfterAGoodRunKeepsBoth) {
  const std::string data = read("data.dat");
  dir.write("data.dat", data + " ***\n" + example_parameters());
  dir.write("report2.txt", YESTERDAY_REPORT);
  dir.write("catalog2.dat", YESTERDAY_CATALOGUE);
  for (const char* f : {"stations", "model"})
    fs::copy_file(dir.path() / (std::string(f) + ".dat"), dir.path() / (std::string(f) + "2.dat"));
  dir.write("answers.txt", "report2.txt\ndata.dat\nstations2.dat\nmodel2.dat\ncatalog2.dat\n");
  const scratch::RunResult r = locate(FILES, "answers.txt");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "kept as \"report2.txt.rejected\"")) << r.err;
  EXPECT_EQ(read("report.txt"), scratch::read_file((GOLDEN / "report.txt").string()));
  EXPECT_EQ(read("catalog.dat"), scratch::read_file((GOLDEN / "catalog.dat").string()));
  EXPECT_EQ(read("report2.txt"), YESTERDAY_REPORT);
  EXPECT_EQ(read("catalog2.dat"), YESTERDAY_CATALOGUE);
  EXPECT_TRUE(hidden_files(dir).empty());
}

// Where no file of the name was there, nothing can be lost: the report of a run that
// cannot start shows how far it came, as a stop at a limit prints it.
TEST_F(Runs, NewReportOfARunThatCannotStartShowsItsError) {
  fs::remove(dir.path() / "report.txt");
  fs::remove(dir.path() / "catalog.dat");
  dir.write("stations.dat", many_stations(151));
  const scratch::RunResult r = locate(FILES);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(read("report.txt"), " ***** ERROR: STAITION LIST EXCEEDS ARRAY DIMENSION"));
  EXPECT_EQ(read("catalog.dat"), "");
  EXPECT_TRUE(hidden_files(dir).empty());
}

// A good run replaces yesterday's files with the run's own, with the same permissions.
TEST_F(Runs, GoodRunReplacesYesterdaysFiles) {
  fs::permissions(dir.path() / "report.txt", fs::perms(0640));
  const scratch::RunResult r = locate(FILES);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("report.txt"), scratch::read_file((GOLDEN / "report.txt").string()));
  EXPECT_EQ(read("catalog.dat"), scratch::read_file((GOLDEN / "catalog.dat").string()));
  EXPECT_EQ(fs::status(dir.path() / "report.txt").permissions(), fs::perms(0640));
  EXPECT_TRUE(hidden_files(dir).empty());
}

// ---- A file named again after " ***" --------------------------------------------------

// The example's data with a " ***" card after it: the next run names the same files, so
// the station file is read on from its end and holds no second list.
TEST_F(Runs, FileNamedAgainWithNothingLeftSaysSoAndTouchesNoOutput) {
  const std::string data = read("data.dat");
  dir.write("data.dat", data + " ***\n\n" + data);
  dir.write("answers.txt", "report.txt\ndata.dat\nstations.dat\nmodel.dat\ncatalog.dat\n");
  const scratch::RunResult r = locate(FILES, "answers.txt");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "stations.dat, line 32: end of file while reading the station list")) << r.err;
  EXPECT_TRUE(contains(r.err, "named again")) << r.err;
  EXPECT_TRUE(contains(r.err, "read on from where the last run stopped")) << r.err;
  // The first run's files, whole, and nothing of the second.
  EXPECT_EQ(read("report.txt"), scratch::read_file((GOLDEN / "report.txt").string()));
  EXPECT_EQ(read("catalog.dat"), scratch::read_file((GOLDEN / "catalog.dat").string()));
  EXPECT_TRUE(hidden_files(dir).empty());

  // New outputs for the second run: yesterday's files of those names stay as they were.
  dir.write("report2.txt", YESTERDAY_REPORT);
  dir.write("catalog2.dat", YESTERDAY_CATALOGUE);
  dir.write("answers.txt", "report2.txt\ndata.dat\nstations.dat\nmodel.dat\ncatalog2.dat\n");
  const scratch::RunResult again = locate(FILES, "answers.txt");
  EXPECT_EQ(again.status, 2) << again.err;
  EXPECT_TRUE(contains(again.err, "named again")) << again.err;
  EXPECT_EQ(read("report2.txt"), YESTERDAY_REPORT);
  EXPECT_EQ(read("catalog2.dat"), YESTERDAY_CATALOGUE);
}

// With " ***" and --solutions, the run that writes another catalogue file writes its
// solutions to a file of their own, numbered from 1 as the event records of that file:
// the export matches every line of each with its catalogue.
TEST_F(Runs, SolutionsOfEachCatalogueFileInAFileOfTheirOwn) {
  const std::string data = read("data.dat");
  dir.write("data.dat", data + " ***\n" + data);
  for (const char* f : {"stations", "model"})
    fs::copy_file(dir.path() / (std::string(f) + ".dat"), dir.path() / (std::string(f) + "2.dat"));
  dir.write("answers.txt", "report2.txt\ndata.dat\nstations2.dat\nmodel2.dat\ncatalog2.dat\n");
  std::vector<std::string> args = {"--solutions", "sol.csv"};
  args.insert(args.end(), FILES.begin(), FILES.end());
  const scratch::RunResult r = locate(args, "answers.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "second solutions of the catalogue file catalog2.dat: sol.2.csv")) << r.err;
  EXPECT_EQ(read("sol.csv"), read("sol.2.csv"));  // the same earthquakes, numbered alike
  if (!fs::exists(program("catalog-export"))) return;
  for (const auto& [catalogue, solutions] : {std::pair{"catalog.dat", "sol.csv"}, {"catalog2.dat", "sol.2.csv"}}) {
    const scratch::RunResult e = scratch::run_program(
        dir, program("catalog-export"),
        {"--stations", "stations.dat", "--solutions", solutions, "--quakeml", "q.xml", catalogue});
    EXPECT_EQ(e.status, 0) << catalogue << "\n" << e.err;
  }
}

// A console input that cannot be read (a directory as standard input) is a failure of
// its own (status 2), not the end of the answers (status 3).
TEST_F(Runs, UnreadableConsoleInputIsNoEndOfIt) {
  for (const char* name : {"locate", "catalog"}) {
    SCOPED_TRACE(name);
    const scratch::RunResult r = scratch::run_program(dir, program(name), {}, "/");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot read the console input: Is a directory")) << r.err;
  }
  expect_yesterday();
}

// A solutions file on a full disk ends the run with its reason, said once.
TEST_F(Runs, FullSolutionsFileIsSaidOnce) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::vector<std::string> args = {"--solutions", "/dev/full"};
  args.insert(args.end(), FILES.begin(), FILES.end());
  const scratch::RunResult r = locate(args);
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string reason = "/dev/full: No space left on device";
  const std::size_t first = r.err.find(reason);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(reason, first + 1), std::string::npos) << r.err;
}

TEST_F(Runs, HelpStatesTheRulesOfAFileNamedAgainAndOfTheSolutionsFiles) {
  const scratch::RunResult r = locate({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "named again")) << r.out;
  // and the name of the solutions file of another catalogue file
  EXPECT_TRUE(contains(r.out, "sol.2.csv, sol.3.csv")) << r.out;
}

// ---- Two runs on one file -------------------------------------------------------------

// Holds a lock on a file as another run does, in a process of its own.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
      (void)!::write(ready[1], "x", 1);
      ::pause();
      _exit(0);
    }
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~Holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST_F(Runs, SecondRunOnAHeldOutputIsRefused) {
  for (const char* held : {"catalog.dat", "report.txt"}) {
    Holder other(dir.file(held));
    const scratch::RunResult r = locate(FILES);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, held)) << r.err;
    EXPECT_TRUE(contains(r.err, "in use by another run (process " + std::to_string(other.pid()) + ")")) << r.err;
    expect_yesterday();
  }
  // Once the other run has ended, the run goes ahead.
  const scratch::RunResult r = locate(FILES);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Two runs of locate on one catalogue: the first waits for the rest of its data (a
// FIFO) with its outputs open; the second is refused, naming the file and the first
// run's process, and the first then finishes as if alone.
TEST_F(Runs, TwoLocateRunsOnOneCatalogue) {
  const std::string fifo = dir.file("data.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Never blocks, and keeps the FIFO open (not into the child, which would then wait for
  // itself).
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string data = read("data.dat");
  const std::size_t first_line = data.find('\n') + 1;
  ASSERT_EQ(::write(writer, data.data(), first_line), ssize_t(first_line));
  const std::string locate_path = program("locate").string();
  const pid_t first = ::fork();
  if (first == 0) {
    if (::chdir(dir.path().c_str()) != 0) _exit(120);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(locate_path.c_str(), locate_path.c_str(), "report.txt", "data.fifo", "stations.dat", "model.dat",
            "catalog.dat", static_cast<char*>(nullptr));
    _exit(121);
  }
  // The first run holds its outputs once their temporary files are there.
  bool started = false;
  for (int i = 0; i < 500 && !started; ++i) {
    for (const std::string& n : hidden_files(dir)) started = started || n.rfind(".catalog.dat.tmp.", 0) == 0;
    if (!started) ::usleep(10000);
  }
  EXPECT_TRUE(started);
  const scratch::RunResult second = locate({"report2.txt", "data.dat", "stations.dat", "model.dat", "catalog.dat"});
  EXPECT_EQ(second.status, 2) << second.err;
  EXPECT_TRUE(contains(second.err, "catalog.dat")) << second.err;
  EXPECT_TRUE(contains(second.err, "in use by another run (process " + std::to_string(first) + ")")) << second.err;
  EXPECT_FALSE(fs::exists(dir.path() / "report2.txt"));
  // The rest of the data: the first run goes on and writes its files whole.
  ASSERT_EQ(::write(writer, data.data() + first_line, data.size() - first_line), ssize_t(data.size() - first_line));
  ::close(writer);
  int raw = 0;
  pid_t done = 0;
  for (int i = 0; i < 3000 && done == 0; ++i) {  // at most 30 s, then the run is stopped
    done = ::waitpid(first, &raw, WNOHANG);
    if (done == 0) ::usleep(10000);
  }
  if (done == 0) {
    ::kill(first, SIGKILL);
    ::waitpid(first, &raw, 0);
    FAIL() << "the first run did not end";
  }
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  EXPECT_EQ(read("catalog.dat"), scratch::read_file((GOLDEN / "catalog.dat").string()));
  EXPECT_EQ(read("report.txt"), scratch::read_file((GOLDEN / "report.txt").string()));
}

// kill -9 while a run reads its parameters (its outputs open beside their names):
// yesterday's files stay whole, and the next run clears what the killed one left.
TEST_F(Runs, KilledRunLeavesYesterdaysFilesAndTheNextRunClearsItsLeftovers) {
  const std::string fifo = dir.file("data.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "\n", 1), 1);  // the end of the TEST list; the control card never comes
  const std::string locate_path = program("locate").string();
  const pid_t run = ::fork();
  if (run == 0) {
    if (::chdir(dir.path().c_str()) != 0) _exit(120);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(locate_path.c_str(), locate_path.c_str(), "report.txt", "data.fifo", "stations.dat", "model.dat",
            "catalog.dat", static_cast<char*>(nullptr));
    _exit(121);
  }
  bool started = false;
  for (int i = 0; i < 500 && !started; ++i) {
    started = hidden_files(dir).size() >= 2;  // the report's and the catalogue's temporary files
    if (!started) ::usleep(10000);
  }
  ::kill(run, SIGKILL);
  ::waitpid(run, nullptr, 0);
  ::close(writer);
  ASSERT_TRUE(started);
  EXPECT_EQ(read("report.txt"), YESTERDAY_REPORT);
  EXPECT_EQ(read("catalog.dat"), YESTERDAY_CATALOGUE);
  EXPECT_EQ(hidden_files(dir).size(), 2u);  // what the killed run left
  const scratch::RunResult next = locate(FILES);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(hidden_files(dir).empty());
  EXPECT_EQ(read("catalog.dat"), scratch::read_file((GOLDEN / "catalog.dat").string()));
}

// The other programs lock what they replace too: the catalogue document, the export's
// outputs and the import's alias table (held from its reading to its writing).
TEST_F(Runs, OtherProgramsRefuseAHeldOutput) {
  const scratch::RunResult made = locate(FILES);
  ASSERT_EQ(made.status, 0) << made.err;
  if (fs::exists(program("catalog-export"))) {
    dir.write("events.xml", "yesterday");
    Holder other(dir.file("events.xml"));
    const scratch::RunResult r =
        scratch::run_program(dir, program("catalog-export"), {"--stations", "stations.dat", "--quakeml", "events.xml", "catalog.dat"});
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "events.xml is in use by another run")) << r.err;
    EXPECT_EQ(read("events.xml"), "yesterday");
  }
  if (fs::exists(program("cards-import"))) {
    dir.write("aliases.txt", "XX.LONGNAME LNGN\n");
    dir.write("stations.xml",
              "<?xml version=\"1.0\"?>\n<FDSNStationXML><Network code=\"XX\"><Station code=\"ABCD\">"
              "<Latitude>42.5</Latitude><Longitude>45.5</Longitude><Elevation>1000</Elevation></Station>"
              "</Network></FDSNStationXML>\n");
    // No alias is made (the code has four letters): the table is held all the same, from
    // its reading on.
    Holder other(dir.file("aliases.txt"));
    const scratch::RunResult r = scratch::run_program(
        dir, program("cards-import"), {"stations", "--aliases", "aliases.txt", "-o", "new.sta", "stations.xml"});
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "aliases.txt is in use by another run")) << r.err;
    EXPECT_EQ(read("aliases.txt"), "XX.LONGNAME LNGN\n");
    EXPECT_FALSE(fs::exists(dir.path() / "new.sta"));
  }
}

// ---- Leftovers of a killed run --------------------------------------------------------

TEST_F(Runs, TemporaryFilesOfAKilledRunAreCleared) {
  const auto old_file = [&](const std::string& name) {
    dir.write(name, "a killed run's text");
    struct utimbuf an_hour_ago {};
    an_hour_ago.actime = an_hour_ago.modtime = ::time(nullptr) - 3600;
    ::utime(dir.file(name).c_str(), &an_hour_ago);
  };
  old_file(".catalog.dat.tmp.Ab12Cd");
  old_file(".report.txt.tmp.zzzzzz");
  old_file(".catalog.dat.tmp.held01");  // a run that is still going holds its file
  old_file(".catalog.dat.backup");      // not ours
  old_file(".other.dat.tmp.Ab12Cd");    // another output's
  Holder running(dir.file(".catalog.dat.tmp.held01"));
  const scratch::RunResult r = locate(FILES);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> left = hidden_files(dir);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".catalog.dat.backup", ".catalog.dat.tmp.held01", ".other.dat.tmp.Ab12Cd"}));
}

// ---- Two paths to one new file --------------------------------------------------------

TEST_F(Runs, OutputsThroughALinkedDirectoryAreOneFile) {
  fs::create_directory(dir.path() / "out");
  fs::create_directory_symlink(dir.path() / "out", dir.path() / "via");
  const scratch::RunResult r = locate({"out/new.txt", "data.dat", "stations.dat", "model.dat", "via/new.txt"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "is the same file as the report file")) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "new.txt"));
}

// A bind mount gives one directory two paths that no link resolves: the two outputs
// are still one file. Needs a mount namespace of its own (skipped where there is none).
TEST_F(Runs, OutputsThroughABindMountAreOneFile) {
  fs::create_directory(dir.path() / "out");
  fs::create_directory(dir.path() / "mnt");
  const std::string locate_path = program("locate").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWNS) != 0) _exit(77);
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount(dir.file("out").c_str(), dir.file("mnt").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
    if (::chdir(dir.path().c_str()) != 0) _exit(78);
    const int err = ::open(dir.file("bind.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::execl(locate_path.c_str(), locate_path.c_str(), "out/new.txt", "data.dat", "stations.dat", "model.dat",
            "mnt/new.txt", static_cast<char*>(nullptr));
    _exit(79);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  if (WEXITSTATUS(raw) == 77) GTEST_SKIP() << "no mount namespace";
  EXPECT_EQ(WEXITSTATUS(raw), 2) << read("bind.err");
  EXPECT_TRUE(contains(read("bind.err"), "is the same file as the report file")) << read("bind.err");
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "new.txt"));
}

}  // namespace
