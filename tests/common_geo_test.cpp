// Flat-earth tables and offsets, azimuths, gaps and coordinate conversions against
// hand-worked values.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "common/geo.h"

namespace {

namespace geo = common::geo;

TEST(GeoTables, KmPerMinuteRowsOfTheReferenceEllipsoid) {
  struct Row {
    int l;
    float lat, lon;
  };
  // Rows at 0, 30, 60 and 70 degrees of latitude.
  for (const Row& r : {Row{1, 1.842808f, 1.855365f}, Row{31, 1.847495f, 1.856937f}, Row{61, 1.856928f, 1.860094f},
                       Row{71, 1.859452f, 1.860934f}}) {
    EXPECT_NEAR(geo::km_per_lat_minute_entry(r.l), r.lat, 2e-6) << r.l;
    EXPECT_NEAR(geo::km_per_lon_minute_entry(r.l), r.lon, 2e-6) << r.l;
  }
  // Entries hold six decimals.
  for (int l = 1; l <= geo::kTableDegrees; ++l) {
    const double v = geo::km_per_lat_minute_entry(l) * 1e6;
    EXPECT_NEAR(v, std::round(v), 0.3) << l;
  }
  EXPECT_EQ(geo::cos_tenth_degree_entry(1), 1.0f);
  EXPECT_NEAR(geo::cos_tenth_degree_entry(601), 0.5, 1e-4);  // 60.0 degrees
  EXPECT_NEAR(geo::cos_tenth_degree_entry(376), std::cos(37.5 * geo::kRadiansPerDegree), 1e-5);
}

TEST(GeoTables, IndexOfLatitude) {
  struct Case {
    float phi;
    int degree, tenth;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{0.0f, 1, 1}, Case{0.49f, 1, 6}, Case{0.5f, 2, 6}, Case{37.5f, 39, 376},
                        Case{37.66f, 39, 378}, Case{-3.0f, 1, 1}, Case{70.0f, 71, 701}, Case{90.0f, 91, 901}, Case{100.0f, 91, 901},
                        Case{nan, 1, 1}}) {
    EXPECT_EQ(geo::degree_index(c.phi), c.degree) << c.phi;
    EXPECT_EQ(geo::tenth_degree_index(c.phi), c.tenth) << c.phi;
  }
}

TEST(GeoOffset, FlatEarthAtTheMeanLatitude) {
  static std::array<float, geo::kTableDegrees + 1> lat, lon;
  static std::array<float, geo::kTableTenths + 1> cosine;
  for (int l = 1; l <= geo::kTableDegrees; ++l) {
    lat[std::size_t(l)] = geo::km_per_lat_minute_entry(l);
    lon[std::size_t(l)] = geo::km_per_lon_minute_entry(l);
  }
  for (int n = 1; n <= geo::kTableTenths; ++n) cosine[std::size_t(n)] = geo::cos_tenth_degree_entry(n);
  const geo::FlatEarthTables t{lat.data(), lon.data(), cosine.data()};

  // Station at 37d40' 121d45', epicentre at 37d20' 121d40': mean latitude 37.5 degrees, so
  // the 38-degree factors and cos 37.5; expected values worked out in double precision
  // from the ellipsoid formulas (dx = 5' x 1.8579 x cos 37.5 = 7.36926 km).
  const double k_lon = 1.855365 / std::sqrt(1 - 0.006768 * std::pow(std::sin(38 * geo::kRadiansPerDegree), 2));
  const double k_lat = 1.842808 / std::pow(1 - 0.006768 * std::pow(std::sin(38 * geo::kRadiansPerDegree), 2), 1.5);
  const geo::FlatOffset o = geo::flat_offset(t, 37 * 60 + 40, 121 * 60 + 45, 37 * 60 + 20, 121 * 60 + 40);
  EXPECT_NEAR(o.dx_km, 5 * k_lon * std::cos(37.5 * geo::kRadiansPerDegree), 1e-4);
  EXPECT_NEAR(o.dx_km, 7.369258, 1e-4);
  EXPECT_NEAR(o.dy_km, 20 * k_lat, 1e-4);
  EXPECT_NEAR(o.delta_km, std::hypot(7.369258, 20 * k_lat), 1e-4);
  // The km per minute at the epicentre's own latitude of 37.5 degrees, for steps in km.
  const geo::KmPerMinute km = geo::km_per_minute_at(t, 37 * 60 + 30);
  EXPECT_NEAR(km.lat_km, k_lat, 1e-5);
  // The cosine table steps by 0.0017453 rad, a little short of a tenth of a degree.
  EXPECT_NEAR(km.lon_km, k_lon * std::cos(37.5 * geo::kRadiansPerDegree), 3e-5);
  // The same point: never exactly zero.
  const geo::FlatOffset z = geo::flat_offset(t, 2250, 7300, 2250, 7300);
  EXPECT_EQ(z.dx_km, 0.0f);
  EXPECT_EQ(z.delta_km, 0.000001f);
}

