// Round trips through the interchange formats, end to end with the built programs:
//   locate (catalogue records with station records) -> catalog-export --quakeml
//   -> cards-import phases --header (the original data file) -> locate
// gives the same event records, and
//   station file -> catalog-export --stationxml -> cards-import stations
// gives the same station cards.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "cards/cards.h"
#include "cards/records.h"
#include "tests/import_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Network {
  std::string data, stations, model;
};

// The fields of the event records that the location gives: date, origin, epicentre and
// depth (columns 1-36), the count of weighted readings, gap, nearest distance, RMS and
// errors (columns 47-80). The magnitudes are left out: the picks carry no amplitudes.
std::vector<std::string> event_records(const std::string& catalogue) {
  std::vector<std::string> out;
  for (const std::string& r : importtest::lines(catalogue)) {
    if (r.size() < 80 || r.find_first_not_of("0123456789 ", 0) < 6) continue;
    if (r.substr(0, 6).find_first_not_of(' ') == std::string::npos) continue;
    out.push_back(r.substr(0, 36) + "|" + r.substr(46, 34));
  }
  return out;
}

void locate(const scratch::Dir& dir, const std::string& data, const Network& n, const std::string& report,
            const std::string& catalogue) {
  const auto r = importtest::run(dir, "locate", {report, data, n.stations, n.model, catalogue});
  ASSERT_EQ(r.status, 0) << r.err;
}

void phase_round_trip(const Network& n, int events, const std::string& network_code) {
  scratch::Dir dir;
  const std::string first = dir.file("catalogue1.dat"), second = dir.file("catalogue2.dat");
  locate(dir, n.data, n, dir.file("report1.txt"), first);
  const std::string quakeml = dir.file("picks.xml");
  const auto exported =
      importtest::run(dir, "catalog-export", {"--stations", n.stations, "--network", network_code, "--quakeml", quakeml, first});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string data = dir.file("data2.dat");
  const auto imported = importtest::run(dir, "cards-import", {"phases", "--header", n.data, "-o", data, quakeml});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.err.find("left out"), std::string::npos) << "nothing of the export is left out:\n"
                                                              << imported.err;
  // The second run also takes its stations through StationXML.
  const std::string stationxml = dir.file("stations.xml"), stations = dir.file("stations2.dat");
  ASSERT_EQ(importtest::run(dir, "catalog-export", {"--stations", n.stations, "--network", network_code,
                                                    "--stationxml", stationxml})
                .status,
            0);
  const auto st = importtest::run(dir, "cards-import", {"stations", "-o", stations, stationxml});
  ASSERT_EQ(st.status, 0) << st.err;
  locate(dir, data, {data, stations, n.model}, dir.file("report2.txt"), second);
  EXPECT_EQ(scratch::read_file(dir.file("report2.txt")).find("DELETED"), std::string::npos);
  const auto a = event_records(scratch::read_file(first)), b = event_records(scratch::read_file(second));
  ASSERT_EQ(int(a.size()), events);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "earthquake " << i + 1;
}

const fs::path SOURCE = QL_SOURCE_DIR;
const fs::path CALAVERAS = SOURCE / ".." / "shared" / "data" / "real-calaveras";

TEST(ImportRoundTrip, BundledExampleThroughQuakeMl) {
  const fs::path ex = SOURCE / "examples" / "network";
  phase_round_trip({(ex / "data.dat").string(), (ex / "stations.dat").string(), (ex / "model.dat").string()}, 50,
                   "XX");
}

