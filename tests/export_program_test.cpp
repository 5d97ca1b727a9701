// The built catalog-export run end to end: its command line, the refused and failing
// outputs, damaged and torn record files, StationXML and QuakeML checked against their
// schemas, epicentres of a network across the equator and the zero meridian, and the
// second solutions with their quality-control list.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cards.h"
#include "cards/records.h"
#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

const std::string SOURCE = QL_SOURCE_DIR;
const std::string DATA = SOURCE + "/tests/data/export/";
const std::string EXE = scratch::program_path("catalog-export").string();
const std::string QUAKEML_XSD = SOURCE + "/../shared/schemas/QuakeML-1.2.xsd";
const std::string STATION_XSD = SOURCE + "/../shared/schemas/fdsn-station-1.2.xsd";

bool have_xmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

std::string slurp(const std::string& path) { return scratch::read_file(path); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using Outcome = scratch::RunResult;

// Runs catalog-export in the scratch directory with the words of `args` (separated by
// blanks; "<FILE" or "< FILE" gives FILE as standard input).
Outcome run(const scratch::Dir& s, const std::string& args, scratch::RunOptions options = {}) {
  std::vector<std::string> words;
  std::istringstream in(args);
  for (std::string w; in >> w;) {
    if (w.front() != '<') {
      words.push_back(w);
      continue;
    }
    std::string file = w.substr(1);
    if (file.empty()) in >> file;
    options.input = file.front() == '/' ? file : s.file(file);
  }
  return scratch::run_program(s, EXE, words, options);
}

#define REQUIRE_PROGRAM() \
  if (!fs::exists(EXE)) GTEST_SKIP() << "catalog-export is not built"

// A station card of layout B (elevation 100 m, the usual corrections), written through
// the station file's own layout.
std::string station_b(const char* code, int lat_deg, double lat_min, char ns, int lon_deg, double lon_min, char ew) {
  cards::StationCard s;
  s.stn = cards::Text4(code);
  s.lat_degrees = lat_deg;
  s.lat_minutes = float(lat_min);
  s.lat_hemisphere = ns;
  s.long_degrees = lon_deg;
  s.long_minutes = float(lon_min);
  s.long_hemisphere = ew;
  s.elv = 100;
  s.kl = 1;
  s.calr = 1;
  s.ic = 1;
  s.date = 200101;
  std::string card;
  s.write(cards::StationLayout::B, card);
  card.pop_back();  // the line end
  return card;
}

// An event record: origin, unsigned epicentre and the usual quality figures, written
// through the record file's own layout.
std::string event_record(int date, int hour, int minute, double sec, int lat_deg, double lat_min, int lon_deg,
                         double lon_min, double depth = 5.0) {
  const cards::EventRecord e{date, hour, minute, float(sec), lat_deg, float(lat_min), lon_deg, float(lon_min),
                             float(depth), 2.0f, 8.0f, 10, 90, 5.0f, 0.1f, 0.5f, 0.9f};
  std::string record;
  e.write(record);
  record.pop_back();
  return record;
}

TEST(ExportProgram, CommandLine) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  const std::string base = "--stations " + DATA + "stations_b.dat ";
  const std::string cat = DATA + "catalogue.dat";
  struct Case {
    std::string args;
    int status;
    std::string in_out, in_err;
  };
  const std::vector<Case> cases = {
      {"--help", 0, "Exit status:", ""},
      {"-h", 0, "--stationxml=FILE", ""},
      {"--version", 0, "catalog-export ", ""},
      {"--stations=" + DATA + "stations_b.dat --text=- " + cat, 0, "smi:local/event/20210430155202.65-AAA1|", ""},
      {base + "-- " + cat, 0, "#EventID|", ""},
      {base + "--frobnicate " + cat, 2, "", "unrecognized option '--frobnicate'"},
      {base + "--begin 20211301 " + cat, 2, "", "invalid value '20211301' of --begin: a date yyyymmdd"},
      {base + "--begin=20210132 " + cat, 2, "", "of --begin: a date yyyymmdd"},
      {base + "--end 20210229 " + cat, 2, "", "invalid value '20210229' of --end: a date yyyymmdd"},  // 2021 is a common year
      {base + "--begin 20200229 " + cat, 0, "smi:local/event/20211231100507.3|", ""},            // 2020 is a leap year
      {base + "--begin 20210601 --end 20210501 " + cat, 2, "", "ends (20210501) before it begins (20210601)"},
      {base + "--begin 20210501 --end 20211231 " + cat, 0, "smi:local/event/20210502000003.10-AAA1|", ""},
      {base + "--layout C " + cat, 2, "", "invalid value 'C' of --layout: A or B"},
      {base + "--network TOOLONGCODE " + cat, 2, "", "invalid value 'TOOLONGCODE' of --network"},
      {base + "--classes 0.1,0.05,0.2,0.4 " + cat, 2, "", "--classes"},
      {base + "--text - --quakeml - " + cat, 2, "", "only one output can be written to standard output"},
      {base + "--qc " + cat, 2, "", "--qc needs --solutions"},
      {base + cat + " " + cat, 2, "", "only one catalogue record file"},
      {"--text - " + cat, 2, "", "--stations STATIONS is required"},
      {"--stations - - ", 2, "", "only one input can be read from standard input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(s, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.in_out.empty()) {
      EXPECT_NE(r.out.find(c.in_out), std::string::npos) << r.out;
    }
    if (!c.in_err.empty()) {
      EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
    }
    if (c.status == 2 && c.in_err.find("--") != std::string::npos) {
      EXPECT_NE(r.err.find("--help"), std::string::npos);
    }
  }
  // The window of the case above keeps the last two earthquakes only.
  const Outcome window = run(s, base + "--begin 20210501 --end 20211231 " + cat);
  EXPECT_EQ(lines_of(window.out).size(), 3u) << window.out;
  // The catalogue from standard input.
  const Outcome piped = run(s, base + "- <" + cat);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(lines_of(piped.out).size(), 4u);
}

