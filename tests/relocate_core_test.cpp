// relocate: the block solver against a direct solution, the correlator's file formats,
// a synthetic pair of known separation, bad input, and the real Calaveras set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/relocate/input.h"
#include "tools/relocate/relocate.h"
#include "tools/relocate/score.h"

namespace fs = std::filesystem;
using namespace relocate;

namespace {

// Gaussian elimination with partial pivoting on a dense copy: the independent truth.
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= a[i][k] * x[k];
    x[i] = s / a[i][i];
  }
  return x;
}

std::string code_of(int k) {
  char b[8];
  std::snprintf(b, sizeof b, "S%02d", k);
  return b;
}

TEST(RelocateSolver, ConjugateGradientsMatchADenseSolutionWithTheMeanConstraint) {
  const int n = 6;
  std::mt19937 rng(7);
  std::normal_distribution<double> g(0, 1);
  BlockSystem sys(n);
  std::vector<std::vector<double>> dense(4 * n, std::vector<double>(4 * n, 0));
  std::vector<double> b(4 * n, 0);
  for (int row = 0; row < 80; ++row) {
    const int i = row % n, j = (row * 7 + 1) % n == i ? (i + 1) % n : (row * 7 + 1) % n;
    double gi[4], gj[4];
    for (int c = 0; c < 4; ++c) gi[c] = g(rng), gj[c] = g(rng);
    const double w = 0.5 + (row % 3), r = g(rng);
    sys.add_row(i, gi, j, gj, w, r);
    for (int p = 0; p < 4; ++p) {
      b[4 * i + p] += w * gi[p] * r;
      b[4 * j + p] += w * gj[p] * r;
      for (int q = 0; q < 4; ++q) {
        dense[4 * i + p][4 * i + q] += w * gi[p] * gi[q];
        dense[4 * j + p][4 * j + q] += w * gj[p] * gj[q];
        dense[4 * i + p][4 * j + q] += w * gi[p] * gj[q];
        dense[4 * j + q][4 * i + p] += w * gi[p] * gj[q];
      }
    }
  }
  const double mean[4] = {3, 2, 1, 4};
  sys.finish(mean, 0.0);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) dense[4 * i + c][4 * j + c] += mean[c];
  const std::vector<double> truth = dense_solve(dense, b);
  std::vector<double> x;
  sys.solve(b, x, 1e-12, 500);
  for (int k = 0; k < 4 * n; ++k) EXPECT_NEAR(x[k], truth[k], 1e-7 * (1 + std::fabs(truth[k])));
}

TEST(RelocateFormats, CorrelationAndEventListLinesAsTheyAreWritten) {
  const std::string cc_text(
      "# 16885 17526 0.056999\n"
      "NCCML 0.011617 0.742 P\n"
      "NCCDV -0.008098 0.776 S\n"
      "NCHCA zero 0.786 P\n"       // no number
      "# 1 2\n"                    // no origin correction: unknown
      "NCCVL -0.006403 0.737 P\n"
      "# 3 4 -999\n"
      "NCCVL 0.1 0.5 X\n");        // no phase of ours
  common::LineReader cc;
  cc.open_memory(cc_text, "dt.cc");
  DtccReader r(cc);
  std::vector<std::pair<int, std::string>> bad;
  CcPair p;
  ASSERT_TRUE(r.next(p, bad));
  EXPECT_EQ(p.id1, 16885);
  EXPECT_EQ(p.id2, 17526);
  EXPECT_NEAR(p.otc, 0.056999, 1e-9);
  ASSERT_EQ(p.obs.size(), 2u);
  EXPECT_EQ(p.obs[1].station, "NCCDV");
  EXPECT_NEAR(p.obs[1].dt, -0.008098, 1e-9);
  EXPECT_EQ(p.obs[1].phase, 'S');
  ASSERT_TRUE(r.next(p, bad));
  EXPECT_FALSE(p.otc_known);
  ASSERT_TRUE(r.next(p, bad));
  EXPECT_FALSE(p.otc_known);
  EXPECT_TRUE(p.obs.empty());
  EXPECT_FALSE(r.next(p, bad));
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0].first, 4);
  EXPECT_EQ(bad[1].first, 8);

  const std::string ev_text(
      "19840424  21202348   37.2853  -121.6628      6.300  3.6    0.12    0.24   0.04      16484\n"
      "19840425     44944   37.2922  -121.6662      6.610  1.2    0.28    0.80   0.02      17496\n"
      "19841332  21202348   37.2853  -121.6628      6.300  3.6    0.12    0.24   0.04      1\n");
  common::LineReader ev;
  ev.open_memory(ev_text, "event.dat");
  std::vector<std::pair<int, std::string>> bad_ev;
  const std::vector<EventListEntry> list = read_event_list(ev, bad_ev);
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(bad_ev.size(), 1u);  // month 13
  // 1984-04-24 21:20:23.48 and 1984-04-25 00:04:49.44 UTC.
  EXPECT_EQ(list[0].origin_ms, 451689623480LL);
  EXPECT_EQ(list[1].origin_ms - list[0].origin_ms, ((2 * 60 + 44) * 60 + 25) * 1000LL + 960);
  EXPECT_EQ(list[1].id, 17496);
  EXPECT_NEAR(list[1].longitude, -121.6662, 1e-9);
}

