// Geometry of a regional network.
#include "common/geo.h"

#include <climits>
#include <cmath>
#include <utility>

namespace common::geo {

namespace {

// Rounds in double and narrows to float only at the end, so an entry is the float nearest to its
// six-decimal value.
float six_decimals(double v) { return float(std::round(v * 1e6) / 1e6); }

// Casting NaN or a value outside the range of int is undefined in C++, so those cases are settled
// before the cast. NaN gives INT_MAX.
int trunc_to_int(double v) {
  if (std::isnan(v)) return INT_MAX;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

double sin_squared(double phi_deg) {
  const double s = std::sin(phi_deg * kRadiansPerDegree);
  return s * s;
}

}  // namespace

double km_per_lat_minute(double phi_deg) {
  return kKmPerLatMinuteEquator / std::pow(1.0 - kEccentricitySquared * sin_squared(phi_deg), 1.5);
}

double km_per_lon_minute(double phi_deg) {
  return kKmPerLonMinuteEquator / std::sqrt(1.0 - kEccentricitySquared * sin_squared(phi_deg));
}

double flat_distance_km(double lat_min_a, double lon_min_a, double lat_min_b, double lon_min_b) {
  // Half the sum of the minutes, divided by 60: latitudes 2700 and 2712 give 45.1 degrees, so the
  // factors are taken at 45 and the cosine at 45.1.
  const double phi = (lat_min_b + lat_min_a) / 120.0;
  const double whole_degree = std::floor(phi + 0.5);
  const double tenth_degree = std::floor(10.0 * phi + 0.5) / 10.0;
  const double dx =
      (lon_min_b - lon_min_a) * km_per_lon_minute(whole_degree) * std::cos(tenth_degree * kRadiansPerDegree);
  const double dy = (lat_min_b - lat_min_a) * km_per_lat_minute(whole_degree);
  return std::sqrt(dx * dx + dy * dy);
}

float km_per_lat_minute_entry(int l) { return six_decimals(km_per_lat_minute(double(l - 1))); }
float km_per_lon_minute_entry(int l) { return six_decimals(km_per_lon_minute(double(l - 1))); }
// The float argument selects the float overload of std::cos; working in double could change the
// last digits of the table.
float cos_tenth_degree_entry(int n) { return std::cos(float(n - 1) * kRadiansPerTenthDegreeF); }


FlatOffset flat_offset(const FlatEarthTables& t, float station_lat_min, float station_lon_min, float lat_min,
                       float lon_min) {
  // The tables are symmetric about the equator: a frame across it looks up |phi|.
  const float phi = std::fabs((station_lat_min + lat_min) / 120.0f);
  // Entry 1 stands for 0 degrees, so the indexes run one ahead: phi = 45.1 gives l = 46 (45
  // degrees) and l10 = 452 (45.1 degrees).
  const int l = degree_index(phi);
  const int l10 = tenth_degree_index(phi);
  FlatOffset o;
  o.dx_km = (station_lon_min - lon_min) * t.km_per_lon_minute[l] * t.cos_tenth_degree[l10];
  o.dy_km = (station_lat_min - lat_min) * t.km_per_lat_minute[l];
  // The addend matters only at short range: from 32 km on it is less than half the spacing of
  // floats and leaves delta unchanged.
  o.delta_km = std::sqrt(o.dx_km * o.dx_km + o.dy_km * o.dy_km) + 0.000001f;
  return o;
}

KmPerMinute km_per_minute_at(const FlatEarthTables& t, float lat_min) {
  const float phi = std::fabs(lat_min / 60.0f);
  const int l = degree_index(phi);
  const int l10 = tenth_degree_index(phi);
  // Near a pole the cosine entry is almost zero, so a km step divided by lon_km becomes a very
  // large number of minutes.
  return {t.km_per_lat_minute[l], t.km_per_lon_minute[l] * t.cos_tenth_degree[l10]};
}

FlatEarthTableSet FlatEarthTableSet::standard() {
  FlatEarthTableSet s;
  for (int l = 1; l <= kTableDegrees; ++l) {
    s.km_per_lat_minute[std::size_t(l)] = km_per_lat_minute_entry(l);
    s.km_per_lon_minute[std::size_t(l)] = km_per_lon_minute_entry(l);
  }
  for (int n = 1; n <= kTableTenths; ++n) s.cos_tenth_degree[std::size_t(n)] = cos_tenth_degree_entry(n);
  return s;
}

// Reads entries 1 to the table size, so the arrays behind `t` need one element more than that;
// element 0 is not read and stays 0 here.
FlatEarthTableSet FlatEarthTableSet::copy_of(const FlatEarthTables& t) {
  FlatEarthTableSet s;
  for (int l = 1; l <= kTableDegrees; ++l) {
    s.km_per_lat_minute[std::size_t(l)] = t.km_per_lat_minute[l];
    s.km_per_lon_minute[std::size_t(l)] = t.km_per_lon_minute[l];
  }
  for (int n = 1; n <= kTableTenths; ++n) s.cos_tenth_degree[std::size_t(n)] = t.cos_tenth_degree[n];
  return s;
}

// The pointers lead into this set's own arrays, so the set must outlive the view; a view taken
// from a temporary set dangles.
FlatEarthTables FlatEarthTableSet::view() const {
  return {km_per_lat_minute.data(), km_per_lon_minute.data(), cos_tenth_degree.data()};
}

KmPerMinutePrecise km_per_minute_precise(const FlatEarthTables& t, double lat_min) {
  const double phi = std::fabs(lat_min / 60.0);
  const int l = degree_index(float(phi));
  const int l10 = tenth_degree_index(float(phi));
  return {double(t.km_per_lat_minute[l]), double(t.km_per_lon_minute[l]) * double(t.cos_tenth_degree[l10])};
}

float offset_azimuth(float dx_km, float dy_km, char lat_hemisphere, char lon_hemisphere) {
  float east = dx_km, north = dy_km;
  if (lat_hemisphere == 'S') north = -north;
  if (lon_hemisphere == 'W') east = -east;
  // With east as the first argument, atan2 counts clockwise from north. Adding 360 before fmod
  // lifts negative angles: east = -1, north = 0 gives -90, then 270.
  return std::fmod(std::atan2(east, north) * kDegreesPerRadianF + 360.0f, 360.0f);
}

float station_azimuth(float dx_km, float dy_km, char lat_hemisphere, char lon_hemisphere) {
  // The marker must stay out of a list given to largest_gap: next to a real azimuth it would open
  // a gap of more than 639 degrees.
  if (dx_km == 0.0f && dy_km == 0.0f) return kAzimuthAtEpicentre;
  return offset_azimuth(dx_km, dy_km, lat_hemisphere, lon_hemisphere);
}

namespace {

// The largest gap of sorted azimuths and the index that closes it, in the arithmetic of Real.
template <class Real>
std::pair<Real, int> largest_gap_of(std::span<const Real> a) {
  const int n = int(a.size());
  if (n < 1) return {Real(360), 0};
  // A single azimuth is its own neighbour and gives 360. For 10, 100, 300 the start is 10 - 300 +
  // 360 = 70 at index 0; then 90 and finally 200 at index 2 replace it.
  std::pair<Real, int> g{a[0] - a[std::size_t(n - 1)] + Real(360), 0};
  for (int m = 1; m < n; ++m) {
    const Real d = a[std::size_t(m)] - a[std::size_t(m - 1)];
    if (d > g.first) g = {d, m};
  }
  return g;
}

}  // namespace

Gap largest_gap(std::span<const float> a) {
  const auto [degrees, end] = largest_gap_of(a);
  return {degrees, end};
}

double largest_gap_degrees(std::span<const double> a) { return largest_gap_of(a).first; }

DegreesMinutes split_arc_minutes(float arc_minutes) {
  DegreesMinutes r;
  r.degrees = trunc_to_int(arc_minutes / 60.0f);
  // Truncation goes toward zero, so both parts carry the sign: -90.5 gives -1 degree and -30.5
  // minutes.
  r.minutes = arc_minutes - 60.0f * static_cast<float>(r.degrees);
  return r;
}

DegreesMinutesD split_degrees(double degrees) {
  // Rounding to hundredths of a minute (6000 to a degree) comes before the split, so the minutes
  // never reach 60.00: 43.99999 gives 264000, which is 44 degrees 0.00.
  const long hundredths = std::lround(degrees * 6000.0);
  DegreesMinutesD r;
  r.degrees = int(hundredths / 6000);
  r.minutes = double(hundredths - long(r.degrees) * 6000) / 100.0;
  return r;
}

CardCoordinate card_coordinate(double degrees, char positive_letter, char negative_letter) {
  const long hundredths = std::lround(std::fabs(degrees) * 6000.0);
  CardCoordinate c;
  c.degrees = int(hundredths / 6000);
  c.minutes = double(hundredths % 6000) / 100.0;
  // The sign is judged after rounding: -0.0001 rounds to one hundredth and keeps the negative
  // letter, -0.00005 rounds to zero and does not.
  c.hemisphere = degrees < 0 && hundredths > 0 ? negative_letter : positive_letter;
  return c;
}

double signed_degrees(int degrees, double minutes, char hemisphere, char negative_letter) {
  // Degrees and minutes must come unsigned, with the sign in the letter alone: -33 with 30 minutes
  // would add up to -32.5.
  const double v = degrees + minutes / 60.0;
  return hemisphere == negative_letter ? -v : v;
}

char other_hemisphere(char letter) {
  switch (letter) {
    case 'N': return 'S';
    case 'S': return 'N';
    case 'E': return 'W';
    default: return 'E';
  }
}

float frame_minutes(float card_minutes, char letter, char frame_letter) {
  // The change of sign is its own inverse, so card_longitude uses this same function to get back
  // from frame to card.
  return letter == frame_letter ? card_minutes : -card_minutes;
}

float unwrapped_longitude(float lon_min, float reference_min) {
  // An infinite value would never leave the loops below, since subtracting a turn does not change
  // it. Example of a turn: -10740 around 10740 differs by -21480, so it becomes 10860.
  if (!std::isfinite(lon_min) || !std::isfinite(reference_min)) return lon_min;
  while (lon_min - reference_min > kMinutesPer180Degrees) lon_min -= kMinutesPer360Degrees;
  while (lon_min - reference_min < -kMinutesPer180Degrees) lon_min += kMinutesPer360Degrees;
  return lon_min;
}

float card_longitude(float lon, char letter, char frame_letter) {
  if (std::isfinite(lon)) {
    while (lon > kMinutesPer180Degrees) lon -= kMinutesPer360Degrees;
    while (lon < -kMinutesPer180Degrees) lon += kMinutesPer360Degrees;
  }
  // The turns come off before the sign is changed, undoing frame_minutes and unwrapped_longitude
  // in reverse order: 10860 becomes -10740, then 10740 for a 'W' card in an 'E' frame.
  return frame_minutes(lon, letter, frame_letter);
}

CardPosition card_position(float lat, float lon, char frame_lat_letter, char frame_lon_letter) {
  if (std::isfinite(lat) && std::isfinite(lon)) {
    // Over a pole: the latitude comes back and the longitude turns half round.
    if (lat > kMinutesPer90Degrees || lat < -kMinutesPer90Degrees) {
      // A latitude of 5460 (91 degrees) becomes 5340 (89 degrees). This step precedes the
      // longitude loops because the half turn it adds can push the longitude past 180 degrees.
      lat = (lat > 0 ? kMinutesPer180Degrees : -kMinutesPer180Degrees) - lat;
      lon += kMinutesPer180Degrees;
    }
    while (lon > kMinutesPer180Degrees) lon -= kMinutesPer360Degrees;
    while (lon < -kMinutesPer180Degrees) lon += kMinutesPer360Degrees;
  }
  CardPosition p{lat, lon, frame_lat_letter, frame_lon_letter};
  // Zero is not below zero, so a point on the equator or the zero meridian keeps the frame's
  // letter.
  if (lat < 0) {
    p.lat_min = -lat;
    p.lat_hemisphere = other_hemisphere(frame_lat_letter);
  }
  if (lon < 0) {
    p.lon_min = -lon;
    p.lon_hemisphere = other_hemisphere(frame_lon_letter);
  }
  return p;
}

}  // namespace common::geo
