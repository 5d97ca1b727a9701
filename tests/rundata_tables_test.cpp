// The fixed tables of the run data: the 2-degree circle of the first-motion plot against
// its defining formula, and the geographic tables as the shared geometry gives them
// (whose values common_geo_test checks against the printed rows).
#include <cmath>

#include <gtest/gtest.h>

#include "common/geo.h"
#include "locate/rundata/rundata.h"

using namespace locate;

TEST(FixedTables, GeographicTablesAreTheSharedGeometrys) {
  static RunData rd;
  COMPUTE_FIXED_TABLES(rd);
  for (int l = 1; l <= GEO_DEGREES; ++l) {
    EXPECT_EQ(rd.KM_PER_LAT_MINUTE(l), common::geo::km_per_lat_minute_entry(l)) << l;
    EXPECT_EQ(rd.KM_PER_LON_MINUTE(l), common::geo::km_per_lon_minute_entry(l)) << l;
  }
  for (int i = 1; i <= GEO_TENTHS; ++i) EXPECT_EQ(rd.COS_TENTH_DEGREE(i), common::geo::cos_tenth_degree_entry(i)) << i;
}

TEST(FixedTables, TwoDegreeCircle) {
  static RunData rd;
  COMPUTE_FIXED_TABLES(rd);
  EXPECT_NEAR(rd.COS_2DEG(45), 0.0, 1e-5);   // 90 degrees
  EXPECT_NEAR(rd.SIN_2DEG(180), 0.0, 1e-4);  // 360 degrees, accumulated
  EXPECT_NEAR(rd.COS_2DEG(30), 0.5, 1e-5);   // 60 degrees
}