// Station codes of a correlator's file: through the alias table of cards-import, with a
// network prefix dropped, or as they stand.
TEST(RelocateFormats, CorrelationStationCodesMatchedThroughAliasesOrPrefix) {
  Catalogue cat;
  cat.stations = {{"CML", 0, 0}, {"JAL", 0, 0}, {"NCXY", 0, 0}};
  const fs::path table = fs::temp_directory_path() / ("relocate-aliases-" + std::to_string(::getpid()));
  std::ofstream(table) << "NC.LONGNAME JAL\n";
  const StationMatcher with_table(cat, table.string(), "NC");
  EXPECT_EQ(with_table.find("NCLONGNAME"), 1);  // the alias
  EXPECT_EQ(with_table.find("NCCML"), 0);       // the prefix dropped
  EXPECT_EQ(with_table.find("NCXY"), 2);        // a code that is one of ours as it stands
  EXPECT_EQ(with_table.find("BKCML"), -1);      // another network's prefix is not dropped
  const StationMatcher plain(cat, "", "");
  EXPECT_EQ(plain.find("CML"), 0);
  EXPECT_EQ(plain.find("NCCML"), -1);
  fs::remove(table);
}

// Two earthquakes 600 m apart under a ring of stations, their picks exact, started 800 m
// apart in another direction around their true midpoint: the relocated separation is the
// true one, and the midpoint stays where the start had it (only the relative positions
// are known to double differences).
TEST(RelocateInversion, TwoEarthquakesOfKnownSeparation) {
  Catalogue cat;
  traveltime::LayerModel m;
  m.add(5.0, 0);
  m.add(6.0, 5);
  m.add(7.8, 30);
  cat.models.push_back(m);
  cat.pos.push_back(1.73);
  const double lat0 = 38.2 * 60, lon0 = 21.0 * 60;
  const double km_lat = 1.8497;  // near 38 degrees; any value serves to place the stations
  for (int k = 0; k < 16; ++k) {
    const double a = k * 2 * 3.14159265358979 / 16, r = 15 + 25 * (k % 3);
    cat.stations.push_back({code_of(k), lat0 + r * std::sin(a) / km_lat, lon0 + r * std::cos(a) / km_lat});
  }
  const double truth[2][3] = {{lat0, lon0, 8.0}, {lat0 + 0.3 / 1.8497, lon0 + 0.5 / 1.4492, 8.3}};
  for (int e = 0; e < 2; ++e) {
    Event ev;
    ev.number = e + 1;
    ev.first_ray = int(cat.rays.size());
    for (int k = 0; k < 16; ++k)
      for (int phase : {solution::PHASE_P, solution::PHASE_S}) {
        Ray r;
        r.event = e;
        r.station = k;
        r.phase = std::uint8_t(phase);
        r.picked = true;
        double t, g[3];
        ASSERT_TRUE(ray_time(cat, r, 0, truth[e][0], truth[e][1], truth[e][2], t, g));
        r.observed = 100.0 + 10.0 * e + t;  // origin 100 s (110 s) after the hour
        cat.rays.push_back(r);
      }
    ev.picked_rays = int(cat.rays.size()) - ev.first_ray;
    ev.has_start = true;
    ev.lat_min = truth[e][0];
    ev.lon_min = truth[e][1];
    ev.z = truth[e][2];
    ev.origin = 100.0 + 10.0 * e;
    cat.events.push_back(ev);
  }
  // The starts 0.8 km apart along north and 0.3 km in depth more than the truth, their
  // origin times 0.1 s.
  for (int e = 0; e < 2; ++e) {
    const double side = e == 0 ? -0.5 : 0.5;
    cat.events[std::size_t(e)].lat_min += side * 0.8 / 1.8497;
    cat.events[std::size_t(e)].z += side * 0.3;
    cat.events[std::size_t(e)].origin += side * 0.1;
  }
  Options o;
  o.bootstrap = 0;
  std::vector<Link> links;
  Counts counts;
  build_catalogue_links(cat, o, links, counts);
  EXPECT_EQ(counts.pairs_linked, 1);
  EXPECT_EQ(links.size(), 32u);
  std::vector<Result> res;
  const Summary s = relocate_all(cat, links, o, res);
  EXPECT_EQ(s.clusters, 1);
  ASSERT_EQ(res[1].flag, Flag::Relocated);
  double kl, ko;
  km_per_minute(lat0, kl, ko);
  EXPECT_NEAR((res[1].lon_min - res[0].lon_min) * ko, 0.5 / 1.4492 * ko, 0.005);
  EXPECT_NEAR((res[1].lat_min - res[0].lat_min) * kl, 0.3 / 1.8497 * kl, 0.005);
  EXPECT_NEAR(res[1].z - res[0].z, 0.3, 0.005);
  EXPECT_NEAR(res[1].origin - res[0].origin, 10.0, 0.001);
  EXPECT_NEAR(0.5 * (res[0].z + res[1].z), 8.15, 0.001);
  EXPECT_NEAR(0.5 * (res[0].lat_min + res[1].lat_min), 0.5 * (truth[0][0] + truth[1][0]), 0.001 / kl);
}

