// Missing-station report: which stations without a reading are listed, and their lines
// (STN in columns 22-25, DELTA and AZIM F7.1, EX-GAP and RD-GAP F8.1), checked against
// stations placed at chosen azimuths and distances around the epicentre.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "locate/report/report.h"
#include "tests/scratch.h"

namespace {

using locate::RunData;

const std::string HEADER = "          MISSING STAITION  DELTA   AZIM  EX-GAP  RD-GAP";

class MissingStations : public ::testing::Test {
 protected:
  void SetUp() override {
    rd = std::make_unique<RunData>();
    path = dir.file("report.txt");
    ASSERT_TRUE(rd->report.open(path));
    // One km per minute of arc in both directions, so that a station's offset in
    // minutes is its offset in km.
    rd->KM_PER_LAT_MINUTE.fill(1.0f);
    rd->KM_PER_LON_MINUTE.fill(1.0f);
    rd->COS_TENTH_DEGREE.fill(1.0f);
    rd->LAT = 600.0f;
    rd->LON = 600.0f;
    rd->MAG = 3.0f;  // 225 km
    rd->DMIN = 40.0f;
    used_azimuths({10, 100, 200});
  }

  void used_azimuths(const std::vector<float>& az) {
    rd->USED_AZIMUTH_COUNT = int(az.size());
    for (std::size_t i = 0; i < az.size(); ++i) rd->USED_AZIMUTHS(int(i) + 1) = az[i];
  }

  // A station `km` from the epicentre in direction `azimuth` (degrees from north).
  void station(const char* code, double azimuth, double km, bool has_reading = false, char lon_hem = 'E') {
    const int k = ++rd->STATION_COUNT;
    const double a = azimuth * 3.14159265358979 / 180.0;
    rd->STN(k) = code;
    rd->STATION_LAT_MIN(k) = float(600.0 + km * std::cos(a));
    rd->STATION_LONG_MIN(k) = float(600.0 + km * std::sin(a));
    rd->LAT_HEMISPHERE(k) = 'N';
    rd->LONG_HEMISPHERE(k) = lon_hem;
    rd->STATION_HAS_READING(k) = has_reading ? 1 : 0;
  }

  std::vector<std::string> run() {
    locate::MISSING_STATION_REPORT(*rd);
    rd->report.close();
    return scratch::read_lines(path);
  }

  static std::string line(const char* code, const char* values) { return std::string(21, ' ') + code + values; }

  scratch::Dir dir;
  std::unique_ptr<RunData> rd;
  std::string path;
};

TEST_F(MissingStations, GapsAndNearnessAroundUsedAzimuths) {
  station("S150", 150, 50);        // middle of the gap 100..200: reported
  station("S110", 110, 50);        // 10 degrees from a used station: not reported
  station("S005", 5, 30);          // before the first azimuth, nearer than DMIN: reported
  station("S05F", 5, 50);          // the same azimuth beyond DMIN: not reported
  station("HASR", 150, 50, true);  // has a phase card
  station("FARR", 150, 250);       // beyond the range of a magnitude 3 event
  // Minutes are those of the network's frame (its first station's letters), whatever a
  // station's own letter: a station across the zero meridian lies 50 km west.
  station("W270", 270, 50, false, 'W');

  const std::vector<std::string> expected = {
      "",
      HEADER,
      line("S150", "   50.0  150.0   100.0    50.0"),
      line("S005", "   30.0    5.0   170.0     5.0"),
      line("W270", "   50.0  270.0   170.0    70.0"),
  };
  EXPECT_EQ(run(), expected);
  EXPECT_FLOAT_EQ(rd->USED_AZIMUTHS(4), 370.0f);  // the closing entry
}

TEST_F(MissingStations, RangeGrowsWithMagnitude) {
  struct Case {
    float mag;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {0.0f, {}},                // even a station at the epicentre is out of range
      {2.0f, {"D000", "D099"}},  // 100 km
      {3.0f, {"D000", "D099", "D101", "D224"}},  // 225 km
  };
  for (const Case& c : cases) {
    SetUp();
    rd->MAG = c.mag;
    rd->DMIN = 1000.0f;  // every station in range is reported
    station("D000", 0, 0);
    station("D099", 150, 99);
    station("D101", 150, 101);
    station("D224", 150, 224);
    station("D226", 150, 226);
    std::vector<std::string> codes;
    const auto lines = run();
    for (std::size_t i = 2; i < lines.size(); ++i) codes.push_back(lines[i].substr(21, 4));
    EXPECT_EQ(codes, c.listed) << "MAG " << c.mag;
    EXPECT_EQ(lines.empty(), c.listed.empty()) << "MAG " << c.mag;
  }
}

TEST_F(MissingStations, OneOrNoWeightedReading) {
  used_azimuths({10});
  station("S190", 190, 50);
  EXPECT_EQ(run(), (std::vector<std::string>{"", HEADER, line("S190", "   50.0  190.0   360.0   180.0")}));

  // Without weighted readings there is no gap to fill: nothing is printed and the
  // azimuth list is left alone.
  SetUp();
  used_azimuths({});
  rd->USED_AZIMUTHS(1) = 77.0f;
  rd->USED_AZIMUTHS(2) = 88.0f;
  station("S190", 190, 50);
  EXPECT_TRUE(run().empty());
  EXPECT_FLOAT_EQ(rd->USED_AZIMUTHS(1), 77.0f);
  EXPECT_FLOAT_EQ(rd->USED_AZIMUTHS(2), 88.0f);
}

TEST_F(MissingStations, DistanceWithTheLocationsConversion) {
  // At 45 degrees north a minute of latitude is about 1.852 km and a minute of longitude
  // about 1.314 km on the reference ellipsoid.
  locate::COMPUTE_FIXED_TABLES(*rd);
  rd->LAT = 2700.0f;
  rd->LON = 1200.0f;
  rd->DMIN = 60.0f;
  rd->STATION_COUNT = 2;
  rd->STN(1) = "NRTH";
  rd->STATION_LAT_MIN(1) = 2730.0f;
  rd->STATION_LONG_MIN(1) = 1200.0f;
  rd->STN(2) = "EAST";
  rd->STATION_LAT_MIN(2) = 2700.0f;
  rd->STATION_LONG_MIN(2) = 1230.0f;
  for (int k = 1; k <= 2; ++k) {
    rd->LAT_HEMISPHERE(k) = 'N';
    rd->LONG_HEMISPHERE(k) = 'E';
  }
  const std::vector<std::string> expected = {
      "",
      HEADER,
      line("NRTH", "   55.6    0.0   170.0    10.0"),
      line("EAST", "   39.4   90.0    90.0    10.0"),
  };
  EXPECT_EQ(run(), expected);
}

}  // namespace
