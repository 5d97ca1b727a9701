// Missing-station report: stations of the list without a phase card in this event that
// should have helped the solution, because they are nearer than the nearest station used
// or lie well inside an azimuthal gap of the stations used. Only stations within a range
// that grows with the magnitude are considered.
#include <algorithm>
#include <cmath>

#include "cards/cards.h"
#include "locate/report/report.h"

namespace locate {

namespace {

// Consider stations up to 25 km x MAG squared from the epicentre.
constexpr float RANGE_KM_PER_MAG_SQ = 25.0f;
// A station at least this far (degrees) from both used stations bounding its gap would
// have narrowed the gap substantially.
constexpr float REDUCED_GAP_LIMIT = 30.0f;

struct Formats {
  cards::Format station_line{"(21X,A4,2F7.1,2F8.1)"};
};

const Formats& formats() {
  static const Formats f;
  return f;
}
constexpr const char* HEADER = "          MISSING STAITION  DELTA   AZIM  EX-GAP  RD-GAP";

}  // namespace

void MISSING_STATION_REPORT(RunData& rd) {
  // Without a weighted reading there is neither a gap nor a nearest station used to
  // compare with: nothing is reported.
  const int j_used = std::min(rd.USED_AZIMUTH_COUNT, PHASE_LIMIT);
  if (j_used < 1) return;

  // Close the circle: the gap across north ends at the first azimuth plus 360.
  rd.USED_AZIMUTHS(j_used + 1) = rd.USED_AZIMUTHS(1) + 360.0f;
  const float range = RANGE_KM_PER_MAG_SQ * rd.MAG * rd.MAG;

  bool header_printed = false;
  for (int k = 1; k <= rd.STATION_COUNT; ++k) {
    if (rd.STATION_HAS_READING(k) == 1) continue;

    // Flat-earth distance at the mean latitude, as the location computes it.
    const common::geo::FlatOffset o =
        common::geo::flat_offset(flat_earth_tables(rd), rd.STATION_LAT_MIN(k), rd.STATION_LONG_MIN(k), rd.LAT, rd.LON);
    const float delta = o.delta_km;
    if (!(delta <= range)) continue;

    // Coordinates are unsigned minutes: the hemisphere letters turn the offsets into east and north.
    float azim = common::geo::offset_azimuth(o.dx_km, o.dy_km, rd.network_lat_hemisphere(), rd.network_long_hemisphere());
    if (rd.USED_AZIMUTHS(1) >= azim) azim += 360.0f;

    int j = j_used + 1;
    for (int i = 2; i <= j_used + 1; ++i) {
      if (rd.USED_AZIMUTHS(i) > azim) {
        j = i;
        break;
      }
    }
    const float existing_gap = rd.USED_AZIMUTHS(j) - rd.USED_AZIMUTHS(j - 1);
    const float reduced_gap = std::min(rd.USED_AZIMUTHS(j) - azim, azim - rd.USED_AZIMUTHS(j - 1));

    if (!(delta <= rd.DMIN || reduced_gap >= REDUCED_GAP_LIMIT)) continue;
    if (azim >= 360.0f) azim -= 360.0f;

    if (!header_printed) {
      rd.report.line("");
      rd.report.line(HEADER);
      header_printed = true;
    }
    rd.report.write(formats().station_line, rd.STN(k), delta, azim, existing_gap, reduced_gap);
  }
}

}  // namespace locate