// An output that names an input or another output is refused before anything is opened:
// the input stays as it was and no output appears.
TEST(ExportProgram, OutputsThatWouldDestroyFilesAreRefused) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  const std::string records = slurp(DATA + "catalogue.dat"), stations = slurp(DATA + "stations_b.dat");
  s.write("cat.dat", records);
  s.write("st.dat", stations);
  fs::create_directory(s.file("sub"));
  s.write("old.txt", "yesterday's export\n");
  struct Case {
    std::string args, message;
  };
  const std::vector<Case> cases = {
      {"--text cat.dat", "the text output 'cat.dat' is the same file as the catalogue record file 'cat.dat'"},
      {"--quakeml sub/../st.dat", "the QuakeML output 'sub/../st.dat' is the same file as the station file 'st.dat'"},
      {"--text old.txt --quakeml ./old.txt", "the text output 'old.txt' is the same file as the QuakeML output './old.txt'"},
      {"--text new.txt --map sub/../new.txt", "the map 'sub/../new.txt' is the same file as the text output 'new.txt'"},
  };
  // The event text on standard output, which the shell has pointed at the record file.
  const Outcome appended =
      run(s, "--stations st.dat cat.dat", scratch::RunOptions{.output = s.file("cat.dat"), .append_output = true});
  EXPECT_EQ(appended.status, 2);
  EXPECT_NE(appended.err.find("the text output standard output is the same file as the catalogue record "
                              "file 'cat.dat'"),
            std::string::npos)
      << appended.err;
  EXPECT_EQ(slurp(s.file("cat.dat")), records);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(s, "--stations st.dat " + c.args + " cat.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(slurp(s.file("cat.dat")), records);
    EXPECT_EQ(slurp(s.file("st.dat")), stations);
    EXPECT_EQ(slurp(s.file("old.txt")), "yesterday's export\n");
    EXPECT_FALSE(fs::exists(s.file("new.txt")));
  }
}

// Write and read failures are failures: a full disk, a directory as catalogue, and a
// file that is no record file all end with status 2; an existing output is replaced only
// by a complete one, and no temporary file is left behind.
TEST(ExportProgram, FailuresLeaveTheOldOutputAndSayWhy) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  const std::string base = "--stations " + DATA + "stations_b.dat ";
  if (fs::exists("/dev/full")) {
    for (const char* option : {"--text", "--quakeml", "--stationxml"}) {
      SCOPED_TRACE(option);
      const Outcome r = run(s, base + option + " /dev/full " + DATA + "catalogue.dat");
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("catalog-export: /dev/full: No space left on device"), std::string::npos) << r.err;
    }
    // The event text on a full standard output.
    EXPECT_EQ(run(s, base + DATA + "catalogue.dat", scratch::RunOptions{.output = "/dev/full"}).status, 2);
  }
  // A file-size limit of 1 KiB: the QuakeML of the bundled example is far larger.
  s.write("old.xml", "<old/>\n");
  Outcome r = run(s, "--stations " + SOURCE + "/examples/network/stations.dat --quakeml old.xml " + SOURCE +
                         "/tests/golden/catalog.dat",
                  scratch::RunOptions{.file_size_limit = 1024});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(s.file("old.xml")), "<old/>\n");
  // A catalogue without any earthquake record, an empty file too, is refused as the
  // catalogue compiler refuses it: yesterday's outputs stay.
  s.write("old.txt", "old\n");
  for (const char* content : {"", "\n\n", " SSS\n"}) {
    s.write("empty.dat", content);
    r = run(s, base + "--quakeml old.xml --text old.txt empty.dat");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("empty.dat is not a catalogue record file: it holds no event record"), std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(s.file("old.xml")), "<old/>\n");
    EXPECT_EQ(slurp(s.file("old.txt")), "old\n");
  }
  fs::remove(s.file("empty.dat"));
  fs::create_directory(s.file("adir"));
  r = run(s, base + "adir");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open the catalogue record file adir: Is a directory"), std::string::npos) << r.err;
  if (fs::exists("/proc/self/mem")) {
    r = run(s, base + "/proc/self/mem");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot open the catalogue record file /proc/self/mem: Input/output error"), std::string::npos) << r.err;
  }

  s.write("old.txt", "old\n");
  r = run(s, base + "--quakeml old.xml --text old.txt " + DATA + "not_catalogue.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a catalogue record file"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(s.file("old.xml")), "<old/>\n");
  EXPECT_EQ(slurp(s.file("old.txt")), "old\n");
  r = run(s, base + "--text old.txt missing.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open the catalogue record file missing.dat: No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(s.file("old.txt")), "old\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(s.path())) ++entries;
  EXPECT_EQ(entries, 3);  // adir, old.xml, old.txt: no temporary file left
}

