// The flat-earth epicentral distance of the location program, for placing stations and
// timing arrivals.
#include <cmath>

#include "tools/synth/synth.h"

namespace synth {

namespace {

// Turns latitude and longitude differences in minutes of arc into kilometres and joins them as the
// legs of a flat right triangle. flat_distance takes both scales from the km_per_* functions at
// one rounded mean latitude.
constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr double ELLIPSOID_E2 = 0.0067680;
constexpr double LAT_MINUTE_KM_EQUATOR = 1.842808;
constexpr double LON_MINUTE_KM_EQUATOR = 1.855365;

}  // namespace

double km_per_lat_minute(double phi_deg) {
  const double s = std::sin(phi_deg * DEG);
  return LAT_MINUTE_KM_EQUATOR / std::pow(1.0 - ELLIPSOID_E2 * s * s, 1.5);
}

double km_per_lon_minute(double phi_deg) {
  const double s = std::sin(phi_deg * DEG);
  return LON_MINUTE_KM_EQUATOR / std::sqrt(1.0 - ELLIPSOID_E2 * s * s);
}

double flat_distance(double lat_min_epi, double lon_min_epi, double lat_min_sta, double lon_min_sta) {
  // Dividing by 120 averages and converts to degrees: 2820 and 2880 give 47.5, so whole_degree is
  // 48 (halves go up) and tenth_degree 47.5.
  const double phi = (lat_min_sta + lat_min_epi) / 120.0;
  const double whole_degree = std::floor(phi + 0.5);
  const double tenth_degree = std::floor(10.0 * phi + 0.5) / 10.0;
  // km_per_lon_minute leaves out the shrinking of the parallels, hence the cosine here.
  const double dx = (lon_min_sta - lon_min_epi) * km_per_lon_minute(whole_degree) * std::cos(tenth_degree * DEG);
  const double dy = (lat_min_sta - lat_min_epi) * km_per_lat_minute(whole_degree);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace synth