// Bad input: an earthquake without common stations with any other, one without a start,
// and differential times far beyond the separation: each counted, no NaN, the start kept.
TEST(RelocateInversion, BadPairsAreCountedAndTheStartStays) {
  Catalogue cat;
  traveltime::LayerModel m;
  m.add(6.0, 0);
  cat.models.push_back(m);
  cat.pos.push_back(1.73);
  for (int k = 0; k < 20; ++k) cat.stations.push_back({code_of(k), 2310.0 + k * 3, 1260.0 + (k % 5) * 4});
  auto add = [&](int first_station, int count, double shift) {
    Event ev;
    ev.number = int(cat.events.size()) + 1;
    ev.first_ray = int(cat.rays.size());
    for (int k = first_station; k < first_station + count; ++k) {
      Ray r;
      r.event = int(cat.events.size());
      r.station = k;
      r.picked = true;
      r.observed = 10.0 + k * 0.5 + shift;
      cat.rays.push_back(r);
    }
    ev.picked_rays = count;
    ev.has_start = true;
    ev.lat_min = 2320;
    ev.lon_min = 1265 + 0.001 * cat.events.size();
    ev.z = 5;
    cat.events.push_back(ev);
  };
  add(0, 10, 0);    // 0
  add(10, 10, 0);   // 1: no station in common with 0
  add(0, 10, 30);   // 2: 30 s from 0 at every station, 2 m away
  add(0, 10, 0);
  cat.events.back().has_start = false;  // 3: no start
  Options o;
  o.bootstrap = 0;
  std::vector<Link> links;
  Counts counts;
  build_catalogue_links(cat, o, links, counts);
  EXPECT_GE(counts.pairs_no_common, 1);
  EXPECT_GE(counts.beyond_distance, 10);
  EXPECT_TRUE(links.empty());
  std::vector<Result> res;
  const Summary s = relocate_all(cat, links, o, res);
  EXPECT_EQ(s.clusters, 0);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(res[std::size_t(e)].flag, Flag::Unlinked);
    EXPECT_EQ(res[std::size_t(e)].lat_min, cat.events[std::size_t(e)].lat_min);
    EXPECT_TRUE(std::isfinite(res[std::size_t(e)].z));
  }
  EXPECT_EQ(res[3].flag, Flag::NoStart);
}

