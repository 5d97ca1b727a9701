// A small seismic network for the location tests: a run data record set up by hand
// (test variables, control values, stations) with a layer over a half-space read by the
// model input, and readings whose arrival times come from the closed-form travel times
// of that model, so that a located event can be compared with the hypocentre it was
// built from.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/geo.h"
#include "locate/rundata/rundata.h"
#include "tests/model_fixture.h"
#include "tests/scratch.h"

namespace location_fixture {

using locate::RunData;

// The model: a crust of 6.0 km/s down to 30 km over a mantle of 8.0 km/s.
constexpr float V1 = 6.0f, V2 = 8.0f, MOHO = 30.0f;

struct Hypocentre {
  float orig;  // s after the full hour
  float lat;   // minutes of arc
  float lon;   // minutes of arc
  float z;     // km
};

// First-arrival P time in the model, in closed form: the direct wave in the crust or the
// wave refracted along the top of the mantle, whichever comes first (the refraction
// exists only beyond its critical distance). Source in the crust.
inline double travel_time(double delta, double z) {
  const double direct = std::sqrt(z * z + delta * delta) / V1;
  const double root = std::sqrt(double(V2) * V2 - double(V1) * V1);
  const double critical = (2.0 * MOHO - z) * V1 / root;
  if (delta < critical) return direct;
  const double head = delta / V2 + (2.0 * MOHO - z) * root / (double(V1) * V2);
  return std::min(direct, head);
}

// Epicentral distance on the plane of the network: the shared flat-earth offset, by the
// kilometres-per-minute tables of the program.
inline double distance(const RunData& rd, float st_lat, float st_lon, float lat, float lon) {
  return common::geo::flat_offset(flat_earth_tables(rd), st_lat, st_lon, lat, lon).delta_km;
}

// Scratch files of one test, in its own directory.
class TempFiles {
 public:
  std::string make(const std::string& tag, const std::string& content = "") {
    return dir_.write(tag + "_" + std::to_string(count_++) + ".tmp", content);
  }

 private:
  scratch::Dir dir_;
  int count_ = 0;
};

// A run data record with the default test variables (TEST(1), (2), (4) squared, as they
// are held after the parameter printout), a control card for a local network, the
// two-layer model and an empty station list. The report goes to a scratch file.
struct Network {
  TempFiles files;  // first, so that it outlives the files the run data keeps open
  std::unique_ptr<RunData> rd_owner = std::make_unique<RunData>();
  RunData& rd = *rd_owner;
  std::string report_path;

  Network() {
    locate::COMPUTE_FIXED_TABLES(rd);
    const float defaults[14] = {0, 0.1f, 10.0f, 2.0f, 0.05f, 5.0f, 4.0f, -0.87f, 2.0f, 0.0035f, 100.0f, 8.0f, 0.5f, 1.0f};
    for (int i = 1; i <= 13; ++i) (rd.TEST)(i) = defaults[i];
    (rd.TEST)(1) *= (rd.TEST)(1);
    (rd.TEST)(2) *= (rd.TEST)(2);
    (rd.TEST)(4) *= (rd.TEST)(4);
    (rd.TEST)(11) = 20;  // enough iterations from a start at the nearest station
    rd.TEST_LIST_END_KEY = locate::BLANKS;
    rd.MODEL_NUMBER = 1;
    rd.ZTR = 5;
    rd.XNEAR = 200;
    rd.XFAR = 400;
    rd.POS = 1.73f;
    rd.IQ = 4;
    rd.IPRN = 0;
    for (int i = 1; i <= 4; ++i) rd.CODE(i) = 0;
    rd.DISTANCE_WEIGHT_SPAN = rd.XFAR - rd.XNEAR + 0.000001f;
    rd.PREVIOUS_TIME_KEY = 0;
    build_model();
    report_path = files.make("report");
    rd.report.open(report_path);
    rd.EVENT_DATE = 260315;
    rd.EVENT_HOUR = 10;
  }

