// The fixed tables of the program against their defining formulas and printed rows.
#include <cmath>

#include <gtest/gtest.h>

#include "locate/rundata/rundata.h"

using namespace locate;

TEST(FixedTables, GeographicRowsMatchTheirPrintedValues) {
  static RunData rd;
  COMPUTE_FIXED_TABLES(rd);
  struct Row { int l; float lat, lon; };
  for (Row r : {Row{1, 1.842808f, 1.855365f}, Row{31, 1.847495f, 1.856937f}, Row{61, 1.856928f, 1.860094f},
                Row{71, 1.859452f, 1.860934f}}) {
    EXPECT_NEAR(rd.KM_PER_LAT_MINUTE(r.l), r.lat, 2.5e-6) << r.l;
    EXPECT_NEAR(rd.KM_PER_LON_MINUTE(r.l), r.lon, 2.5e-6) << r.l;
  }
}

TEST(FixedTables, TrigonometricTables) {
  static RunData rd;
  COMPUTE_FIXED_TABLES(rd);
  EXPECT_NEAR(rd.COS_2DEG(45), 0.0, 1e-5);   // 90 degrees
  EXPECT_NEAR(rd.SIN_2DEG(180), 0.0, 1e-4);  // 360 degrees, accumulated
  // The step is the rounded 0.0017453 rad, so 60 degrees is a little short of pi/3.
  EXPECT_NEAR(rd.COS_TENTH_DEGREE(601), std::cos(600 * 0.0017453), 1e-6);
  EXPECT_NEAR(rd.COS_TENTH_DEGREE(601), 0.5, 2e-5);
  EXPECT_FLOAT_EQ(rd.COS_TENTH_DEGREE(1), 1.0f);
}

TEST(FixedTables, IndicesStayInsideTheTables) {
  EXPECT_EQ(degree_index(43.4f), 44);
  EXPECT_EQ(degree_index(43.6f), 45);
  EXPECT_EQ(tenth_degree_index(43.46f), 436);
  EXPECT_EQ(degree_index(-5.0f), 1);
  EXPECT_EQ(degree_index(1e9f), GEO_DEGREES);
  EXPECT_EQ(tenth_degree_index(std::nanf("")), 1);
}
