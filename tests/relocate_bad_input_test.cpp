// relocate on bad input: correlation lines that are not what they seem, correlation times
// no separation allows (and a pair across the 180th meridian that is allowed), and the
// program's start: a file that cannot be read named with its card, a temporary folder
// that cannot be written, an output in use by another run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "tests/run_program.h"
#include "tests/scratch.h"
#include "tools/relocate/input.h"
#include "tools/relocate/relocate.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;
using namespace relocate;

namespace {

// Each text read whole: the pairs and observations kept, the lines said to be bad.
TEST(RelocateBadInput, CorrelationLinesThatAreNotWhatTheySeem) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t pairs, observations;
    std::vector<int> bad_lines;
  };
  const std::vector<Case> cases = {
      {"a header with more text after its origin correction", "# 1 2 0.05 NCCML 0.01 1 P\nNCCML 0.01 1 P\n", 0, 0, {1, 2}},
      {"a file without line ends", "# 1 2 0.05NCCML 0.01 1 PNCCDV 0.02 1 P", 0, 0, {1}},
      {"an origin correction that is no number", "# 1 2 x\nNCCML 0.01 1 P\n", 0, 0, {1, 2}},
      {"an observation with a fifth field", "# 1 2 0.0\nNCCML 0.01 1 P 7\nNCCDV 0.02 1 S\n", 1, 1, {2}},
      {"CR LF line ends and a byte-order mark", "\xEF\xBB\xBF# 1 2 0.0\r\nNCCML 0.01 1 P\r\n", 1, 1, {}},
      {"an empty file", "", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    common::LineReader in;
    in.open_memory(c.text, "dt.cc");
    DtccReader r(in);
    std::vector<std::pair<int, std::string>> bad;
    CcPair p;
    std::size_t pairs = 0, observations = 0;
    while (r.next(p, bad)) ++pairs, observations += p.obs.size();
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(observations, c.observations);
    std::vector<int> lines;
    for (const auto& b : bad) lines.push_back(b.first);
    EXPECT_EQ(lines, c.bad_lines);
  }
}

// Two earthquakes 10 s apart whose starts lie `apart_km` from each other east-west, just
// east and just west of the 180th meridian, four stations around them.
Catalogue two_earthquakes_across_the_date_line() {
  Catalogue cat;
  traveltime::LayerModel m;
  m.add(5.0, 0);
  m.add(6.5, 10);
  cat.models.push_back(m);
  cat.pos.push_back(1.75);
  for (int k = 0; k < 4; ++k) cat.stations.push_back({"ST" + std::to_string(k), 600.0 + 10 * k, 10790.0 - 5 * k});
  // 1984-04-24 21:00:00 UTC; the origins 1223.48 s and 1233.48 s after that hour. In the
  // network's frame (east, unwrapped): 179.998 E and 179.998 W, 0.2 minutes apart.
  const double lon_min[2] = {10799.9, 10800.1};
  for (int e = 0; e < 2; ++e) {
    Event ev;
    ev.number = e + 1;
    ev.hour_s = 451688400;
    ev.first_ray = 0;
    ev.has_start = true;
    ev.lat_min = 600.0;
    ev.lon_min = lon_min[e];
    ev.lon_reference = 10790.0;
    ev.z = 8.0;
    ev.origin = 1223.48 + 10 * e;
    cat.events.push_back(ev);
  }
  return cat;
}

// A correlation time longer than the separation of the starts allows (at the slowest
// velocity, 5 km/s, with 0.5 s and three sigmas) is counted and left out, whatever its
// size; the pair is 0.2 minutes of longitude (some 0.37 km) apart across the meridian,
// so its plausible times are kept.
TEST(RelocateBadInput, CorrelationTimesBeyondTheSeparationAreLeftOut) {
  scratch::Dir dir;
  dir.write("event.dat",
            "19840424  21202348   10.0000   179.9983      8.000  1.0    0.1     0.1    0.01          1\n"
            "19840424  21203348   10.0000  -179.9983      8.000  1.0    0.1     0.1    0.01          2\n");
  dir.write("dt.cc",
            "# 1 2 0.0\n"
            "ST0 0.05 1 P\n"     // kept: 0.37 km allow some 0.57 s
            "ST1 -0.40 1 S\n"    // kept
            "ST2 500 1 P\n"      // beyond
            "ST3 1e30 1 P\n"     // beyond
            "ST0 -1e300 1 S\n"   // beyond, and no float
            "# 1 2 1e300\n"      // an origin correction that leaves nothing finite
            "ST1 0.01 1 P\n");
  Catalogue cat = two_earthquakes_across_the_date_line();
  const StationMatcher matcher(cat, "", "");
  std::vector<Link> links;
  Counts counts;
  std::ostringstream messages;
  read_correlations(dir.file("dt.cc"), dir.file("event.dat"), matcher, cat, Options(), links, counts, messages);
  EXPECT_EQ(counts.cc_pairs, 2);
  EXPECT_EQ(counts.cc_pairs_unknown, 0) << messages.str();
  EXPECT_EQ(counts.cc_beyond_distance, 4);
  ASSERT_EQ(links.size(), 2u);
  // The list's origins are the starts': the times stand as written.
  EXPECT_NEAR(links[0].dt, 0.05, 1e-6);
  EXPECT_NEAR(links[1].dt, -0.40, 1e-6);
}