  void build_model() { model_fixture::build_model(rd, {{V1, 0}, {V2, MOHO}}); }

  int add_station(const char* code, float lat_min, float lon_min) {
    const int k = ++rd.STATION_COUNT;
    rd.STN(k) = locate::Text4(code);
    rd.STATION_MARK(k) = ' ';
    rd.STATION_LAT_MIN(k) = lat_min;
    rd.LAT_HEMISPHERE(k) = 'N';
    rd.STATION_LONG_MIN(k) = lon_min;
    rd.LONG_HEMISPHERE(k) = 'E';
    rd.DLY(1, k) = rd.DLY(2, k) = 0;
    rd.KL(k) = 0;
    return k;
  }

  // Stations on a ring around (lat, lon): n stations at the given distances (km),
  // spread evenly in azimuth.
  void add_ring(float lat, float lon, const std::vector<float>& distances_km) {
    const int n = int(distances_km.size());
    for (int i = 0; i < n; ++i) {
      const double az = (i + 0.3) * 2.0 * 3.14159265358979 / n;
      const double dn = distances_km[i] * std::cos(az), de = distances_km[i] * std::sin(az);
      const common::geo::KmPerMinute km = common::geo::km_per_minute_at(flat_earth_tables(rd), lat);
      char code[16];
      std::snprintf(code, sizeof code, "S%03d", rd.STATION_COUNT + 1);
      add_station(code, float(lat + dn / km.lat_km), float(lon + de / km.lon_km));
    }
  }

  double p_time(int k, const Hypocentre& h) const {
    return travel_time(distance(rd, rd.STATION_LAT_MIN(k), rd.STATION_LONG_MIN(k), h.lat, h.lon), h.z);
  }

  // ---- Readings, stored as phase input stores them ------------------------------------

  void start_event() {
    rd.NR = 0;
    rd.S_PRESENT = 0;
    rd.EARLIEST_ARRIVAL = 9999;
    rd.EARLIEST_PHASE = 1;
    rd.INSTRUCTION_CODE = locate::BLANKS;
  }

  int add_row(int k, float p_arrival, float p_weight) {
    const int l = ++rd.NR;
    rd.PHASE_STN(l) = rd.STN(k);
    rd.PRMK(l) = locate::Text4("IP 0");
    rd.SRMK(l) = locate::BLANKS;
    rd.FIRST_MOTION(l) = ' ';
    rd.PHASE_STATION_INDEX(l) = k;
    rd.PHASE_MINUTE(l) = int(p_arrival / 60.0f);
    rd.P_SEC(l) = p_arrival - 60.0f * float(rd.PHASE_MINUTE(l));
    rd.P_SEC_TEXT(l) = locate::Text4("1.00");
    rd.P_ARRIVAL(l) = p_arrival;
    rd.P_WEIGHT(l) = p_weight;
    rd.S_SEC(l) = 0;
    rd.S_ARRIVAL(l) = 0;
    rd.S_WEIGHT(l) = 0;
    rd.S_MINUS_P_SEC(l) = 0;
    rd.S_AS_P_FLAG(l) = 0;
    rd.PHASE_HAS_S(l) = 0;
    rd.RESIDUAL_MARK(l) = locate::BLANKS;
    rd.PERIOD(l) = rd.AMX(l) = rd.PRX(l) = rd.CALX(l) = rd.TIME_CORRECTION(l) = 0;
    rd.COL63_CODE(l) = ' ';
    if (p_weight != 0.0f && p_arrival < rd.EARLIEST_ARRIVAL) {
      rd.EARLIEST_ARRIVAL = p_arrival;
      rd.EARLIEST_PHASE = l;
    }
    return l;
  }

  // A P reading at station k for hypocentre h, with a weight code 0..4.
  int add_p(int k, const Hypocentre& h, int code = 0, float error = 0) {
    return add_row(k, float(h.orig + p_time(k, h) + error), (4.0f - float(code)) / 4.0f);
  }

