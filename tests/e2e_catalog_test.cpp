// The built catalog program as a user runs it: options, dates, settings, encodings,
// files that cannot be read or written, damaged records, outputs that would destroy an
// input, and standard input and output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cards/encoding.h"
#include "tests/run_program.h"
#include "tests/scratch.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) { return scratch::read_file(p.string()); }

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// A fresh directory per test, removed when the test passes.
class CatalogProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    golden_records = dir / "catalog.dat";
    fs::copy_file(fs::path(QL_SOURCE_DIR) / "tests/golden/catalog.dat", golden_records);
  }

  using Result = scratch::RunResult;

  // Runs the built catalog in the test's directory with `args`, standard input from
  // `input` (default /dev/null) and standard output to `output` when one is given.
  Result run(const std::vector<std::string>& args, const std::string& input = "/dev/null",
             const std::string& output = "") {
    return scratch::run_program(scratch_dir, scratch::program_path("catalog"), args,
                                scratch::RunOptions{.input = input, .output = output});
  }

  // A batch run over the golden records with a window of all of 2021.
  Result batch(const std::string& output, std::vector<std::string> options = {}) {
    options.insert(options.end(), {golden_records.string(), output, "20210101", "20211231",
                                   "North Caucasus example 2021", "01"});
    return run(options);
  }

  // Files of the directory besides those named (a temporary document left behind).
  int other_files(std::initializer_list<fs::path> known) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      bool listed = e.path().filename() == "stdout.txt" || e.path().filename() == "stderr.txt";
      for (const fs::path& k : known) listed = listed || e.path() == k;
      n += listed ? 0 : 1;
    }
    return n;
  }

  const scratch::Dir scratch_dir;
  const fs::path dir = scratch_dir.path();
  fs::path golden_records;
  const std::string golden_document = slurp(fs::path(QL_SOURCE_DIR) / "tests/golden/catalog.txt");
};

