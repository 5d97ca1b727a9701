// The run driver: block-end keys and parameter levels, the dialogue after " ***" with
// the same and with other file names, extra blank cards, the quality filter of the
// magnitude residual sums, the dialogue's answers, command-line names, and the exit
// statuses of stops and fatal input errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cards/encoding.h"
#include "locate/driver/driver.h"
#include "tests/scratch.h"

namespace fs = std::filesystem;
using locate::RunData;

namespace {

const std::string DATA_DIR = std::string(QL_SOURCE_DIR) + "/tests/data/driver/";

using Lines = std::vector<std::string>;

using scratch::read_file;
using scratch::read_lines;

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

int count(const Lines& lines, const std::string& line) {
  int n = 0;
  for (const auto& l : lines) n += l == line ? 1 : 0;
  return n;
}

int count_containing(const Lines& lines, const std::string& part) {
  int n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// The control card of the fixture with another ZTR (columns 1-5) and IQ (21-25).
std::string control(const char* ztr, const char* iq = "    4") {
  std::string c = read_lines(DATA_DIR + "control.card").at(0);
  c.replace(0, 5, ztr);
  c.replace(20, 5, iq);
  return c;
}

// Parameters of a block at level 0: an empty TEST list and the control card.
Lines level0(const char* ztr, const char* iq = "    4") { return {"", control(ztr, iq)}; }

const Lines EVENT1 = read_lines(DATA_DIR + "event1.dat");  // 19 phase cards and the instruction card
const Lines EVENT2 = read_lines(DATA_DIR + "event2.dat");
const Lines STATIONS = read_lines(DATA_DIR + "stations.sta");  // 20 stations and the blank card
// The first ten stations of the list, with their blank card.
Lines ten_stations() {
  Lines s(STATIONS.begin(), STATIONS.begin() + 10);
  s.push_back("");
  return s;
}

const std::string PROGRAM_HEADER = " ********** PROGRAM: locate REVISED (11/25/73) *******";
const std::string CONTROL_HEADER = " ZTR XNEAR XFAR  POS   IQ  KMS  KFM IPUN IMAG   IR IPRN CODE   LATR      LONR";
const std::string MODEL_TITLE = "       CRUSTAL MODEL 1";
const std::string EXTRA_BLANK = " ***** EXTRA BLANK CARD ENCOUNTERED *****";
const std::string STOP = "Stop - Program terminated.\n";
// After a prompt still waiting on its line (answers from a file), the stop line starts
// a line of its own.
const std::string STOP_AFTER_PROMPT = "\n" + STOP;

const char* const PROMPTS[] = {
    " Введите имя файла результатов для вывода на печать: ",
    " Введите имя файла с данными: ",
    " Введите имя файла-справочника станций: ",
    " Введите имя файла скоростных разрезов: ",
    " Введите имя файла каталога ",
};

// A run of the program in a directory of its own, with the console in a file.
struct DriverRun {
  scratch::Dir dir;  // first, so that it outlives the files the run data keeps open
  std::unique_ptr<RunData> rd = std::make_unique<RunData>();
  std::string console_path;
  std::ostringstream errors;

  DriverRun() {
    console_path = path("console.txt");
    EXPECT_TRUE(rd->console.open(console_path));
  }
  std::string path(const std::string& name) const { return dir.file(name); }
  std::string file(const std::string& name, const Lines& lines) const {
    std::ofstream f(path(name), std::ios::binary);
    for (const auto& l : lines) f << l << '\n';
    return path(name);
  }
  // The five answers of one dialogue.
  std::string answers(const char* report, const char* data, const char* stations, const char* model,
                      const char* catalogue) const {
    return path(report) + "\n" + path(data) + "\n" + path(stations) + "\n" + path(model) + "\n" + path(catalogue) +
           "\n";
  }
  // Answers typed at a terminal are asked again after a mistake; others are not.
  int run(const std::string& answers, bool terminal = false) {
    std::istringstream in(answers);
    locate::Answers typed{in, terminal};
    return locate::run_locate(*rd, typed, errors);
  }
  std::string console() {
    rd->console.flush();
    return cards::cp866_to_utf8(read_file(console_path));
  }
  Lines lines(const std::string& name) {
    rd->report.flush();
    rd->catalogue.flush();
    return read_lines(path(name));
  }
  bool in_event(const Lines& event, int station) const {
    for (const auto& c : event)
      if (c.compare(0, 4, std::string(rd->STN(station).view())) == 0) return true;
    return false;
  }
};

}  // namespace

// " SSS" reads the next crustal model and a control card, " CCC" only a control card;
// station list and TEST values stay, the per-station sums start again in every block.
TEST(DriverRun, BlockEndKeysReadTheirLevels) {
  DriverRun run;
  run.file("data.dat", level0("   10") + EVENT1 + Lines{" SSS", control("   15")} + EVENT2 +
                           Lines{" CCC", control("   20")} + EVENT1);
  run.file("stations.sta", STATIONS);
  run.file("model.mod", read_lines(DATA_DIR + "model.mod") + read_lines(DATA_DIR + "model2.mod"));
  EXPECT_EQ(run.run(run.answers("report.lst", "data.dat", "stations.sta", "model.mod", "cat.dat")),
            locate::EXIT_NORMAL_END);
  // The three earthquakes of the three blocks, on the error output; the console has only
  // its own lines.
  EXPECT_EQ(run.errors.str(), "locate: 3 earthquakes read, 3 located, 0 not located\n");
  const std::string console = run.console();
  ASSERT_GE(console.size(), STOP.size());
  EXPECT_EQ(console.substr(console.size() - STOP.size()), STOP);

  const Lines report = run.lines("report.lst");
  EXPECT_EQ(count(report, PROGRAM_HEADER), 1);
  EXPECT_EQ(count(report, MODEL_TITLE), 2);
  EXPECT_EQ(count(report, CONTROL_HEADER), 3);
  EXPECT_EQ(count(report, "        5.800     0.000"), 1);  // the second model, read at " SSS"
  const RunData& rd = *run.rd;
  EXPECT_EQ(rd.STATION_COUNT, 20);
  EXPECT_EQ(rd.LAYER_COUNT, 3);
  EXPECT_FLOAT_EQ(rd.VELOCITY(1), 5.8f);  // kept through " CCC"
  EXPECT_FLOAT_EQ(rd.ZTR, 20.0f);
  EXPECT_FLOAT_EQ(rd.DISTANCE_WEIGHT_SPAN, 450.0f - 200.0f + 0.000001f);
  // Only the last block's earthquake is in the sums: one card per station of it.
  for (int k = 1; k <= rd.STATION_COUNT; ++k) {
    EXPECT_EQ(rd.NXM(k), run.in_event(EVENT1, k) ? 1 : 0) << k;
    EXPECT_EQ(rd.NFM(k), rd.NXM(k)) << k;
  }
  // The sums hold that earthquake's residuals XMAG - CLAS and, the F-magnitude mean
  // being 0, its plain F-magnitudes; cards without an amplitude take part with their
  // no-value 0.1.
  ASSERT_EQ(rd.PHASE_CARD_COUNT, int(EVENT1.size()) - 1);
  int no_amplitude = 0;
  for (int i = 1; i <= rd.PHASE_CARD_COUNT; ++i) {
    const int k = rd.PHASE_STATION_INDEX(i);
    const float r = rd.XMAG(i) - rd.CLAS;
    EXPECT_FLOAT_EQ(rd.XMAG_RES_SUM(k), r) << i;
    EXPECT_FLOAT_EQ(rd.XMAG_RES_SQ_SUM(k), r * r) << i;
    EXPECT_FLOAT_EQ(rd.FMAG_RES_SUM(k), rd.FMAG(i)) << i;
    EXPECT_FLOAT_EQ(rd.FMAG_RES_SQ_SUM(k), rd.FMAG(i) * rd.FMAG(i)) << i;
    if (rd.AMX(i) == 0) {
      ++no_amplitude;
      EXPECT_FLOAT_EQ(rd.XMAG(i), 0.1f) << i;
    }
  }
  EXPECT_GT(no_amplitude, 0);
  EXPECT_FALSE(run.lines("cat.dat").empty());
}

// Extra blank cards, an earthquake whose class is worse than IQ (nothing enters the
// magnitude sums), and a last earthquake without its instruction card (not located).
TEST(DriverRun, ExtraBlankCardsQualityFilterAndUnfinishedEarthquake) {
  DriverRun run;
  const Lines unfinished(EVENT2.begin(), EVENT2.end() - 1);
  run.file("data.dat", level0("   10", "    0") + Lines{""} + EVENT1 + Lines{""} + unfinished);
  run.file("stations.sta", STATIONS);
  run.file("model.mod", read_lines(DATA_DIR + "model.mod"));
  EXPECT_EQ(run.run(run.answers("report.lst", "data.dat", "stations.sta", "model.mod", "cat.dat")),
            locate::EXIT_STOPPED);
  EXPECT_NE(run.errors.str().find("ends inside the earthquake"), std::string::npos) << run.errors.str();
  const Lines report = run.lines("report.lst");
  EXPECT_EQ(count(report, EXTRA_BLANK), 2);
  for (std::size_t i = 0; i < report.size(); ++i)
    if (report[i] == EXTRA_BLANK) {
      ASSERT_GE(i, 3u);
      EXPECT_EQ(Lines(report.begin() + long(i) - 3, report.begin() + long(i)), (Lines{"", "", ""}));
    }
  EXPECT_EQ(count_containing(report, "  DATE    ORIGIN"), 1);  // the unfinished earthquake is not located
  for (int k = 1; k <= run.rd->STATION_COUNT; ++k) {
    EXPECT_EQ(run.rd->NXM(k), 0) << k;
    EXPECT_FLOAT_EQ(run.rd->XMAG_RES_SUM(k), 0.0f) << k;
  }
}

// " ***" followed by the same five names: every file stays open at its position, so
// the data, station and model files continue and the report and catalogue grow.
TEST(DriverRun, NewDialogueWithTheSameNames) {
  DriverRun run;
  run.file("data.dat", level0("   10") + EVENT1 + Lines{" ***"} + level0("   25") + EVENT2);
  run.file("stations.sta", STATIONS + ten_stations());
  run.file("model.mod", read_lines(DATA_DIR + "model.mod") + read_lines(DATA_DIR + "model2.mod"));
  const std::string names = run.answers("report.lst", "data.dat", "stations.sta", "model.mod", "cat.dat");
  EXPECT_EQ(run.run(names + names), locate::EXIT_NORMAL_END);
  const Lines report = run.lines("report.lst");
  EXPECT_EQ(count(report, PROGRAM_HEADER), 2);
  EXPECT_EQ(count_containing(report, "  DATE    ORIGIN"), 2);
  EXPECT_EQ(run.rd->STATION_COUNT, 10);   // the second list of the station file
  EXPECT_FLOAT_EQ(run.rd->VELOCITY(1), 5.8f);  // the second model of the model file
  EXPECT_FLOAT_EQ(run.rd->ZTR, 25.0f);
  std::string prompts;
  for (const char* p : PROMPTS) prompts += p;
  EXPECT_EQ(run.console(), prompts + prompts + STOP_AFTER_PROMPT);
}

// " ***" followed by other names for some roles: those files are closed and the new
// ones used from their beginning; a role given its old name continues.
TEST(DriverRun, NewDialogueWithOtherNames) {
  DriverRun run;
  run.file("data1.dat", level0("   10") + EVENT1 + Lines{" ***"});
  run.file("data2.dat", level0("   30") + EVENT2);
  run.file("stations.sta", STATIONS + ten_stations());
  run.file("model.mod", read_lines(DATA_DIR + "model.mod"));
  run.file("model2.mod", read_lines(DATA_DIR + "model2.mod"));
  const std::string answers = run.answers("report1.lst", "data1.dat", "stations.sta", "model.mod", "cat1.dat") +
                              run.answers("report2.lst", "data2.dat", "stations.sta", "model2.mod", "cat2.dat");
  EXPECT_EQ(run.run(answers), locate::EXIT_NORMAL_END);
  const Lines report1 = run.lines("report1.lst");
  const Lines report2 = run.lines("report2.lst");
  EXPECT_EQ(count(report1, PROGRAM_HEADER), 1);
  EXPECT_EQ(count(report2, PROGRAM_HEADER), 1);
  ASSERT_FALSE(report2.empty());
  EXPECT_EQ(report2[0], "1");
  EXPECT_EQ(count_containing(report1, "  30. 200. 450."), 0);
  EXPECT_EQ(count_containing(report2, "  30. 200. 450."), 1);
  EXPECT_EQ(run.rd->STATION_COUNT, 10);
  EXPECT_FLOAT_EQ(run.rd->VELOCITY(1), 5.8f);
  EXPECT_FALSE(run.lines("cat1.dat").empty());
  EXPECT_FALSE(run.lines("cat2.dat").empty());
}

// After " ***" the new names are checked as the first ones: a report named like the
// new data file is refused, the data file stays as it was and the first run's files
// are complete. At a terminal the name is asked again; from a pipe the run ends.
TEST(DriverRun, NewDialogueRefusesAnOutputNamedLikeAnInput) {
  for (const bool terminal : {false, true}) {
    DriverRun run;
    run.file("data1.dat", level0("   10") + EVENT1 + Lines{" ***"});
    run.file("data2.dat", level0("   30") + EVENT2);
    run.file("stations.sta", STATIONS + ten_stations());
    run.file("model.mod", read_lines(DATA_DIR + "model.mod") + read_lines(DATA_DIR + "model2.mod"));
    const std::string data2 = read_file(run.path("data2.dat"));
    std::string answers = run.answers("report1.lst", "data1.dat", "stations.sta", "model.mod", "cat1.dat") +
                          run.path("data2.dat") + "\n" + run.path("data2.dat") + "\n";
    if (terminal)  // the report's name again, then the rest
      answers += run.path("report2.lst") + "\n" + run.path("data2.dat") + "\n" + run.path("stations.sta") + "\n" +
                 run.path("model.mod") + "\n" + run.path("cat2.dat") + "\n";
    const int status = run.run(answers, terminal);
    const std::string refusal = "The data file \"" + run.path("data2.dat") +
                                "\" is the same file as the report file \"" + run.path("data2.dat") + "\".";
    EXPECT_EQ(read_file(run.path("data2.dat")), data2) << terminal;
    EXPECT_EQ(count(run.lines("report1.lst"), PROGRAM_HEADER), 1) << terminal;
    if (terminal) {
      EXPECT_EQ(status, locate::EXIT_NORMAL_END) << run.errors.str();
      EXPECT_NE(run.console().find(" " + refusal + " Please type the name again.\n"), std::string::npos);
      EXPECT_EQ(count_containing(run.lines("report2.lst"), "  30. 200. 450."), 1);
    } else {
      EXPECT_EQ(status, locate::EXIT_INPUT_ERROR);
      EXPECT_EQ(run.errors.str(), "locate: " + refusal + "\nlocate: 1 earthquake read, 1 located, 0 not located\n");
      EXPECT_FALSE(fs::exists(run.path("report2.lst")));
    }
  }
}

// The outputs of the next run never overwrite what the run before read or wrote: its
// data file or its catalogue (still open in their roles) are refused as the new report.
TEST(DriverRun, NewDialogueKeepsTheFilesOfTheRunBefore) {
  for (const char* clobbered : {"data1.dat", "cat1.dat"}) {
    DriverRun run;
    run.file("data1.dat", level0("   10") + EVENT1 + Lines{" ***"});
    run.file("data2.dat", level0("   30") + EVENT2);
    run.file("stations.sta", STATIONS + ten_stations());
    run.file("model.mod", read_lines(DATA_DIR + "model.mod") + read_lines(DATA_DIR + "model2.mod"));
    const std::string data1 = read_file(run.path("data1.dat"));
    const std::string answers = run.answers("report1.lst", "data1.dat", "stations.sta", "model.mod", "cat1.dat") +
                                run.answers(clobbered, "data2.dat", "stations.sta", "model.mod", "cat2.dat");
    EXPECT_EQ(run.run(answers), locate::EXIT_INPUT_ERROR) << clobbered;
    const std::string role = std::string(clobbered) == "data1.dat" ? "data file" : "catalogue file";
    EXPECT_EQ(run.errors.str(), "locate: The report file \"" + run.path(clobbered) + "\" is the same file as the " +
                                    role + " \"" + run.path(clobbered) + "\" of the run before.\n" +
                                    "locate: 1 earthquake read, 1 located, 0 not located\n");
    EXPECT_EQ(read_file(run.path("data1.dat")), data1);
    EXPECT_FALSE(run.lines("cat1.dat").empty());
    EXPECT_EQ(count(run.lines("report1.lst"), PROGRAM_HEADER), 1);
  }
}

// Unusable answers typed at a terminal are refused with one line and the question
// again; trailing blanks and a CR are not part of a name; the end of the console input
// ends the program. The report is created only once all five names are good.
TEST(DriverRun, DialogueAnswers) {
  DriverRun run;
  run.file("data.dat", level0("   10"));
  run.file("stations.sta", STATIONS);
  run.file("model.mod", read_lines(DATA_DIR + "model.mod"));
  const std::string no_dir = run.path("no-such-dir/report.lst");
  const std::string missing = run.path("missing.dat");
  const std::string answers = "   \n" + no_dir + "\n" + run.path("report.lst") + "\n" + missing + "\n" +
                              run.path("data.dat") + "  \r\n" + run.path("stations.sta") + "\n" +
                              run.path("model.mod") + "\n";
  EXPECT_EQ(run.run(answers, true), locate::EXIT_DIALOGUE_ENDED);
  const std::string expected = std::string(PROMPTS[0]) + " No file name given. Please type the name again.\n" +
                               PROMPTS[0] + " Cannot create the report file \"" + no_dir +
                               "\": No such file or directory. Please type the name again.\n" + PROMPTS[0] +
                               PROMPTS[1] + " Cannot open the data file \"" + missing +
                               "\": No such file or directory. Please type the name again.\n" + PROMPTS[1] +
                               PROMPTS[2] + PROMPTS[3] + PROMPTS[4];
  EXPECT_EQ(run.console(), expected);
  EXPECT_EQ(run.errors.str(), "locate: end of the console input while asking for the name of the catalogue file\n");
  EXPECT_FALSE(fs::exists(run.path("report.lst")));
}

// Answers with CR line ends, or CR LF, read like LF ones.
TEST(DriverRun, AnswersWithEveryLineEnd) {
  for (const char* eol : {"\r", "\r\n"}) {
    DriverRun run;
    run.file("data.dat", level0("   10") + EVENT1);
    run.file("stations.sta", STATIONS);
    run.file("model.mod", read_lines(DATA_DIR + "model.mod"));
    std::string answers = run.answers("report.lst", "data.dat", "stations.sta", "model.mod", "cat.dat");
    std::string converted;
    for (char c : answers) converted += c == '\n' ? std::string(eol) : std::string(1, c);
    EXPECT_EQ(run.run(converted), locate::EXIT_NORMAL_END) << run.errors.str();
    EXPECT_EQ(count_containing(run.lines("report.lst"), "  DATE    ORIGIN"), 1);
  }
}

// Answers from a pipe or a file: the first unusable name ends the run, so the answers
// after it are never taken for the wrong question; nothing is created.
TEST(DriverRun, PipedAnswersStopAtAWrongName) {
  DriverRun run;
  run.file("data.dat", level0("   10"));
  run.file("stations.sta", STATIONS);
  run.file("model.mod", read_lines(DATA_DIR + "model.mod"));
  const std::string missing = run.path("missing.dat");
  // The user meant data.dat; the later answers are one question behind if it is asked
  // again.
  const std::string answers = run.path("report.lst") + "\n" + missing + "\n" + run.path("data.dat") + "\n" +
                              run.path("stations.sta") + "\n" + run.path("model.mod") + "\n" + run.path("cat.dat") +
                              "\n";
  EXPECT_EQ(run.run(answers), locate::EXIT_INPUT_ERROR);
  EXPECT_EQ(run.console(), std::string(PROMPTS[0]) + PROMPTS[1]);
  EXPECT_EQ(run.errors.str(),
            "locate: Cannot open the data file \"" + missing + "\": No such file or directory.\n");
  EXPECT_FALSE(fs::exists(run.path("report.lst")));
  EXPECT_FALSE(fs::exists(run.path("cat.dat")));
}

// Names from the command line: no prompts; a file that cannot be opened is a fatal
// error.
TEST(DriverRun, NamesFromTheCommandLine) {
  {
    DriverRun run;
    run.file("data.dat", level0("   10") + EVENT1);
    run.file("stations.sta", STATIONS);
    run.file("model.mod", read_lines(DATA_DIR + "model.mod"));
    const locate::FileNames names = {run.path("report.lst"), run.path("data.dat"), run.path("stations.sta"),
                                     run.path("model.mod"), run.path("cat.dat")};
    std::istringstream no_answers;
    EXPECT_EQ(locate::run_locate(*run.rd, no_answers, run.errors, &names), locate::EXIT_NORMAL_END);
    EXPECT_EQ(run.console(), STOP);
    EXPECT_EQ(count_containing(run.lines("report.lst"), "  DATE    ORIGIN"), 1);
  }
  {
    DriverRun run;
    run.file("data.dat", level0("   10"));
    const locate::FileNames names = {run.path("report.lst"), run.path("data.dat"), run.path("stations.sta"),
                                     run.path("model.mod"), run.path("cat.dat")};
    std::istringstream no_answers;
    EXPECT_EQ(locate::run_locate(*run.rd, no_answers, run.errors, &names), locate::EXIT_INPUT_ERROR);
    EXPECT_EQ(run.errors.str(), "locate: Cannot open the station file \"" + run.path("stations.sta") +
                                    "\": No such file or directory.\n");
    EXPECT_EQ(run.console(), "");
  }
}

// A limit or a rejected model stops the program (status 1, the stop line on the
// console); a read error ends it with a message naming file and line (status 2). The
// report keeps everything written before.
TEST(DriverRun, StopsAndFatalInputErrors) {
  {
    DriverRun run;
    run.file("data.dat", level0("   10"));
    run.file("stations.sta", STATIONS);
    run.file("model.mod", {"  6.000  0.000", "  6.000 10.000", ""});
    EXPECT_EQ(run.run(run.answers("report.lst", "data.dat", "stations.sta", "model.mod", "cat.dat")),
              locate::EXIT_STOPPED);
    std::string prompts;
    for (const char* p : PROMPTS) prompts += p;
    EXPECT_EQ(run.console(), prompts + STOP_AFTER_PROMPT);
    const Lines report = run.lines("report.lst");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), " ***** ERROR: CRUSTAL MODEL REJECTED: LAYER 2 HAS THE VELOCITY OF LAYER 1");
  }
  {
    DriverRun run;
    run.file("data.dat", {"", "   10  2X0"});
    run.file("stations.sta", STATIONS);
    run.file("model.mod", read_lines(DATA_DIR + "model.mod"));
    EXPECT_EQ(run.run(run.answers("report.lst", "data.dat", "stations.sta", "model.mod", "cat.dat")),
              locate::EXIT_INPUT_ERROR);
    const std::string errors = run.errors.str();
    EXPECT_EQ(errors.rfind("locate: " + run.path("data.dat") + ", line 2, columns 6-10: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("|   10  2X0|"), std::string::npos) << errors;
    EXPECT_EQ(run.lines("report.lst").back(), CONTROL_HEADER);
  }
}
