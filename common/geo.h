// Geometry of a regional network: the flat-earth conversion of minutes of arc to km,
// azimuths, the largest azimuthal gap, and degrees/minutes/hemisphere conversions.
//
// Coordinates are unsigned minutes of arc (degrees x 60 + minutes) with hemisphere letters
// kept apart, as on the cards; distances are km on the plane tangent at the mean latitude
// of the two points. The computations that enter locate's report are carried out in single
// precision exactly as the location does, so every program gets the same digits.
#pragma once

#include <array>
#include <cmath>
#include <span>

namespace common::geo {

// The reference ellipsoid of the flat-earth tables: squared eccentricity and km per
// minute of arc at the equator along the meridian and along the parallel.
inline constexpr double kEccentricitySquared = 0.0067680;
inline constexpr double kKmPerLatMinuteEquator = 1.842808;
inline constexpr double kKmPerLonMinuteEquator = 1.855365;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kRadiansPerDegree = kPi / 180.0;
// Single-precision constants of the location's own arithmetic.
inline constexpr float kDegreesPerRadianF = 57.29578f;
inline constexpr float kRadiansPerTenthDegreeF = 0.0017453f;

// Sizes of the fixed tables: whole degrees 0..90 and tenths of a degree 0.0..90.0, so that
// no latitude a location can reach falls outside them.
inline constexpr int kTableDegrees = 91;
inline constexpr int kTableTenths = 901;

// The azimuth given to a station at the epicentre, which has none; it sorts after every
// real azimuth.
inline constexpr float kAzimuthAtEpicentre = 999.0f;

// Km per minute of latitude at latitude phi_deg (degrees) on the reference ellipsoid:
// 1.842808 / (1 - e^2 sin^2 phi)^1.5.
double km_per_lat_minute(double phi_deg);
// Km per minute of longitude at phi_deg divided by cos phi: 1.855365 / (1 - e^2 sin^2 phi)^0.5.
double km_per_lon_minute(double phi_deg);

// The flat-earth distance (km) between two points in unsigned minutes of arc, in double
// precision with the unrounded factors: the mean latitude taken to the nearest whole degree
// for the km-per-minute factors and to the nearest tenth of a degree for the cosine, as the
// tables do. For tools that place stations or time arrivals without the location's tables.
double flat_distance_km(double lat_min_a, double lon_min_a, double lat_min_b, double lon_min_b);

// Entry L (1..91, latitude L-1 degrees) of the tables of km per minute, rounded to six
// decimals as printed tables of such factors are.
float km_per_lat_minute_entry(int l);
float km_per_lon_minute_entry(int l);
// Entry n (1..901) of the cosine table: cos((n-1) x 0.1 degree) in single precision.
float cos_tenth_degree_entry(int n);

// Index of the whole-degree tables for a latitude phi_deg: trunc(phi + 1.5), kept inside
// 1..91 (NaN gives 1).
inline int degree_index(float phi_deg);
// Index of the cosine table for phi_deg: trunc(10 phi + 1.5), kept inside 1..901.
inline int tenth_degree_index(float phi_deg);

namespace detail {
// trunc(x) kept inside 1..hi (NaN gives 1).
inline int clamp_index(float x, int hi) {
  if (!(x >= 1.0f)) return 1;  // also NaN
  if (x >= float(hi)) return hi;
  return int(x);
}
}  // namespace detail

inline int degree_index(float phi_deg) { return detail::clamp_index(phi_deg + 1.5f, kTableDegrees); }
inline int tenth_degree_index(float phi_deg) { return detail::clamp_index(10.0f * phi_deg + 1.5f, kTableTenths); }

// The three tables as a program holds them, indexed from 1 (element 0 unused).
struct FlatEarthTables {
  const float* km_per_lat_minute;  // 1..kTableDegrees
  const float* km_per_lon_minute;  // 1..kTableDegrees
  const float* cos_tenth_degree;   // 1..kTableTenths
};

// Offset from an epicentre to a station, km: dx along increasing longitude minutes, dy along
// increasing latitude minutes, delta the distance (never exactly 0: 0.000001 is added).
struct FlatOffset {
  float dx_km;
  float dy_km;
  float delta_km;
};

// The flat-earth offset at the mean latitude phi = (station + epicentre latitude)/120:
// dx = (station lon - lon) x km_per_lon_minute(L) x cos_tenth_degree(L10),
// dy = (station lat - lat) x km_per_lat_minute(L), all in minutes of arc.
FlatOffset flat_offset(const FlatEarthTables& t, float station_lat_min, float station_lon_min, float lat_min,
                       float lon_min);

// Km per minute of latitude and of longitude (the cosine included) at a latitude given in
// minutes of arc, from the tables: for turning km steps of the epicentre into minutes.
struct KmPerMinute {
  float lat_km;
  float lon_km;
};
KmPerMinute km_per_minute_at(const FlatEarthTables& t, float lat_min);

// The three tables held by value, for code that keeps its own copy beside (or without) a
// program's run data. standard() fills them with the entries above, as every program
// builds them at its start.
struct FlatEarthTableSet {
  std::array<float, kTableDegrees + 1> km_per_lat_minute{};
  std::array<float, kTableDegrees + 1> km_per_lon_minute{};
  std::array<float, kTableTenths + 1> cos_tenth_degree{};
  static FlatEarthTableSet standard();
  static FlatEarthTableSet copy_of(const FlatEarthTables& t);
  FlatEarthTables view() const;
};

// flat_offset and km_per_minute_at in double precision: the same table entries chosen by
// the same rule, the products and differences in double. For a search and a polish that
// move an epicentre by fractions of a metre, where single precision would stall.
struct FlatOffsetPrecise {
  double dx_km;
  double dy_km;
};
// (Inline: the second solution's search calls it for every reading at every trial point.)
inline FlatOffsetPrecise flat_offset_precise(const FlatEarthTables& t, double station_lat_min,
                                             double station_lon_min, double lat_min, double lon_min);
struct KmPerMinutePrecise {
  double lat_km;
  double lon_km;
};
KmPerMinutePrecise km_per_minute_precise(const FlatEarthTables& t, double lat_min);

inline FlatOffsetPrecise flat_offset_precise(const FlatEarthTables& t, double station_lat_min,
                                             double station_lon_min, double lat_min, double lon_min) {
  // The tables are symmetric about the equator: a frame across it looks up |phi|.
  const double phi = std::fabs((station_lat_min + lat_min) / 120.0);
  const int l = degree_index(float(phi));
  const int l10 = tenth_degree_index(float(phi));
  return {(station_lon_min - lon_min) * double(t.km_per_lon_minute[l]) * double(t.cos_tenth_degree[l10]),
          (station_lat_min - lat_min) * double(t.km_per_lat_minute[l])};
}

// Azimuth, degrees in [0, 360) clockwise from north, of the offset (dx, dy) taken along
// increasing unsigned minutes, for a station in the given hemispheres: in the south
// increasing latitude minutes point south, in the west increasing longitude minutes point
// west. (0, 0) gives 0.
float offset_azimuth(float dx_km, float dy_km, char lat_hemisphere, char lon_hemisphere);
// The same, but a station at the epicentre (dx = dy = 0) gets kAzimuthAtEpicentre.
float station_azimuth(float dx_km, float dy_km, char lat_hemisphere, char lon_hemisphere);

// The largest gap of azimuths sorted ascending (degrees): the gap across north
// (first - last + 360) is tried first, then each gap between neighbours; a tie keeps the
// earlier. `end` is the 0-based index of the azimuth that closes the gap (0 for the gap
// across north). Without azimuths the gap is 360.
struct Gap {
  float degrees;
  int end;
};
Gap largest_gap(std::span<const float> sorted_azimuths);
// The same largest gap (degrees) of double-precision azimuths sorted ascending.
double largest_gap_degrees(std::span<const double> sorted_azimuths);

// Whole degrees and minutes of a coordinate in minutes of arc, as the reports print it:
// degrees = trunc(minutes / 60), minutes the rest (negative for a negative value).
// A value without an integer part (NaN, beyond 32 bits) gives the largest or smallest int.
struct DegreesMinutes {
  int degrees;
  float minutes;
};
DegreesMinutes split_arc_minutes(float arc_minutes);

// Whole degrees and minutes of arc rounded to 0.01 minute of a coordinate in decimal degrees
// (43.5125 -> 43 deg 30.75 min).
struct DegreesMinutesD {
  int degrees;
  double minutes;
};
DegreesMinutesD split_degrees(double degrees);

// A signed coordinate in decimal degrees as a card holds it: unsigned whole degrees and
// minutes rounded to 0.01 minute, and the hemisphere letter, `negative_letter` ('S', 'W')
// for a value below zero that does not round to zero, `positive_letter` ('N', 'E')
// otherwise (-33.5 -> 33 deg 30.00 min 'S'; -0.00001 -> 0 deg 0.00 min 'N').
struct CardCoordinate {
  int degrees;
  double minutes;
  char hemisphere;
};
CardCoordinate card_coordinate(double signed_degrees, char positive_letter, char negative_letter);

// Signed decimal degrees of degrees and minutes with a hemisphere letter: negative when the
// letter is `negative_letter` ('S' for a latitude, 'W' for a longitude).
double signed_degrees(int degrees, double minutes, char hemisphere, char negative_letter);

// ---- The frame of a network ----------------------------------------------------------
//
// A network's positions are computed in minutes of arc counted in the sense of its first
// station's hemisphere letters (north or south, east or west), so that a network wholly
// in one quadrant computes in the unsigned minutes of its cards. A station across the
// equator or the zero meridian then has negative minutes, and longitudes are unwrapped
// around the first station, so that a network across the 180th meridian is one piece.

inline constexpr float kMinutesPer90Degrees = 5400.0f;
inline constexpr float kMinutesPer180Degrees = 10800.0f;
inline constexpr float kMinutesPer360Degrees = 21600.0f;

char other_hemisphere(char letter);  // N <-> S, E <-> W

// Minutes of a card coordinate (unsigned, with its letter) in the frame whose letter is
// `frame_letter`.
float frame_minutes(float card_minutes, char letter, char frame_letter);
// A longitude in frame minutes moved by whole turns to within 180 degrees of `reference`.
float unwrapped_longitude(float lon_min, float reference_min);
// The card's unsigned minutes of a station longitude in frame minutes (the turns of the
// unwrapping taken off).
float card_longitude(float lon_frame_min, char letter, char frame_letter);

// A position in frame minutes as a card holds it: unsigned minutes, latitude at most 90
// and longitude at most 180 degrees, and their letters. A position in range and on the
// frame's side comes back unchanged; one past a pole is brought back over it.
struct CardPosition {
  float lat_min, lon_min;
  char lat_hemisphere, lon_hemisphere;
};
CardPosition card_position(float lat_frame_min, float lon_frame_min, char frame_lat_letter, char frame_lon_letter);

}  // namespace common::geo