TEST_F(CatalogProgram, HelpVersionAndOptionSpellings) {
  Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"--settings=FILE", "--encoding=cp866|utf8", "--document-encoding=cp1251|utf8",
                           "Exit status:", "  0  ", "  1  ", "  2  ", "  3  "})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "catalog 1.0.0\n");

  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--verbose"}, "unrecognized option '--verbose'"},
      {{"--encoding"}, "option '--encoding' requires an argument"},
      {{"--encoding=latin1"}, "invalid value 'latin1' of --encoding: cp866 or utf8"},
      {{"--document-encoding", "koi8"}, "invalid value 'koi8' of --document-encoding: cp1251 or utf8"},
      {{"a", "b", "c"}, "expected no operands"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("catalog --help"), std::string::npos) << r.err;
  }

  // --opt=value and "--" before operands that begin with a minus sign.
  write_file(dir / "settings.txt", "REGION = Test region\n");
  const fs::path doc = dir / "doc.txt";
  Result r = run({"--settings=" + (dir / "settings.txt").string(), "--", golden_records.string(), doc.string(),
                  "20210101", "20211231", "-title-", "01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(cards::cp1251_to_utf8(slurp(doc)).find("по региону  Test region \n"), std::string::npos);
  EXPECT_EQ(lines_of(slurp(doc))[6], std::string(40, ' ') + "-title-" + std::string(23, ' '));
}

TEST_F(CatalogProgram, ImpossibleDatesAndReversedWindowsAreRefusedWithoutTouchingTheDocument) {
  const fs::path doc = dir / "doc.txt";
  write_file(doc, "the earlier document\n");
  const struct {
    const char* begin;
    const char* end;
    const char* error;
  } cases[] = {
      {"20211301", "20211231", "the date 20211301 is not a day of the calendar"},
      {"20210101", "20210132", "the date 20210132 is not a day of the calendar"},
      {"20210229", "20211231", "the date 20210229 is not a day of the calendar"},
      {"20210100", "20211231", "the date 20210100 is not a day of the calendar"},
      {"20211231", "20210101", "the window ends (20210101) before it begins (20211231)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // On the command line.
    Result r = run({golden_records.string(), doc.string(), c.begin, c.end, "T", "01"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // Answers from a file: the same error instead of asking again.
    write_file(dir / "answers.txt",
               golden_records.string() + "\n" + doc.string() + "\n" + c.begin + " " + c.end + "\nT\n01\n");
    r = run({}, (dir / "answers.txt").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Enter Title"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(doc), "the earlier document\n");
    EXPECT_EQ(other_files({doc, golden_records, dir / "answers.txt"}), 0);
  }
  // A leap day is a date.
  Result r = run({golden_records.string(), doc.string(), "20200229", "20211231", "T", "01"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CatalogProgram, OnATerminalUnusableAnswersAreAskedAgain) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const fs::path doc = dir / "doc.txt";
  const std::string answers = (dir / "no-such.dat").string() + "\n" + golden_records.string() + "\n" + doc.string() +
                              "\n20211301 20211231\n20211231 20210101\n20210101 20211231\n"
                              "North Caucasus example 2021\n01\n";
  const std::string program = scratch::program_path("catalog").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {  // the program on the terminal, in the C locale
    setsid();
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    setenv("LC_ALL", "C", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  ASSERT_EQ(write(master, answers.data(), answers.size()), ssize_t(answers.size()));
  std::string shown;
  char block[4096];
  for (ssize_t n; (n = read(master, block, sizeof block)) > 0;) shown.append(block, std::size_t(n));
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << shown;
  for (const char* text : {"Cannot open input file", "The date 20211301 is not a day of the calendar (yyyymmdd); enter "
                           "the dates again.", "The window ends (20210101) before it begins (20211231); enter the "
                           "dates again.", "Program catalog finished - normal terminate."})
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  EXPECT_TRUE(slurp(doc) == golden_document);
}

TEST_F(CatalogProgram, PipedAnswersWithAWrongFileNameEndTheRun) {
  const fs::path doc = dir / "doc.txt";
  write_file(dir / "answers.txt", (dir / "no-such.dat").string() + "\n" + golden_records.string() + "\n" +
                                      doc.string() + "\n20210101 20211231\nT\n01\n");
  Result r = run({}, (dir / "answers.txt").string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open input file '" + (dir / "no-such.dat").string() + "': No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, " Enter input file: \n");
  EXPECT_FALSE(fs::exists(doc));
}

TEST_F(CatalogProgram, SettingsChangeHeadingLegendAndFooter) {
  write_file(dir / "settings.txt",
             "\xEF\xBB\xBF# Test network\n"
             "AGENCY = ТЕСТ\n"
             "REGION=Тестовый район\n"
             "\n"
             "NETWORK_LEGEND = AAA BBB - станции тестовой сети\n"
             "NETWORK_LEGEND =\n"
             "NETWORK_LEGEND = \"CCC - опорная станция, данные которой\"\r\n"
             "NETWORK_LEGEND = \"                 получены по обмену\"\n"
             "RESPONSIBLE_ROLE = Ответственный\n"
             "RESPONSIBLE_PERSON = Первый И.И.\n"
             "COMPILER_PERSON = Второй В.В.\n"
             "POSTAL_ADDRESS = 000000, город, улица, 1\n");
  const fs::path doc = dir / "doc.txt";
  Result r = batch(doc.string(), {"--settings", (dir / "settings.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = lines_of(cards::cp1251_to_utf8(slurp(doc)));
  const std::vector<std::string> want = lines_of(cards::cp1251_to_utf8(golden_document));
  ASSERT_EQ(got.size(), want.size() - 8 + 4);
  // The header: agency and region; everything else as in the golden document.
  EXPECT_EQ(got[0], std::string(39, ' ') + "ТЕСТ ");
  EXPECT_EQ(got[2], want[2]);
  EXPECT_EQ(got[3], std::string(30, ' ') + "       по региону  Тестовый район ");
  EXPECT_EQ(got[5], std::string(30, ' ') + "              каталогу   ТЕСТ)");
  // The earthquake lines up to the closing dash line, 30 lines before the end.
  const std::size_t legend = want.size() - 29;  // the first legend line
  for (std::size_t i = 6; i < legend; ++i) EXPECT_EQ(got[i], want[i]) << i;
  const std::vector<std::string> tail = {
      "ПРИМЕЧАНИЕ: AAA BBB - станции тестовой сети",
      "",
      "            CCC - опорная станция, данные которой",
      "                             получены по обмену",
      "            E - промышленный взрыв",
  };
  for (std::size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(got[legend + i], tail[i]);
  EXPECT_EQ(got[got.size() - 5], want[want.size() - 5]);  // the last column legend line
  EXPECT_EQ(got[got.size() - 4], std::string(34, ' ') + "Ответственный   Первый И.И.");
  EXPECT_EQ(got[got.size() - 3], std::string(49, ' ') + "Составитель   Второй В.В.");
  EXPECT_EQ(got[got.size() - 2], "");
  EXPECT_EQ(got[got.size() - 1], "  Адрес: 000000, город, улица, 1");
}

TEST_F(CatalogProgram, SettingsErrorsNameTheFileAndTheLine) {
  const struct {
    std::string text;
    const char* error;  // after "settings.txt, line "
  } cases[] = {
      {"# comment\nAGENCY КВАРТА\n", "2: no \"=\" between a key and its value"},
      {"REGIONS = x\n", "1: unknown key \"REGIONS\""},
      {"REGION = a\n\nREGION = b\n", "3: the key REGION is given again (first on line 1)"},
      {"COMPILER_PERSON = Müller\n", "1: character 2 of the value, \"ü\", has no place in code page CP1251"},
      {"POSTAL_ADDRESS = a\tb\n", "1: character 2 of the value is a control character"},
      {"NETWORK_LEGEND = x\nNETWORK_LEGEND = " + std::string(69, 'y') + "\n",
       "2: the legend line would be 81 characters wide; the document holds 80"},
      {"RESPONSIBLE_PERSON = " + std::string(88, 'z') + "\n",
       "1: the footer line of the responsible person would be 151 characters wide; the document holds 124"},
      {"REGION = \xFF\n", "1: the value is not UTF-8 text"},
      // Lone CRs end lines, as in the card files.
      {"REGION = a\rAGENCY = b\r\nREGION = c\r", "3: the key REGION is given again (first on line 1)"},
  };
  const fs::path doc = dir / "doc.txt";
  write_file(doc, "the earlier document\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    write_file(dir / "settings.txt", c.text);
    Result r = batch(doc.string(), {"--settings", (dir / "settings.txt").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("settings.txt, line " + std::string(c.error)), std::string::npos) << r.err;
    EXPECT_EQ(slurp(doc), "the earlier document\n");
  }
  Result r = batch(doc.string(), {"--settings", dir.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "catalog: cannot open the settings file " + dir.string() + ": Is a directory\n");
  // A file that opens but cannot be read: the file and the system's reason are named.
  if (access("/proc/self/mem", R_OK) == 0) {
    r = batch(doc.string(), {"--settings", "/proc/self/mem"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "catalog: cannot read the settings file /proc/self/mem: Input/output error\n");
  }
  // A device that never ends is not read without end.
  r = batch(doc.string(), {"--settings", "/dev/zero"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "catalog: the settings file /dev/zero is larger than 1 MB\n");
  EXPECT_EQ(slurp(doc), "the earlier document\n");
}

TEST_F(CatalogProgram, ExampleSettingsFileReadsAndKeepsEveryText) {
  const fs::path example = fs::path(QL_SOURCE_DIR) / "examples/catalog-settings.txt";
  const fs::path doc = dir / "doc.txt";
  Result r = batch(doc.string(), {"--settings", example.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The example documents every key with the compiled value: the same document.
  EXPECT_EQ(slurp(doc), golden_document);
}

TEST_F(CatalogProgram, Utf8DocumentIsTheCp1251DocumentConverted) {
  if (std::system("command -v iconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "iconv is not installed";
  const fs::path doc = dir / "doc.txt";
  Result r = batch(doc.string(), {"--document-encoding=utf8"});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir / "cp1251.txt", golden_document);
  const std::string converted = (dir / "converted.txt").string();
  ASSERT_EQ(std::system(("iconv -f CP1251 -t UTF-8 '" + (dir / "cp1251.txt").string() + "' > '" + converted + "'")
                            .c_str()),
            0);
  EXPECT_EQ(slurp(doc), slurp(converted));
  EXPECT_NE(slurp(doc).find("ОПЕРАТИВНЫЙ СЕЙСМОЛОГИЧЕСКИЙ  КАТАЛОГ N 01"), std::string::npos);
}

TEST_F(CatalogProgram, TypedAnswersInCp866BecomeCp1251InTheDocument) {
  // "Тест" in CP866 is 92 A5 E1 E2; in CP1251 D2 E5 F1 F2.
  const fs::path doc = dir / "doc.txt";
  Result r = run({"--encoding", "cp866", golden_records.string(), doc.string(), "20210101", "20211231",
                  "\x92\xA5\xE1\xE2", "01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(slurp(doc))[6], std::string(40, ' ') + "\xD2\xE5\xF1\xF2" + std::string(26, ' '));
}

TEST_F(CatalogProgram, WriteAndReadFailuresAreNotSuccess) {
  // A full disk.
  Result r = batch("/dev/full");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "catalog: /dev/full: No space left on device\n");
  EXPECT_EQ(r.out.find("normal terminate"), std::string::npos) << r.out;

  // The console on a full disk: the earlier document stays.
  const fs::path doc = dir / "doc.txt";
  write_file(doc, "the earlier document\n");
  r = run({golden_records.string(), doc.string(), "20210101", "20211231", "T", "01"}, "/dev/null", "/dev/full");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot write the console output: No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(doc), "the earlier document\n");

  // A directory as the catalogue record file, in both modes.
  fs::create_directory(dir / "records");
  r = run({(dir / "records").string(), doc.string(), "20210101", "20211231", "T", "01"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("records': Is a directory"), std::string::npos) << r.err;
  write_file(dir / "answers.txt", (dir / "records").string() + "\n");
  r = run({}, (dir / "answers.txt").string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("records': Is a directory"), std::string::npos) << r.err;

  // A file whose reading fails.
  if (fs::exists("/proc/self/mem")) {
    fs::remove(doc);
    r = run({"/proc/self/mem", doc.string(), "20210101", "20211231", "T", "01"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("'/proc/self/mem': Input/output error"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(doc));
  }

  // A directory as the document.
  r = batch((dir / "records").string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot write " + (dir / "records").string() + ": Is a directory"), std::string::npos) << r.err;
}

TEST_F(CatalogProgram, FileSizeLimitLeavesTheEarlierDocument) {
  const fs::path doc = dir / "doc.txt";
  write_file(doc, "the earlier document\n");
  // Files of at most 4 KB, as `ulimit -f 4` sets; the golden document is larger.
  const Result r = scratch::run_program(
      scratch_dir, scratch::program_path("catalog"),
      {golden_records.string(), doc.string(), "20210101", "20211231", "T", "01"}, scratch::RunOptions{.file_size_limit = 4096});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "catalog: " + doc.string() + ": File too large\n");
  EXPECT_EQ(slurp(doc), "the earlier document\n");
  EXPECT_EQ(other_files({doc, golden_records}), 0);
}

// 50 earthquake records of 2021 (one a day from 1 January), each an earthquake line,
// two station lines and " SSS"; and the document line each gives (checked by hand
// against the layout for the first one).
std::string fifty_records() {
  std::string s;
  for (int i = 0; i < 50; ++i) {
    char date[7];
    std::snprintf(date, sizeof date, "21%02d%02d", 1 + i / 28, 1 + i % 28);
    s += std::string(date) + "12 1 34.5  4210.0  4533.927.68  2.5  9.0  19 109 21.19  0.00   0.02   0.02\n";
    s += "TLGR     21.2226.5  9.3  2.5  IPD0 12  1  40.09  -0.00   ES 2  44.18  -0.00\n";
    s += "KHAS     45.0221.8  0.1  0.1  IPC1 12  1  42.95   0.00   ES 2  49.12  -0.00\n";
    s += " SSS\n";
  }
  return s;
}

std::string document_line(int nn, int record) {
  char head[32];
  std::snprintf(head, sizeof head, "%3d 2021%02d%02d", nn, 1 + record / 28, 1 + record % 28);
  return std::string(head) +
         " 12 01 34.5 42.17 45.57 28  9.0  2 2.5   21  109    0.00   0.02   0.02   TLGR KHAS .   " +
         std::string(25, ' ');  // five blank codes fill the eight places of the line
}

TEST_F(CatalogProgram, DamagedRecordAmongFiftyIsNamedAndSkipped) {
  // Record 20 (lines 77-80): its latitude minutes are not a number.
  std::vector<std::string> lines = lines_of(fifty_records());
  lines[76].replace(19, 4, "3x.0");
  std::string records;
  for (const std::string& l : lines) records += l + "\n";
  write_file(dir / "fifty.dat", records);
  const fs::path doc = dir / "doc.txt";
  Result r = run({(dir / "fifty.dat").string(), doc.string(), "20210101", "20211231", "T", "01"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("fifty.dat, line 77, columns 20-23: not an earthquake line: \"3x.0\""), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("skipped: lines 77-80\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" Read events     49 Wrote events     49\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Program catalog finished - 1 record of"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("normal terminate"), std::string::npos) << r.out;
  const std::vector<std::string> got = lines_of(slurp(doc));
  ASSERT_GT(got.size(), 16u + 49u);
  // After the 16 header lines, one line per earthquake; record 20 is missing.
  for (int nn = 1; nn <= 49; ++nn) EXPECT_EQ(got[std::size_t(15 + nn)], document_line(nn, nn < 20 ? nn - 1 : nn));
  EXPECT_EQ(got[16 + 49], std::string(124, '-'));
}

TEST_F(CatalogProgram, FileWithoutEarthquakeRecordsIsOneErrorAndKeepsTheDocument) {
  const fs::path doc = dir / "doc.txt";
  write_file(doc, "the earlier document\n");
  fs::copy_file(fs::path(QL_SOURCE_DIR) / "examples/network/stations.dat", dir / "stations.dat");
  write_file(dir / "empty.dat", "");
  for (const fs::path& input : {dir / "stations.dat", dir / "empty.dat"}) {
    SCOPED_TRACE(input);
    Result r = run({input.string(), doc.string(), "20210101", "20211231", "T", "01"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "catalog: " + input.string() +
                         ": no earthquake record can be read; it is not a catalogue record file written by locate\n");
    EXPECT_EQ(slurp(doc), "the earlier document\n");
    EXPECT_EQ(other_files({doc, golden_records, dir / "stations.dat", dir / "empty.dat"}), 0);
  }
}

// The earthquake lines of a document (those that begin with their number).
std::vector<std::string> earthquake_lines(const std::string& document) {
  std::vector<std::string> rows;
  for (const std::string& l : lines_of(document))
    if (l.size() > 6 && l.find_first_not_of(' ') < 5 && std::isdigit(static_cast<unsigned char>(l[4]))) rows.push_back(l);
  return rows;
}

// The example located with IPUN 1, 3 and 4 (event records without station records; with
// 3 and 4 the block's station list after them, also amid the file): every earthquake is in the document, at
// the date, time, place, depth and class of the example's document (its 44 of 2021).
TEST_F(CatalogProgram, RecordFilesWithoutStationRecordsGiveEveryEarthquake) {
  const fs::path example = fs::path(QL_SOURCE_DIR) / "examples/network";
  const std::vector<std::string> golden_rows = earthquake_lines(golden_document);
  ASSERT_EQ(golden_rows.size(), 44u);  // the earthquakes of 2021
  std::string data = slurp(example / "data.dat");
  const std::size_t control = data.find('\n') + 1;  // the control card, after the blank TEST card
  ASSERT_EQ(data.substr(control + 35, 5), "    2");  // IPUN, columns 36-40
  const std::string control_card = data.substr(control, data.find('\n', control) + 1 - control);
  struct Case {
    char ipun;
    bool two_blocks;  // a new control card (" CCC") after the 25th earthquake: a station list amid the file
  };
  for (const Case c : {Case{'1', false}, Case{'3', false}, Case{'4', false}, Case{'3', true}}) {
    SCOPED_TRACE(std::string("IPUN ") + c.ipun + (c.two_blocks ? ", two blocks" : ""));
    const char ipun = c.ipun;
    data[control + 39] = ipun;
    std::string run_data = data;
    if (c.two_blocks) {
      std::size_t at = 0;
      for (int k = 0; k < 25; ++k) at = run_data.find("\n                 10\n", at) + 1;
      at = run_data.find('\n', at) + 1;
      std::string card = control_card;
      card[39] = ipun;
      run_data.insert(at, " CCC\n" + card);
    }
    write_file(dir / "data.dat", run_data);
    const scratch::RunResult located = scratch::run_program(
        scratch_dir, scratch::program_path("locate"),
        {"report.txt", "data.dat", (example / "stations.dat").string(), (example / "model.dat").string(), "records.dat"});
    ASSERT_EQ(located.status, 0) << located.err;
    const bool station_list = ipun != '1';
    EXPECT_EQ(slurp(dir / "records.dat").find(" SSS"), std::string::npos);
    EXPECT_EQ(slurp(dir / "records.dat").find("  ANN1") != std::string::npos, station_list);
    const fs::path doc = dir / "doc.txt";
    // A window to the end of the data, whose last earthquake is followed by the station list.
    Result r = run({(dir / "records.dat").string(), doc.string(), "20210101", "20291231", "T", "01"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(" Read events     50 Wrote events     50\n"), std::string::npos) << r.out;
    const std::vector<std::string> rows = earthquake_lines(slurp(doc));
    ASSERT_EQ(rows.size(), 50u);
    // Number, date, origin time, latitude, longitude, depth and energy class; after a new
    // control card the second block starts from the station list the first one revised,
    // so there only number, date, hour and minute.
    const std::size_t columns = c.two_blocks ? 18 : 40;
    for (std::size_t i = 0; i < golden_rows.size(); ++i)
      EXPECT_EQ(rows[i].substr(0, columns), golden_rows[i].substr(0, columns)) << i;
  }
}

TEST_F(CatalogProgram, TornLastRecordIsNamedAndSkipped) {
  // The golden records cut in the middle of the last station line of their last
  // earthquake, and the same records without that earthquake.
  const std::string whole = slurp(golden_records);
  const std::string torn = whole.substr(0, whole.rfind(" SSS") - 30);
  const std::size_t last_event = torn.rfind("\n22") + 1;
  const int event_line = int(std::count(torn.begin(), torn.begin() + long(last_event), '\n')) + 1;
  write_file(dir / "torn.dat", torn);
  write_file(dir / "shorter.dat", torn.substr(0, last_event));

  const fs::path doc = dir / "doc.txt", expected = dir / "expected.txt";
  Result r = run({(dir / "torn.dat").string(), doc.string(), "20210101", "20291231", "T", "01"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "catalog: " + (dir / "torn.dat").string() + ", line " + std::to_string(event_line) +
                       ": the earthquake record is cut off by the end of the file (no \" SSS\" line), so it is not "
                       "written; its last line has no line end, as a run that was stopped leaves it\n");
  Result shorter = run({(dir / "shorter.dat").string(), expected.string(), "20210101", "20291231", "T", "01"});
  EXPECT_EQ(shorter.status, 0) << shorter.err;
  EXPECT_TRUE(slurp(doc) == slurp(expected));
}

TEST_F(CatalogProgram, RecordsFromANamedPipe) {
  // The records come through a named pipe whose writer has closed it before the program
  // is done with it: the pipe is read once, as any stream, and never opened again.
  const fs::path fifo = dir / "records.fifo", doc = dir / "doc.txt", expected = dir / "expected.txt";
  const std::string records = fifty_records();
  write_file(dir / "fifty.dat", records);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    const bool whole = fd >= 0 && write(fd, records.data(), records.size()) == ssize_t(records.size());
    _exit(whole && close(fd) == 0 ? 0 : 1);
  }
  // A program that waits for a second writer is ended after 10 s.
  const Result piped = scratch::run_program(scratch_dir, scratch::program_path("catalog"),
                                            {fifo.string(), doc.string(), "20210101", "20211231", "T", "01"},
                                            scratch::RunOptions{.output = "/dev/null", .time_limit_s = 10});
  int writer_raw = 0;
  waitpid(writer, &writer_raw, 0);
  EXPECT_EQ(piped.status, 0) << piped.err;
  Result r = run({(dir / "fifty.dat").string(), expected.string(), "20210101", "20211231", "T", "01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(slurp(doc) == slurp(expected));
}

TEST_F(CatalogProgram, OutputThatNamesAnInputIsRefused) {
  const std::string original = slurp(golden_records);
  fs::create_hard_link(golden_records, dir / "link.dat");
  write_file(dir / "settings.txt", "REGION = x\n");
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{golden_records.string(), golden_records.string()}, "is the same file as the catalogue record file"},
      {{golden_records.string(), (dir / "." / "catalog.dat").string()}, "is the same file as the catalogue record file"},
      {{golden_records.string(), (dir / "link.dat").string()}, "is the same file as the catalogue record file"},
      {{"--settings", (dir / "settings.txt").string(), golden_records.string(), (dir / "settings.txt").string()},
       "is the same file as the settings file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"20210101", "20211231", "T", "01"});
    Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(slurp(golden_records), original);
    EXPECT_EQ(slurp(dir / "settings.txt"), "REGION = x\n");
  }
  // Reading standard input from the document named is refused as well.
  Result r = run({"-", golden_records.string(), "20210101", "20211231", "T", "01"}, golden_records.string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is the same file as the catalogue record file standard input"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(golden_records), original);
}

TEST_F(CatalogProgram, StandardInputAndOutput) {
  // Records from standard input, document on standard output, console lines on standard error.
  Result r = run({"-", "-", "20210101", "20211231", "North Caucasus example 2021", "01"}, golden_records.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden_document);
  EXPECT_NE(r.err.find(" Read events     45 Wrote events     44\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Program catalog finished - normal terminate.\n"), std::string::npos) << r.err;

  // The batch form writes the same document to a file, replacing an earlier one.
  const fs::path doc = dir / "doc.txt";
  write_file(doc, "the earlier document\n");
  r = batch(doc.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(doc), golden_document);
  EXPECT_EQ(other_files({doc, golden_records}), 0);
}

}  // namespace
