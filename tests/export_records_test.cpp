// catalog-export on a hand-made catalogue record file: southern and western hemispheres,
// an event without magnitude and without ERH/ERZ whose picks fall after midnight, an
// S-P interval reading, a station-list tail; and damaged files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scratch.h"
#include "tools/export/export.h"

namespace {

// Checks the catexport library and the catalog-export program against small data files with known
// answers. Most tests take the same path: a station list is read first, the catalogue is read with
// the help of its first station, and the events are written as QuakeML, text or SVG into a string
// that is searched or compared. The schema and map tests also hand their output to xmllint through
// a temporary file. The last test runs the built program through the shell and judges it by exit
// status, messages and text output. Tests that need an outside tool, schema or program skip
// themselves when it is absent.
const std::string DATA = std::string(QL_SOURCE_DIR) + "/tests/data/export/";
// The schema lies outside the source directory, so a checkout may lack it; the test that needs it
// looks for it first.
const std::string SCHEMA = std::string(QL_SOURCE_DIR) + "/../shared/schemas/QuakeML-1.2.xsd";

struct Loaded {
  std::vector<catexport::Station> stations;
  std::vector<catexport::Event> events;
  std::vector<catexport::Problem> problems;
};

// Every event of a record file, read through the streaming reader.
std::vector<catexport::Event> read_all(catexport::LineReader& in, const std::vector<catexport::Station>& stations,
                                       std::vector<catexport::Problem>* problems = nullptr) {
  catexport::CatalogueReader reader(in, stations);
  std::vector<catexport::Event> events;
  catexport::Event e;
  while (reader.next(e)) events.push_back(e);
  if (problems) *problems = reader.problems();
  return events;
}

Loaded load(const std::string& stations_file, char layout, const std::string& catalogue_file) {
  Loaded l;
  std::vector<catexport::Problem> problems;
  l.stations = catexport::read_stations(DATA + stations_file, layout, problems);
  EXPECT_TRUE(problems.empty());
  catexport::LineReader in;
  in.open(DATA + catalogue_file, "catalogue record file");
  l.events = read_all(in, l.stations, &l.problems);
  return l;
}

std::string quakeml(const std::vector<catexport::Event>& events) {
  catexport::QuakemlOptions o;
  o.creation_time = "2026-01-01T00:00:00Z";
  std::string x;
  catexport::quakeml_begin(x, o);
  for (const catexport::Event& e : events) catexport::quakeml_event(x, e, nullptr, o);
  catexport::quakeml_end(x);
  return x;
}
std::string quakeml(const Loaded& l) { return quakeml(l.events); }

std::string text(const std::vector<catexport::Event>& events) {
  std::string t;
  catexport::text_header(t);
  for (const catexport::Event& e : events) catexport::text_line(t, e, nullptr);
  return t;
}

// The element <tag publicID="id"> ... </tag> (elements of one tag are not nested).
std::string element(const std::string& xml, const std::string& tag, const std::string& id) {
  const std::size_t b = xml.find("<" + tag + " publicID=\"" + id + "\"");
  if (b == std::string::npos) return "";
  const std::size_t e = xml.find("</" + tag + ">", b);
  return xml.substr(b, e - b);
}

// Lets an expected string run across nested elements, such as <time><value>, whatever the
// indentation. Only spaces after a line end are dropped; spaces inside a line, as between two
// attributes, stay.
std::string squeeze(const std::string& s) {  // without indentation and line ends
  std::string out;
  bool line_start = false;
  for (char c : s) {
    if (c == '\n') {
      line_start = true;
      continue;
    }
    if (line_start && c == ' ') continue;
    line_start = false;
    out += c;
  }
  return out;
}

// The shell returns a nonzero status when the command is not found, so a missing tool reads as
// false.
bool have_xmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

TEST(ExportRecords, StationsInBothLayoutsWithHemispheres) {
  // Each file is read twice, once with its layout given and once with '\0', which leaves the
  // layout to be recognised. The first pair is written out because the element type of the list is
  // deduced from it.
  for (const auto& [file, layout] : {std::pair{"stations_a.dat", 'A'}, {"stations_a.dat", '\0'},
                                     {"stations_b.dat", 'B'}, {"stations_b.dat", '\0'}}) {
    SCOPED_TRACE(std::string(file) + " layout " + (layout ? std::string(1, layout) : "recognised"));
    std::vector<catexport::Problem> problems;
    const auto st = catexport::read_stations(DATA + file, layout, problems);
    EXPECT_TRUE(problems.empty());
    // Stops the test on a wrong count, as the lines below index up to st[2].
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0].code, "AAA1");
    // Degrees and minutes become signed decimal degrees, south and west negative: 33 degrees 12.34
    // minutes south is -(33 + 0.20567) = -33.20567.
    EXPECT_NEAR(st[0].latitude, -(33 + 12.34 / 60), 1e-5);
    EXPECT_NEAR(st[0].longitude, -(70 + 30.50 / 60), 1e-5);
    EXPECT_EQ(st[1].elevation, 1200);
    EXPECT_NEAR(st[1].longitude, -(71 + 5.25 / 60), 1e-5);
    // Blank hemisphere columns mean north and west.
    EXPECT_EQ(st[2].lat_hemisphere, 'N');
    EXPECT_EQ(st[2].lon_hemisphere, 'W');
    EXPECT_NEAR(st[2].latitude, 33.0, 1e-6);
    EXPECT_NEAR(st[2].longitude, -70.0, 1e-6);
  }
}

