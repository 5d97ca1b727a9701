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

constexpr float DEGREES_PER_RADIAN = 57.29578f;
// Consider stations up to 25 km x MAG squared from the epicentre.
constexpr float RANGE_KM_PER_MAG_SQ = 25.0f;
// A station at least this far (degrees) from both used stations bounding its gap would
// have narrowed the gap substantially.
constexpr float REDUCED_GAP_LIMIT = 30.0f;

const cards::Format STATION_LINE("(21X,A4,2F7.1,2F8.1)");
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
    const float phi = (rd.STATION_LAT_MIN(k) + rd.LAT) / 120.0f;
    const int l = degree_index(phi);
    const int l10 = tenth_degree_index(phi);
    float east = (rd.STATION_LONG_MIN(k) - rd.LON) * rd.KM_PER_LON_MINUTE(l) * rd.COS_TENTH_DEGREE(l10);
    float north = (rd.STATION_LAT_MIN(k) - rd.LAT) * rd.KM_PER_LAT_MINUTE(l);
    const float delta = std::sqrt(east * east + north * north) + 0.000001f;
    if (!(delta <= range)) continue;

    // Coordinates are unsigned minutes: turn the offsets into east and north.
    if (rd.LAT_HEMISPHERE(k) == 'S') north = -north;
    if (rd.LONG_HEMISPHERE(k) == 'W') east = -east;
    float azim = std::fmod(std::atan2(east, north) * DEGREES_PER_RADIAN + 360.0f, 360.0f);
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
    rd.report.write(STATION_LINE, rd.STN(k), delta, azim, existing_gap, reduced_gap);
  }
}

}  // namespace locate
