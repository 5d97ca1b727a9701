// The round trip of identities: real QuakeML of two agencies through cards-import (with
// the pick metadata file), locate --solutions and catalog-export --metadata comes back
// with the source's waveform IDs, pick uncertainties, evaluation modes and event IDs for
// every pick kept, and with arrivals and quality counts on every origin.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <string>

#include "tests/import_fixture.h"

namespace {

namespace fs = std::filesystem;
// The shared data lies beside the source directory, not inside it, and may be absent, which is why
// the tests below look for their files first and skip.
const fs::path DATA = fs::path(QL_SOURCE_DIR) / ".." / "shared" / "data";

// pugixml compares names with their prefix, so the prefix is cut off here: "q:quakeml" gives
// "quakeml", and "event" stays as it is. That lets the helpers below read documents whichever
// prefix they use.
std::string local(const pugi::xml_node& n) {
  const std::string s = n.name();
  const auto colon = s.find(':');
  return colon == std::string::npos ? s : s.substr(colon + 1);
}

// Looks at direct children only and keeps document order. Nested elements need one call per level,
// as picks_of does for eventParameters, event and pick.
std::vector<pugi::xml_node> all(pugi::xml_node n, const char* name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : n.children())
    if (local(c) == name) out.push_back(c);
  return out;
}

// Gives the first match or a null node. A null node of pugixml has no children and yields empty
// strings, so calls can be chained, as in one(one(p, "time"), "uncertainty"), without a test at
// each level.
pugi::xml_node one(pugi::xml_node n, const char* name) {
  for (pugi::xml_node c : n.children())
    if (local(c) == name) return c;
  return {};
}

// The fields are texts as they stand in the XML, and an absent element or attribute is an empty
// string. The order matters: picks_of fills the struct by position.
struct SourcePick {
  std::string event, network, station, location, channel, uncertainty, mode;
};

// The picks of a QuakeML file by public ID, with their event's ID.
std::map<std::string, SourcePick> picks_of(const pugi::xml_document& doc) {
  std::map<std::string, SourcePick> out;
  for (pugi::xml_node ev : all(one(doc.document_element(), "eventParameters"), "event"))
    for (pugi::xml_node p : all(ev, "pick")) {
      const pugi::xml_node wf = one(p, "waveformID");
      // A public ID that occurs twice keeps only its last pick, since the assignment overwrites
      // the entry.
      out[p.attribute("publicID").value()] = {ev.attribute("publicID").value(),
                                              wf.attribute("networkCode").value(),
                                              wf.attribute("stationCode").value(),
                                              wf.attribute("locationCode").value(),
                                              wf.attribute("channelCode").value(),
                                              one(one(p, "time"), "uncertainty").child_value(),
                                              one(p, "evaluationMode").child_value()};
    }
  return out;
}

