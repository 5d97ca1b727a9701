// Networks across the equator, the zero meridian and the 180th meridian, located by the
// built program: synthetic earthquakes with travel times from the exact layered-model
// library over great-circle distances (an independent truth), their hypocentres found
// again by the linearised location (catalogue records) and by the second solution
// (signed degrees), within a kilometre or two. A network in one quadrant is the control.
// Networks near the pole and station cards beyond the globe are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/geo.h"
#include "common/traveltime/traveltime.h"
#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

fs::path program(const char* name) {
  const char* bin = std::getenv("QL_BINARY_DIR");
  return fs::path(bin != nullptr ? bin : QL_BINARY_DIR) / name;
}

constexpr double kEarthRadiusKm = 6371.0;
constexpr double kPi = 3.14159265358979323846;
double radians(double d) { return d * kPi / 180.0; }

// Great-circle distance in km between two points in signed degrees.
double great_circle_km(double lat1, double lon1, double lat2, double lon2) {
  const double dlat = radians(lat2 - lat1), dlon = radians(lon2 - lon1);
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kEarthRadiusKm * std::asin(std::sqrt(a));
}

// A point `north` and `east` km from (lat, lon), in signed degrees wrapped to +-180.
void offset(double lat, double lon, double north, double east, double& out_lat, double& out_lon) {
  out_lat = lat + north / (kEarthRadiusKm * kPi / 180.0);
  out_lon = lon + east / (kEarthRadiusKm * kPi / 180.0 * std::cos(radians(lat)));
  if (out_lon > 180) out_lon -= 360;
  if (out_lon <= -180) out_lon += 360;
}

struct Point {
  double lat, lon;
};

// The model of the example network (examples/network/model.dat).
traveltime::LayerModel model() {
  traveltime::LayerModel m;
  const double v[] = {5.6, 6.1, 6.6, 7.2, 8.0}, top[] = {0, 5, 15, 30, 45};
  for (int i = 0; i < 5; ++i) m.add(v[i], top[i]);
  return m;
}

const char* const MODEL_CARDS = "  5.600  0.000\n  6.100  5.000\n  6.600 15.000\n  7.200 30.000\n  8.000 45.000\n\n";
// The end of the TEST list (a blank card) and the control card.
const char* const PARAMETERS =
    "\n  10. 200. 450. 1.73    4    1    0    2    0    0    0 0010   0  0.00   0  0.00\n";

struct Network {
  const char* name;
  Point centre;
};

struct Located {
  std::vector<Point> truth;
  std::vector<Point> records;  // unsigned degrees of the catalogue records
  std::vector<double> rms;
  std::vector<Point> second;  // signed degrees of the solutions file
  int status = -1;
  std::string err;
};

// A station card of layout B at a point in signed degrees.
std::string station_card(int number, Point p) {
  const common::geo::CardCoordinate lat = common::geo::card_coordinate(p.lat, 'N', 'S');
  const common::geo::CardCoordinate lon = common::geo::card_coordinate(p.lon, 'E', 'W');
  char buf[128];
  std::snprintf(buf, sizeof buf, "  G%03d%2d%5.2f%c%3d%5.2f%c   0  0.00     0.00   0.00 1 0.00   1.00 1     200101   0\n",
                number, lat.degrees, lat.minutes, lat.hemisphere, lon.degrees, lon.minutes, lon.hemisphere);
  return buf;
}