// Damaged records are named with their line numbers and skipped; the run goes on and ends
// with status 1. A last record cut off by an interrupted run is named and skipped too.
TEST(ExportProgram, DamagedAndTornRecordsAreNamedAndSkipped) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  const std::string base = "--stations " + DATA + "stations_b.dat --text out.txt ";
  Outcome r = run(s, base + DATA + "damaged.dat");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> messages = lines_of(r.err);
  ASSERT_EQ(messages.size(), 4u) << r.err;
  const char* expected[] = {"damaged.dat:3: station record", "damaged.dat:5: event record",
                            "damaged.dat:6: station record of the skipped event record of line 5",
                            "damaged.dat:8: not a record"};
  for (int i = 0; i < 4; ++i) EXPECT_NE(messages[i].find(expected[i]), std::string::npos) << messages[i];
  std::vector<std::string> text = lines_of(slurp(s.file("out.txt")));
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[1].substr(0, 39), "smi:local/event/20210430155202.65-AAA1|");
  EXPECT_EQ(text[2].substr(0, 33), "smi:local/event/20211231100507.3|");

  const std::string whole = slurp(DATA + "catalogue.dat");
  const std::string first_event = whole.substr(0, whole.find(" SSS\n") + 5);
  const std::string record = event_record(210502, 10, 0, 1.5, 33, 20.0, 70, 40.0);
  struct Case {
    std::string name, content;
    int status;
    std::size_t text_lines;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"torn event record", first_event + record.substr(0, 41), 1, 2, ":6: the file ends inside this record"},
      // The last earthquake without its " SSS" and its last line without a line end: an
      // interrupted run's, skipped as the catalogue compiler skips it.
      {"torn station record", first_event + record + "\n" + whole.substr(82, 40), 1, 2,
       ":7: the file ends inside this record"},
      {"whole last record without a line end", first_event + record, 1, 2,
       ":6: the file ends inside this earthquake record (no \" SSS\" line"},
      {"CR LF line ends", std::regex_replace(whole, std::regex("\n"), "\r\n"), 0, 4, ""},
      {"CR line ends", std::regex_replace(whole, std::regex("\n"), "\r"), 0, 4, ""},
      {"byte-order mark", "\xEF\xBB\xBF" + whole, 0, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.write("c.dat", c.content);
    r = run(s, base + "c.dat");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lines_of(slurp(s.file("out.txt"))).size(), c.text_lines);
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
  // A long line without a line end is shown by its first 80 columns only.
  s.write("c.dat", first_event + std::string(100000, 'x'));
  r = run(s, base + "c.dat");
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(r.err.size(), 400u);
  EXPECT_NE(r.err.find("a line of 100000 characters, the first 80 shown"), std::string::npos) << r.err;
}

// Unsigned minutes and a network around the point 0 N 0 E: each epicentre takes the
// hemispheres of the station nearest to it.
TEST(ExportProgram, EpicentresAcrossTheEquatorAndTheZeroMeridian) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  s.write("st.dat", station_b("NE", 0, 40.0, 'N', 0, 10.0, 'E') + "\n" + station_b("SW", 0, 10.0, 'S', 0, 40.0, 'W') +
                       "\n" + station_b("NW", 0, 40.0, 'N', 0, 40.0, 'W') + "\n" +
                       station_b("SE", 0, 10.0, 'S', 0, 10.0, 'E') + "\n\n");
  struct Case {
    double lat_min, lon_min;  // unsigned, as written
    std::string latitude, longitude;
  };
  const std::vector<Case> cases = {
      {38.0, 12.0, "0.6333", "0.2000"},   {12.0, 38.0, "-0.2000", "-0.6333"},
      {39.0, 36.0, "0.6500", "-0.6000"},  {11.0, 9.0, "-0.1833", "0.1500"},
  };
  std::string records;
  for (std::size_t i = 0; i < cases.size(); ++i)
    records += event_record(210101, 1, int(i), 0.0, 0, cases[i].lat_min, 0, cases[i].lon_min) + "\n";
  s.write("cat.dat", records);
  const Outcome r = run(s, "--stations st.dat cat.dat");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_NE(lines[i + 1].find("|" + cases[i].latitude + "|" + cases[i].longitude + "|"), std::string::npos)
        << lines[i + 1];
}

