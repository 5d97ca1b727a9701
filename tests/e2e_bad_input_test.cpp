// Damaged input files: every case ends with its report message or with a fatal error
// that names the file, the line, the columns and the card, never with a crash; the exit
// status tells failure where it must, and everything written before the damage (the
// report of the earthquakes located before the bad card, their catalogue records) is
// complete on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>


#include "catalog/catalog.h"
#include "locate/driver/driver.h"
#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

// ---- Files of a run ------------------------------------------------------------------

using Lines = std::vector<std::string>;

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

using scratch::read_file;

std::string join(const Lines& lines, const std::string& eol) {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

std::string pad80(std::string card) {
  card.resize(80, ' ');
  return card;
}

// A card of blanks with texts placed at 1-based columns.
std::string card(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string s;
  for (const auto& [column, text] : fields) {
    if (s.size() < std::size_t(column - 1 + int(text.size()))) s.resize(std::size_t(column - 1) + text.size(), ' ');
    s.replace(std::size_t(column - 1), text.size(), text);
  }
  return s;
}

// ---- The undamaged run ----------------------------------------------------------------
//
// Five stations, a five-layer model and two earthquakes of five readings each, all
// located; the catalogue gets event, station and terminator records (IPUN = 2).
// Data file lines: 1 TEST card, 2 HEAD card, 3 end of the TEST list, 4 control card,
// 5-6 QSPA cards of row 1, 7-11 phase cards of the first earthquake, 12 its
// instruction card, 13-17 phase cards of the second, 18 its instruction card.

const Lines EVENT_1 = {
    "DGRNIPD1 210417120146.02       54.43ES 2",
    "ELBSIPC0 210417120150.16 0.35  61.59ES 3    8.2   4  61",
    "CHKRIPC1 210417120151.39 0.51  63.73ES 3     17  14  50",
    "ANN1IPD1 210417120152.23 0.49  65.19IS 1    5.8   2  64",
    "BRZ EP 9 210417120155.61 0.12  71.33IS 1    1.1   0  69",
};

Lines event_2() {
  Lines e = EVENT_1;
  for (std::string& c : e) c.replace(16, 1, "3");  // the same readings an hour later
  return e;
}

const std::string CONTROL_CARD =
    "  10. 200. 450. 1.73    4    0    0    2    0    1    0 0000  42 30.00  45  0.00";

Lines base_data() {
  Lines d = {
      card({{1, "TEST"}, {12, " 3"}, {16, "   2.5000"}}),
      card({{1, "HEAD"}, {25, "DAMAGED INPUT RUN"}}),
      "",
      CONTROL_CARD,
      " 100 200 300 400 500 600 700 800 900 100 110 120 130 140 150 160 170 180 190 200",
      "  10  20  30  40  50  60  70  80  90  10  11  12  13  14  15  16  17  18  19  20",
  };
  d.insert(d.end(), EVENT_1.begin(), EVENT_1.end());
  d.push_back("");
  const Lines e2 = event_2();
  d.insert(d.end(), e2.begin(), e2.end());
  d.push_back("");
  return d;
}

const Lines STATIONS_B = {
    "  ANN14248.05N 4635.49E1757  0.00    -1.24   0.00 1 0.00   1.00 1     200101   0",
    "  BRZ 4148.02N 4359.06E 795  0.00    -1.20   0.00 1 0.00   1.00 1     200101   0",
    "  CHKR42 9.13N 4418.50E 312  0.00    -1.56   0.00 1 0.00   1.00 1     200101   0",
    "  DGRN4214.82N 4445.82E 895  0.00    -1.40   0.00 1 0.00   1.00 1     200101   0",
    "  ELBS4245.13N 4624.40E1339  0.00    -1.29   0.00 1 0.00   1.00 1     200101   0",
    "",
};

// The same stations in layout A (delay model, two delays per station).
const Lines STATIONS_A = {
    "ANN1 42 48.05N 46 35.49E1757     1  0.00  0.00  0.00 -1.24 1  1.00 1  200101   0",
    "BRZ  41 48.02N 43 59.06E 795     1  0.00  0.00  0.00 -1.20 1  1.00 1  200101   0",
    "CHKR 42  9.13N 44 18.50E 312     1  0.00  0.00  0.00 -1.56 1  1.00 1  200101   0",
    "DGRN 42 14.82N 44 45.82E 895     1  0.00  0.00  0.00 -1.40 1  1.00 1  200101   0",
    "ELBS 42 45.13N 46 24.40E1339     1  0.00  0.00  0.00 -1.29 1  1.00 1  200101   0",
    "    ",
};

const Lines MODEL = {"  5.600  0.000", "  6.100  5.000", "  6.600 15.000", "  7.200 30.000", "  8.000 45.000", ""};

struct Inputs {
  Lines data = base_data();
  Lines stations = STATIONS_B;
  Lines model = MODEL;
  std::string eol = "\n";
  bool data_cut = false;  // the data file's last line has no line end
};

struct LocateRun {
  int status = -1;
  std::string report, catalogue, console, errors;
};

LocateRun run_locate_on(const Inputs& in) {
  scratch::Dir dir;
  locate::FileNames names;
  names[locate::REPORT_FILE] = (dir.path() / "report.txt").string();
  names[locate::DATA_FILE] = (dir.path() / "data.dat").string();
  names[locate::STATION_FILE] = (dir.path() / "stations.dat").string();
  names[locate::MODEL_FILE] = (dir.path() / "model.dat").string();
  names[locate::CATALOGUE_FILE] = (dir.path() / "catalogue.dat").string();
  std::string data = join(in.data, in.eol);
  if (in.data_cut) data.resize(data.size() - in.eol.size());
  write_file(names[locate::DATA_FILE], data);
  write_file(names[locate::STATION_FILE], join(in.stations, in.eol));
  write_file(names[locate::MODEL_FILE], join(in.model, in.eol));
  const fs::path console_path = dir.path() / "console.txt";
  std::FILE* console = std::fopen(console_path.string().c_str(), "wb");

  LocateRun r;
  {
    auto rd = std::make_unique<locate::RunData>();
    rd->console.attach(console, "console");
    std::istringstream answers;
    std::ostringstream errors;
    r.status = locate::run_locate(*rd, answers, errors, &names);
    r.errors = errors.str();
  }
  std::fclose(console);
  r.report = read_file(names[locate::REPORT_FILE]);
  r.catalogue = read_file(names[locate::CATALOGUE_FILE]);
  r.console = read_file(console_path);
  return r;
}

// Marks of the report and the catalogue file.
const std::string STATION_TABLE_HEADER = "  STN  DIST AZM AIN PRMK";  // one per located earthquake
const std::string RUN_SUMMARY_HEADER = "1 ***** CLASS:     A     B     C     D TOTAL *****";
const std::string TERMINATOR = " SSS\n";
const std::string STOP_LINE = "Stop - Program terminated.";
const std::string THREE_EMPTY_LINES = "\n\n\n\n";  // the end of the line before, then three empty lines

// ---- The damaged-input table of locate ------------------------------------------------

struct LocateCase {
  const char* name;
  std::function<void(Inputs&)> damage;
  int status;
  Lines error_parts;     // parts of the message on the error output; empty: none
  Lines report_messages; // whole report lines, each preceded by three empty lines
  int located;           // earthquakes with a final report and their catalogue records
  bool summary;          // the run summary was printed
};

std::ostream& operator<<(std::ostream& os, const LocateCase& c) { return os << c.name; }

std::string garbage(int n, unsigned seed) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = char((seed >> 16) & 0xff);
    s.push_back(c == '\n' ? '\x01' : c);
  }
  return s;
}

