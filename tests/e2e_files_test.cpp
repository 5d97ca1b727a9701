// The built locate and its files: a write that fails (a full device, a file-size limit)
// is an error with its reason and leaves whole records; a read error is not an end of
// file; an output that names an input or the other output is refused before anything
// is changed; a run that cannot start leaves yesterday's report alone; piped answers
// are not asked again; inputs with a byte-order mark or CR line ends read like the
// plain ones; streams; the console in UTF-8; stopping limits on the error output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cards/encoding.h"
#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

const fs::path EXAMPLE = fs::path(QL_SOURCE_DIR) / "examples" / "network";
const fs::path GOLDEN = fs::path(QL_SOURCE_DIR) / "tests" / "golden";

fs::path locate_program() {
  return scratch::program_path("locate");
}

using Result = scratch::RunResult;

// Runs locate in `dir` with the given arguments, standard input from `input` (a file
// of the directory, or /dev/null), and an optional file-size limit (bytes).
Result run_locate(const scratch::Dir& dir, const std::vector<std::string>& args, const std::string& input = "",
                  long file_size_limit = 0) {
  return scratch::run_program(dir, locate_program(), args, input.empty() ? "/dev/null" : dir.file(input),
                              file_size_limit);
}

// The example network's input files copied into the directory.
void copy_example(const scratch::Dir& dir) {
  for (const char* f : {"data.dat", "stations.dat", "model.dat"})
    fs::copy_file(EXAMPLE / f, dir.path() / f, fs::copy_options::overwrite_existing);
}

const std::vector<std::string> FILES = {"report.txt", "data.dat", "stations.dat", "model.dat", "catalog.dat"};

// The whole records at the start of the golden catalogue file, one earthquake each
// (its event record, station records and " SSS").
std::vector<std::size_t> record_ends(const std::string& catalogue) {
  std::vector<std::size_t> ends;
  for (std::size_t p = catalogue.find(" SSS\n"); p != std::string::npos; p = catalogue.find(" SSS\n", p + 1))
    ends.push_back(p + 5);
  return ends;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LocateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(locate_program())) GTEST_SKIP() << "no program " << locate_program();
    copy_example(dir);
  }
  scratch::Dir dir;
};

// ---- Failures that used to be reported as success, or as the wrong thing -----------

struct FailureCase {
  const char* name;
  std::function<std::vector<std::string>(const scratch::Dir&)> args;  // the five names, set up in the directory
  std::vector<std::string> message;  // parts of the error output
  bool report_created;               // report.txt exists after the run
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

std::vector<std::string> with(std::size_t role, const std::string& name) {
  std::vector<std::string> v = FILES;
  v[role] = name;
  return v;
}

const FailureCase FAILURES[] = {
    {"ReportOnFullDevice", [](const scratch::Dir&) { return with(0, "/dev/full"); },
     {"locate: /dev/full: No space left on device"}, false},
    {"CatalogueOnFullDevice", [](const scratch::Dir&) { return with(4, "/dev/full"); },
     {"locate: /dev/full: No space left on device"}, true},
    {"DirectoryAsDataFile",
     [](const scratch::Dir& d) {
       fs::create_directory(d.path() / "datadir");
       return with(1, "datadir");
     },
     {"Cannot open the data file \"datadir\": Is a directory"}, false},
    {"UnreadableDataFile", [](const scratch::Dir&) { return with(1, "/proc/self/mem"); },
     {"Cannot open the data file \"/proc/self/mem\": Input/output error"}, false},
    {"ReportIsCatalogue", [](const scratch::Dir&) { return with(4, "report.txt"); },
     {"The catalogue file \"report.txt\" is the same file as the report file \"report.txt\""}, false},
    {"CatalogueIsStationFile", [](const scratch::Dir&) { return with(4, "stations.dat"); },
     {"The catalogue file \"stations.dat\" is the same file as the station file \"stations.dat\""}, false},
    {"ReportIsDataFile", [](const scratch::Dir&) { return with(0, "data.dat"); },
     {"The data file \"data.dat\" is the same file as the report file \"data.dat\""}, false},
    {"ReportIsDataFileThroughALink",
     [](const scratch::Dir& d) {
       fs::create_symlink("data.dat", d.path() / "listing");
       return with(0, "listing");
     },
     {"The data file \"data.dat\" is the same file as the report file \"listing\""}, false},
    {"ReportThroughADanglingLinkIsCatalogue",
     [](const scratch::Dir& d) {
       fs::create_symlink("new-catalogue.dat", d.path() / "listing");
       std::vector<std::string> v = with(0, "listing");
       v[4] = "new-catalogue.dat";
       return v;
     },
     {"The catalogue file \"new-catalogue.dat\" is the same file as the report file \"listing\""}, false},
    {"MissingModelFile", [](const scratch::Dir&) { return with(3, "no-model.dat"); },
     {"Cannot open the crustal model file \"no-model.dat\": No such file or directory"}, false},
    {"TwoStandardInputs",
     [](const scratch::Dir&) {
       std::vector<std::string> v = with(1, "-");
       v[2] = "-";
       return v;
     },
     {"only one input can be standard input"}, false},
    {"BothOutputsOnStandardOutput",
     [](const scratch::Dir&) {
       std::vector<std::string> v = with(0, "-");
       v[4] = "-";
       return v;
     },
     {"The catalogue file (standard output) is the same file as the report file (standard output)"}, false},
};

class LocateFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LocateFailures, EndWithTheReasonAndChangeNoInput) {
  if (!fs::exists(locate_program())) GTEST_SKIP() << "no program " << locate_program();
  const FailureCase& c = GetParam();
  scratch::Dir dir;
  copy_example(dir);
  const std::vector<std::string> args = c.args(dir);
  const Result r = run_locate(dir, args);
  EXPECT_EQ(r.status, 2) << r.err;
  for (const std::string& part : c.message) EXPECT_TRUE(contains(r.err, part)) << part << "\n" << r.err;
  // The inputs are as they were, whatever the outputs were called.
  for (const char* f : {"data.dat", "stations.dat", "model.dat"})
    EXPECT_EQ(scratch::read_file(dir.file(f)), scratch::read_file((EXAMPLE / f).string())) << f;
  EXPECT_EQ(fs::exists(dir.path() / "report.txt"), c.report_created);
  EXPECT_FALSE(contains(r.out, "Stop - Program terminated."));
}