// The station file as StationXML: valid against the schema, signed coordinates, and the
// columns StationXML has no place for kept in the card extension.
TEST(ExportProgram, StationXmlOfBothLayouts) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  for (const char* file : {"stations_a.dat", "stations_b.dat"}) {
    SCOPED_TRACE(file);
    const Outcome r = run(s, std::string("--stations ") + DATA + file + " --network ZZ --stationxml sx.xml",
                          scratch::RunOptions{.environment = {"SOURCE_DATE_EPOCH=1767225600"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string x = slurp(s.file("sx.xml"));
    EXPECT_NE(x.find("<Created>2026-01-01T00:00:00Z</Created>"), std::string::npos);
    EXPECT_NE(x.find("<Network code=\"ZZ\">"), std::string::npos);
    // AAA1: 33 12.34 S, 70 30.50 W, 520 m.
    EXPECT_NE(x.find("<Station code=\"AAA1\""), std::string::npos);
    EXPECT_NE(x.find("<Latitude>-33.205667</Latitude>"), std::string::npos) << x;
    EXPECT_NE(x.find("<Longitude>-70.508333</Longitude>"), std::string::npos);
    EXPECT_NE(x.find("<Elevation unit=\"METERS\">520</Elevation>"), std::string::npos);
    EXPECT_NE(x.find("<Latitude>33.000000</Latitude>"), std::string::npos);  // blank hemisphere: north
    const bool a = std::string(file) == "stations_a.dat";
    EXPECT_NE(x.find(a ? "layout=\"A\" mark=\" \" model=\"1\" delay1=\"0.00\" delay2=\"0.00\" xmgc=\"0.00\" "
                         "fmgc=\"-1.24\" kl=\"1\" calr=\"1.00\" ic=\"1\" date=\"200101\" hrmn=\"0\""
                       : "layout=\"B\" mark=\" \" delay1=\"0.00\" xmgc=\"0.00\" fmgc=\"-1.24\" kl=\"1\" prr=\"0.00\" "
                         "calr=\"1.00\" ic=\"1\" date=\"200101\" hrmn=\"0\""),
              std::string::npos)
        << x;
    if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
    if (!fs::exists(STATION_XSD)) GTEST_SKIP() << "StationXML schema not found at " << STATION_XSD;
    EXPECT_EQ(std::system(("xmllint --noout --schema '" + STATION_XSD + "' '" + s.file("sx.xml") + "' 2>/dev/null").c_str()),
              0);
  }
}

// Cards beyond the ranges of StationXML: a longitude counted on past the 180th meridian is
// written as the same meridian, a latitude beyond a pole is left out and said (status 1),
// and the document still validates.
TEST(ExportProgram, StationXmlOfCardsBeyondTheRangesOfTheFormat) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  const std::string stations = s.write("stations.dat", station_b("OK1", 10, 30.0, 'N', 20, 15.0, 'E') + "\n" +
                                                           station_b("POLE", 91, 0.0, 'N', 20, 0.0, 'E') + "\n" +
                                                           station_b("E190", 10, 0.0, 'N', 190, 30.0, 'E') + "\n" +
                                                           station_b("W200", 10, 0.0, 'S', 200, 0.0, 'W') + "\n\n");
  const Outcome r = run(s, "--stations " + stations + " --stationxml sx.xml");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("stations.dat:2: latitude 91.000000 lies beyond the pole: not written to the StationXML"),
            std::string::npos)
      << r.err;
  const std::string x = slurp(s.file("sx.xml"));
  EXPECT_EQ(x.find("POLE"), std::string::npos);
  EXPECT_NE(x.find("<TotalNumberStations>3</TotalNumberStations>"), std::string::npos) << x;
  EXPECT_NE(x.find("<Latitude>10.500000</Latitude>"), std::string::npos);
  EXPECT_NE(x.find("<Longitude>-169.500000</Longitude>"), std::string::npos) << "190 30 E is 169 30 W";
  EXPECT_NE(x.find("<Longitude>160.000000</Longitude>"), std::string::npos) << "200 W is 160 E";
  if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
  if (!fs::exists(STATION_XSD)) GTEST_SKIP() << "StationXML schema not found at " << STATION_XSD;
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + STATION_XSD + "' '" + s.file("sx.xml") + "' 2>/dev/null").c_str()),
            0);
}

