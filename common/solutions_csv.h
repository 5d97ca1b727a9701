// The record of the solutions file that `locate --solutions` writes and `catalog-export
// --solutions` reads: one CSV line per located earthquake under a header line of the
// column names. The writer writes the columns in this order, the reader finds them by
// these names, and the README lists them in this order (a test holds it to that): a new
// column is one entry here. New columns go at the end, so that a reader that counts
// fields still finds the older ones.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace common::solutions_csv {

enum Column {
  EVENT,          // place of the earthquake among the event records, from 1
  ORIGIN_TIME,    // ISO 8601 UTC with milliseconds
  LATITUDE,       // degrees, north positive
  LONGITUDE,      // degrees, east positive
  DEPTH_KM,       // below the model top
  TIME_ERR_S,     // 90 % half-width of the origin time
  H_MAJOR_KM,     // semi-major axis of the epicentre's 90 % ellipse
  H_MINOR_KM,     // its semi-minor axis
  H_AZIMUTH_DEG,  // azimuth of the major axis from north, [0, 180)
  DEPTH_ERR_KM,   // 90 % half-width of the depth
  RMS_S,          // weighted root mean square residual
  USED,           // readings used
  DOWNWEIGHTED,   // readings left with less than half their weight
  GAP_DEG,        // largest azimuthal gap of the readings that keep their weight
  DMIN_KM,        // distance of the nearest station
  SHIFT_KM,       // epicentre of the second minus that of the linearised solution
  DZ_KM,          // depth of the second minus that of the linearised solution
  FLAG,           // ok, airquake, few_readings, at_search_edge, multiple_minima, bad_model,
                  // no_redundancy, unbounded_epicentre
  DEPTH_LOWER_KM,  // smaller (shallower) end of the 90 % depth interval, never above the model top
  DEPTH_UPPER_KM,  // larger (deeper) end of the 90 % depth interval
  COLUMN_COUNT
};

struct ColumnFormat {
  std::string_view name;
  int decimals;  // of a real number; -1: an integer or a text
};

inline constexpr std::array<ColumnFormat, COLUMN_COUNT> COLUMNS = {{
    {"event", -1},
    {"origin_time", -1},
    {"latitude", 5},
    {"longitude", 5},
    {"depth_km", 3},
    {"time_err_s", 3},
    {"h_major_km", 3},
    {"h_minor_km", 3},
    {"h_azimuth_deg", 1},
    {"depth_err_km", 3},
    {"rms_s", 3},
    {"used", -1},
    {"downweighted", -1},
    {"gap_deg", 1},
    {"dmin_km", 2},
    {"shift_km", 3},
    {"dz_km", 3},
    {"flag", -1},
    {"depth_lower_km", 3},
    {"depth_upper_km", 3},
}};

// The header line of a column list: the names joined by commas.
template <std::size_t N>
std::string header_of(const std::array<ColumnFormat, N>& columns) {
  std::string h;
  for (const ColumnFormat& c : columns) {
    if (!h.empty()) h += ',';
    h += c.name;
  }
  return h;
}

inline std::string header() { return header_of(COLUMNS); }

}  // namespace common::solutions_csv

// The record of the readings file that `locate --solution-readings` writes beside the
// solutions file and `catalog-export --solution-readings` reads: one CSV line per reading
// of every second solution with a position, under a header line of the column names, in
// the order of the earthquakes and of their readings. Written, read and listed in the
// README in this order, as the solutions file's columns are.
namespace common::solution_readings_csv {

using solutions_csv::ColumnFormat;

enum Column {
  EVENT,         // the earthquake's place among the event records, as in the solutions file
  STATION,       // the station code of the card, trailing blanks removed
  PHASE,         // P, S or S-P (an S-P interval: the S arrival, its residual that of the interval)
  ARRIVAL_TIME,  // ISO 8601 UTC with milliseconds: the arrival as the location takes it
  RESIDUAL_S,    // observed minus computed at the second solution (station delay applied)
  WEIGHT,        // the weight the fit gave the reading in the end, 0..1: 0 when left out
  DISTANCE_KM,   // epicentral distance from the second solution
  AZIMUTH_DEG,   // from the epicentre to the station, from north, [0, 360)
  TAKEOFF_DEG,   // angle of the first-arriving ray at the source from the downward vertical
  COLUMN_COUNT
};

inline constexpr std::array<ColumnFormat, COLUMN_COUNT> COLUMNS = {{
    {"event", -1},
    {"station", -1},
    {"phase", -1},
    {"arrival_time", -1},
    {"residual_s", 3},
    {"weight", 3},
    {"distance_km", 3},
    {"azimuth_deg", 1},
    {"takeoff_deg", 1},
}};

inline std::string header() { return solutions_csv::header_of(COLUMNS); }

}  // namespace common::solution_readings_csv
