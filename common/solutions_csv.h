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

// The header line: the names joined by commas.
inline std::string header() {
  std::string h;
  for (const ColumnFormat& c : COLUMNS) {
    if (!h.empty()) h += ',';
    h += c.name;
  }
  return h;
}

}  // namespace common::solutions_csv