TEST(ExportRecords, QuakeMLFieldByField) {
  const Loaded l = load("stations_b.dat", 'B', "catalogue.dat");
  EXPECT_TRUE(l.problems.empty());  // the station-list tail is not a problem
  ASSERT_EQ(l.events.size(), 3u);
  const std::string x = quakeml(l);
  const std::string e1 = "20210430155158.6", e2 = "20210501235955.0", e3 = "20211231100507.3";
  // The earthquakes by their earliest readings (the third has none: its origin time).
  const std::string k1 = "20210430155202.65-AAA1", k2 = "20210502000003.10-AAA1";

  struct Expect {
    const char* tag;
    std::string id;
    std::vector<std::string> present, absent;
  };
  const std::vector<Expect> cases = {
      {"event", "smi:local/event/" + k1,
       {"<preferredOriginID>smi:local/origin/" + e1 + "</preferredOriginID>",
        "<preferredMagnitudeID>smi:local/magnitude/" + e1 + "/MPSP</preferredMagnitudeID>", "<type>earthquake</type>"},
       {}},
      {"origin", "smi:local/origin/" + e1,
       // ERH 0.17 km in degrees: 0.17 / 111.195 of latitude, over cos 33.2083 of longitude
       {"<time><value>2021-04-30T15:51:58.6Z</value></time>",
        "<latitude><value>-33.2083</value><uncertainty>0.00153</uncertainty></latitude>",
        "<longitude><value>-70.7550</value><uncertainty>0.00183</uncertainty></longitude>",
        // azimuths 68.1, 254.4, 304.6: without one station the widest gap is 123.5 + 186.3
        "<secondaryAzimuthalGap>309.8</secondaryAzimuthalGap>", "<usedStationCount>3</usedStationCount>",
        "<maximumDistance>0.6331</maximumDistance>", "<medianDistance>0.2122</medianDistance>",
        "<depthType>from location</depthType>",
        "<depth><value>18320</value><uncertainty>440</uncertainty></depth>",
        "<originUncertainty><horizontalUncertainty>170</horizontalUncertainty>",
        "<associatedPhaseCount>4</associatedPhaseCount>", "<usedPhaseCount>24</usedPhaseCount>",
        "<associatedStationCount>3</associatedStationCount>", "<standardError>0.05</standardError>",
        "<azimuthalGap>50</azimuthalGap>", "<minimumDistance>0.1472</minimumDistance>"},  // 16.37 km
       {}},
      {"pick", "smi:local/pick/" + k1 + "/AAA1/P",
       {"<value>2021-04-30T15:52:02.65Z</value>", "networkCode=\"XX\" stationCode=\"AAA1\"", "<onset>impulsive</onset>",
        "<phaseHint>P</phaseHint>", "<polarity>positive</polarity>",
        // the upper bound of the class of code 1, and the code itself
        "<uncertainty>0.1</uncertainty>", "ql:weightCode=\"1\""},
       // the document's creation information, no comment that repeats the code
       {"creationInfo", "comment"}},
      {"pick", "smi:local/pick/" + k1 + "/BBB2/P", {"<polarity>negative</polarity>", "ql:weightCode=\"0\"", "<uncertainty>0.05</uncertainty>"}, {}},
      {"pick", "smi:local/pick/" + k1 + "/BBB2/S",
       {"<value>2021-04-30T15:52:07.12Z</value>", "<onset>emergent</onset>", "<phaseHint>S</phaseHint>",
        "<uncertainty>0.2</uncertainty>", "ql:weightCode=\"2\""},
       {"polarity"}},
      {"pick", "smi:local/pick/" + k1 + "/CCC3/P", {"ql:weightCode=\"9\""},
       {"polarity", "uncertainty"}},  // an interval's P code has no class
      {"arrival", "smi:local/arrival/" + e1 + "/AAA1/P",
       {"<phase>P</phase>", "<azimuth>304.6</azimuth>", "<distance>0.1475</distance>",
        "<timeResidual>-0.03</timeResidual>", "<timeWeight>0.75</timeWeight>"},
       {}},
      {"arrival", "smi:local/arrival/" + e1 + "/BBB2/S", {"<timeResidual>-0.04</timeResidual>", "<timeWeight>0.50</timeWeight>"}, {}},
      {"arrival", "smi:local/arrival/" + e1 + "/CCC3/S", {"<timeResidual>0.08</timeResidual>", "<distance>0.6331</distance>"}, {}},
      {"magnitude", "smi:local/magnitude/" + e1 + "/MPSP",
       {"<mag><value>1.9</value></mag>", "<type>MPSP</type>", "<stationCount>2</stationCount>"}, {}},
      {"magnitude", "smi:local/magnitude/" + e1 + "/K",
       {"<mag><value>8.0</value></mag>", "<type>K</type>", "<stationCount>1</stationCount>"}, {}},
      {"stationMagnitude", "smi:local/stationmagnitude/" + e1 + "/AAA1/MPSP", {"<value>2.1</value>", "stationCode=\"AAA1\""}, {}},
      {"stationMagnitude", "smi:local/stationmagnitude/" + e1 + "/BBB2/K", {"<value>7.9</value>", "<type>K</type>"}, {}},
      // No magnitude, zero ERH and ERZ, picks timed in the hour after midnight.
      {"event", "smi:local/event/" + k2, {}, {"preferredMagnitudeID"}},
      {"origin", "smi:local/origin/" + e2,
       {"<time><value>2021-05-01T23:59:55.0Z</value></time>", "<depth><value>5000</value></depth>",
        "<azimuthalGap>200</azimuthalGap>"},
       {"originUncertainty", "uncertainty"}},
      {"pick", "smi:local/pick/" + k2 + "/AAA1/P", {"<value>2021-05-02T00:00:03.10Z</value>"}, {}},
      {"pick", "smi:local/pick/" + k2 + "/BBB2/S", {"<value>2021-05-02T00:00:09.80Z</value>", "<onset>impulsive</onset>"}, {}},
      // A station at the epicentre has no azimuth.
      {"arrival", "smi:local/arrival/" + e2 + "/AAA1/P", {"<distance>0.0764</distance>"}, {"azimuth"}},
      // Energy class 0.1 is no value; no station records: no counts of associated phases.
      {"origin", "smi:local/origin/" + e3,
       {"<depth><value>12500</value><uncertainty>2500</uncertainty></depth>",
        "<horizontalUncertainty>1200</horizontalUncertainty>", "<usedPhaseCount>9</usedPhaseCount>"},
       {"associatedPhaseCount", "associatedStationCount", "<arrival"}},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string el = squeeze(element(x, c.tag, c.id));
    ASSERT_FALSE(el.empty());
    for (const std::string& p : c.present) EXPECT_NE(el.find(p), std::string::npos) << p << "\n in " << el;
    for (const std::string& a : c.absent) EXPECT_EQ(el.find(a), std::string::npos) << a << "\n in " << el;
  }
  EXPECT_EQ(element(x, "magnitude", "smi:local/magnitude/" + e2 + "/MPSP"), "");
  EXPECT_EQ(element(x, "magnitude", "smi:local/magnitude/" + e3 + "/K"), "");
  EXPECT_EQ(element(x, "stationMagnitude", "smi:local/stationmagnitude/" + e1 + "/AAA1/K"), "");  // XMAG 0.1
  EXPECT_EQ(element(x, "arrival", "smi:local/arrival/" + e1 + "/CCC3/P"), "");  // the interval is the reading
  EXPECT_EQ(x.find("<value>0.1</value>"), std::string::npos);
}

