/*
 * Fills the run's constant trigonometric and geographic tables, lends the geographic ones to the
 * flat-earth offset code, and recognises readings without a P time.
 */
#include "locate/rundata/rundata.h"

#include <cmath>

namespace locate {

void COMPUTE_FIXED_TABLES(RunData& rd) {
  rd.SDXM = 0;
  rd.NF = 0;
  rd.AVFA = 0;
  rd.SDFM = 0;

  // 2-degree steps for the first-motion circle; the angle is accumulated in single
  // precision, step by step.
  float angle = 0;
  for (int i = 1; i <= 180; ++i) {
    // The step comes before the store, so entry 1 is 2 degrees and north is found in entry 180, at
    // 360.
    angle += 0.0349066f;
    rd.COS_2DEG(i) = std::cos(angle);
    rd.SIN_2DEG(i) = std::sin(angle);
  }
  for (int i = 1; i <= GEO_TENTHS; ++i) rd.COS_TENTH_DEGREE(i) = common::geo::cos_tenth_degree_entry(i);
  for (int l = 1; l <= GEO_DEGREES; ++l) {
    rd.KM_PER_LAT_MINUTE(l) = common::geo::km_per_lat_minute_entry(l);
    rd.KM_PER_LON_MINUTE(l) = common::geo::km_per_lon_minute_entry(l);
  }
}

common::geo::FlatEarthTables flat_earth_tables(const RunData& rd) {
  // data() points at the unused slot 0, so these tables are read from index 1.
  return {rd.KM_PER_LAT_MINUTE.data(), rd.KM_PER_LON_MINUTE.data(), rd.COS_TENTH_DEGREE.data()};
}

bool has_no_p_time(const RunData& rd, int reading) {
  const Text4& t = rd.P_SEC_TEXT(reading);
  // The match is exact in all four columns: " 0. " or "0.00" counts as a time.
  return t == Text4(" .  ") || t == Text4("    ") || t == Text4("0.  ");
}

}  // namespace locate