// Runs the four programs in the order in which their files depend on one another: the station
// import writes the station cards, aliases and station metadata, the phase import the data file
// and pick metadata, locate the report, solutions and catalogue, and catalog-export reads these
// back into QuakeML and StationXML. The identities are then compared pick by pick by public ID.
TEST(ImportIdentities, AgencyQuakeMlComesBackWithItsIdentities) {
  const fs::path model = DATA / "real-calaveras" / "model.dat";
  if (!fs::exists(DATA / "interchange" / "derived") || !fs::exists(model)) GTEST_SKIP() << "no shared data";
  struct Case {
    const char* quakeml;
    const char* stations;
    std::vector<std::string> options;
  };
  // Western Australia's first event lies beyond the built-in XFAR of 200 km from most of
  // its stations.
  const Case cases[] = {{"20210101-022708__25883871__INGV-EVENT.qml", "ingv-25883871-stations-from-arrivals.xml",
                         {"--classes", "0.1,0.3,0.6,1.0"}},
                        {"westaus_events.xml", "westaus-stations-from-arrivals.xml", {"--xfar", "800", "--xnear", "400"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quakeml);
    scratch::Dir dir;
    const std::string source = (DATA / "interchange" / c.quakeml).string();
    // The same alias file goes to the station import, the phase import and the export, because the
    // cards hold short station codes and the original codes have to be found again from them.
    const std::string aliases = dir.file("aliases.txt"), stations = dir.file("stations.dat"),
                      data = dir.file("data.dat"), metadata = dir.file("picks.csv");
    auto r = importtest::run(dir, "cards-import",
                             {"stations", "--aliases", aliases, "--metadata", dir.file("stations.csv"), "-o", stations,
                              (DATA / "interchange" / "derived" / c.stations).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> args = {"phases", "--aliases", aliases, "--stations", stations, "--metadata", metadata,
                                     "-o", data};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(source);
    r = importtest::run(dir, "cards-import", args);
    ASSERT_EQ(r.status, 0) << r.err;
    // locate takes its file names from standard input here, one on a line in a fixed order:
    // report, data, stations, model, catalogue. Swapping two lines would make it read or write the
    // wrong file.
    r = importtest::run(dir, "locate", {"--solutions", dir.file("solutions.csv")},
                        dir.file("report.txt") + "\n" + data + "\n" + stations + "\n" + model.string() + "\n" +
                            dir.file("catalog.dat") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = importtest::run(dir, "catalog-export",
                        {"--stations", stations, "--metadata", metadata, "--aliases", aliases, "--station-metadata",
                         dir.file("stations.csv"), "--model", model.string(), "--report", dir.file("report.txt"),
                         "--solutions",
                         dir.file("solutions.csv"), "--quakeml", dir.file("out.xml"), "--stationxml",
                         dir.file("out-stations.xml"), dir.file("catalog.dat")});
    ASSERT_EQ(r.status, 0) << r.err;

    pugi::xml_document in, out;
    ASSERT_TRUE(in.load_file(source.c_str()));
    ASSERT_TRUE(out.load_file(dir.file("out.xml").c_str()));
    const std::map<std::string, SourcePick> before = picks_of(in), after = picks_of(out);
    ASSERT_FALSE(after.empty());
    // The loop goes over the exported picks, not the source's, so a pick left out on the way is no
    // failure, while an ID that the source lacks is one.
    for (const auto& [id, p] : after) {
      SCOPED_TRACE(id);
      const auto it = before.find(id);
      ASSERT_NE(it, before.end()) << "a pick ID the source does not have";
      const SourcePick& s = it->second;
      EXPECT_EQ(p.event, s.event);
      EXPECT_EQ(p.network + "." + p.station + "." + p.location + "." + p.channel,
                s.network + "." + s.station + "." + s.location + "." + s.channel);
      if (s.uncertainty.empty()) {
        EXPECT_EQ(p.uncertainty, "") << "no uncertainty invented";
      } else {
        // Compared as numbers, so that another spelling of the same value, such as 0.10 for 0.1,
        // passes. An exported pick that lost its uncertainty makes std::stod throw, which also
        // fails the test.
        EXPECT_DOUBLE_EQ(std::stod(p.uncertainty), std::stod(s.uncertainty));
      }
      EXPECT_EQ(p.mode, s.mode);
    }
    // Every origin has arrivals naming the picks with their takeoff angles, and its quality
    // counts; the preferred one carries the flag of the second solution.
    for (pugi::xml_node ev : all(one(out.document_element(), "eventParameters"), "event"))
      for (pugi::xml_node o : all(ev, "origin")) {
        SCOPED_TRACE(o.attribute("publicID").value());
        const auto arrivals = all(o, "arrival");
        EXPECT_FALSE(arrivals.empty());
        for (pugi::xml_node a : arrivals) {
          EXPECT_TRUE(after.count(one(a, "pickID").child_value()));
          // A node converts to true when it exists, so this and the similar checks below ask for
          // the element and not for a particular value.
          EXPECT_TRUE(one(one(a, "takeoffAngle"), "value")) << one(a, "pickID").child_value();
        }
        // The flag is required only where both hold: the origin is the event's preferred one and
        // its ID contains "/second". Other origins are not checked for it.
        if (std::string(one(ev, "preferredOriginID").child_value()) == o.attribute("publicID").value() &&
            std::string(o.attribute("publicID").value()).find("/second") != std::string::npos) {
          EXPECT_TRUE(one(o, "flag"));
        }
        const pugi::xml_node q = one(o, "quality");
        for (const char* field : {"associatedPhaseCount", "associatedStationCount", "maximumDistance",
                                  "medianDistance"})
          EXPECT_TRUE(one(q, field)) << field;
        EXPECT_TRUE(one(o, "methodID"));
        EXPECT_TRUE(one(o, "earthModelID"));
      }
    // The stations under their own codes with their channels, each channel placed (what
    // a client needs to find the coordinates of a stream).
    const std::string sx = scratch::read_file(dir.file("out-stations.xml"));
    // This is a plain text search, so it depends on the code being the first attribute, straight
    // after the element name with one space.
    for (const auto& [id, p] : after) {
      EXPECT_NE(sx.find("<Station code=\"" + p.station + "\""), std::string::npos) << p.station;
      EXPECT_NE(sx.find("<Channel code=\"" + p.channel + "\""), std::string::npos) << p.channel;
    }
    pugi::xml_document stations_doc;
    ASSERT_TRUE(stations_doc.load_file(dir.file("out-stations.xml").c_str()));
    // Counted so that the nested loops cannot pass by finding no channel at all.
    int channels = 0;
    for (pugi::xml_node net : all(stations_doc.document_element(), "Network"))
      for (pugi::xml_node st : all(net, "Station")) {
        EXPECT_TRUE(st.attribute("startDate")) << st.attribute("code").value();
        for (pugi::xml_node ch : all(st, "Channel")) {
          ++channels;
          for (const char* field : {"Latitude", "Longitude", "Elevation", "Depth"})
            EXPECT_TRUE(one(ch, field)) << field;
        }
      }
    EXPECT_GT(channels, 0);
  }
}

// Relocating with another control card keeps the event IDs, which come from the source
// (or, without one, from the earliest reading), not from the computed origin.
TEST(ImportIdentities, EventIdsSurviveRelocation) {
  const fs::path model = DATA / "real-calaveras" / "model.dat";
  const fs::path obs = DATA / "interchange" / "2018-11-30-mww70-southern-alaska_ALL_EVENTS.obs";
  if (!fs::exists(obs) || !fs::exists(model)) GTEST_SKIP() << "no shared data";
  scratch::Dir dir;
  const std::string stations = dir.file("stations.dat"), aliases = dir.file("aliases.txt");
  auto r = importtest::run(dir, "cards-import",
                           {"stations", "--aliases", aliases, "-o", stations,
                            (DATA / "interchange" / "station_coordinates.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The event IDs of the two runs, which differ only in --ztr: 5 in the first, 25 in the second.
  // The files are overwritten by the second run, so the IDs are collected before it starts.
  std::vector<std::string> ids[2];
  for (int run = 0; run < 2; ++run) {
    const std::string data = dir.file("data.dat"), metadata = dir.file("picks.csv"), catalogue = dir.file("cat.dat");
    r = importtest::run(dir, "cards-import",
                        {"phases", "--aliases", aliases, "--metadata", metadata, "--ztr", run ? "25" : "5", "--xfar",
                         "400", "-o", data, obs.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = importtest::run(dir, "locate", {},
                        dir.file("report.txt") + "\n" + data + "\n" + stations + "\n" + model.string() + "\n" +
                            catalogue + "\n");
    r = importtest::run(dir, "catalog-export",
                        {"--stations", stations, "--metadata", metadata, "--text", "-", catalogue});
    // Status 1 is accepted here beside 0; only a higher one stops the test.
    ASSERT_LE(r.status, 1) << r.err;
    // Lines that start with # are skipped, and the event ID is the text before the first bar.
    for (const std::string& line : importtest::lines(r.out))
      if (!line.empty() && line[0] != '#') ids[run].push_back(line.substr(0, line.find('|')));
  }
  // Two empty lists would compare equal, and the last check reads the first element, so this has
  // to stand before both.
  ASSERT_FALSE(ids[0].empty());
  EXPECT_EQ(ids[0], ids[1]);
  // rfind from position 0 can match only at the start, so this is a test of the prefix, which
  // holds the day of the event.
  EXPECT_EQ(ids[0][0].rfind("smi:local/event/20181130", 0), 0u) << ids[0][0];
}

}  // namespace