// An S-only card (P remark "   4", P seconds 0.00) gives no P pick at the full minute;
// a P at 0.00 s with its phase letter is still a P.
TEST(ExportRecords, ReadingWithoutPTimeGivesOnlyItsSPick) {
  std::vector<catexport::Problem> problems;
  const auto stations = catexport::read_stations(DATA + "stations_b.dat", 'B', problems);
  // BBB2 is an S-only card: P remark "   4", P seconds and residual 0.00. AAA1 has a P at 0.00 s.
  const std::string records =
      "2104301551 58.6  3312.5  7045.318.32  1.9  8.0  24  50 16.37  0.05   0.17   0.44\n"
      "AAA1     16.4304.6  0.1  2.1  IPC1 15 52   0.00  -0.03          0.00   0.00\n"
      "BBB2     23.6 68.1  7.9  2.1     4 15 52   0.00   0.00   ES 2   7.12  -0.04\n"
      " SSS\n";
  catexport::LineReader in;
  in.open_memory(records, "records");
  const auto events = read_all(in, stations);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].readings.size(), 2u);
  EXPECT_TRUE(events[0].readings[0].has_p);
  EXPECT_FALSE(events[0].readings[1].has_p);
  EXPECT_TRUE(events[0].readings[1].has_s);
  const std::string x = quakeml(events);
  std::size_t p_picks = 0;
  for (std::size_t at = x.find("<phaseHint>P</phaseHint>"); at != std::string::npos;
       at = x.find("<phaseHint>P</phaseHint>", at + 1))
    ++p_picks;
  EXPECT_EQ(p_picks, 1u) << x;
  EXPECT_NE(x.find("<phaseHint>S</phaseHint>"), std::string::npos);
}