fs::path program(const char* name) { return fs::path(QL_BINARY_DIR) / name; }

// A small synth set and the second solutions of locate as the start.
void make_set(const scratch::Dir& dir) {
  synth::Options o;
  o.seed = 4;
  o.events = 20;
  o.stations = 20;
  o.noise = 0.02;
  o.out = dir.path().string();
  synth::write_dataset(o);
  ASSERT_EQ(scratch::run_program(dir, program("locate"),
                                 {"--solutions", "sol.csv", "report.txt", "data.dat", "stations.dat", "model.dat",
                                  "catalog.dat"})
                .status,
            0);
}

TEST(RelocateBadInput, TheProgramsStart) {
  scratch::Dir dir;
  make_set(dir);
  const std::vector<std::string> files = {"data.dat", "stations.dat", "model.dat", "sol.csv", "--bootstrap", "0"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = files;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };

  // A crustal model typed in free format: the message names file, line and columns
  // first, then the card.
  dir.write("free.dat", "5.6 0\n6.1 5\n\n");
  std::vector<std::string> same = with({"-o", "same.csv"});
  same[2] = "free.dat";
  const scratch::RunResult s = scratch::run_program(dir, program("relocate"), same);
  EXPECT_EQ(s.status, 2);
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> v;
    std::istringstream f(s.err);
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  }();
  ASSERT_GE(lines.size(), 2u) << s.err;
  EXPECT_EQ(lines[lines.size() - 2].rfind("relocate: free.dat, line 2, columns 8-14", 0), 0u) << s.err;
  EXPECT_EQ(lines.back().rfind("  card: |6.1 5|", 0), 0u) << s.err;
  EXPECT_FALSE(fs::exists(dir.path() / "same.csv"));

  // A temporary folder that cannot be written is no reason to fail: nothing is put there.
  // The set's 20 earthquakes are too far apart to be linked, so none is relocated: the
  // catalogue is written with every start kept, said, and the status is 1.
  scratch::RunOptions no_tmp;
  no_tmp.environment = {"TMPDIR=" + (dir.path() / "missing").string()};
  const scratch::RunResult t = scratch::run_program(dir, program("relocate"), with({"-o", "t.csv"}), no_tmp);
  EXPECT_EQ(t.status, 1) << t.err;
  EXPECT_NE(t.err.find("no earthquake was relocated"), std::string::npos) << t.err;
  EXPECT_TRUE(fs::exists(dir.path() / "t.csv"));

  // An output in use by another run is refused before any work, and stays as it was.
  dir.write("busy.csv", "yesterday\n");
  {
    const common::RunLock other(dir.file("busy.csv"));
    const scratch::RunResult b = scratch::run_program(dir, program("relocate"), with({"-o", "busy.csv"}));
    EXPECT_EQ(b.status, 2);
    EXPECT_NE(b.err.find("in use by another run"), std::string::npos) << b.err;
    EXPECT_EQ(b.err.find("pairs tried"), std::string::npos) << b.err;
    const scratch::RunResult d =
        scratch::run_program(dir, program("relocate"), with({"-o", "d.csv", "--write-dtct", "busy.csv"}));
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.err.find("pairs tried"), std::string::npos) << d.err;
    EXPECT_FALSE(fs::exists(dir.path() / "d.csv"));
  }
  EXPECT_EQ(scratch::read_file(dir.file("busy.csv")), "yesterday\n");
}