// Two clusters, the larger big enough for its products to be shared among threads: the
// result is the same to the last bit with one thread and with six.
TEST(RelocateInversion, ResultsDoNotDependOnTheThreads) {
  Catalogue cat;
  traveltime::LayerModel m;
  m.add(5.5, 0);
  m.add(6.2, 10);
  cat.models.push_back(m);
  cat.pos.push_back(1.73);
  const double lat0 = 42.2 * 60, lon0 = 12.3 * 60;
  for (int k = 0; k < 12; ++k) {
    const double a = k * 2 * 3.14159265358979 / 12, r = 20 + 15 * (k % 2);
    cat.stations.push_back({code_of(k), lat0 + r * std::sin(a) / 1.85, lon0 + r * std::cos(a) / 1.37});
  }
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.02);
  auto add = [&](double north_km, double east_km, double z) {
    Event ev;
    ev.number = int(cat.events.size()) + 1;
    ev.first_ray = int(cat.rays.size());
    for (int k = 0; k < 12; ++k) {
      Ray r;
      r.event = int(cat.events.size());
      r.station = k;
      r.picked = true;
      double t, g[3];
      ray_time(cat, r, 0, lat0 + north_km / 1.85, lon0 + east_km / 1.37, z, t, g);
      r.observed = 50 + t + noise(rng);
      cat.rays.push_back(r);
    }
    ev.picked_rays = 12;
    ev.has_start = true;
    ev.lat_min = lat0 + (north_km + 0.2 * noise(rng)) / 1.85;
    ev.lon_min = lon0 + east_km / 1.37;
    ev.z = z + 5 * noise(rng);
    ev.origin = 50;
    cat.events.push_back(ev);
  };
  for (int e = 0; e < 2100; ++e) add(-2 + 4.0 * (e % 50) / 50, 0.1 * (e / 50), 6 + (e % 7) * 0.3);
  for (int e = 0; e < 60; ++e) add(40 + 0.05 * e, 0, 7);  // far away: a cluster of its own
  Options o;
  o.bootstrap = 2;
  o.iterations = 3;
  std::vector<Link> links;
  Counts counts;
  build_catalogue_links(cat, o, links, counts);
  std::vector<Link> again = links;
  std::vector<Result> one, six;
  o.threads = 1;
  const Summary s1 = relocate_all(cat, links, o, one);
  o.threads = 6;
  relocate_all(cat, again, o, six);
  EXPECT_EQ(s1.clusters, 2);
  ASSERT_EQ(one.size(), six.size());
  for (std::size_t e = 0; e < one.size(); ++e) {
    EXPECT_EQ(one[e].lat_min, six[e].lat_min);
    EXPECT_EQ(one[e].z, six[e].z);
    EXPECT_EQ(one[e].err[2], six[e].err[2]);
    EXPECT_EQ(one[e].cluster, six[e].cluster);
  }
}

// ---- The programs on the real Calaveras set -------------------------------------------

const fs::path SRC = QL_SOURCE_DIR;
const fs::path BIN = QL_BINARY_DIR;
const fs::path CAL = SRC / ".." / "shared" / "data" / "real-calaveras";