// The network has a station of the northern hemisphere (CCC3, blank hemisphere columns)
// besides those of the southern: the second epicentre, nearer to CCC3 in unsigned
// minutes, takes the letters that agree with the distances of its station records (8.5
// km from AAA1 and 31 km from BBB2, in the south), not those of the nearest station.
TEST(ExportRecords, TextLines) {
  Loaded l = load("stations_a.dat", '\0', "catalogue.dat");
  EXPECT_EQ(text(l.events),
            "#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|"
            "MagAuthor|EventLocationName\n"
            "smi:local/event/20210430155202.65-AAA1|2021-04-30T15:51:58.6|-33.2083|-70.7550|18.32|||||MPSP|1.9||\n"
            "smi:local/event/20210502000003.10-AAA1|2021-05-01T23:59:55.0|-33.5000|-70.0000|5.00||||||||\n"
            "smi:local/event/20211231100507.3|2021-12-31T10:05:07.3|-33.8333|-71.1667|12.50|||||MPSP|3.1||\n");
  EXPECT_EQ(l.events[1].sequence, 2);
  EXPECT_EQ(l.events[2].sequence, 3);
}

// An earthquake located twice gets the same origin time twice: the later records are
// told apart by a count, also with another earthquake between them.
TEST(ExportRecords, RepeatedOriginTimesGetDistinctIdentifiers) {
  std::vector<catexport::Problem> problems;
  const auto st = catexport::read_stations(DATA + "stations_b.dat", 'B', problems);
  const std::string a = "2104301551 58.6  3312.5  7045.318.32  1.9  8.0  24  50 16.37  0.05   0.17   0.44\n";
  const std::string b = "2104301552 58.6  3312.5  7045.318.32  1.9  8.0  24  50 16.37  0.05   0.17   0.44\n";
  const std::string records = a + b + a + a;
  catexport::LineReader in;
  in.open_memory(records, "repeated");
  const std::vector<catexport::Event> events = read_all(in, st, &problems);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].key, "20210430155158.6");
  EXPECT_EQ(events[1].key, "20210430155258.6");
  EXPECT_EQ(events[2].key, "20210430155158.6-2");
  EXPECT_EQ(events[3].key, "20210430155158.6-3");
}