INSTANTIATE_TEST_SUITE_P(Files, LocateFailures, ::testing::ValuesIn(FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

// A file-size limit in the middle of the run: "File too large", and both files end
// with the last earthquake written whole.
TEST_F(LocateFiles, FileSizeLimitLeavesWholeRecords) {
  const std::string golden_catalogue = scratch::read_file((GOLDEN / "catalog.dat").string());
  const std::string golden_report = scratch::read_file((GOLDEN / "report.txt").string());
  const long limit = 20000;  // inside the catalogue, far inside the report
  const Result r = run_locate(dir, FILES, "", limit);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, ": File too large")) << r.err;
  const std::string catalogue = scratch::read_file(dir.file("catalog.dat"));
  const std::string report = scratch::read_file(dir.file("report.txt"));
  EXPECT_LE(catalogue.size(), std::size_t(limit));
  EXPECT_LE(report.size(), std::size_t(limit));
  // The catalogue is the golden one cut after an earthquake's " SSS".
  const std::vector<std::size_t> ends = record_ends(golden_catalogue);
  EXPECT_TRUE(std::find(ends.begin(), ends.end(), catalogue.size()) != ends.end()) << catalogue.size();
  EXPECT_EQ(catalogue, golden_catalogue.substr(0, catalogue.size()));
  EXPECT_EQ(report, golden_report.substr(0, report.size()));
  EXPECT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\n');
  // The two files hold the same earthquakes.
  std::size_t events = 0;
  for (std::size_t p = report.find("  DATE    ORIGIN"); p != std::string::npos; p = report.find("  DATE    ORIGIN", p + 1))
    ++events;
  EXPECT_EQ(events, record_ends(catalogue).size());
}

// A data file that cannot be opened is found before the report named first is
// touched: yesterday's report stays as it was, on the command line and in the dialogue.
TEST_F(LocateFiles, MissingDataFileLeavesTheReport) {
  const std::string yesterday = "1 yesterday's report\n";
  dir.write("report.txt", yesterday);
  dir.write("catalog.dat", "yesterday's records\n");
  Result r = run_locate(dir, with(1, "no-data.dat"));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "Cannot open the data file \"no-data.dat\": No such file or directory")) << r.err;
  EXPECT_EQ(scratch::read_file(dir.file("report.txt")), yesterday);
  EXPECT_EQ(scratch::read_file(dir.file("catalog.dat")), "yesterday's records\n");

  dir.write("answers.txt", "report.txt\nno-data.dat\nstations.dat\nmodel.dat\ncatalog.dat\n");
  r = run_locate(dir, {}, "answers.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(scratch::read_file(dir.file("report.txt")), yesterday);
}