int sh(const std::string& cmd) {
  const int s = std::system(cmd.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

struct Row {
  double lat, lon, depth;
  std::string flag;
};
std::vector<Row> read_rows(const fs::path& p, int lat_col, int depth_col, int flag_col) {
  std::ifstream f(p);
  std::vector<Row> rows;
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::vector<std::string> c(1);
    for (char ch : line) {
      if (ch == ',') c.emplace_back();
      else c.back() += ch;
    }
    if (c.size() <= std::size_t(flag_col) || c[std::size_t(lat_col)].empty()) continue;
    rows.push_back({std::stod(c[std::size_t(lat_col)]), std::stod(c[std::size_t(lat_col) + 1]),
                    std::stod(c[std::size_t(depth_col)]), c[std::size_t(flag_col)]});
  }
  return rows;
}

double plane_rms_m(const std::vector<Row>& rows) {
  std::vector<score::Point> p;
  for (const Row& r : rows) p.push_back(score::to_km(r.lat, r.lon, r.depth, 37.28, -121.66));
  return 1000 * score::fit_plane(p).rms_km;
}

class RelocateCalaveras : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("relocate-cal-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string d = CAL.string();
    ASSERT_EQ(sh("cd '" + dir.string() + "' && '" + (BIN / "locate").string() + "' --solutions sol.csv report.txt '" + d +
                 "/phases.dat' '" + d + "/stations.dat' '" + d + "/model.dat' catalog.dat >/dev/null 2>&1"),
              0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }
  static std::string relocate(const std::string& extra) {
    const std::string d = CAL.string();
    return "cd '" + dir.string() + "' && '" + (BIN / "relocate").string() + "' '" + d + "/phases.dat' '" + d +
           "/stations.dat' '" + d + "/model.dat' sol.csv " + extra + " 2>err.txt";
  }
  static fs::path dir;
};
fs::path RelocateCalaveras::dir;

TEST_F(RelocateCalaveras, PicksAndCorrelationTimesNarrowTheFaultToTwentyMetres) {
  const std::string d = CAL.string();
  ASSERT_EQ(sh(relocate("-o cc.csv --bootstrap 0 --dtcc '" + d + "/dt.cc' --dtcc-events '" + d +
                        "/event.dat' --station-prefix NC")),
            0);
  const std::vector<Row> start = read_rows(dir / "sol.csv", 2, 4, 17);
  const std::vector<Row> cc = read_rows(dir / "cc.csv", 2, 4, 16);
  ASSERT_EQ(cc.size(), 308u);
  for (const Row& r : cc) EXPECT_EQ(r.flag, "relocated");
  EXPECT_LE(plane_rms_m(cc), 25.0);
  EXPECT_GT(plane_rms_m(start), 3 * plane_rms_m(cc));
}

TEST_F(RelocateCalaveras, PicksAloneSharpenTheStartAndWriteTheirDifferentialTimes) {
  ASSERT_EQ(sh(relocate("-o ct.csv --bootstrap 0 --write-dtct dt.ct")), 0);
  const std::vector<Row> start = read_rows(dir / "sol.csv", 2, 4, 17);
  const std::vector<Row> ct = read_rows(dir / "ct.csv", 2, 4, 16);
  ASSERT_EQ(ct.size(), 308u);
  EXPECT_LT(plane_rms_m(ct), plane_rms_m(start));
  std::ifstream dtct(dir / "dt.ct");
  std::string first, second;
  std::getline(dtct, first);
  std::getline(dtct, second);
  EXPECT_EQ(first.rfind("# ", 0), 0u);
  std::istringstream f(second);
  std::string sta, pha;
  double t1, t2, w;
  ASSERT_TRUE(bool(f >> sta >> t1 >> t2 >> w >> pha)) << second;
  EXPECT_GT(t1, 0);
  EXPECT_LT(t1, 30);
}

// The catalogue record file serves as the start as well: every earthquake matched by its
// place and origin time.
TEST_F(RelocateCalaveras, TheCatalogueRecordFileIsAStartToo) {
  const std::string d = CAL.string();
  ASSERT_EQ(sh("cd '" + dir.string() + "' && '" + (BIN / "relocate").string() + "' '" + d + "/phases.dat' '" + d +
               "/stations.dat' '" + d + "/model.dat' catalog.dat -o fromrecords.csv --bootstrap 0 --iterations 3 "
               "2>records.txt"),
            0);
  const std::vector<Row> rows = read_rows(dir / "fromrecords.csv", 2, 4, 16);
  ASSERT_EQ(rows.size(), 308u);
  for (const Row& r : rows) EXPECT_EQ(r.flag, "relocated");
}

// The second of the two commands from the second solutions to a relocated QuakeML: every
// relocated earthquake gets a double-difference origin, the preferred one.
TEST_F(RelocateCalaveras, ExportMakesTheRelocatedOriginPreferred) {
  ASSERT_EQ(sh(relocate("-o x.csv --bootstrap 0")), 0);
  const std::string d = CAL.string();
  ASSERT_EQ(sh("cd '" + dir.string() + "' && '" + (BIN / "catalog-export").string() + "' --stations '" + d +
               "/stations.dat' --solutions sol.csv --relocated x.csv --quakeml q.xml --text q.txt catalog.dat"),
            0);
  std::ifstream q(dir / "q.xml");
  const std::string xml((std::istreambuf_iterator<char>(q)), std::istreambuf_iterator<char>());
  std::size_t preferred = 0, methods = 0;
  for (std::size_t at = 0; (at = xml.find("/relocated</preferredOriginID>", at)) != std::string::npos; ++at) ++preferred;
  for (std::size_t at = 0; (at = xml.find("smi:local/method/double-difference", at)) != std::string::npos; ++at) ++methods;
  EXPECT_EQ(preferred, 308u);
  EXPECT_EQ(methods, 308u);
  // The text output gives the preferred origin: the relocated latitude of the first line.
  const std::vector<Row> rows = read_rows(dir / "x.csv", 2, 4, 16);
  std::ifstream text(dir / "q.txt");
  std::string header, first;
  std::getline(text, header);
  std::getline(text, first);
  std::vector<std::string> f(1);
  for (char c : first) {
    if (c == '|') f.emplace_back();
    else f.back() += c;
  }
  ASSERT_GT(f.size(), 3u);
  EXPECT_NEAR(std::stod(f[2]), rows[0].lat, 1e-4);
}

// A damaged line of the correlation file and one naming an earthquake the list does not
// hold are said and skipped: the catalogue is written, with the status of an incomplete
// run.
TEST_F(RelocateCalaveras, DamagedCorrelationLinesAreSkippedWithStatusOne) {
  {
    std::ofstream cc(dir / "bad.cc");
    cc << "# 16885 17526 0.056999\nNCCML 0.011617 0.742 P\nNCCDV 0.0x1 0.776 P\n# 16885 99999999 0.0\nNCCML 0.01 1 P\n";
  }
  const std::string d = CAL.string();
  EXPECT_EQ(sh(relocate("-o part.csv --bootstrap 0 --dtcc bad.cc --dtcc-events '" + d + "/event.dat' --station-prefix NC")), 1);
  EXPECT_EQ(read_rows(dir / "part.csv", 2, 4, 16).size(), 308u);
  std::ifstream err(dir / "err.txt");
  const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("bad.cc:3: not a line of dt.cc"), std::string::npos) << text;
  EXPECT_NE(text.find("correlation pairs 2 (1 naming an unknown earthquake)"), std::string::npos) << text;
}

TEST_F(RelocateCalaveras, UsageAndUnreadableFilesEndWithStatusTwo) {
  EXPECT_EQ(sh(relocate("")), 2);                                    // no -o
  EXPECT_EQ(sh(relocate("-o sol.csv")), 2);                          // the output is the start
  EXPECT_EQ(sh(relocate("-o x.csv --dtcc missing.cc --dtcc-events missing.dat")), 2);
  EXPECT_FALSE(fs::exists(dir / "x.csv"));
}

}  // namespace