Located locate_network(const scratch::Dir& dir, Point centre) {
  Located out;
  // Two rings of stations around the centre, the first station north-east of it.
  std::string stations;
  std::vector<Point> where;
  for (int i = 0; i < 16; ++i) {
    const double az = radians(45 + 360.0 / 8 * (i % 8) + (i >= 8 ? 22.5 : 0));
    const double r = i < 8 ? 25 : 60;
    Point p;
    offset(centre.lat, centre.lon, r * std::cos(az), r * std::sin(az), p.lat, p.lon);
    where.push_back(p);
    stations += station_card(i + 1, p);
  }
  stations += "\n";
  // Earthquakes within 20 km of the centre at 8 km depth, 10.00 s after 12:00.
  const traveltime::LayerModel m = model();
  std::string data = PARAMETERS;
  for (int e = 0; e < 8; ++e) {
    const double az = radians(20 + 45.0 * e), r = 4 + 2.0 * e;
    Point q;
    offset(centre.lat, centre.lon, r * std::cos(az), r * std::sin(az), q.lat, q.lon);
    out.truth.push_back(q);
    for (std::size_t k = 0; k < where.size(); ++k) {
      const double t = 10.0 + traveltime::first_arrival(m, 8.0, great_circle_km(q.lat, q.lon, where[k].lat, where[k].lon)).time;
      char card[64];
      std::snprintf(card, sizeof card, "G%03dIP 0 %06d%02d%02d%5.2f\n", int(k + 1), 210301 + e, 12,
                    int(t / 60), t - 60 * int(t / 60));
      data += card;
    }
    data += "\n";
  }
  dir.write("stations.dat", stations);
  dir.write("model.dat", MODEL_CARDS);
  dir.write("data.dat", data);
  const scratch::RunResult r =
      scratch::run_program(dir, program("locate"),
                           {"--solutions", "sol.csv", "report.txt", "data.dat", "stations.dat", "model.dat", "catalog.dat"});
  out.status = r.status;
  out.err = r.err;
  std::istringstream records(scratch::read_file(dir.file("catalog.dat")));
  for (std::string line; std::getline(records, line);) {
    if (line.size() < 66 || line.compare(0, 4, " SSS") == 0 || line[0] == 'G') continue;
    const double lat = std::stoi(line.substr(15, 4)) + std::stod(line.substr(19, 4)) / 60.0;
    const double lon = std::stoi(line.substr(23, 4)) + std::stod(line.substr(27, 4)) / 60.0;
    out.records.push_back({lat, lon});
    out.rms.push_back(std::stod(line.substr(60, 6)));
  }
  std::istringstream csv(scratch::read_file(dir.file("sol.csv")));
  std::string line;
  std::getline(csv, line);  // the header
  while (std::getline(csv, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    if (f.size() > 3 && !f[2].empty()) out.second.push_back({std::stod(f[2]), std::stod(f[3])});
  }
  return out;
}

void PrintTo(const Network& n, std::ostream* os) { *os << n.name; }

class Boundaries : public ::testing::TestWithParam<Network> {};

TEST_P(Boundaries, BothSolutionsFindTheTruth) {
  if (!fs::exists(program("locate"))) GTEST_SKIP() << "no program " << program("locate");
  const scratch::Dir dir;
  const Located r = locate_network(dir, GetParam().centre);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.records.size(), r.truth.size());
  ASSERT_EQ(r.second.size(), r.truth.size());
  for (std::size_t e = 0; e < r.truth.size(); ++e) {
    SCOPED_TRACE("earthquake " + std::to_string(e + 1));
    const Point t = r.truth[e];
    // The record holds unsigned degrees and minutes: those of the true hemisphere.
    EXPECT_LT(great_circle_km(std::fabs(t.lat), std::fabs(t.lon), r.records[e].lat, r.records[e].lon), 1.0)
        << r.records[e].lat << " " << r.records[e].lon << " for " << t.lat << " " << t.lon;
    EXPECT_LE(r.records[e].lat, 90.0);
    EXPECT_LE(r.records[e].lon, 180.0);
    EXPECT_LT(r.rms[e], 0.05);
    EXPECT_LT(great_circle_km(t.lat, t.lon, r.second[e].lat, r.second[e].lon), 2.0)
        << r.second[e].lat << " " << r.second[e].lon << " for " << t.lat << " " << t.lon;
    EXPECT_LE(std::fabs(r.second[e].lat), 90.0);
    EXPECT_LE(std::fabs(r.second[e].lon), 180.0);
  }
  // The export reads the records back in their hemispheres: the distances of the station
  // records tell them.
  if (!fs::exists(program("catalog-export"))) return;
  const scratch::RunResult x = scratch::run_program(
      dir, program("catalog-export"), {"--stations", "stations.dat", "--text", "t.txt", "catalog.dat"});
  ASSERT_EQ(x.status, 0) << x.err;
  std::istringstream text(scratch::read_file(dir.file("t.txt")));
  std::string line;
  std::getline(text, line);  // the header
  for (const Point& t : r.truth) {
    ASSERT_TRUE(std::getline(text, line));
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string v; std::getline(fields, v, '|');) f.push_back(v);
    ASSERT_GT(f.size(), 3u) << line;
    EXPECT_LT(great_circle_km(t.lat, t.lon, std::stod(f[2]), std::stod(f[3])), 1.0) << line;
  }
}

const Network NETWORKS[] = {
    {"OneQuadrant", {43.0, 45.0}},
    {"Equator", {0.05, 30.0}},
    {"GreenwichMeridian", {43.0, 0.05}},
    {"AntimeridianSouth", {-20.0, 179.95}},
    {"BothBoundaries", {0.02, -0.03}},
};

INSTANTIATE_TEST_SUITE_P(Networks, Boundaries, ::testing::ValuesIn(NETWORKS),
                         [](const auto& info) { return std::string(info.param.name); });

// A station the distance tables cannot hold (beyond 70 degrees of latitude) or a card
// beyond the globe is refused with its card, before an output is made.
TEST(Geography, StationsBeyondTheTablesOrTheGlobeAreRefused) {
  if (!fs::exists(program("locate"))) GTEST_SKIP() << "no program " << program("locate");
  const struct {
    const char* card;
    const char* message;
  } cases[] = {
      {"  POL17530.00N 1030.00E   0  0.00     0.00   0.00 1 0.00   1.00 1     200101   0",
       "columns 7-13: the station lies beyond 70 degrees of latitude"},
      {"  BAD19159.00N 1030.00E   0  0.00     0.00   0.00 1 0.00   1.00 1     200101   0",
       "columns 7-13: not a latitude"},
      {"  BAD24260.00N 1030.00E   0  0.00     0.00   0.00 1 0.00   1.00 1     200101   0",
       "columns 7-13: not a latitude"},
      {"  BAD34230.00N18030.00E   0  0.00     0.00   0.00 1 0.00   1.00 1     200101   0",
       "columns 15-22: not a longitude"},
      {"  BAD44230.00X 1030.00E   0  0.00     0.00   0.00 1 0.00   1.00 1     200101   0",
       "column 14: the latitude's letter is not N or S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    const scratch::Dir dir;
    dir.write("stations.dat", std::string(c.card) + "\n\n");
    dir.write("model.dat", MODEL_CARDS);
    dir.write("data.dat", PARAMETERS);
    const scratch::RunResult r = scratch::run_program(
        dir, program("locate"), {"report.txt", "data.dat", "stations.dat", "model.dat", "catalog.dat"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("stations.dat, line 1, ") + c.message), std::string::npos) << r.err;
  }
}

}  // namespace
