// First-arrival P travel times and their partial derivatives in a horizontally layered
// crustal model.
//
// For every reading row the operation compares the direct wave from the hypocentre
// with the head waves refracted along the tops of the deeper layers and keeps the
// first arrival. The model tables (intercept times, critical distances, thickness
// terms) are prepared once at model input; here only the terms that depend on the
// source depth are added. All arithmetic is single precision.
#include <cmath>

#include "locate/model/model.h"

namespace locate {

namespace {

// Initial best refraction time (s): a head wave slower than this is never chosen.
constexpr float NO_REFRACTION_TIME = 999.99f;
// Added to h^2 so that the ray parameterisation is defined for a source on a layer top.
constexpr float DEPTH_SQ_GUARD = 0.000001f;
// Inside the source-layer term of the distance function: keeps it finite for u = 1.
constexpr float UNIT_SINE_GUARD = 1.000001f;
// Floor of the squared cosine term of a layer above the source. It only matters where
// the ray would graze that layer (a layer as fast as or faster than the source layer),
// where the distance it covers there grows without bound.
constexpr float LAYER_ROOT_FLOOR = 0.000001f;
// Ray search: distance tolerance and minimum bracket width (km), step limit, and the
// early acceptance of a nearly horizontal ray.
constexpr float SEARCH_TOLERANCE_KM = 0.02f;
constexpr int SEARCH_STEP_LIMIT = 25;
constexpr int HORIZONTAL_CHECK_STEP = 10;
constexpr float HORIZONTAL_MARGIN = 0.0002f;
// Take-off sine reported for a horizontal direct ray.
constexpr float HORIZONTAL_SINE = 0.9999999f;
// Stand-in for an unbounded critical or crossover distance (equal velocities above
// and below a refractor): far beyond any epicentral distance, yet finite.
constexpr float UNBOUNDED_DISTANCE_KM = 1.0e10f;

// One layer per slot, 1-based like the model tables.
using LayerValues = float[LAYER_LIMIT + 1];

// The terms that depend on the source position only: source layer j, its depth below
// the layer top, and the intercept times and critical distances seen from the source.
struct SourceTerms {
  int j = 1;
  float h = 0;            // depth of the hypocentre below the top of layer j
  float e = 0;            // h^2 + guard
  LayerValues TIDM{};     // intercept times from the top of layer j
  LayerValues DIDM{};     // critical distances from the top of layer j
  LayerValues TINJ{};     // intercept times from the hypocentre, M = j+1..NL
  LayerValues DIDJ{};     // critical distances from the hypocentre, M = j+1..NL
  float XOVMAX = 0;       // crossover of the horizontal direct ray and the head wave along j+1
};

// Travel-time derivatives along the epicentral distance and in depth, the take-off sine
// and the time of the chosen wave.
struct Arrival {
  float t = 0;
  float dtdd = 0;
  float dtdz = 0;
  float sine = 0;
};

// Source layer: the layer whose top is the deepest one at or above Z. A hypocentre on
// a boundary belongs to the layer below it. Depths above the model top are outside the
// model; they are given to layer 1.
int source_layer(const Table<float, LAYER_LIMIT>& depth, int nl, float z) {
  for (int l = 1; l <= nl; ++l) {
    if (depth(l) > z) return l > 1 ? l - 1 : 1;
  }
  return nl;
}

// Source-dependent terms. delta1, delta2 are the thickness changes of layers 1 and 2
// against the model as read (variable first-layer mode; both 0 in the standard mode).
void compute_source_terms(const RunData& rd, const Table<float, LAYER_LIMIT>& depth, bool variable,
                          float delta1, float delta2, SourceTerms& s) {
  const int nl = rd.LAYER_COUNT;
  const int j = source_layer(depth, nl, rd.Z);
  s.j = j;
  s.h = rd.Z - depth(j);
  s.e = s.h * s.h + DEPTH_SQ_GUARD;

  for (int m = 1; m <= nl; ++m) {
    if (variable) {
      s.TIDM[m] = rd.PATH_FACTOR(1, j) * rd.THICKNESS_TERMS(1, m) * delta1 +
                  rd.PATH_FACTOR(2, j) * rd.THICKNESS_TERMS(2, m) * delta2 + rd.INTERCEPT_TIME(j, m);
      s.DIDM[m] = rd.PATH_FACTOR(1, j) * rd.THICKNESS_TERMS(3, m) * delta1 +
                  rd.PATH_FACTOR(2, j) * rd.THICKNESS_TERMS(4, m) * delta2 + rd.CRITICAL_DISTANCE(j, m);
    } else {
      s.TIDM[m] = rd.INTERCEPT_TIME(j, m);
      s.DIDM[m] = rd.CRITICAL_DISTANCE(j, m);
    }
  }
  if (j >= nl) return;

  const float vj = rd.VELOCITY(j);
  for (int m = j + 1; m <= nl; ++m) {
    const float root = std::sqrt(std::fabs(rd.VELOCITY_SQ(m) - rd.VELOCITY_SQ(j)));
    s.TINJ[m] = s.TIDM[m] - s.h * root / (rd.VELOCITY(m) * vj);
    // A refractor as slow as the source layer has no critical angle: its head wave
    // never arrives.
    s.DIDJ[m] = root > 0.0f ? s.DIDM[m] - s.h * vj / root : UNBOUNDED_DISTANCE_KM;
  }
  const float vstep = std::fabs(rd.VELOCITY(j + 1) - vj);
  // Equal velocities: the head wave along j+1 never overtakes the direct wave.
  s.XOVMAX = vstep > 0.0f ? vj * rd.VELOCITY(j + 1) * (s.TINJ[j + 1] - s.TIDM[j]) / vstep
                          : UNBOUNDED_DISTANCE_KM;
}

// Sine of the ray angle from the vertical in the source layer, for a ray covering the
// horizontal distance x inside that layer.
inline float ray_sine(float x, float e) { return x / std::sqrt(x * x + e); }

// Squared-cosine root of layer L above the source for the sine u in the source layer,
// relative to the source-layer slowness: sqrt|VSQ(j)/VSQ(L) - u^2|.
inline float layer_root(const RunData& rd, int j, int l, float u) {
  const float arg = std::fabs(rd.VELOCITY_SQ(j) / rd.VELOCITY_SQ(l) - u * u);
  return std::sqrt(arg > LAYER_ROOT_FLOOR ? arg : LAYER_ROOT_FLOOR);
}

// Epicentral distance reached by the upgoing ray of sine u from the source.
float ray_distance(const RunData& rd, const SourceTerms& s, float u) {
  float d = s.h * u / std::sqrt(UNIT_SINE_GUARD - u * u);
  for (int l = 1; l < s.j; ++l) d += rd.THICKNESS(l) * u / layer_root(rd, s.j, l, u);
  return d;
}

// Direct (upgoing) wave from a source in layer j through the layers above it: the ray
// is found by bracketed linear interpolation on the horizontal distance it covers in
// the source layer, between the whole epicentral distance and the straight line.
Arrival general_direct_wave(const RunData& rd, const SourceTerms& s, float delta) {
  const int j = s.j;
  const float vj = rd.VELOCITY(j);

  float xa = delta;
  // Straight line to the station: the share of the distance covered in the source
  // layer is h / Z. A source at depth 0 (then also h = 0) lies in the surface layer.
  float xb = rd.Z > 0.0f ? delta * s.h / rd.Z : delta;
  float da = ray_distance(rd, s, ray_sine(xa, s.e));
  float db = ray_distance(rd, s, ray_sine(xb, s.e));

  float u = 0;
  bool accepted = false;
  for (int n = 1; n <= SEARCH_STEP_LIMIT && da - db >= SEARCH_TOLERANCE_KM; ++n) {
    const float x = (delta - db) * (xa - xb) / (da - db) + xb;
    u = ray_sine(x, s.e);
    const float dx = ray_distance(rd, s, u);
    const float r = delta - dx;
    if (std::fabs(r) <= SEARCH_TOLERANCE_KM) {
      accepted = true;
      break;
    }
    if (r < 0.0f) {
      xa = x;
      da = dx;
    } else if (r > 0.0f) {
      xb = x;
      db = dx;
    }
    if (n >= HORIZONTAL_CHECK_STEP && 1.0f - u < HORIZONTAL_MARGIN) {
      accepted = true;
      break;
    }
  }
  // Too many steps, or a bracket narrower than the tolerance: take its midpoint.
  if (!accepted) u = ray_sine((xa + xb) * 0.5f, s.e);

  Arrival a;
  if (1.0f - u <= HORIZONTAL_MARGIN) {
    // Nearly horizontal ray: it runs along the top of the source layer.
    a.t = delta / vj + s.TIDM[j];
    a.dtdd = 1.0f / vj;
    a.dtdz = 0.0f;
    a.sine = HORIZONTAL_SINE;
    return a;
  }
  const float c = std::sqrt(1.0f - u * u);
  const float c3 = c * c * c;
  float t = s.h / (vj * c);
  float alpha = s.h / c3;
  float beta = s.h * u / (vj * c3);
  for (int l = 1; l < j; ++l) {
    const float q = layer_root(rd, j, l, u);
    const float q3 = q * q * q;
    const float thk = rd.THICKNESS(l);
    const float vsq_l = rd.VELOCITY_SQ(l);
    t += thk * vj / (vsq_l * q);
    alpha += thk * rd.VELOCITY_SQ(j) / (vsq_l * q3);
    beta += thk * vj * u / (vsq_l * q3);
  }
  a.t = t;
  // beta / alpha is the ray parameter u / V(j); it is taken directly when alpha
  // vanishes (a source at the very top of a single layer).
  a.dtdd = alpha != 0.0f ? beta / alpha : u / vj;
  a.dtdz = (1.0f - vj * u * a.dtdd) / (c * vj);
  a.sine = u;
  return a;
}

// Direct wave from a source in the top layer: the straight ray.
Arrival layer_one_direct_wave(const RunData& rd, float delta) {
  const float v1 = rd.VELOCITY(1);
  const float r = std::sqrt(rd.ZSQ + delta * delta);
  Arrival a;
  a.t = r / v1;
  a.dtdd = delta / (v1 * r);
  a.dtdz = rd.Z / (v1 * r);
  a.sine = delta / r;
  return a;
}

Arrival head_wave(const RunData& rd, int j, int k, float tmin) {
  Arrival a;
  a.t = tmin;
  a.dtdd = 1.0f / rd.VELOCITY(k);
  a.dtdz = -std::sqrt(std::fabs(rd.VELOCITY_SQ(k) - rd.VELOCITY_SQ(j))) / (rd.VELOCITY(k) * rd.VELOCITY(j));
  a.sine = -rd.VELOCITY(j) / rd.VELOCITY(k);  // negative: the ray leaves the source downwards
  return a;
}

// First arrival at epicentral distance delta.
Arrival first_arrival(const RunData& rd, const SourceTerms& s, float delta) {
  const int nl = rd.LAYER_COUNT;
  const int j = s.j;
  // In the half-space only the direct wave exists.
  if (j >= nl) return general_direct_wave(rd, s, delta);

  // Fastest head wave admitted at this distance (at or beyond its critical distance);
  // of equal times the deeper refractor wins.
  int k = 0;
  float tmin = NO_REFRACTION_TIME;
  for (int m = j + 1; m <= nl; ++m) {
    const float tr = delta / rd.VELOCITY(m) + s.TINJ[m];
    if (tr <= tmin && delta >= s.DIDJ[m]) {
      k = m;
      tmin = tr;
    }
  }
  const auto direct = [&]() { return j == 1 ? layer_one_direct_wave(rd, delta) : general_direct_wave(rd, s, delta); };

  // Without an admissible head wave the direct wave is the only arrival.
  if (k == 0) return direct();
  // Beyond the crossover distance the head wave outruns even a horizontal direct ray.
  if (delta >= s.XOVMAX) return head_wave(rd, j, k, tmin);
  const Arrival d = direct();
  // A head wave exactly as fast as the direct wave is preferred.
  return d.t < tmin ? d : head_wave(rd, j, k, tmin);
}

void store_row(RunData& rd, int i, const Arrival& a) {
  rd.TPCAL(i) = a.t;
  rd.AIN_SINE(i) = a.sine;
  const float delta = rd.DELTA(i);
  if (delta != 0.0f) {
    rd.X(LONGITUDE_VARIABLE, i) = -rd.DX(i) * a.dtdd / delta;
    rd.X(LATITUDE_VARIABLE, i) = -rd.DY(i) * a.dtdd / delta;
  } else {
    // Station at the epicentre: no horizontal direction to move towards.
    rd.X(LONGITUDE_VARIABLE, i) = 0.0f;
    rd.X(LATITUDE_VARIABLE, i) = 0.0f;
  }
  rd.X(DEPTH_VARIABLE, i) = a.dtdz;
}

}  // namespace

void COMPUTE_TRAVEL_TIMES(RunData& rd) {
  const int nl = rd.LAYER_COUNT;
  if (nl < 1) {
    // No model: every row still gets defined values.
    for (int i = 1; i <= rd.NR; ++i) store_row(rd, i, Arrival{});
    return;
  }
  SourceTerms s;

  if (!rd.per_station_model()) {
    compute_source_terms(rd, rd.DEPTH, false, 0.0f, 0.0f, s);
    for (int i = 1; i <= rd.NR; ++i) store_row(rd, i, first_arrival(rd, s, rd.DELTA(i)));
    return;
  }

  // Variable first layer: the boundary between layers 1 and 2 lies at the station's own
  // depth, or half-way to the depth under the epicentre for a hypocentre above the
  // latter; the intercept times and critical distances follow the changed thicknesses
  // of layers 1 and 2 linearly.
  for (int i = 1; i <= rd.NR; ++i) {
    float d = rd.FIRST_INTERFACE_DEPTH(rd.MODEL_NUMBER, rd.PHASE_STATION_INDEX(i));
    if (rd.Z < rd.EVENT_INTERFACE_DEPTH) d = (d + rd.EVENT_INTERFACE_DEPTH) * 0.5f;
    rd.DEPTH(2) = d;
    rd.THICKNESS(1) = d;
    rd.THICKNESS(2) = rd.DEPTH_AS_READ(3) - d;
    const float delta1 = rd.THICKNESS(1) - rd.THICKNESS_AS_READ(1);
    const float delta2 = rd.THICKNESS(2) - rd.THICKNESS_AS_READ(2);
    compute_source_terms(rd, rd.DEPTH, true, delta1, delta2, s);
    store_row(rd, i, first_arrival(rd, s, rd.DELTA(i)));
  }
}

}  // namespace locate