std::set<std::string> public_ids(const std::string& xml) {
  std::set<std::string> ids;
  const std::regex id("publicID=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), id); it != std::sregex_iterator(); ++it)
    ids.insert((*it)[1]);
  return ids;
}

// The bundled example's QuakeML validates; with SOURCE_DATE_EPOCH the file is the same
// byte for byte on every export, and appending earthquakes keeps every identifier.
TEST(ExportProgram, BundledExampleQuakemlIsValidReproducibleAndStable) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  const std::string stations = SOURCE + "/examples/network/stations.dat";
  const std::string records = slurp(SOURCE + "/tests/golden/catalog.dat");
  const std::size_t half = records.find(" SSS\n", records.size() / 2) + 5;
  s.write("first.dat", records.substr(0, half));
  s.write("all.dat", records);
  const scratch::RunOptions env{.environment = {"SOURCE_DATE_EPOCH=1767225600"}};
  ASSERT_EQ(run(s, "--stations " + stations + " --quakeml a.xml all.dat", env).status, 0);
  ASSERT_EQ(run(s, "--stations " + stations + " --quakeml b.xml all.dat", env).status, 0);
  ASSERT_EQ(run(s, "--stations " + stations + " --quakeml first.xml first.dat", env).status, 0);
  const std::string a = slurp(s.file("a.xml"));
  EXPECT_EQ(a, slurp(s.file("b.xml")));
  EXPECT_NE(a.find("<creationTime>2026-01-01T00:00:00Z</creationTime>"), std::string::npos);
  const std::set<std::string> all = public_ids(a), first = public_ids(slurp(s.file("first.xml")));
  EXPECT_GT(first.size(), 100u);
  EXPECT_LT(first.size(), all.size());
  for (const std::string& id : first) EXPECT_TRUE(all.count(id)) << id;
  if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
  if (!fs::exists(QUAKEML_XSD)) GTEST_SKIP() << "QuakeML schema not found at " << QUAKEML_XSD;
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + QUAKEML_XSD + "' '" + s.file("a.xml") + "' 2>/dev/null").c_str()),
            0);
}

const char* const SOLUTION_HEADER =
    "event,origin_time,latitude,longitude,depth_km,time_err_s,h_major_km,h_minor_km,h_azimuth_deg,depth_err_km,rms_s,"
    "used,downweighted,gap_deg,dmin_km,shift_km,dz_km,flag\n";

// The second solutions of the three events of catalogue.dat: the first 1.5 km east of
// the record's epicentre and 0.5 km deeper, the second without a solution, the third two
// minutes off its record (a line of another earthquake).
std::string solutions(double azimuth) {
  char first[256];
  std::snprintf(first, sizeof first,
                "1,2021-04-30T15:51:58.600Z,-33.20833,-70.73888,18.82,0.05,2.0,1.0,%.1f,1.0,0.04,7,1,60,16.0,1.5,0.5,ok\n",
                azimuth);
  return std::string(SOLUTION_HEADER) + first + "2,2021-05-01T23:59:55.000Z,,,,,,,,,,2,0,,,,,few_readings\n" +
         "3,2021-12-31T10:07:07.300Z,-33.83,-71.16,12.0,0.1,1.0,1.0,0,1.0,0.1,9,0,120,30,0.5,-0.5,ok\n";
}

// A second solution flagged as no earthquake location (airquake, few_readings,
// unbounded_epicentre) is kept, rejected and not preferred (in the text format either);
// an accepted one carries its flag as a field and arrivals of every reading of its event.
TEST(ExportProgram, RejectedSecondSolutionsAreNotPreferred) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  const std::string base = "--stations " + DATA + "stations_b.dat --solutions sol.csv --quakeml q.xml --text t.txt " +
                           DATA + "catalogue.dat";
  const std::string e1 = "smi:local/origin/20210430155158.6";
  for (const char* flag : {"ok", "airquake", "unbounded_epicentre"}) {
    SCOPED_TRACE(flag);
    std::string csv = solutions(0.0);
    csv.replace(csv.find(",ok\n"), 4, std::string(",") + flag + "\n");
    s.write("sol.csv", csv);
    run(s, base);
    const std::string q = slurp(s.file("q.xml"));
    const bool ok = std::string(flag) == "ok";
    EXPECT_NE(q.find("<preferredOriginID>" + e1 + (ok ? "/second" : "") + "</preferredOriginID>"), std::string::npos);
    // The text format gives the preferred origin too: the second solution's (15:51:58.60,
    // 70.73888 W) or the record's (15:51:58.6, 70.7550 W).
    EXPECT_NE(slurp(s.file("t.txt")).find(ok ? "|2021-04-30T15:51:58.60|-33.2083|-70.7389|"
                                              : "|2021-04-30T15:51:58.6|-33.2083|-70.7550|"),
              std::string::npos)
        << slurp(s.file("t.txt"));
    const std::size_t second = q.find("<origin publicID=\"" + e1 + "/second\">");
    ASSERT_NE(second, std::string::npos);
    const std::string origin = q.substr(second, q.find("</origin>", second) - second);
    EXPECT_NE(origin.find(std::string("<evaluationStatus>") + (ok ? "preliminary" : "rejected")), std::string::npos);
    EXPECT_NE(origin.find(std::string("<ql:flag>") + flag + "</ql:flag>"), std::string::npos);
    // The first record has four arrivals (AAA1 P, BBB2 P and S, the S-P interval of CCC3).
    std::size_t arrivals = 0;
    for (std::size_t p = origin.find("<arrival "); p != std::string::npos; p = origin.find("<arrival ", p + 1)) ++arrivals;
    EXPECT_EQ(arrivals, 4u);
  }
  if (!fs::exists(QUAKEML_XSD)) GTEST_SKIP() << "QuakeML schema not found at " << QUAKEML_XSD;
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + QUAKEML_XSD + "' '" + s.file("q.xml") + "' 2>/dev/null").c_str()),
            0);
}