TEST(GeoAzimuth, QuadrantsHemispheresAndTheEpicentre) {
  struct Case {
    float dx, dy;
    char ns, ew;
    float azimuth;
  };
  const Case cases[] = {
      {0, 1, 'N', 'E', 0},     {1, 0, 'N', 'E', 90},     {0, -1, 'N', 'E', 180},
      {-1, 0, 'N', 'E', 270},  {1, 1, 'N', 'E', 45},     {-1, 1, 'N', 'E', 315},
      {0, 1, 'S', 'E', 180},   // more latitude minutes lie further south
      {1, 0, 'N', 'W', 270},   // more longitude minutes lie further west
      {1, 1, 'S', 'W', 225},   {7.369258f, 18.499219f, 'N', 'E', 21.72012f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(geo::station_azimuth(c.dx, c.dy, c.ns, c.ew), c.azimuth, 2e-4) << c.dx << ' ' << c.dy;
    EXPECT_NEAR(geo::offset_azimuth(c.dx, c.dy, c.ns, c.ew), c.azimuth, 2e-4);
  }
  EXPECT_EQ(geo::station_azimuth(0, 0, 'N', 'E'), 999.0f);
  EXPECT_EQ(geo::offset_azimuth(0, 0, 'N', 'E'), 0.0f);
}

TEST(GeoGap, LargestGapAcrossNorthFirst) {
  struct Case {
    std::vector<float> azimuths;
    float gap;
    int end;
  };
  const Case cases[] = {
      {{}, 360, 0},
      {{10}, 360, 0},                   // a single station leaves the whole circle open
      {{0, 90, 180, 270}, 90, 0},       // ties keep the gap across north
      {{10, 20, 200}, 180, 2},
      {{30, 100, 350}, 250, 2},
      {{5, 355}, 350, 1},
      {{10, 999}, 989, 1},              // a station at the epicentre sorts last
      {{999}, 360, 0},
  };
  for (const Case& c : cases) {
    const geo::Gap g = geo::largest_gap(c.azimuths);
    EXPECT_EQ(g.degrees, c.gap) << c.azimuths.size();
    EXPECT_EQ(g.end, c.end) << c.azimuths.size();
  }
}

TEST(GeoDegrees, SplitsAndHemispheres) {
  struct Arc {
    float arc;
    int degrees;
    float minutes;
  };
  for (const Arc& c : {Arc{2250.5f, 37, 30.5f}, Arc{59.99f, 0, 59.99f}, Arc{60.0f, 1, 0.0f}, Arc{-90.0f, -1, -30.0f},
                       Arc{7305.25f, 121, 45.25f}}) {
    const geo::DegreesMinutes s = geo::split_arc_minutes(c.arc);
    EXPECT_EQ(s.degrees, c.degrees) << c.arc;
    EXPECT_NEAR(s.minutes, c.minutes, 1e-3) << c.arc;
  }
  EXPECT_EQ(geo::split_arc_minutes(std::numeric_limits<float>::quiet_NaN()).degrees, INT_MAX);
  EXPECT_EQ(geo::split_arc_minutes(1e12f).degrees, INT_MAX);

  struct Deg {
    double degrees;
    int whole;
    double minutes;
  };
  for (const Deg& c : {Deg{43.5125, 43, 30.75}, Deg{121.999999, 122, 0.0}, Deg{37.0, 37, 0.0},
                       Deg{0.0083333, 0, 0.5}, Deg{-0.5, 0, -30.0}}) {
    const geo::DegreesMinutesD s = geo::split_degrees(c.degrees);
    EXPECT_EQ(s.degrees, c.whole) << c.degrees;
    EXPECT_NEAR(s.minutes, c.minutes, 1e-9) << c.degrees;
  }

  struct Card {
    double degrees;
    int whole;
    double minutes;
    char hemisphere;
  };
  for (const Card& c : {Card{37.5, 37, 30.0, 'N'}, Card{-33.5, 33, 30.0, 'S'}, Card{-121.7625, 121, 45.75, 'S'},
                        Card{-0.00001, 0, 0.0, 'N'}, Card{-0.0001, 0, 0.01, 'S'}, Card{59.999999, 60, 0.0, 'N'}}) {
    const geo::CardCoordinate k = geo::card_coordinate(c.degrees, 'N', 'S');
    EXPECT_EQ(k.degrees, c.whole) << c.degrees;
    EXPECT_NEAR(k.minutes, c.minutes, 1e-9) << c.degrees;
    EXPECT_EQ(k.hemisphere, c.hemisphere) << c.degrees;
    // Read back, the card gives the coordinate to within half a hundredth of a minute.
    EXPECT_NEAR(geo::signed_degrees(k.degrees, k.minutes, k.hemisphere, 'S'), c.degrees, 0.005 / 60 + 1e-12);
  }

  EXPECT_DOUBLE_EQ(geo::signed_degrees(37, 30.0, 'N', 'S'), 37.5);
  EXPECT_DOUBLE_EQ(geo::signed_degrees(37, 30.0, 'S', 'S'), -37.5);
  EXPECT_DOUBLE_EQ(geo::signed_degrees(121, 45.0, 'W', 'W'), -121.75);
  EXPECT_DOUBLE_EQ(geo::signed_degrees(121, 45.0, 'E', 'W'), 121.75);
}

}  // namespace