// The event's key comes from its earliest reading (P or S; the first of equal times), so
// that another origin keeps it; two earthquakes whose earliest readings share time and
// station are told apart by a count in the order of the file, also beyond a midnight.
TEST(ExportRecords, EventKeysComeFromTheEarliestReading) {
  std::vector<catexport::Problem> problems;
  const auto st = catexport::read_stations(DATA + "stations_b.dat", 'B', problems);
  const std::string event = "2104301551 58.6  3312.5  7045.318.32  1.9  8.0  24  50 16.37  0.05   0.17   0.44\n";
  const std::string moved = "2104301551 57.1  3313.0  7045.020.00  1.9  8.0  24  50 16.37  0.05   0.17   0.44\n";
  const std::string late = "2104302359 58.6  3312.5  7045.318.32  1.9  8.0  24  50 16.37  0.05   0.17   0.44\n";
  const std::string readings =
      "BBB2     23.6 68.1  7.9  2.1  EP 2 15 52   3.57   0.00   ES 2   1.12  -0.04\n"
      "AAA1     16.4304.6  0.1  2.1  IPC1 15 52   1.12  -0.03          0.00   0.00\n";
  const std::string after_midnight = "AAA1     16.4304.6  0.1  2.1  IPC1  0  0   4.00  -0.03          0.00   0.00\n";
  struct Case {
    const char* what;
    std::string records;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"one earthquake: BBB2's S and AAA1's P both at 15:52:01.12, BBB2 first", event + readings + " SSS\n",
       {"20210430155201.12-BBB2"}},
      {"the same readings at another origin", moved + readings + " SSS\n", {"20210430155201.12-BBB2"}},
      {"the same earliest reading twice, another earthquake between",
       event + readings + " SSS\n" + late + after_midnight + " SSS\n" + moved + readings + " SSS\n",
       {"20210430155201.12-BBB2", "20210501000004.00-AAA1", "20210430155201.12-BBB2-2"}},
      {"no readings: the origin time", event + " SSS\n", {"20210430155158.6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    catexport::LineReader in;
    in.open_memory(c.records, "keys");
    const std::vector<catexport::Event> events = read_all(in, st, &problems);
    ASSERT_EQ(events.size(), c.keys.size());
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].event_key, c.keys[i]);
  }
}