TEST(ExportProgram, SecondSolutionsBecomeThePreferredOrigin) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  s.write("sol.csv", solutions(0.0));
  const std::string base = "--stations " + DATA + "stations_b.dat --solutions sol.csv ";
  const Outcome r = run(s, base + "--quakeml q.xml --text t.txt " + DATA + "catalogue.dat");
  EXPECT_EQ(r.status, 1);  // the third line does not belong to its record
  EXPECT_NE(r.err.find("sol.csv:4: solution line of event 3: origin time 2021-12-31T10:07:07.300Z is more than 60 s "
                       "from that of the event record (2021-12-31T10:05:07.3Z, line 10)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  const std::vector<std::string> text = lines_of(slurp(s.file("t.txt")));
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[1], "smi:local/event/20210430155202.65-AAA1|2021-04-30T15:51:58.60|-33.2083|-70.7389|18.82|||||MPSP|1.9||");
  EXPECT_EQ(text[2].substr(0, 64), "smi:local/event/20210502000003.10-AAA1|2021-05-01T23:59:55.0|-33");  // the record's origin
  EXPECT_EQ(text[3].substr(0, 64), "smi:local/event/20211231100507.3|2021-12-31T10:05:07.3|-33.8333|");
  const std::string q = slurp(s.file("q.xml"));
  const std::string e1 = "smi:local/origin/20210430155158.6";
  EXPECT_NE(q.find("<preferredOriginID>" + e1 + "/second</preferredOriginID>"), std::string::npos);
  EXPECT_NE(q.find("<origin publicID=\"" + e1 + "\">"), std::string::npos);  // the record's origin stays
  for (const char* part :
       {"<minHorizontalUncertainty>1000</minHorizontalUncertainty>",
        "<maxHorizontalUncertainty>2000</maxHorizontalUncertainty>",
        "<azimuthMaxHorizontalUncertainty>0.0</azimuthMaxHorizontalUncertainty>",
        "<preferredDescription>uncertainty ellipse</preferredDescription>", "<confidenceLevel>90</confidenceLevel>",
        "<value>18820</value>\n          <uncertainty>1000</uncertainty>\n          <confidenceLevel>90</confidenceLevel>", "<usedPhaseCount>7</usedPhaseCount>",
        "<methodID>smi:local/method/"})
    EXPECT_NE(q.find(part), std::string::npos) << part;
  EXPECT_EQ(q.find("origin/20210501235955.0/second"), std::string::npos);
  // The map draws the preferred origins; it reads the records twice and so cannot take
  // them from standard input.
  const Outcome m = run(s, base + "--map m.svg --begin 20210501 " + DATA + "catalogue.dat");
  EXPECT_EQ(m.status, 1);
  const std::string svg = slurp(s.file("m.svg"));
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  std::size_t marks = 0;
  for (std::size_t p = svg.find("class=\"epicentre"); p != std::string::npos; p = svg.find("class=\"epicentre", p + 1))
    ++marks;
  EXPECT_EQ(marks, 2u);  // the window keeps two of the three earthquakes
  const Outcome piped = run(s, base + "--map m2.svg - <" + DATA + "catalogue.dat");
  EXPECT_EQ(piped.status, 2);
  EXPECT_NE(piped.err.find("--map reads the catalogue and the solutions twice"), std::string::npos) << piped.err;
  const Outcome piped_solutions = run(s, "--stations " + DATA + "stations_b.dat --solutions - --map m2.svg " + DATA +
                                             "catalogue.dat <sol.csv");
  EXPECT_EQ(piped_solutions.status, 2);
  EXPECT_FALSE(fs::exists(s.file("m2.svg")));
  EXPECT_EQ(q.find("origin/20211231100507.3/second"), std::string::npos);
  if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
  if (!fs::exists(QUAKEML_XSD)) GTEST_SKIP() << "QuakeML schema not found at " << QUAKEML_XSD;
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + QUAKEML_XSD + "' '" + s.file("q.xml") + "' 2>/dev/null").c_str()),
            0);
}