// Layers with velocities rising by 0.1 km/s every 2 km.
Lines layers(int n) {
  Lines m;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%7.3f%7.3f", 5.0 + 0.1 * i, 2.0 * i);
    m.push_back(buf);
  }
  return m;
}

// A list of n stations: the five of the fixture first, then made-up ones.
Lines many_stations(int n) {
  Lines s(STATIONS_B.begin(), STATIONS_B.end() - 1);
  char buf[96];
  for (int i = 6; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "  S%03d4248.05N 4635.49E1757  0.00    -1.24   0.00 1 0.00   1.00 1     200101   0",
                  i);
    s.push_back(buf);
  }
  return s;
}

const LocateCase LOCATE_CASES[] = {
    // The undamaged run, as the reference of every case below.
    {"Undamaged", [](Inputs&) {}, locate::EXIT_NORMAL_END, {}, {}, 2, true},

    // Non-numeric fields: the run stops at the card with a read error.
    {"TestCardIndexNotANumber", [](Inputs& in) { in.data[0] = card({{1, "TEST"}, {12, "X3"}, {16, "   2.5000"}}); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 1, columns 12-13", "|TEST       X3     2.5000|"}, {}, 0, false},
    {"TestCardValueNotANumber", [](Inputs& in) { in.data[0] = card({{1, "TEST"}, {12, " 3"}, {16, "  2.5O00"}}); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 1, columns 16-24", "|TEST        3    2.5O00|"}, {}, 0, false},
    {"ControlCardIqNotANumber", [](Inputs& in) { in.data[3].replace(20, 5, "   x4"); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 4, columns 21-25", "|  10. 200. 450. 1.73   x4    0"}, {}, 0, false},
    {"ControlCardCodeDigitNotANumber", [](Inputs& in) { in.data[3].replace(57, 1, "A"); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 4, column 58", " 0A00  42 30.00"}, {}, 0, false},
    {"QspaCardNotANumber", [](Inputs& in) { in.data[5].replace(4, 4, " 2?0"); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 6, columns 5-8", "|  10 2?0  30"}, {}, 0, false},
    {"PhaseCardSecondsNotANumber", [](Inputs& in) { in.data[13].replace(19, 5, "5O.16"); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 14, columns 20-24", "|ELBSIPC0 2104171301" "5O.16 0.35"}, {}, 1,
     false},
    {"PhaseCardWeightCodeNotANumber", [](Inputs& in) { in.data[7].replace(7, 1, "X"); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 8, column 8", "|ELBSIPCX 21041712"}, {}, 0, false},
    {"PhaseCardAmplitudeNotANumber", [](Inputs& in) { in.data[15].replace(46, 1, "?"); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 16, columns 44-47", "IS 1    5.?   2  64|"}, {}, 1, false},
    // Columns that no field reads may hold anything.
    {"PhaseCardUnreadColumnsHoldLetters",
     [](Inputs& in) {
       in.data[7] = pad80(in.data[7]);
       in.data[7].replace(55, 7, "NOTREAD");
       in.data[7].replace(70, 10, "NOT READ!!");
     },
     locate::EXIT_NORMAL_END, {}, {}, 2, true},
    {"TrialHypocentreCardNotANumber",
     [](Inputs& in) {
       in.data[17] = card({{18, " 9"}});
       in.data.insert(in.data.begin() + 18, "    146.00  4x215.00   4510.0012.00");
     },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 19, columns 11-15", "|    146.00  4x215.00   4510.0012.00|"}, {}, 1,
     false},
    {"RunAgainCardNotANumber",
     [](Inputs& in) {
       in.data[11] = card({{5, " ** "}});
       in.data.insert(in.data.begin() + 12, card({{18, "00"}, {20, " 8.00"}, {26, " 4Z2"}, {30, " 10.00"}}));
     },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 13, columns 26-29", " 4Z2 10.00|"}, {}, 1, false},

    // Cards that phase input deletes with a message; the earthquake goes on without them.
    {"StationNotOnList",
     [](Inputs& in) { in.data.insert(in.data.begin() + 13, "XXXXIPD1 210417130146.02"); },
     locate::EXIT_NORMAL_END, {},
     {" ***** " + pad80("XXXXIPD1 210417130146.02") + " ***** DELETED: XXXX NOT ON STATION LIST"}, 2, true},
    {"WrongDateAndHour",
     [](Inputs& in) { in.data.insert(in.data.begin() + 14, "ANN1IPD1 210417140152.23"); },
     locate::EXIT_NORMAL_END, {}, {" ***** " + pad80("ANN1IPD1 210417140152.23") + " ***** DELETED: WRONG TIME"}, 2,
     true},
    // An impossible date is a defective card (it neither fixes the earthquake's date nor
    // is compared with it): month 13, month 00, day 00, day 32, 30 February.
    {"ImpossibleDates",
     [](Inputs& in) {
       Lines bad;
       for (const char* date : {"211317", "210017", "210400", "210432", "210230"}) {
         bad.push_back(in.data[7]);
         bad.back().replace(9, 6, date);
       }
       in.data.insert(in.data.begin() + 8, bad.begin(), bad.end());
     },
     locate::EXIT_NORMAL_END, {},
     {" ***** " + pad80("ELBSIPC0 211317120150.16 0.35  61.59ES 3    8.2   4  61") + " ***** DELETED: WRONG DATE",
      " ***** " + pad80("ELBSIPC0 210017120150.16 0.35  61.59ES 3    8.2   4  61") + " ***** DELETED: WRONG DATE",
      " ***** " + pad80("ELBSIPC0 210400120150.16 0.35  61.59ES 3    8.2   4  61") + " ***** DELETED: WRONG DATE",
      " ***** " + pad80("ELBSIPC0 210432120150.16 0.35  61.59ES 3    8.2   4  61") + " ***** DELETED: WRONG DATE",
      " ***** " + pad80("ELBSIPC0 210230120150.16 0.35  61.59ES 3    8.2   4  61") + " ***** DELETED: WRONG DATE"},
     2, true},
    {"WrongAmplitude",
     [](Inputs& in) {
       in.data.insert(in.data.begin() + 14, "ANN1IPD1 210417130152.23 0.49  65.19IS 1    600 600 151");
     },
     locate::EXIT_NORMAL_END, {},
     {" ***** " + pad80("ANN1IPD1 210417130152.23 0.49  65.19IS 1    600 600 151") +
      " ***** DELETED: WRONG AMPLITUDE/CANAL"},
     2, true},
    {"TwoInstructionCards", [](Inputs& in) { in.data.insert(in.data.begin() + 12, ""); },
     locate::EXIT_NORMAL_END, {}, {" ***** EXTRA BLANK CARD ENCOUNTERED *****"}, 2, true},
    // 101 phase cards: the first 100 are one earthquake, the 101st and the instruction
    // card the next one, with too few readings to be located.
    {"PhaseLimit",
     [](Inputs& in) {
       Lines cards;
       for (int i = 0; i < 101; ++i) cards.push_back(EVENT_1[std::size_t(i % 5)]);
       in.data.erase(in.data.begin() + 6, in.data.begin() + 11);
       in.data.insert(in.data.begin() + 6, cards.begin(), cards.end());
     },
     locate::EXIT_NORMAL_END, {},
     {" ***** ERROR: PHASE LIST EXCEEDS ARRAY DIMENSION: EXTRA DATA TREATED AS NEXT EARTHQUAKE",
      " ***** INSUFFICIENT DATA FOR LOCATING THIS QUAKE:"},
     2, true},

    // Truncated files and missing terminator cards.
    {"DataEndsInsideTestList", [](Inputs& in) { in.data.resize(2); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 3", "end of file"}, {}, 0, false},
    {"DataEndsBeforeControlCard", [](Inputs& in) { in.data.resize(3); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 4", "end of file"}, {}, 0, false},
    {"DataEndsInsideQspaCards", [](Inputs& in) { in.data.resize(5); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 6", "end of file"}, {}, 0, false},
    // The last earthquake has no instruction card: it is not located, the run summary is
    // printed, and the run ends with the earthquake named (status 1).
    {"LastInstructionCardMissing", [](Inputs& in) { in.data.pop_back(); },
     locate::EXIT_STOPPED, {"data.dat, line 13: the data file ends inside the earthquake of 210417, hour 13 "}, {}, 1, true},
    {"DataCutInsidePhaseCard", [](Inputs& in) { in.data.resize(15); in.data[14].resize(22); },
     locate::EXIT_STOPPED, {"data.dat, line 13: the data file ends inside the earthquake", "not located"}, {}, 1,
     true},
    // A file cut in the middle of a card: the cut card is a defective card.
    {"DataCutWithoutLineEnd",
     [](Inputs& in) {
       in.data.resize(15);
       in.data[14].resize(22);
       in.data_cut = true;
     },
     locate::EXIT_STOPPED, {"data.dat, line 13: the data file ends inside the earthquake"},
     {" ***** " + pad80("CHKRIPC1 210417130151.") + " ***** DELETED: CARD CUT OFF BY THE END OF THE FILE"}, 1, true},
    {"StationListWithoutBlankCard", [](Inputs& in) { in.stations.pop_back(); },
     locate::EXIT_INPUT_ERROR, {"stations.dat, line 6", "end of file"}, {}, 0, false},
    {"ModelWithoutEndCard", [](Inputs& in) { in.model.pop_back(); },
     locate::EXIT_INPUT_ERROR, {"model.dat, line 6", "end of file"}, {}, 0, false},
    // " SSS" asks for a second crustal model that the file does not have: the first
    // block is complete with its summary before the run ends.
    {"SecondModelMissing", [](Inputs& in) { in.data.push_back(" SSS"); in.data.push_back(CONTROL_CARD); },
     locate::EXIT_INPUT_ERROR, {"model.dat, line 7", "end of file"}, {}, 2, true},

    // Empty files.
    {"EmptyDataFile", [](Inputs& in) { in.data.clear(); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 1", "end of file"}, {}, 0, false},
    {"EmptyStationFile", [](Inputs& in) { in.stations.clear(); },
     locate::EXIT_INPUT_ERROR, {"stations.dat, line 1", "end of file"}, {}, 0, false},
    {"EmptyModelFile", [](Inputs& in) { in.model.clear(); },
     locate::EXIT_INPUT_ERROR, {"model.dat, line 1", "end of file"}, {}, 0, false},

    // Station cards of both layouts, model cards.
    {"StationCardBLatitudeNotANumber", [](Inputs& in) { in.stations[2].replace(6, 2, "4?"); },
     locate::EXIT_INPUT_ERROR, {"stations.dat, line 3, columns 7-8", "|  CHKR4? 9.13N 4418.50E"}, {}, 0, false},
    {"StationCardBDelayNotANumber", [](Inputs& in) { in.stations[4].replace(27, 6, " 0.0.1"); },
     locate::EXIT_INPUT_ERROR, {"stations.dat, line 5, columns 28-33", "E1339 0.0.1 "}, {}, 0, false},
    {"StationCardAModelNotANumber",
     [](Inputs& in) {
       in.data[2] = "1   ";
       in.stations = STATIONS_A;
       in.stations[1].replace(33, 1, "M");
     },
     locate::EXIT_INPUT_ERROR, {"stations.dat, line 2, column 34", "|BRZ  41 48.02N 43 59.06E 795     M  0.00"}, {},
     0, false},
    {"StationCardALongitudeNotANumber",
     [](Inputs& in) {
       in.data[2] = "1   ";
       in.stations = STATIONS_A;
       in.stations[3].replace(18, 5, "14:82");
     },
     locate::EXIT_INPUT_ERROR, {"stations.dat, line 4, columns 19-23", "|DGRN 42 14.82N 44 14:82E"}, {}, 0, false},
    {"ModelCardVelocityNotANumber", [](Inputs& in) { in.model[2] = "  6,600 15.000"; },
     locate::EXIT_INPUT_ERROR, {"model.dat, line 3, columns 1-7", "|  6,600 15.000|"}, {}, 0, false},
    {"ModelCardDepthNotANumber", [](Inputs& in) { in.model[1] = "  6.100 5.0e0x"; },
     locate::EXIT_INPUT_ERROR, {"model.dat, line 2, columns 8-14", "|  6.100 5.0e0x|"}, {}, 0, false},

    // Limits of the station list and the crustal model.
    {"StationLimitReached", [](Inputs& in) { in.stations = many_stations(150); in.stations.push_back(""); },
     locate::EXIT_NORMAL_END, {}, {}, 2, true},
    {"StationLimitExceeded", [](Inputs& in) { in.stations = many_stations(151); in.stations.push_back(""); },
     locate::EXIT_STOPPED, {"more than 150 stations in", "stations.dat"},
     {" ***** ERROR: STAITION LIST EXCEEDS ARRAY DIMENSION"}, 0, false},
    {"LayerLimitReached", [](Inputs& in) { in.model = layers(20); in.model.push_back(""); },
     locate::EXIT_NORMAL_END, {}, {}, 2, true},
    {"LayerLimitExceeded", [](Inputs& in) { in.model = layers(21); in.model.push_back(""); },
     locate::EXIT_STOPPED, {"more than 20 layers in the crustal model of", "model.dat"},
     {" ***** ERROR: CRUSTAL MODEL EXEEDS ARRAY DIMENSION"}, 0, false},

    // Binary garbage: the first numeric field of the card holding it stops the run.
    {"GarbageAsTestList", [](Inputs& in) { in.data = {"GARB" + garbage(200, 7)}; },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 1, columns 12-13", "card: |GARB"}, {}, 0, false},
    {"GarbageAsPhaseCard", [](Inputs& in) { in.data[13] = "ELBS" + std::string(76, '\xC0'); },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 14, column 8", "card: |ELBS"}, {}, 1, false},
    {"GarbageAsStationFile", [](Inputs& in) { in.stations = {garbage(300, 11)}; },
     locate::EXIT_INPUT_ERROR, {"stations.dat, line 1, columns 7-8"}, {}, 0, false},
    {"NulBytesInModelCard", [](Inputs& in) { in.model[1] = std::string("  6.1\0\0  5.000", 14); },
     locate::EXIT_INPUT_ERROR, {"model.dat, line 2, columns 1-7", "|  6.1??  5.000|"}, {}, 0, false},

    // Very long lines: the columns after 80 are not part of any field.
    {"VeryLongPhaseCard", [](Inputs& in) { in.data[8] = pad80(in.data[8]) + std::string(20000, '7'); },
     locate::EXIT_NORMAL_END, {}, {}, 2, true},
    {"VeryLongHeadCard", [](Inputs& in) { in.data[1] += std::string(100000, 'H'); },
     locate::EXIT_NORMAL_END, {}, {}, 2, true},
    {"VeryLongStationAndModelCards",
     [](Inputs& in) {
       in.stations[0] += std::string(5000, '9');
       in.model[0] += std::string(5000, 'x');
     },
     locate::EXIT_NORMAL_END, {}, {}, 2, true},

    // CR LF line ends are read like LF ones, in every file.
    {"CrLfLineEnds", [](Inputs& in) { in.eol = "\r\n"; }, locate::EXIT_NORMAL_END, {}, {}, 2, true},
    {"CrLfWithBadCard",
     [](Inputs& in) {
       in.eol = "\r\n";
       in.data[13].replace(19, 5, "5O.16");
     },
     locate::EXIT_INPUT_ERROR, {"data.dat, line 14, columns 20-24", "5O.16 0.35  61.59ES 3    8.2   4  61|"}, {}, 1,
     false},
};

// The closing summary line at the end of the error output, if there is one: its counts
// of earthquakes read, located and not located.
std::smatch closing_summary(const std::string& errors) {
  static const std::regex line(R"(locate: (\d+) earthquakes? read, (\d+) located, (\d+) not located(; [^\n]*)?\n$)");
  std::smatch m;
  std::regex_search(errors, m, line);
  return m;
}

class LocateBadInput : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateBadInput, EndsWithItsMessageAndKeepsWhatWasWritten) {
  const LocateCase& c = GetParam();
  Inputs in;
  c.damage(in);
  const LocateRun r = run_locate_on(in);

  EXPECT_EQ(r.status, c.status) << r.errors;
  // The error output ends with the closing summary once an earthquake was read; it
  // counts as located the earthquakes that have their records.
  std::string errors = r.errors;
  const std::smatch summary = closing_summary(errors);
  if (!summary.empty()) {
    EXPECT_EQ(std::stoi(summary[2]), c.located) << r.errors;
    EXPECT_EQ(std::stoi(summary[1]), std::stoi(summary[2]) + std::stoi(summary[3])) << r.errors;
    errors.erase(std::size_t(summary.position(0)));
  } else {
    EXPECT_EQ(c.located, 0) << r.errors;
  }
  if (c.error_parts.empty()) {
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_EQ(errors.rfind("locate: ", 0), 0u) << r.errors;
    for (const std::string& part : c.error_parts) EXPECT_NE(errors.find(part), std::string::npos) << part << "\n" << r.errors;
  }
  for (const std::string& m : c.report_messages)
    EXPECT_NE(r.report.find(THREE_EMPTY_LINES + m + "\n"), std::string::npos) << m;

  // The earthquakes located before the damage are complete in the report and in the
  // catalogue file: event record, five station records and the terminator each.
  EXPECT_EQ(count_of(r.report, STATION_TABLE_HEADER), c.located);
  EXPECT_EQ(count_of(r.catalogue, TERMINATOR), c.located);
  if (c.located > 0) {
    ASSERT_GE(r.catalogue.size(), TERMINATOR.size());
    EXPECT_EQ(r.catalogue.substr(r.catalogue.size() - TERMINATOR.size()), TERMINATOR);
  }
  EXPECT_EQ(count_of(r.report, RUN_SUMMARY_HEADER), c.summary ? 1 : 0);
  // Only a normal end and a stop show the stop line.
  const bool stops = c.status == locate::EXIT_NORMAL_END || c.status == locate::EXIT_STOPPED;
  EXPECT_EQ(count_of(r.console, STOP_LINE), stops ? 1 : 0) << r.console;
}

INSTANTIATE_TEST_SUITE_P(DamagedFiles, LocateBadInput, ::testing::ValuesIn(LOCATE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The 21st layer card is printed before the error; the stop leaves a report whose last
// line is the error.
TEST(LocateBadInput, TwentyFirstLayerIsPrintedBeforeTheError) {
  Inputs in;
  in.model = layers(21);
  in.model.push_back("");
  const LocateRun r = run_locate_on(in);
  ASSERT_EQ(r.status, locate::EXIT_STOPPED);
  const std::string tail = "\n        7.000    40.000\n\n\n\n ***** ERROR: CRUSTAL MODEL EXEEDS ARRAY DIMENSION\n";
  ASSERT_GE(r.report.size(), tail.size());
  EXPECT_EQ(r.report.substr(r.report.size() - tail.size()), tail);
}

// CR LF files give the same report and catalogue as LF files.
TEST(LocateBadInput, CrLfFilesReadLikeLfFiles) {
  Inputs lf, crlf;
  crlf.eol = "\r\n";
  const LocateRun a = run_locate_on(lf), b = run_locate_on(crlf);
  EXPECT_EQ(a.report, b.report);
  EXPECT_EQ(a.catalogue, b.catalogue);
}

// An input file that does not exist stops the run before anything is read.
TEST(LocateBadInput, MissingInputFileIsNamed) {
  scratch::Dir dir;
  locate::FileNames names;
  names[locate::REPORT_FILE] = (dir.path() / "report.txt").string();
  names[locate::DATA_FILE] = (dir.path() / "data.dat").string();
  names[locate::STATION_FILE] = (dir.path() / "no-such-stations.dat").string();
  names[locate::MODEL_FILE] = (dir.path() / "model.dat").string();
  names[locate::CATALOGUE_FILE] = (dir.path() / "catalogue.dat").string();
  Inputs in;
  std::string data = join(in.data, in.eol);
  if (in.data_cut) data.resize(data.size() - in.eol.size());
  write_file(names[locate::DATA_FILE], data);
  write_file(names[locate::MODEL_FILE], join(in.model, in.eol));
  auto rd = std::make_unique<locate::RunData>();
  std::FILE* console = std::fopen((dir.path() / "console.txt").string().c_str(), "wb");
  rd->console.attach(console, "console");
  std::istringstream answers;
  std::ostringstream errors;
  EXPECT_EQ(locate::run_locate(*rd, answers, errors, &names), locate::EXIT_INPUT_ERROR);
  EXPECT_NE(errors.str().find("no-such-stations.dat"), std::string::npos) << errors.str();
  rd.reset();
  std::fclose(console);
}

// The programs as built: the exit status of a run stopped by a bad card says failure,
// and the message reaches the error output.
TEST(LocateBadInput, ProgramExitStatusAndMessage) {
  const fs::path locate_program = scratch::program_path("locate");
  if (!fs::exists(locate_program)) GTEST_SKIP() << "no program " << locate_program;
  scratch::Dir dir;
  Inputs in;
  in.data[13].replace(19, 5, "5O.16");
  write_file(dir.path() / "data.dat", join(in.data, in.eol));
  write_file(dir.path() / "stations.dat", join(in.stations, in.eol));
  write_file(dir.path() / "model.dat", join(in.model, in.eol));
  const scratch::RunResult r = scratch::run_program(
      dir, locate_program, {"report.txt", "data.dat", "stations.dat", "model.dat", "catalogue.dat"});
  EXPECT_EQ(r.status, locate::EXIT_INPUT_ERROR);
  const std::string& errors = r.err;
  EXPECT_NE(errors.find("data.dat, line 14, columns 20-24"), std::string::npos) << errors;
  EXPECT_EQ(count_of(read_file(dir.path() / "catalogue.dat"), TERMINATOR), 1);
}

// ---- The damaged-input table of catalog ------------------------------------------------
//
// Two earthquake records of the undamaged file, each an earthquake line, two station
// lines and " SSS"; lines 1-4 and 5-8.

const Lines RECORDS = {
    "21041712 1 34.5  4210.0  4533.927.68  2.5  9.0  19 109 21.19  0.00   0.02   0.02",
    "TLGR     21.2226.5  9.3  2.5  IPD0 12  1  40.09  -0.00   ES 2  44.18  -0.00",
    "KHAS     45.0221.8  0.1  0.1  IPC1 12  1  42.95   0.00   ES 2  49.12  -0.00",
    " SSS",
    "210611 544 18.3  4226.7  44 4.0 6.22  2.2  8.6   8  97 19.60  0.02   0.10   1.70",
    "NLCH     19.6308.0  8.3  2.2  IPD0 10 44  21.89  -0.03   ES 3  24.51  -0.02",
    "SUKM     35.5222.0  0.1  0.1  EP 2 10 44  24.55   0.02           0.00   0.00",
    " SSS",
};

const std::string LINE_1 = "  1 20210417 12 01 34.5 42.17 45.57 28  9.0  2 2.5   21  109    0.00   0.02   0.02   TLGR KHAS .   ";
const std::string LINE_2 = "  2 20210611 05 44 18.3 42.45 44.07  6  8.6  2 2.2   20   97    0.02   0.10   1.70   NLCH SUKM .   ";

struct CatalogCase {
  const char* name;
  std::function<void(Lines&, std::string&)> damage;  // the records and their line end
  int status;            // exit status: 0 complete, 1 records skipped, 2 no document
  int read, written;
  Lines document_lines;  // whole lines of the document
  std::string error;     // a text of the error stream; empty: nothing is written there
};

std::ostream& operator<<(std::ostream& os, const CatalogCase& c) { return os << c.name; }

const std::string LINE_2_FIRST = "  1" + LINE_2.substr(3);

const CatalogCase CATALOG_CASES[] = {
    {"Undamaged", [](Lines&, std::string&) {}, 0, 2, 2, {LINE_1, LINE_2}, ""},
    // An earthquake line that cannot be read is named with its line and columns; its
    // record is skipped up to its " SSS" and the reading goes on.
    {"EventLineLatitudeNotANumber", [](Lines& r, std::string&) { r[4].replace(15, 4, "  4x"); }, 1, 1, 1, {LINE_1},
     "records.dat, line 5, columns 16-19: not an earthquake line: \"  4x\""},
    {"EventLineDateNotANumber", [](Lines& r, std::string&) { r[0].replace(0, 6, "21O417"); }, 1, 1, 1,
     {LINE_2_FIRST}, "records.dat, line 1, columns 1-6: not an earthquake line"},
    {"EventLineHourDigitNotANumber", [](Lines& r, std::string&) { r[4].replace(7, 1, "h"); }, 1, 1, 1, {LINE_1},
     "  skipped: lines 5-8\n"},
    // A depth far beyond any whole number of km (an exponent in the field) fills the
    // depth column with asterisks.
    {"DepthBeyondIntegers", [](Lines& r, std::string&) { r[4].replace(31, 5, "9.9+9"); }, 0, 2, 2,
     {LINE_1, LINE_2.substr(0, 35) + "***" + LINE_2.substr(38)}, ""},
    // A record cut off by the end of the file is not written, and named.
    {"RecordWithoutTerminator", [](Lines& r, std::string&) { r.pop_back(); }, 1, 2, 1, {LINE_1},
     "records.dat, line 5: the earthquake record is cut off by the end of the file"},
    {"FileEndsAfterEventLine", [](Lines& r, std::string&) { r.resize(5); }, 1, 2, 1, {LINE_1},
     "records.dat, line 5: the earthquake record is cut off"},
    // The last line torn in the middle, as a stopped run leaves it.
    {"TornLastStationLine", [](Lines& r, std::string& eol) { r.pop_back(); r.back().resize(20); eol = "\n"; }, 1, 2,
     1, {LINE_1}, "no line end"},
    // Nothing that reads as an earthquake: one error, no document.
    {"EmptyFile", [](Lines& r, std::string&) { r.clear(); }, 2, 0, 0, {}, "no earthquake record"},
    {"BinaryGarbage", [](Lines& r, std::string&) { r = {garbage(500, 3)}; }, 2, 0, 0, {}, "no earthquake record"},
    {"GarbageAfterFirstRecord", [](Lines& r, std::string&) { r.resize(4); r.push_back(garbage(300, 5)); }, 1, 1, 1,
     {LINE_1}, " (the end of the file)\n"},
    // Station lines are read for their first four columns only.
    {"VeryLongStationLine", [](Lines& r, std::string&) { r[1] += std::string(100000, '#'); }, 0, 2, 2,
     {LINE_1, LINE_2}, ""},
    {"VeryLongEventLine", [](Lines& r, std::string&) { r[4] += std::string(50000, '5'); }, 0, 2, 2, {LINE_1, LINE_2},
     ""},
    {"CrLfLineEnds", [](Lines&, std::string& eol) { eol = "\r\n"; }, 0, 2, 2, {LINE_1, LINE_2}, ""},
    // The station list that a run may append after its last earthquake ends the reading.
    {"StationListAfterRecords",
     [](Lines& r, std::string&) {
       r.push_back("  ANN14248.05N 4635.49E1757  0.00    -1.24   0.00 1 0.00   1.00 1     200101   0");
     },
     0, 2, 2, {LINE_1, LINE_2}, ""},
};

class CatalogBadInput : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(CatalogBadInput, CompletesTheDocumentOrSaysWhy) {
  const CatalogCase& c = GetParam();
  Lines records = RECORDS;
  std::string eol = "\n";
  c.damage(records, eol);
  scratch::Dir dir;
  const std::string in = (dir.path() / "records.dat").string(), out = (dir.path() / "catalogue.txt").string();
  std::string text = join(records, eol);
  if (std::string_view(c.name).starts_with("Torn")) text.pop_back();  // no line end after the torn line
  write_file(in, text);
  const char* argv[] = {"catalog", in.c_str(), out.c_str(), "20210101", "20211231", "BAD INPUT", "07"};
  std::istringstream answers;
  std::ostringstream console, err;
  EXPECT_EQ(catalog::catalog_main(7, argv, answers, console, err), c.status) << err.str();
  if (c.error.empty())
    EXPECT_EQ(err.str(), "");
  else
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
  EXPECT_EQ(console.str().find("normal terminate") != std::string::npos, c.status == 0) << console.str();
  if (c.status == 2) {
    EXPECT_FALSE(std::filesystem::exists(out));  // no document, and no temporary file left beside it
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    return;
  }

  char counts[64];
  std::snprintf(counts, sizeof counts, " Read events %6d", c.read);
  EXPECT_NE(console.str().find(counts), std::string::npos) << console.str();
  std::snprintf(counts, sizeof counts, " Wrote events %6d", c.written);
  EXPECT_NE(console.str().find(counts), std::string::npos) << console.str();

  const std::string doc = read_file(out);
  for (const std::string& l : c.document_lines) EXPECT_NE(doc.find("\n" + l), std::string::npos) << l << "\n" << doc;
  EXPECT_EQ(count_of(doc, "\n  1 2021"), c.written >= 1 ? 1 : 0);
  EXPECT_EQ(count_of(doc, "\n  2 2021"), c.written >= 2 ? 1 : 0);
  // The legend closes the document in every case.
  EXPECT_NE(doc.find("\n  ERZ    - "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(DamagedRecords, CatalogBadInput, ::testing::ValuesIn(CATALOG_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