// Every resource identifier of the document is used once, also for station codes that
// differ only in signs an identifier cannot hold, and every pick an arrival names exists.
TEST(ExportRecords, IdentifiersAreUniqueForCodesBeyondTheIdentifierSigns) {
  std::vector<catexport::Problem> problems;
  const auto stations = catexport::read_stations(DATA + "stations_b.dat", 'B', problems);
  const std::string records =
      "2104301551 58.6  3312.5  7045.318.32  1.9  8.0  24  50 16.37  0.05   0.17   0.44\n"
      "A<B      16.4304.6  0.1  2.1  IPC1 15 52   0.00  -0.03          0.00   0.00\n"
      "A>B      23.6 68.1  7.9  2.1  EP 2 15 52   1.50   0.00   ES 2   7.12  -0.04\n"
      "A_B      25.6 68.1  7.9  2.1  EP 2 15 52   1.70   0.00          0.00   0.00\n"
      " SSS\n";
  catexport::LineReader in;
  in.open_memory(records, "records");
  const std::string x = quakeml(read_all(in, stations));
  std::map<std::string, int> ids;
  for (std::size_t at = x.find("publicID=\""); at != std::string::npos; at = x.find("publicID=\"", at + 1)) {
    const std::size_t b = at + 10;
    ++ids[x.substr(b, x.find('"', b) - b)];
  }
  for (const auto& [id, n] : ids) EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(ids.count("smi:local/pick/20210430155200.00-A_B/A_B/P"), 1u);
  EXPECT_EQ(ids.count("smi:local/pick/20210430155200.00-A_B/A_B-2/S"), 1u);
  EXPECT_EQ(ids.count("smi:local/pick/20210430155200.00-A_B/A_B-3/P"), 1u);
  for (std::size_t at = x.find("<pickID>"); at != std::string::npos; at = x.find("<pickID>", at + 1)) {
    const std::size_t b = at + 8;
    EXPECT_EQ(ids.count(x.substr(b, x.find('<', b) - b)), 1u) << x.substr(b, x.find('<', b) - b);
  }
  EXPECT_NE(x.find("stationCode=\"A&lt;B\""), std::string::npos);
}

// A depth of 100 km or more overflows its field into asterisks: the event is kept
// without a depth. A year 99 belongs to 1999, and seconds rounded up to 60.0 run into
// the next minute.
TEST(ExportRecords, OverflowedDepthCenturyAndSixtySeconds) {
  std::vector<catexport::Problem> problems;
  const auto st = catexport::read_stations(DATA + "stations_b.dat", 'B', problems);
  catexport::LineReader in;
  in.open_memory("9912312359 60.0  3312.5  7045.3*****  4.2  0.0  24  50 16.37  0.05   0.17   0.44\n", "deep");
  const std::vector<catexport::Event> events = read_all(in, st, &problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].depth_km.has_value());
  EXPECT_EQ(common::calendar::iso8601(events[0].origin_time(), 1), "2000-01-01T00:00:00.0Z");
  EXPECT_NE(text(events).find("|2000-01-01T00:00:00.0|-33.2083|-70.7550||||||MPSP|4.2||\n"), std::string::npos)
      << text(events);
  EXPECT_EQ(quakeml(events).find("<depth>"), std::string::npos);
}

TEST(ExportRecords, QuakeMLValidatesAgainstSchema) {
  if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
  if (!std::filesystem::exists(SCHEMA)) GTEST_SKIP() << "QuakeML schema not found at " << SCHEMA;
  const scratch::Dir dir;
  const std::string path = dir.write("events.xml", quakeml(load("stations_b.dat", 'B', "catalogue.dat")));
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + SCHEMA + "' '" + path + "' 2>/dev/null").c_str()), 0);
}