// A coast file whose coordinates nest 100,000 lists deep (200 kB) is refused with its
// line before the JSON library recurses into it: no stack overflow.
TEST(ExportProgram, DeeplyNestedCoastFileIsRefused) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  for (const char* shape : {"[", "{\"a\":"}) {
    std::string deep = "{\"type\": \"LineString\",\n\"coordinates\": ";
    for (int i = 0; i < 100000; ++i) deep += shape;
    deep += std::string(100000, shape[0] == '[' ? ']' : '}') + "}\n";
    s.write("deep.geojson", deep);
    const Outcome r = run(s, "--stations " + DATA + "stations_b.dat --map m.svg --coast deep.geojson " + DATA +
                                 "catalogue.dat");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("coast file deep.geojson, line 2: not GeoJSON lines or polygons: nested more than"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(s.file("m.svg")));
  }
}

// A solution value that no second solution writes (a depth of -1e308 km, a latitude
// beyond the pole) is named with its line and not exported: no "-inf" in the QuakeML.
TEST(ExportProgram, OutOfRangeSolutionValuesAreNamed) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  for (const char* values : {"-33.2,-70.7,-1e308", "-33.2,-70.7,1e308", "91.0,-70.7,18", "-33.2,-180.5,18"}) {
    SCOPED_TRACE(values);
    s.write("sol.csv", std::string(SOLUTION_HEADER) + "1,2021-04-30T15:51:58.6Z," + values + ",1e300,,,,,,,,,,,,ok\n");
    const Outcome r = run(s, "--stations " + DATA + "stations_b.dat --solutions sol.csv --quakeml q.xml " + DATA +
                                 "catalogue.dat");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("sol.csv:2: solution line of event 1: latitude, longitude or depth_km out of range"),
              std::string::npos)
        << r.err;
    const std::string q = slurp(s.file("q.xml"));
    EXPECT_EQ(q.find("inf"), std::string::npos);
    EXPECT_EQ(q.find("/second\""), std::string::npos);  // no second origin
  }
}

// A solution file of another run mismatches on every line: the first five messages of a
// kind are written in full, the others counted in one line each.
TEST(ExportProgram, ASolutionFileOfAnotherRunIsSummedUp) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  std::string records, csv = SOLUTION_HEADER;
  for (int i = 1; i <= 15; ++i) {
    if (i <= 8) records += event_record(210300 + i, 12, 0, 0.0, 33, 12.5, 70, 45.3) + "\n";
    char line[160];
    std::snprintf(line, sizeof line, "%d,2021-04-%02dT12:00:00.000Z,,,,,,,,,,2,0,,,,,few_readings\n", i, i);
    csv += line;
  }
  s.write("catalogue.dat", records);
  s.write("sol.csv", csv);
  const Outcome r = run(s, "--stations " + DATA + "stations_b.dat --solutions sol.csv --text t.txt catalogue.dat");
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> err = lines_of(r.err);
  ASSERT_EQ(err.size(), 12u) << r.err;
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(err[std::size_t(i)].find("sol.csv:" + std::to_string(i + 2) + ": solution line of event " +
                                       std::to_string(i + 1) + ": origin time 2021-04-0"),
              std::string::npos)
        << err[std::size_t(i)];
    EXPECT_NE(err[std::size_t(i + 5)].find("sol.csv:" + std::to_string(i + 10) + ": solution line of event " +
                                           std::to_string(i + 9) + " matches no readable event record"),
              std::string::npos)
        << err[std::size_t(i + 5)];
  }
  EXPECT_EQ(err[10],
            "catalog-export: solution lines more than 60 s from the origin time of their event record: 8 in all, the "
            "first 5 shown above");
  EXPECT_EQ(err[11], "catalog-export: solution lines that match no readable event record: 7 in all, the first 5 shown "
                     "above");
  EXPECT_EQ(lines_of(slurp(s.file("t.txt"))).size(), 9u);  // every event is still written
}

// The shift of 1.5 km to the east against an ellipse of semi-axes 2 km and 1 km: with the
// major axis north-south the ellipse reaches 1 km to the east (1.5 times exceeded), with it
// east-west 2 km (within); the depth differs by half its 1 km half-width.
TEST(ExportProgram, QualityControlListsSolutionsBeyondTheirUncertainty) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  for (const auto& [azimuth, listed] : {std::pair{0.0, true}, {90.0, false}}) {
    SCOPED_TRACE(azimuth);
    s.write("sol.csv", solutions(azimuth));
    const Outcome r = run(s, "--stations " + DATA + "stations_b.dat --solutions sol.csv --qc " + DATA + "catalogue.dat");
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), listed ? 2u : 1u) << r.out;
    EXPECT_EQ(lines[0], "#EventID|Misfit|Shift/km|DepthDifference/km|Flag");
    if (listed) {
      EXPECT_EQ(lines[1], "20210430155158.6|1.50|1.50|0.50|ok");
    }
  }
  // Lines and records that do not match are named.
  s.write("sol.csv", std::string(SOLUTION_HEADER) + "1,2021-04-30T15:51:58.6Z,-33.2,-70.7,18,,,,,,,,,,,,,ok\n" +
                        "7,2021-04-30T15:51:58.6Z,-33.2,-70.7,18,,,,,,,,,,,,,ok\n");
  const Outcome r = run(s, "--stations " + DATA + "stations_b.dat --solutions sol.csv --text t.txt " + DATA +
                           "catalogue.dat");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("catalogue.dat:6: event 2 (20210501235955.0) has no line in the solution file"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("sol.csv:3: solution line of event 7 matches no readable event record"), std::string::npos)
      << r.err;
  s.write("bad.csv", "event,time\n1,2\n");
  const Outcome bad = run(s, "--stations " + DATA + "stations_b.dat --solutions bad.csv " + DATA + "catalogue.dat");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("has no column origin_time, latitude, longitude, depth_km"), std::string::npos) << bad.err;
}

