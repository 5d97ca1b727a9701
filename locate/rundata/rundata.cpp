#include "locate/rundata/rundata.h"

#include <bit>
#include <cmath>

namespace locate {

float blank_pattern() { return std::bit_cast<float>(BLANK_PATTERN_BITS); }
bool is_blank_pattern(float v) { return std::bit_cast<std::uint32_t>(v) == BLANK_PATTERN_BITS; }

namespace {
// Kilometres per minute of arc on the reference ellipsoid (squared eccentricity
// 0.0067680), at the equator: along the meridian and along the parallel.
constexpr double KM_PER_LAT_MINUTE_EQUATOR = 1.842808;
constexpr double KM_PER_LON_MINUTE_EQUATOR = 1.855365;
constexpr double ECCENTRICITY_SQ = 0.0067680;
constexpr double PI = 3.14159265358979323846;

// Tables hold six decimals, as printed tables of such factors do.
float six_decimals(double v) { return float(std::round(v * 1e6) / 1e6); }
}  // namespace

void COMPUTE_FIXED_TABLES(RunData& rd) {
  rd.SDXM = 0;
  rd.NF = 0;
  rd.AVFA = 0;
  rd.SDFM = 0;

  // 2-degree steps for the first-motion circle; the angle is accumulated in single
  // precision, step by step.
  float angle = 0;
  for (int i = 1; i <= 180; ++i) {
    angle += 0.0349066f;
    rd.COS_2DEG(i) = std::cos(angle);
    rd.SIN_2DEG(i) = std::sin(angle);
  }
  for (int i = 1; i <= GEO_TENTHS; ++i) rd.COS_TENTH_DEGREE(i) = std::cos(float(i - 1) * 0.0017453f);

  for (int l = 1; l <= GEO_DEGREES; ++l) {
    const double phi = double(l - 1) * PI / 180.0;
    const double w = 1.0 - ECCENTRICITY_SQ * std::sin(phi) * std::sin(phi);
    rd.KM_PER_LAT_MINUTE(l) = six_decimals(KM_PER_LAT_MINUTE_EQUATOR / std::pow(w, 1.5));
    rd.KM_PER_LON_MINUTE(l) = six_decimals(KM_PER_LON_MINUTE_EQUATOR / std::sqrt(w));
  }
}

namespace {
int clamp_index(float x, int hi) {
  if (!(x >= 1.0f)) return 1;  // also NaN
  if (x >= float(hi)) return hi;
  return int(x);
}
}  // namespace

int degree_index(float phi) { return clamp_index(phi + 1.5f, GEO_DEGREES); }
int tenth_degree_index(float phi) { return clamp_index(10.0f * phi + 1.5f, GEO_TENTHS); }

}  // namespace locate