// Answers from a file: one wrong name ends the run with its message; the answers after
// it are not taken for the wrong questions (the station file is not read as a model,
// the model file not overwritten as the catalogue).
TEST_F(LocateFiles, PipedDialogueStopsAtAWrongName) {
  dir.write("answers.txt", "report.txt\ndata.dta\ndata.dat\nstations.dat\nmodel.dat\ncatalog.dat\n");
  const Result r = run_locate(dir, {}, "answers.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "locate: Cannot open the data file \"data.dta\": No such file or directory.\n");
  EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "catalog.dat"));
  EXPECT_EQ(scratch::read_file(dir.file("model.dat")), scratch::read_file((EXAMPLE / "model.dat").string()));
}

// The solutions file is none of the five: a dialogue that names it is refused before the
// report, the catalogue or the solutions file is touched.
TEST_F(LocateFiles, PipedDialogueNamingTheSolutionsFileIsRefused) {
  dir.write("solutions.csv", "yesterday's solutions\n");
  dir.write("report.txt", "yesterday's report\n");
  const struct {
    const char* answers;
    const char* error;
  } cases[] = {
      {"report.txt\ndata.dat\nstations.dat\nmodel.dat\nsolutions.csv\n",
       "locate: The solutions file \"solutions.csv\" is the same file as the catalogue file \"solutions.csv\".\n"},
      {"report.txt\nsolutions.csv\n",
       "locate: The solutions file \"solutions.csv\" is the same file as the data file \"solutions.csv\".\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    dir.write("answers.txt", c.answers);
    const Result r = run_locate(dir, {"--solutions", "solutions.csv"}, "answers.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(scratch::read_file(dir.file("solutions.csv")), "yesterday's solutions\n");
    EXPECT_EQ(scratch::read_file(dir.file("report.txt")), "yesterday's report\n");
  }
}

// A solutions file that cannot be created is refused before the report and the
// catalogue are created.
TEST_F(LocateFiles, SolutionsFileThatCannotBeCreatedLeavesTheReport) {
  dir.write("report.txt", "yesterday's report\n");
  fs::create_directory(dir.path() / "d");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"no-such-directory/solutions.csv", "No such file or directory"}, {"d", "Is a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--solutions", c.name};
    args.insert(args.end(), FILES.begin(), FILES.end());
    const Result r = run_locate(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("locate: cannot open the solutions file ") + c.name + ": " + c.reason + "\n");
    EXPECT_EQ(scratch::read_file(dir.file("report.txt")), "yesterday's report\n");
    EXPECT_FALSE(fs::exists(dir.path() / "catalog.dat"));
  }
}

// A directory read as standard input is a read error, not an empty data file, and it is
// found before the outputs are touched, as for a data file named.
TEST_F(LocateFiles, ReadErrorIsNotEndOfFile) {
  fs::create_directory(dir.path() / "d");
  dir.write("report.txt", "yesterday's report\n");
  const Result r = run_locate(dir, with(1, "-"), "d");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "locate: Cannot read the data file (standard input): Is a directory.\n");
  EXPECT_EQ(scratch::read_file(dir.file("report.txt")), "yesterday's report\n");
  EXPECT_FALSE(fs::exists(dir.path() / "catalog.dat"));
}

// Files with a byte-order mark, or with CR line ends (or both), give the golden report
// and catalogue byte for byte.
TEST_F(LocateFiles, ByteOrderMarkAndCrLineEndsReadLikeThePlainFiles) {
  auto cr_only = [](std::string s) {
    for (char& c : s)
      if (c == '\n') c = '\r';
    return s;
  };
  const std::string bom = "\xEF\xBB\xBF";
  for (int variant = 0; variant < 3; ++variant) {
    for (const char* f : {"data.dat", "stations.dat", "model.dat"}) {
      std::string text = scratch::read_file((EXAMPLE / f).string());
      if (variant != 0) text = cr_only(text);
      if (variant != 1) text = bom + text;
      dir.write(f, text);
    }
    const Result r = run_locate(dir, FILES);
    EXPECT_EQ(r.status, 0) << variant << r.err;
    EXPECT_EQ(scratch::read_file(dir.file("report.txt")), scratch::read_file((GOLDEN / "report.txt").string()))
        << variant;
    EXPECT_EQ(scratch::read_file(dir.file("catalog.dat")), scratch::read_file((GOLDEN / "catalog.dat").string()))
        << variant;
  }
}

// A bad card of 50 MB without a line end: the message shows its first 80 columns and
// says how long it is.
TEST_F(LocateFiles, HugeCardIsCutInTheMessage) {
  const std::size_t size = 50u << 20;
  std::string card = "TEST       X3     2.5000";
  card.resize(size, '7');
  dir.write("data.dat", card);
  const Result r = run_locate(dir, FILES);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "data.dat, line 1, columns 12-13")) << r.err.substr(0, 400);
  EXPECT_TRUE(contains(r.err, "card: |" + card.substr(0, 80) + "|\n")) << r.err.substr(0, 400);
  EXPECT_TRUE(contains(r.err, "(columns 1-80 shown of a line of " + std::to_string(size) + " characters)"));
  EXPECT_LT(r.err.size(), 1000u);
}