// Lines longer than a card: a column of long text before the flag is read through; a
// line beyond any CSV line of locate is named and skipped, not cut.
TEST(ExportProgram, LongSolutionLines) {
  REQUIRE_PROGRAM();
  const scratch::Dir s;
  const std::string note(300, 'n'), huge(5000, 'h');
  s.write("sol.csv", "event,origin_time,latitude,longitude,depth_km,note,flag\n"
                     "1,2021-04-30T15:51:58.6Z,-33.2,-70.7,18," + note + ",at_search_edge\n" +
                     "2,2021-05-01T23:59:55.0Z,33.5,-70.0,5," + huge + ",ok\n" +
                     "3,2021-12-31T10:05:07.3Z,-33.8,-71.2,12,,ok\n");
  const Outcome r = run(s, "--stations " + DATA + "stations_b.dat --solutions sol.csv --quakeml q.xml " + DATA +
                               "catalogue.dat");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sol.csv:3: solution line longer than 4096 characters; skipped: 2,2021-05-01"), std::string::npos)
      << r.err;
  EXPECT_LT(r.err.size(), 1000u);
  const std::string q = slurp(s.file("q.xml"));
  EXPECT_NE(q.find("second solution; flag at_search_edge"), std::string::npos);
  EXPECT_EQ(q.find("origin/20210501235955.0/second"), std::string::npos);
  EXPECT_NE(q.find("origin/20211231100507.3/second"), std::string::npos);
}

// The bundled example through locate --solutions and the export: every solution line
// belongs to its record, each earthquake gets its second, preferred origin, the file
// validates, and the quality-control list is worst first and holds only disagreements.
TEST(ExportProgram, SecondSolutionsOfTheBundledExample) {
  REQUIRE_PROGRAM();
  const fs::path locate = scratch::program_path("locate");
  if (!fs::exists(locate)) GTEST_SKIP() << "locate is not built";
  const scratch::Dir s;
  const std::string net = SOURCE + "/examples/network/";
  const scratch::RunResult located = scratch::run_program(
      s, locate,
      {"--solutions", "sol.csv", "report.txt", net + "data.dat", net + "stations.dat", net + "model.dat", "cat.dat"});
  ASSERT_EQ(located.status, 0) << located.err;
  const std::vector<std::string> csv = lines_of(slurp(s.file("sol.csv")));
  std::size_t placed = 0;
  for (std::size_t i = 1; i < csv.size(); ++i) {  // a line with a position has its latitude, the third field
    const std::size_t first = csv[i].find(','), second = csv[i].find(',', first + 1);
    placed += csv[i].find(',', second + 1) > second + 1;
  }
  ASSERT_GT(placed, 10u);
  const Outcome r = run(s, "--stations " + net + "stations.dat --solutions sol.csv --quakeml q.xml --qc cat.dat");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string q = slurp(s.file("q.xml"));
  std::size_t preferred_second = 0;
  for (std::size_t p = q.find("/second</preferredOriginID>"); p != std::string::npos;
       p = q.find("/second</preferredOriginID>", p + 1))
    ++preferred_second;
  EXPECT_EQ(preferred_second, placed);
  // Each second origin's depth carries the ends of its 90 % interval as the lower and
  // upper uncertainty.
  std::size_t asymmetric = 0;
  for (std::size_t p = q.find("</uncertainty>\n          <lowerUncertainty>"); p != std::string::npos;
       p = q.find("</uncertainty>\n          <lowerUncertainty>", p + 1))
    asymmetric += q.find("<upperUncertainty>", p) < q.find("</depth>", p);
  EXPECT_EQ(asymmetric, placed);
  const std::vector<std::string> qc = lines_of(r.out);
  ASSERT_GE(qc.size(), 1u);
  double previous = 1e300;
  for (std::size_t i = 1; i < qc.size(); ++i) {
    const std::size_t bar = qc[i].find('|');
    const double misfit = std::atof(qc[i].c_str() + bar + 1);
    EXPECT_GT(misfit, 1.0) << qc[i];
    EXPECT_LE(misfit, previous) << qc[i];
    previous = misfit;
  }
  if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
  if (!fs::exists(QUAKEML_XSD)) GTEST_SKIP() << "QuakeML schema not found at " << QUAKEML_XSD;
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + QUAKEML_XSD + "' '" + s.file("q.xml") + "' 2>/dev/null").c_str()),
            0);
}

}  // namespace
