// A program given an XML document where it reads cards says what the document is and
// which program turns it into cards, with status 2, instead of the error of the first
// field that is no number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_program.h"

namespace {

namespace fs = std::filesystem;

const fs::path EXAMPLE = fs::path(QL_SOURCE_DIR) / "examples" / "network";

fs::path program(const char* name) {
  const char* bin = std::getenv("QL_BINARY_DIR");
  return fs::path(bin != nullptr ? bin : QL_BINARY_DIR) / name;
}

// The document element after a declaration and a comment, as real files have them.
const char* const STATIONXML =
    "<?xml version='1.0' encoding='UTF-8'?>\n<!-- a comment -->\n"
    "<FDSNStationXML schemaVersion=\"1.2\" xmlns=\"http://www.fdsn.org/xml/station/1\">\n"
    "  <Source>test</Source>\n</FDSNStationXML>\n";
const char* const QUAKEML =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\">\n"
    "  <eventParameters publicID=\"smi:x/y\"/>\n</q:quakeml>\n";
const char* const OTHER_XML = "<?xml version=\"1.0\"?>\n<kml>\n</kml>\n";

const std::string STATIONXML_SAYS =
    "this is StationXML, not a station file: make a station file of it with cards-import stations";

struct Case {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  std::string message;  // the whole of standard error
};

TEST(FileKinds, EveryProgramNamesTheDocumentItGot) {
  const std::vector<Case> cases = {
      {"locate, StationXML as the station file", "locate",
       {"r.txt", "data.dat", "sta.xml", "model.dat", "c.dat"},
       "locate: sta.xml, line 1: " + STATIONXML_SAYS + "\n"},
      {"locate, QuakeML as the data file", "locate",
       {"r.txt", "picks.xml", "stations.dat", "model.dat", "c.dat"},
       "locate: picks.xml, line 1: this is QuakeML, not a data file: make a data file of its picks with "
       "cards-import phases\n"},
      {"locate, another XML document as the crustal model", "locate",
       {"r.txt", "data.dat", "stations.dat", "map.kml", "c.dat"},
       "locate: map.kml, line 1: this is an XML document <kml>, not a crustal model file\n"},
      {"catalog, QuakeML as the catalogue record file", "catalog",
       {"picks.xml", "doc.txt", "20210101", "20211231", "T", "01"},
       "catalog: picks.xml, line 1: this is QuakeML, not a catalogue record file: make a data file of its picks "
       "with cards-import phases\n"},
      {"catalog-export, StationXML as the station file", "catalog-export",
       {"--stations", "sta.xml", "--text", "t.txt", "catalog.dat"},
       "catalog-export: sta.xml:1: " + STATIONXML_SAYS + "\n"},
      {"catalog-export, QuakeML as the catalogue record file", "catalog-export",
       {"--stations", "stations.dat", "--text", "t.txt", "picks.xml"},
       "catalog-export: picks.xml:1: this is QuakeML, not a catalogue record file: make a data file of its picks "
       "with cards-import phases\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Dir dir;
    for (const char* f : {"data.dat", "stations.dat", "model.dat"}) fs::copy_file(EXAMPLE / f, dir.path() / f);
    // A catalogue record file of one earthquake for the export.
    dir.write("catalog.dat",
              "2103011510 19.3  4311.4  4512.123.15  2.1  8.3  41  65  6.73  0.03   0.06   0.11\n SSS\n");
    dir.write("sta.xml", STATIONXML);
    dir.write("picks.xml", QUAKEML);
    dir.write("map.kml", OTHER_XML);
    const scratch::RunResult r = scratch::run_program(dir, program(c.program), c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace
