// The import on the real StationXML, QuakeML and NLLOC_OBS files of the shared data: each
// imports without a crash and with an account of what was left out, and the cards' times
// are the picks' times to 0.01 s (checked here against the QuakeML read independently).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/import_fixture.h"

namespace {

namespace fs = std::filesystem;

// All three tests take their input from this directory, which lies beside the source tree and not
// in it. Each test looks for it first and skips itself when it is absent. They run the built
// cards-import, read the cards from its output and the account from its error stream, and check
// the two against each other or against figures given here.
const fs::path DATA = fs::path(QL_SOURCE_DIR) / ".." / "shared" / "data" / "interchange";

// Namespace prefixes differ between files, and pugixml leaves them in the name, so "q:quakeml" is
// compared as "quakeml". A name without a colon comes back whole.
std::string name_of(const pugi::xml_node& n) {
  const std::string s = n.name();
  const auto c = s.find(':');
  return c == std::string::npos ? s : s.substr(c + 1);
}

// Gives the first child of that local name, or a null node. Reading a null node yields empty
// strings in pugixml, so nested calls such as time, then value, need no check between them.
pugi::xml_node sub(pugi::xml_node n, const char* name) {
  for (pugi::xml_node c : n.children())
    if (name_of(c) == name) return c;
  return {};
}

std::string text_of(pugi::xml_node n) {
  // Indented files put line breaks around the text. The cast to unsigned char matters because
  // std::isspace is undefined for negative char values.
  std::string s = n.child_value();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  return s;
}

// Seconds since 1970 of "yyyy-mm-ddThh:mm:ss[.f][Z]".
double unix_time(const std::string& iso) {
  std::tm tm{};
  int sec = 0;
  // The year and month go in as written and are shifted to the tm conventions below. For
  // "2021-01-01T02:27:08.25Z" this stops after 08, and atof on ".25Z" supplies the 0.25.
  std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_sec = sec;
  double frac = 0;
  if (const char* dot = std::strchr(iso.c_str(), '.')) frac = std::atof(dot);
  return double(timegm(&tm)) + frac;
}

// One pick as the QuakeML itself gives it, read without the importer's code so that the comparison
// is independent.
struct FilePick {
  std::string station;
  // First letter of the phase name, or '?' when the file names no phase.
  char phase;
  double time;
  // Full year, needed because a card holds only two digits of it.
  int year;
};

// Every pick of the file with a phase hint or arrival phase starting with P or S.
std::vector<FilePick> picks_of(const std::string& path) {
  pugi::xml_document doc;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which this function's return
  // type does not allow.
  EXPECT_TRUE(doc.load_file(path.c_str()));
  std::vector<FilePick> out;
  for (pugi::xml_node ev : sub(doc.document_element(), "eventParameters").children()) {
    if (name_of(ev) != "event") continue;
    // Maps a pick's public ID to the phase of the arrival that refers to it. It is filled from the
    // whole event before a pick is looked at, so the order of origins and picks does not matter;
    // with several arrivals for one pick the last one read stands.
    std::map<std::string, std::string> phase;
    for (pugi::xml_node o : ev.children())
      if (name_of(o) == "origin")
        for (pugi::xml_node a : o.children())
          if (name_of(a) == "arrival") phase[text_of(sub(a, "pickID"))] = text_of(sub(a, "phase"));
    for (pugi::xml_node p : ev.children()) {
      if (name_of(p) != "pick") continue;
      // The arrival's phase outranks the hint: a pick hinted "P" with an arrival "Sn" counts as S.
      std::string ph = phase.count(p.attribute("publicID").value()) ? phase[p.attribute("publicID").value()] : "";
      if (ph.empty()) ph = text_of(sub(p, "phaseHint"));
      const std::string t = text_of(sub(sub(p, "time"), "value"));
      // Only the first letter is kept, so "Pg" becomes 'P'. Picks of other phases enter the list
      // too, and the test's comparison passes over them. std::atoi stops at the first hyphen,
      // which leaves the year.
      out.push_back({sub(p, "waveformID").attribute("stationCode").value(), ph.empty() ? '?' : ph[0], unix_time(t),
                     std::atoi(t.c_str())});
    }
  }
  return out;
}

TEST(ImportRealFiles, StationXmlFilesGiveStationCards) {
  if (!fs::exists(DATA)) GTEST_SKIP() << "no shared interchange data at " << DATA;
  struct Case { const char* file; int stations; };
  const Case cases[] = {{"ffbx.stationxml", 3},       {"polynomial_response.xml", 1},
                        {"hydrophone_response_PA.xml", 1}, {"fdsnstation_response.xml", 1},
                        {"fdsn-station-test.xml", 2}, {"irisws_IU_BHx_noresponse.xml", 80}};
  for (const Case& k : cases) {
    scratch::Dir dir;
    const auto r = importtest::run(dir, "cards-import", {"stations", (DATA / k.file).string()});
    EXPECT_EQ(r.status, 0) << k.file << "\n" << r.err;
    const auto cards = importtest::lines(r.out);
    // The closing blank card adds one line, so 3 stations make 4. The check is fatal because
    // back() below needs a list that is not empty.
    ASSERT_EQ(int(cards.size()), k.stations + 1) << k.file;
    EXPECT_EQ(cards.back(), "");
    EXPECT_NE(r.err.find(std::to_string(k.stations) + " station(s) written"), std::string::npos) << r.err;
  }
}

TEST(ImportRealFiles, QuakeMlPicksGiveCardsAtThePicksTimes) {
  if (!fs::exists(DATA)) GTEST_SKIP() << "no shared interchange data at " << DATA;
  const char* files[] = {"20210101-022708__25883871__INGV-EVENT.qml", "westaus_events.xml", "usgs.xml",
                         "nlloc.qml", "ipe202409sel_ims.xml"};
  for (const char* file : files) {
    scratch::Dir dir;
    const std::string path = (DATA / file).string();
    const std::string table = dir.file("aliases.txt");
    const auto r = importtest::run(dir, "cards-import", {"phases", "--aliases", table, path});
    ASSERT_EQ(r.status, 0) << file << "\n" << r.err;
    EXPECT_NE(r.err.find("pick(s) read"), std::string::npos) << r.err;
    std::map<std::string, std::string> station_of;  // card code -> station code
    // A line "CH.DAVOX DAVO" gives station_of["DAVO"] = "DAVOX". Without a dot, npos + 1 wraps to
    // 0 and the whole name is kept.
    std::istringstream t(scratch::read_file(table));
    for (std::string net_sta, alias; t >> net_sta >> alias;) station_of[alias] = net_sta.substr(net_sta.find('.') + 1);

    const std::vector<FilePick> picks = picks_of(path);
    int readings = 0;
    const auto cards = importtest::lines(r.out);
    for (std::size_t i = 2; i < cards.size(); ++i) {  // after the blank card and the control card
      const std::string& c = cards[i];
      // Leaves out the instruction cards between earthquakes, which have blank code columns and
      // only 19 characters.
      if (c.size() < 20 || c.substr(0, 4) == "    ") continue;
      std::string code = c.substr(0, 4);
      while (!code.empty() && code.back() == ' ') code.pop_back();
      // A code without an entry in the table is the station's own code.
      const std::string station = station_of.count(code) ? station_of[code] : code;
      // On "CAO    4 9704201708" offsets 9 to 18 give 97, 04, 20, 17 and 08.
      const int yy = std::stoi(c.substr(9, 2)), mo = std::stoi(c.substr(11, 2)), d = std::stoi(c.substr(13, 2)),
                hh = std::stoi(c.substr(15, 2)), mi = std::stoi(c.substr(17, 2));
      // P seconds start at offset 19 and S seconds at 31, each five wide and both counted from the
      // card's one minute. A card can therefore hold two readings.
      for (const auto& [col, phase] : {std::pair<int, char>{19, 'P'}, {31, 'S'}}) {
        // The length test has to come first, since substr throws when the offset lies past the
        // end.
        if (int(c.size()) <= col || c.substr(col, 5).find_first_not_of(' ') == std::string::npos) continue;
        const double sec = std::stod(c.substr(col, 5));
        ++readings;
        bool found = false;
        for (const FilePick& p : picks) {
          if (p.station != station || p.phase != phase) continue;
          std::tm tm{};
          // Takes the century from the pick: for 2021 and yy 21 this is 2021 - 21 + 21 - 1900 =
          // 121.
          tm.tm_year = p.year - p.year % 100 + yy - 1900;
          tm.tm_mon = mo - 1;
          tm.tm_mday = d;
          tm.tm_hour = hh;
          // Minutes and seconds are added outside the tm, so seconds of 60 or more simply run on
          // into the next minute.
          const double card_time = double(timegm(&tm)) + 60.0 * mi + sec;
          // Rounding to 0.01 s moves a time by at most 0.005 s; the rest allows for floating-point
          // error.
          if (std::fabs(card_time - p.time) <= 0.0051) found = true;
        }
        EXPECT_TRUE(found) << file << ": no " << phase << " pick of " << station << " at the time of\n" << c;
      }
    }
    // Without this, a file whose cards were all passed over would succeed with nothing compared.
    EXPECT_GT(readings, 0) << file;
    // The account's figures: every pick element of the file read, and as many written as
    // the cards hold readings.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    // Counts picks directly under eventParameters as well as those inside events; picks_of reads
    // only the latter.
    int in_file = 0;
    for (pugi::xml_node ev : sub(doc.document_element(), "eventParameters").children()) {
      if (name_of(ev) == "pick") ++in_file;
      if (name_of(ev) == "event")
        for (pugi::xml_node p : ev.children()) in_file += name_of(p) == "pick";
    }
    std::ostringstream figures;
    // The leading blank keeps "12 pick(s)" from being found inside "112 pick(s)".
    figures << ' ' << in_file << " pick(s) read, " << readings << " written";
    EXPECT_NE(r.err.find(figures.str()), std::string::npos) << file << "\n" << r.err;
  }
}

TEST(ImportRealFiles, NllocObsFilesAndAFileOfAnotherKind) {
  if (!fs::exists(DATA)) GTEST_SKIP() << "no shared interchange data at " << DATA;
  scratch::Dir dir;
  const auto alaska =
      importtest::run(dir, "cards-import", {"phases", (DATA / "2018-11-30-mww70-southern-alaska_ALL_EVENTS.obs").string()});
  EXPECT_EQ(alaska.status, 0) << alaska.err;
  EXPECT_NE(alaska.err.find("10 event(s), 314 pick(s) read, 314 written"), std::string::npos) << alaska.err;
  EXPECT_NE(alaska.err.find("314 NLLOC_OBS amplitude(s) left out"), std::string::npos) << alaska.err;
  int instruction_cards = 0;
  // Compares the whole line: 17 blanks and "10", one such card for each of the 10 events.
  for (const std::string& c : importtest::lines(alaska.out)) instruction_cards += c == "                 10";
  EXPECT_EQ(instruction_cards, 10);

  // Years the two-digit years of the cards do not stand for (the real 1967 picks, the
  // placeholder date 1900-01-01 of a synthetic file) are left out and counted, never
  // written to read back as 2067 or 2000; with no earthquake left, no data file is
  // written and the status says so.
  for (const char* file : {"synth.obs", "19670130012028.xml"}) {
    const auto old = importtest::run(dir, "cards-import", {"phases", (DATA / file).string()});
    // Status 1 is for input that was read but left nothing to write; the unreadable files below
    // give 2.
    EXPECT_EQ(old.status, 1) << old.err;
    EXPECT_EQ(old.out, "") << file << ": no data file";
    EXPECT_NE(old.err.find("pick(s) of years the cards cannot hold left out"), std::string::npos) << old.err;
    EXPECT_NE(old.err.find("read, 0 written"), std::string::npos) << old.err;
    EXPECT_NE(old.err.find("no earthquake to write"), std::string::npos) << old.err;
  }

  // An output file is named here so that the test can see that none was created.
  const auto isf = importtest::run(dir, "cards-import", {"phases", "-o", dir.file("out.dat"),
                                                         (DATA / "19670130012028.isf").string()});
  EXPECT_EQ(isf.status, 2);
  EXPECT_NE(isf.err.find("19670130012028.isf:1: not an NLLOC_OBS reading"), std::string::npos) << isf.err;
  EXPECT_FALSE(fs::exists(dir.file("out.dat"))) << "nothing written on an error";
  const auto wrong = importtest::run(dir, "cards-import", {"stations", (DATA / "usgs.xml").string()});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("usgs.xml:2: not StationXML"), std::string::npos) << wrong.err;
}

}  // namespace