// Cards of their own kind in the bundled example's first earthquake: a station read twice
// (two cards of one code, both located) comes back as two cards, and blank weight codes
// (full weight, as the phase input reads them) keep their weight.
TEST(ImportRoundTrip, StationReadTwiceAndBlankWeightCodes) {
  const fs::path ex = SOURCE / "examples" / "network";
  struct Case { const char* what; std::string (*edit)(const std::string& first_card); };
  const Case cases[] = {
      {"a station read twice",
       [](const std::string& c) { return c + "\nTSMRIPD2" + c.substr(8, 16); }},  // its P again, weighted less
      {"blank weight codes", [](const std::string& c) { return c.substr(0, 7) + " " + c.substr(8, 31) + " "; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string data;
    int n = 0;
    for (const std::string& card : importtest::lines(scratch::read_file((ex / "data.dat").string()))) {
      if (++n == 3) {
        ASSERT_EQ(card.substr(0, 4), "TSMR") << "the first phase card of the example";
        ASSERT_EQ(card.size(), 40u);
        data += k.edit(card) + "\n";
      } else {
        data += card + "\n";
      }
    }
    scratch::Dir dir;
    const std::string file = dir.write("data.dat", data);
    phase_round_trip({file, (ex / "stations.dat").string(), (ex / "model.dat").string()}, 50, "XX");
  }
}

TEST(ImportRoundTrip, RealCalaverasThroughQuakeMl) {
  if (!fs::exists(CALAVERAS / "phases.dat")) GTEST_SKIP() << "no real-calaveras data at " << CALAVERAS;
  const Network n{(CALAVERAS / "phases.dat").string(), (CALAVERAS / "stations.dat").string(),
                  (CALAVERAS / "model.dat").string()};
  phase_round_trip(n, 308, "NC");
  // The S-only card stays an S-only card: no P time, P weight code 4.
  scratch::Dir dir;
  locate(dir, n.data, n, dir.file("report.txt"), dir.file("catalogue.dat"));
  ASSERT_EQ(importtest::run(dir, "catalog-export",
                            {"--stations", n.stations, "--quakeml", dir.file("p.xml"), dir.file("catalogue.dat")})
                .status,
            0);
  const auto r = importtest::run(dir, "cards-import", {"phases", dir.file("p.xml")});
  EXPECT_NE(r.out.find("\nCAO    4 9704201708             6.48 S 3\n"), std::string::npos);
}

// The public IDs of the events and picks of a QuakeML document, in its order.
std::vector<std::string> event_and_pick_ids(const std::string& quakeml) {
  std::vector<std::string> ids;
  for (const char* tag : {"<event publicID=\"", "<pick publicID=\""})
    for (std::size_t at = quakeml.find(tag); at != std::string::npos; at = quakeml.find(tag, at + 1)) {
      const std::size_t b = at + std::string(tag).size();
      ids.push_back(quakeml.substr(b, quakeml.find('"', b) - b));
    }
  return ids;
}

// Cards without pick metadata: relocating with another trial depth (ZTR 12 km in place of
// 7 km on the control card) moves origins, but every event and pick keeps its ID.
TEST(ImportRoundTrip, RelocatingCalaverasKeepsEventAndPickIds) {
  if (!fs::exists(CALAVERAS / "phases.dat")) GTEST_SKIP() << "no real-calaveras data at " << CALAVERAS;
  const Network n{(CALAVERAS / "phases.dat").string(), (CALAVERAS / "stations.dat").string(),
                  (CALAVERAS / "model.dat").string()};
  scratch::Dir dir;
  std::string data;
  int card = 0;
  for (std::string line : importtest::lines(scratch::read_file(n.data))) {
    if (++card == 16) {
      ASSERT_EQ(line.substr(0, 5), "  7.0") << "the control card's ZTR";
      line.replace(0, 5, " 12.0");
    }
    data += line + "\n";
  }
  const std::string deeper = dir.write("deeper.dat", data);
  std::vector<std::string> ids[2], records[2];
  const char* const names[2][3] = {{"catalogue0.dat", "report0.txt", "q0.xml"}, {"catalogue1.dat", "report1.txt", "q1.xml"}};
  for (int run = 0; run < 2; ++run) {
    const std::string catalogue = dir.file(names[run][0]);
    locate(dir, run ? deeper : n.data, n, dir.file(names[run][1]), catalogue);
    const std::string quakeml = dir.file(names[run][2]);
    ASSERT_EQ(importtest::run(dir, "catalog-export", {"--stations", n.stations, "--quakeml", quakeml, catalogue}).status,
              0);
    ids[run] = event_and_pick_ids(scratch::read_file(quakeml));
    records[run] = event_records(scratch::read_file(catalogue));
  }
  ASSERT_EQ(records[0].size(), 308u);
  ASSERT_EQ(records[1].size(), 308u);
  int moved = 0;
  for (std::size_t i = 0; i < records[0].size(); ++i) moved += records[0][i].substr(0, 17) != records[1][i].substr(0, 17);
  EXPECT_GT(moved, 30) << "the other trial depth changes origin times";
  EXPECT_GT(ids[0].size(), 3000u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(std::set<std::string>(ids[0].begin(), ids[0].end()).size(), ids[0].size()) << "every ID once";
}

// Every field of the station cards of a file, as the station list reads them.
std::vector<std::string> station_fields(const std::string& file, char layout) {
  std::vector<std::string> out;
  for (const std::string& card : importtest::lines(file)) {
    if (card.find_first_not_of(' ') == std::string::npos) break;
    cards::StationCard s;
    s.read(cards::StationLayout(layout), card);
    if (s.lat_hemisphere == ' ') s.lat_hemisphere = 'N';  // blank hemisphere columns are stored as N and W
    if (s.long_hemisphere == ' ') s.long_hemisphere = 'W';
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.4s %c %d %.2f %c %d %.2f %c %d %d %.2f %.2f %.2f %.2f %d %.2f %.2f %d %d %d",
                  s.stn.c.data(), s.mark, s.lat_degrees, double(s.lat_minutes), s.lat_hemisphere, s.long_degrees,
                  double(s.long_minutes), s.long_hemisphere, s.elv, s.m, double(s.dly1), double(s.dly2),
                  double(s.xmgc), double(s.fmgc), s.kl, double(s.prr), double(s.calr), s.ic, s.date, s.hrmn);
    out.push_back(buf);
  }
  return out;
}

TEST(ImportRoundTrip, StationFilesThroughStationXml) {
  struct Case { fs::path file; char layout; };
  std::vector<Case> cases = {{SOURCE / "examples" / "network" / "stations.dat", 'B'},
                             {SOURCE / "tests" / "data" / "export" / "stations_a.dat", 'A'},
                             {SOURCE / "tests" / "data" / "export" / "stations_b.dat", 'B'}};
  if (fs::exists(CALAVERAS / "stations.dat")) cases.push_back({CALAVERAS / "stations.dat", 'B'});
  for (const Case& k : cases) {
    scratch::Dir dir;
    const std::string xml = dir.file("stations.xml"), back = dir.file("stations.dat");
    const auto e = importtest::run(dir, "catalog-export", {"--stations", k.file.string(), "--stationxml", xml});
    ASSERT_EQ(e.status, 0) << e.err;
    const auto i = importtest::run(dir, "cards-import",
                                   {"stations", "--layout", std::string(1, k.layout), "-o", back, xml});
    ASSERT_EQ(i.status, 0) << i.err;
    const auto a = station_fields(scratch::read_file(k.file.string()), k.layout);
    const auto b = station_fields(scratch::read_file(back), k.layout);
    EXPECT_GT(a.size(), 2u);
    EXPECT_EQ(a, b) << k.file;
  }
}

}  // namespace