  // The S reading of row l (S time POS times the P time).
  void add_s(int l, const Hypocentre& h, int code = 0) {
    const int k = rd.PHASE_STATION_INDEX(l);
    rd.S_ARRIVAL(l) = float(h.orig + rd.POS * p_time(k, h));
    rd.S_SEC(l) = rd.S_ARRIVAL(l) - 60.0f * float(rd.PHASE_MINUTE(l));
    rd.S_MINUS_P_SEC(l) = rd.S_SEC(l) - rd.P_SEC(l);
    rd.S_WEIGHT(l) = (4.0f - float(code)) / 4.0f;
    rd.SRMK(l) = locate::Text4("ES 0");
    rd.PHASE_HAS_S(l) = 1;
    rd.S_PRESENT = 1;
  }

  // An S-P interval reading (P weight code 9): the P time given at an arbitrary clock
  // offset, the S time (POS - 1) times the travel time after it.
  int add_s_minus_p(int k, const Hypocentre& h, float clock_offset) {
    const float t = float(p_time(k, h));
    const int l = add_row(k, h.orig + clock_offset + t, 1.0f);
    rd.S_AS_P_FLAG(l) = 1;
    rd.S_ARRIVAL(l) = rd.P_ARRIVAL(l) + (rd.POS - 1.0f) * t;
    rd.S_SEC(l) = rd.S_ARRIVAL(l) - 60.0f * float(rd.PHASE_MINUTE(l));
    rd.S_MINUS_P_SEC(l) = rd.S_SEC(l) - rd.P_SEC(l);
    rd.S_WEIGHT(l) = 0;  // the raw code
    return l;
  }

  // The instruction card after the last phase: columns 18-19 as a number, columns 20-24
  // (the trial depth) and columns 21-24 as text, columns 5-8 the instruction code.
  void end_event(int digits = 0, float depth = 0, const char* depth_text = "    ", const char* code = "    ") {
    const int row = rd.NR + 1;
    rd.PHASE_STN(row) = locate::BLANKS;
    rd.PHASE_MINUTE(row) = digits;
    rd.P_SEC(row) = depth;
    rd.P_SEC_TEXT(row) = locate::Text4(depth_text);
    rd.INSTRUCTION_CODE = locate::Text4(code);
  }

  // The cards that follow the instruction card in the data file.
  void data_cards(const std::string& text) { rd.data.open(files.make("data", text)); }

  std::vector<std::string> report_lines() {
    rd.report.flush();
    return scratch::read_lines(report_path);
  }
};

// The standard event of the tests: a ring of `stations` stations 12..max_km km around
// the true epicentre, one P reading each (plus `noise` seconds, alternating in sign).
inline Hypocentre standard_event(Network& net, int stations = 10, float max_km = 60.0f, float noise = 0.0f) {
  const Hypocentre truth{30.0f, 42 * 60 + 30, 44 * 60, 10.0f};
  std::vector<float> dist;
  for (int i = 0; i < stations; ++i) dist.push_back(12.0f + (max_km - 12.0f) * float(i) / float(stations - 1));
  net.add_ring(truth.lat, truth.lon, dist);
  net.start_event();
  for (int k = 1; k <= net.rd.STATION_COUNT; ++k) net.add_p(k, truth, 0, (k % 2 == 0 ? noise : -noise) * float(k % 3));
  return truth;
}

// Lines of the report that start a final solution (its column header).
inline int solution_count(const std::vector<std::string>& lines) {
  int n = 0;
  for (const auto& l : lines)
    if (l.rfind("  DATE    ORIGIN", 0) == 0) ++n;
  return n;
}

// The final solution lines (the line after each solution header).
inline std::vector<std::string> solution_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind("  DATE    ORIGIN", 0) == 0) out.push_back(lines[i + 1]);
  return out;
}

// Horizontal distance in km between two epicentres given in minutes of arc.
inline double epicentre_error_km(const RunData& rd, float lat, float lon, const Hypocentre& h) {
  return distance(rd, lat, lon, h.lat, h.lon);
}

}  // namespace location_fixture
