// The report beside the catalogue records (--report): the arrivals of the linearised
// origin carry the weights the solution used, 0 for a reading beyond XFAR, and the angles
// of incidence; a depth or hypocentre held by the instruction card is "operator assigned".
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cards/records.h"
#include "tests/import_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string local(const pugi::xml_node& n) {
  const std::string s = n.name();
  const auto colon = s.find(':');
  return colon == std::string::npos ? s : s.substr(colon + 1);
}

pugi::xml_node one(pugi::xml_node n, const char* name) {
  for (pugi::xml_node c : n.children())
    if (local(c) == name) return c;
  return {};
}

const fs::path EXAMPLE = fs::path(QL_SOURCE_DIR) / "examples" / "network";

// The bundled example's network located from `data`, then exported with the report.
void locate_and_export(const scratch::Dir& dir, const std::string& data, pugi::xml_document& doc) {
  dir.write("data.dat", data);
  auto r = importtest::run(dir, "locate", {},
                           dir.file("report.txt") + "\n" + dir.file("data.dat") + "\n" +
                               (EXAMPLE / "stations.dat").string() + "\n" + (EXAMPLE / "model.dat").string() + "\n" +
                               dir.file("catalog.dat") + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = importtest::run(dir, "catalog-export",
                      {"--stations", (EXAMPLE / "stations.dat").string(), "--report", dir.file("report.txt"),
                       "--quakeml", dir.file("q.xml"), dir.file("catalog.dat")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(doc.load_file(dir.file("q.xml").c_str()));
}

TEST(ExportReport, WeightsUsedAnglesAndHeldDepths) {
  scratch::Dir dir;
  std::string data = scratch::read_file((EXAMPLE / "data.dat").string());
  // XNEAR 20 km and XFAR 60 km (columns 6-15 of the control card, its second line), and
  // the depth of the first earthquake held (digit 1 in column 19 of its instruction card).
  const std::size_t control = data.find('\n') + 1;
  data.replace(control + 5, 10, "  20.  60.");
  const std::size_t instruction = data.find("\n                 10\n");
  ASSERT_NE(instruction, std::string::npos);
  data.replace(instruction + 1, 19, "                 11");
  pugi::xml_document doc;
  ASSERT_NO_FATAL_FAILURE(locate_and_export(dir, data, doc));
  int events = 0, beyond = 0, near = 0;
  for (pugi::xml_node ev : one(doc.document_element(), "eventParameters").children()) {
    if (local(ev) != "event") continue;
    const pugi::xml_node o = one(ev, "origin");
    EXPECT_EQ(std::string(one(o, "depthType").child_value()), events == 0 ? "operator assigned" : "from location")
        << events;
    ++events;
    for (pugi::xml_node a : o.children()) {
      if (local(a) != "arrival") continue;
      const double km = std::stod(one(a, "distance").child_value()) * 111.19492664455873;
      // A weight beyond the report's four columns (an S-P interval's) is not written.
      const pugi::xml_node w = one(a, "timeWeight");
      if (!w) continue;
      const double weight = std::stod(w.child_value());
      const double angle = std::stod(one(one(a, "takeoffAngle"), "value").child_value());
      EXPECT_TRUE(angle >= 0 && angle <= 180) << angle;
      if (km > 60.1) {
        ++beyond;
        EXPECT_EQ(weight, 0.0) << "a reading beyond XFAR is not used: " << km << " km";
      }
      if (km < 19.9 && weight > 0) ++near;
    }
  }
  EXPECT_GT(events, 5);
  EXPECT_GT(beyond, 10);
  EXPECT_GT(near, 0);
}

// The second earthquake held at a trial hypocentre (digit 9 in column 19 of its
// instruction card and the card after it, as `cards-import phases --trial-origins`
// writes them): 42 deg 30 min N, 44 deg 30 min E, 12 km. Its origin is there with a depth
// "operator assigned", the epicentre fixed, and no uncertainty of position or depth
// (the report's ERH and ERZ are those of a free solution at that point); the others are
// located freely.
TEST(ExportReport, HypocentreHeldAtTheTrialCard) {
  scratch::Dir dir;
  std::string data = scratch::read_file((EXAMPLE / "data.dat").string());
  const std::size_t first = data.find("\n                 10\n");
  const std::size_t second = data.find("\n                 10\n", first + 1);
  ASSERT_NE(second, std::string::npos);
  std::string trial;
  cards::TrialHypocentreCard{17, 5.0f, 42, 30.0f, 44, 30.0f, 12.0f}.write(trial);
  data.replace(second + 1, 20, "                 19\n" + trial + "\n");
  pugi::xml_document doc;
  ASSERT_NO_FATAL_FAILURE(locate_and_export(dir, data, doc));
  int events = 0;
  for (pugi::xml_node ev : one(doc.document_element(), "eventParameters").children()) {
    if (local(ev) != "event") continue;
    SCOPED_TRACE(events);
    const pugi::xml_node o = one(ev, "origin");
    const bool held = events++ == 1;
    EXPECT_EQ(std::string(one(o, "depthType").child_value()), held ? "operator assigned" : "from location");
    EXPECT_EQ(bool(one(o, "epicenterFixed")), held);
    EXPECT_EQ(bool(one(one(o, "depth"), "uncertainty")), !held);
    EXPECT_EQ(bool(one(one(o, "latitude"), "uncertainty")), !held);
    EXPECT_EQ(bool(one(o, "originUncertainty")), !held);
    if (!held) continue;
    EXPECT_EQ(std::string(one(o, "epicenterFixed").child_value()), "true");
    EXPECT_NEAR(std::stod(one(one(o, "latitude"), "value").child_value()), 42.5, 1e-4);
    EXPECT_NEAR(std::stod(one(one(o, "longitude"), "value").child_value()), 44.5, 1e-4);
    EXPECT_NEAR(std::stod(one(one(o, "depth"), "value").child_value()), 12000, 1);
  }
  EXPECT_GT(events, 5);
}

}  // namespace