// The prompts of the dialogue as CP866 bytes by default (a file as the console) and as
// UTF-8 when asked.
TEST_F(LocateFiles, ConsolePromptsInBothCodePages) {
  const std::string prompts_utf8 =
      " Введите имя файла результатов для вывода на печать: "
      " Введите имя файла с данными: "
      " Введите имя файла-справочника станций: "
      " Введите имя файла скоростных разрезов: "
      " Введите имя файла каталога \n"
      "Stop - Program terminated.\n";
  // " Введите имя файла " in CP866, written out byte by byte.
  const std::string first_words_cp866 = " \x82\xa2\xa5\xa4\xa8\xe2\xa5 \xa8\xac\xef \xe4\xa0\xa9\xab\xa0 ";
  dir.write("answers.txt", "report.txt\ndata.dat\nstations.dat\nmodel.dat\ncatalog.dat\n");

  Result r = run_locate(dir, {"--encoding=utf8"}, "answers.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, prompts_utf8);
  EXPECT_EQ(scratch::read_file(dir.file("report.txt")), scratch::read_file((GOLDEN / "report.txt").string()));

  r = run_locate(dir, {}, "answers.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.compare(0, first_words_cp866.size(), first_words_cp866), 0);
  EXPECT_EQ(r.out, cards::utf8_to_cp866(prompts_utf8));
  r = run_locate(dir, {"--encoding", "cp866"}, "answers.txt");
  EXPECT_EQ(r.out.compare(0, first_words_cp866.size(), first_words_cp866), 0);
}

// "-" on the command line: the data from standard input, the report to standard
// output (the console lines then on standard error); the same files as the golden run.
TEST_F(LocateFiles, StreamsOnTheCommandLine) {
  Result r = run_locate(dir, with(1, "-"), "data.dat");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(scratch::read_file(dir.file("report.txt")), scratch::read_file((GOLDEN / "report.txt").string()));
  EXPECT_EQ(r.out, "Stop - Program terminated.\n");
  const std::string summary = "locate: 50 earthquakes read, 50 located, 0 not located\n";
  EXPECT_EQ(r.err, summary);

  fs::remove(dir.path() / "report.txt");
  r = run_locate(dir, with(0, "-"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, scratch::read_file((GOLDEN / "report.txt").string()));
  // The console lines come first on standard error, then the closing summary.
  EXPECT_EQ(r.err, "Stop - Program terminated.\n" + summary);
  EXPECT_EQ(scratch::read_file(dir.file("catalog.dat")), scratch::read_file((GOLDEN / "catalog.dat").string()));
  EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));

  // Data from standard input leave no console input for the names after " ***".
  dir.write("data2.dat", scratch::read_file(dir.file("data.dat")) + " ***\n");
  r = run_locate(dir, with(1, "-"), "data2.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "cannot be asked: standard input is one of the files of the run")) << r.err;
  EXPECT_EQ(scratch::read_file(dir.file("catalog.dat")), scratch::read_file((GOLDEN / "catalog.dat").string()));
}

// Answers in a file that begins with a byte-order mark.
TEST_F(LocateFiles, ByteOrderMarkBeforeTheAnswers) {
  dir.write("answers.txt", "\xEF\xBB\xBFreport.txt\ndata.dat\nstations.dat\nmodel.dat\ncatalog.dat\n");
  const Result r = run_locate(dir, {}, "answers.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(scratch::read_file(dir.file("report.txt")), scratch::read_file((GOLDEN / "report.txt").string()));
}

// A stopping limit is said on the error output as well as in the report.
TEST_F(LocateFiles, StoppingLimitOnTheErrorOutput) {
  std::string stations;
  const std::string card = "  S0004248.05N 4635.49E1757  0.00    -1.24   0.00 1 0.00   1.00 1     200101   0\n";
  for (int i = 1; i <= 151; ++i) {
    std::string c = card;
    const std::string code = std::to_string(1000 + i).substr(1);
    c.replace(3, 3, code);
    stations += c;
  }
  dir.write("stations.dat", stations + "\n");
  const Result r = run_locate(dir, FILES);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "locate: more than 150 stations in stations.dat\n");
  EXPECT_EQ(r.out, "Stop - Program terminated.\n");
  EXPECT_TRUE(contains(scratch::read_file(dir.file("report.txt")), " ***** ERROR: STAITION LIST EXCEEDS ARRAY DIMENSION"));
}

}  // namespace