// A catalogue and its dt.ct that cannot both be written leave yesterday's catalogue (the
// earthquakes of the small set linked over hundreds of km, so that dt.ct has lines).
TEST(RelocateBadInput, OutputsThatCannotBothBeWrittenLeaveYesterdays) {
  scratch::Dir dir;
  make_set(dir);
  struct Case {
    const char* what;
    const char* dtct;
    long file_size_limit;  // bytes; 0: none
    const char* said;
  };
  const std::vector<Case> cases = {
      {"dt.ct to a full device", "/dev/full", 0, "/dev/full: No space left on device"},
      {"a file-size limit dt.ct meets, not the catalogue", "dt.ct", 8000, "dt.ct: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("out.csv", "yesterday\n");
    scratch::RunOptions ro;
    ro.file_size_limit = c.file_size_limit;
    const scratch::RunResult r = scratch::run_program(
        dir, program("relocate"),
        {"data.dat", "stations.dat", "model.dat", "sol.csv", "--bootstrap", "0", "--max-separation", "500", "-o", "out.csv",
         "--write-dtct", c.dtct},
        ro);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(scratch::read_file(dir.file("out.csv")), "yesterday\n");
  }
}

// The station file of `dir` moved east by `degrees` of longitude (columns 15-23 of every
// station card, DDDMM.MMH), written as `name`.
void move_east(const scratch::Dir& dir, double degrees, const std::string& name) {
  std::string text;
  for (std::string line : scratch::read_lines(dir.file("stations.dat"))) {
    if (line.size() > 23 && (line[22] == 'E' || line[22] == 'W')) {
      double lon = std::stod(line.substr(14, 3)) + std::stod(line.substr(17, 5)) / 60;
      if (line[22] == 'W') lon = -lon;
      lon = std::remainder(lon + degrees, 360.0);
      long hundredths = std::lround(std::fabs(lon) * 6000);
      char b[64];
      std::snprintf(b, sizeof b, "%3d%5.2f%c", int(hundredths / 6000 % 1000), double(hundredths % 6000) / 100,
                    lon < 0 ? 'W' : 'E');
      line.replace(14, 9, b);
    }
    text += line + "\n";
  }
  dir.write(name, text);
}

// A network across the 180th meridian is relocated as the same network 10 degrees west of
// it: the geometry is the same, so the relocated positions are the same, 10 degrees apart.
TEST(RelocateBadInput, ANetworkAcrossTheDateLineIsOnePiece) {
  scratch::Dir dir;
  make_set(dir);
  // synth's network lies near 44 E: moved to about 170 E and to about 180.
  move_east(dir, 126.0, "west.dat");
  move_east(dir, 136.0, "across.dat");
  std::vector<std::vector<std::string>> rows[2];
  const char* names[2] = {"west", "across"};
  for (int n = 0; n < 2; ++n) {
    const std::string st = std::string(names[n]) + ".dat", sol = std::string(names[n]) + ".csv";
    ASSERT_EQ(scratch::run_program(dir, program("locate"),
                                   {"--solutions", sol, "r.txt", "data.dat", st, "model.dat", "c.dat"})
                  .status,
              0);
    const scratch::RunResult r = scratch::run_program(
        dir, program("relocate"),
        {"data.dat", st, "model.dat", sol, "--bootstrap", "0", "--max-separation", "500", "-o", "rel-" + sol});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : scratch::read_lines(dir.file("rel-" + sol))) {
      std::vector<std::string> f(1);
      for (char c : line) {
        if (c == ',') f.emplace_back();
        else f.back().push_back(c);
      }
      rows[n].push_back(f);
    }
  }
  ASSERT_EQ(rows[0].size(), rows[1].size());
  int relocated = 0;
  for (std::size_t i = 1; i < rows[0].size(); ++i) {
    const auto &w = rows[0][i], &a = rows[1][i];
    ASSERT_EQ(w.size(), 17u);
    ASSERT_EQ(a.size(), 17u);
    EXPECT_EQ(w[16], a[16]) << i;
    if (w[16] != "relocated") continue;
    ++relocated;
    EXPECT_NEAR(std::stod(a[2]), std::stod(w[2]), 2e-4) << i;  // some 20 m
    EXPECT_NEAR(std::remainder(std::stod(a[3]) - std::stod(w[3]) - 10.0, 360.0), 0.0, 3e-4) << i;
    EXPECT_NEAR(std::stod(a[4]), std::stod(w[4]), 0.03) << i;
    EXPECT_LE(std::fabs(std::stod(a[3])), 180.0);
  }
  EXPECT_GT(relocated, 10);
}

}  // namespace
