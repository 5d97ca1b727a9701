// Azimuthal weighting: the circle around the trial epicentre is cut into four
// quadrants placed relative to the largest azimuthal gap, and the weights are rescaled
// so that every occupied quadrant carries the same share of the total weight. A
// cluster of stations on one side then no longer outvotes a lone station opposite.
#include <cmath>

#include "locate/location/location_steps.h"
#include "locate/model/model.h"

namespace locate {

void AZIMUTHAL_WEIGHTING(RunData& rd) {
  // Azimuths, clockwise from north, of the weighted readings. The offsets DX, DY are
  // taken along increasing longitude and latitude in the minutes of the network's frame,
  // so they point west or south when its letters are W or S.
  int n = 0;
  for (int i = 1; i <= rd.NR; ++i) {
    if (rd.WT(i) == 0.0f) continue;
    rd.AZM(i) =
        common::geo::station_azimuth(rd.DX(i), rd.DY(i), rd.network_lat_hemisphere(), rd.network_long_hemisphere());
    ++n;
    rd.USED_AZIMUTHS(n) = rd.AZM(i);
  }
  rd.USED_AZIMUTH_COUNT = n;
  if (n == 0) return;

  Table<int, PHASE_LIMIT + 1> order;
  SORT_WITH_INDEX(rd.USED_AZIMUTHS.data(), order.data(), n);

  // Largest gap; the gap across north is tried first and ties keep the earlier one.
  const common::geo::Gap largest =
      common::geo::largest_gap({rd.USED_AZIMUTHS.data() + 1, static_cast<std::size_t>(n)});
  const float gap = largest.degrees;
  const int j = largest.end + 1;

  // Quadrant boundaries: the middle of the largest gap and every 90 degrees from it.
  float bound[5];
  bound[1] = rd.USED_AZIMUTHS(j) - gap / 2.0f;
  bound[2] = bound[1] + 90.0f;
  bound[3] = bound[1] + 180.0f;
  bound[4] = bound[1] + 270.0f;
  for (int b = 1; b <= 4; ++b) {
    if (bound[b] < 0.0f) bound[b] += 360.0f;
    if (bound[b] > 360.0f) bound[b] -= 360.0f;
  }
  int bound_order[5];
  SORT_WITH_INDEX(bound, bound_order, 4);

  Table<int, PHASE_LIMIT> quadrant;
  float quadrant_count[5] = {0, 0, 0, 0, 0};
  for (int i = 1; i <= rd.NR; ++i) {
    if (rd.WT(i) == 0.0f) continue;
    const float a = rd.AZM(i);
    int q = 1;  // beyond the last boundary the circle closes into the first quadrant
    if (a <= bound[1]) q = 1;
    else if (a <= bound[2]) q = 2;
    else if (a <= bound[3]) q = 3;
    else if (a <= bound[4]) q = 4;
    quadrant(i) = q;
    quadrant_count[q] += 1.0f;
  }

  int occupied = 4;
  for (int q = 1; q <= 4; ++q)
    if (quadrant_count[q] == 0.0f) --occupied;
  const float f = float(n) / float(occupied);
  for (int i = 1; i <= rd.NR; ++i) {
    if (rd.WT(i) == 0.0f) continue;
    rd.WT(i) = f * rd.WT(i) / quadrant_count[quadrant(i)];
  }
}

}  // namespace locate