TEST(ExportRecords, MapIsXmlWithOneMarkPerStationAndEpicentre) {
  const scratch::Dir dir;
  const Loaded l = load("stations_b.dat", 'B', "catalogue.dat");
  std::ostringstream o;
  catexport::write_svg(o, l.events, l.stations);
  const std::string svg = o.str();
  auto count = [&](const std::string& s) {
    int n = 0;
    for (std::size_t p = svg.find(s); p != std::string::npos; p = svg.find(s, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("class=\"station\""), 3);
  EXPECT_EQ(count("class=\"epicentre\""), 2);  // the second event has no magnitude: a square
  EXPECT_EQ(count("class=\"epicentre-no-magnitude\""), 1);
  EXPECT_EQ(count("class=\"section-epicentre\""), 2);
  EXPECT_EQ(count("class=\"section-epicentre-no-magnitude\""), 1);
  EXPECT_EQ(count("class=\"erh\""), 2);  // the second event has no ERH
  EXPECT_NE(svg.find(">AAA1</text>"), std::string::npos);
  EXPECT_NE(svg.find(" km</text>"), std::string::npos);
  if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
  const std::string path = dir.write("map.svg", svg);
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
}

}  // namespace

namespace {

// The pick metadata of the import gives the first event's readings back their identities:
// AAA1's P (15:52:02.65) is CH.AAAA1.00.HHZ with the source's uncertainties, mode and IDs,
// and its amplitude, which gave AAA1's station magnitude, becomes an Amplitude object; BBB2's
// P has no line and keeps the export's own identity, the alias table naming its station.
TEST(ExportRecords, PickMetadataGivesTheSourcesIdentities) {
  scratch::Dir dir;
  const Loaded l = load("stations_b.dat", 'B', "catalogue.dat");
  ASSERT_FALSE(l.events.empty());
  const std::string csv = dir.write(
      "picks.csv",
      common::pick_metadata_header() +
          "AAA1,P,2021-04-30T15:52:02.65Z,CH,AAAA1,00,HHZ,,0.2,0.4,automatic,preliminary,smi:x/method,undecidable,"
          "questionable,smi:x/pick/1,smi:x/event/1,smi:x/amp/1,A,2.5e-06,0.4\n");
  catexport::Identities ids;
  std::vector<catexport::Problem> problems;
  ids.read_metadata(csv, problems);
  ids.read_aliases(dir.write("aliases.txt", "ZZ.BBBBB BBB2\n"));
  EXPECT_TRUE(problems.empty());
  catexport::QuakemlOptions o;
  o.identities = &ids;
  std::string x;
  catexport::quakeml_begin(x, o);
  catexport::quakeml_event(x, l.events[0], nullptr, o);
  catexport::quakeml_end(x);
  EXPECT_NE(x.find("<event publicID=\"smi:x/event/1\">"), std::string::npos);
  const std::string pick = element(x, "pick", "smi:x/pick/1");
  ASSERT_FALSE(pick.empty()) << x;
  for (const char* part : {"networkCode=\"CH\" stationCode=\"AAAA1\" locationCode=\"00\" channelCode=\"HHZ\"",
                           "<lowerUncertainty>0.2</lowerUncertainty><upperUncertainty>0.4</upperUncertainty>",
                           "<evaluationMode>automatic</evaluationMode>", "<evaluationStatus>preliminary</evaluationStatus>",
                           "<methodID>smi:x/method</methodID>", "<polarity>undecidable</polarity>",
                           "<onset>questionable</onset>"})
    EXPECT_NE(pick.find(part), std::string::npos) << part << "\n in " << pick;
  EXPECT_EQ(pick.find("<uncertainty>"), std::string::npos) << "no class bound where the source gives its own";
  const std::string amplitude = element(x, "amplitude", "smi:x/amp/1");
  for (const char* part : {"<genericAmplitude><value>2.5e-06</value></genericAmplitude>", "<type>A</type>",
                           "<unit>m</unit>", "<period><value>0.4</value></period>", "<pickID>smi:x/pick/1</pickID>"})
    EXPECT_NE(squeeze(amplitude).find(part), std::string::npos) << part << "\n in " << amplitude;
  EXPECT_NE(element(x, "stationMagnitude", "smi:local/stationmagnitude/20210430155158.6/AAA1/MPSP")
                .find("<amplitudeID>smi:x/amp/1</amplitudeID>"),
            std::string::npos);
  // The arrival names the source's pick; a reading without a line keeps its own pick.
  EXPECT_NE(x.find("<pickID>smi:x/pick/1</pickID>"), std::string::npos);
  const std::string other = element(x, "pick", "smi:local/pick/20210430155202.65-AAA1/BBB2/P");
  EXPECT_NE(other.find("networkCode=\"ZZ\" stationCode=\"BBBBB\""), std::string::npos) << other;
  EXPECT_NE(other.find("<uncertainty>0.05</uncertainty>"), std::string::npos) << other;
}

}  // namespace
