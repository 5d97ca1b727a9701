// Travel times and derivatives in layered models, against closed forms, an independent
// ray tracer and finite differences of the computed times.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "locate/model/model.h"
#include "tests/model_fixture.h"

using namespace locate;
using model_fixture::Layer;
using model_fixture::RefArrival;

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;

// A station relative to the trial epicentre: vector (east, north) in km.
struct Station {
  float east;
  float north;
};

Station at(double distance, double azimuth_deg) {
  return {float(distance * std::sin(azimuth_deg * DEG)), float(distance * std::cos(azimuth_deg * DEG))};
}

// Rows 1..n for the stations, the epicentre moved by (east, north) km and the
// hypocentre at depth z; then the travel times.
void compute(RunData& rd, const std::vector<Station>& st, float z, float east = 0, float north = 0) {
  rd.Z = z;
  rd.ZSQ = z * z;
  rd.NR = int(st.size());
  for (int i = 1; i <= rd.NR; ++i) {
    rd.DX(i) = st[i - 1].east - east;
    rd.DY(i) = st[i - 1].north - north;
    rd.DELTA(i) = std::sqrt(rd.DX(i) * rd.DX(i) + rd.DY(i) * rd.DY(i)) + 0.000001f;
  }
  COMPUTE_TRAVEL_TIMES(rd);
}

// Tolerances. Direct waves through several layers are found by a ray search that stops
// within 0.02 km of the station, which costs at most 0.02 km times the slowness in time.
constexpr double SEARCH_TIME_TOL = 0.005;    // s
constexpr double SEARCH_SLOPE_TOL = 0.002;   // s/km
constexpr double EXACT_TOL = 2e-5;           // closed forms evaluated in single precision

// Time tolerance of a computed arrival against the true one. A head wave is a closed
// form. A direct wave misses the station by up to 0.02 km, and the distance function
// of the search holds 1.000001 - u^2 where ray theory has 1 - u^2: for a shallow ray
// (cosine c in the source layer, h km below its top) it comes short by about
// h u 0.5e-6 / c^3 km, and the time is that of a ray reaching farther by as much.
double time_tolerance(const RefArrival& ref, double h) {
  if (ref.refractor != 0) return EXACT_TOL * ref.t;
  const double u = ref.sine, c = std::sqrt(std::max(1 - u * u, 1e-12));
  return ref.dtdd * (0.02 + h * u * 0.5e-6 / (c * c * c)) + 1e-4;
}

// Depth of z below the top of its layer.
double depth_in_layer(const std::vector<Layer>& model, double z) {
  double top = model[0].top;
  for (const Layer& l : model)
    if (l.top <= z) top = l.top;
  return z - top;
}

// The computed take-off sine belongs to the same wave as the reference: the direct
// wave, or the head wave along the same refractor.
bool same_wave(float sine, const RefArrival& ref) {
  if (ref.refractor == 0) return sine > 0;
  return sine < 0 && std::fabs(sine - ref.sine) < 1e-5;
}

const std::vector<Layer> FIVE_LAYERS = {{4.5f, 0}, {5.6f, 4}, {6.2f, 12}, {6.9f, 22}, {8.1f, 38}};

// Stations spread in distance and azimuth.
const std::vector<Station> NETWORK = {at(3, 20),   at(15, 75),  at(25, 10),  at(40, 140), at(60, 100),
                                      at(80, 200), at(110, 290), at(150, 260), at(260, 330)};

}  // namespace

// Homogeneous half-space and one layer over a half-space: every wave has a closed form.
TEST(TravelTimes, ClosedFormsInSimpleModels) {
  auto rd = model_fixture::make_run_data();
  struct Case {
    const char* what;
    std::vector<Layer> model;
    float z, delta;
    double t, dtdd, dtdz, sine;  // truth
    double tol_t, tol_slope;
  };
  const double v = 6.0, v1 = 5.0, v2 = 8.0, H = 20.0;
  const double k12 = std::sqrt(1 / (v1 * v1) - 1 / (v2 * v2));  // vertical slowness in layer 1
  auto straight = [](double z, double d, double vel) { return std::sqrt(z * z + d * d) / vel; };
  auto head = [&](double z, double d) { return d / v2 + (2 * H - z) * k12; };
  const std::vector<Layer> half_space = {{6.0f, 0}};
  const std::vector<Layer> two_layers = {{5.0f, 0}, {8.0f, 20}};
  std::vector<Case> cases;
  for (auto [z, d] : {std::pair{10.0, 0.5}, {10.0, 30.0}, {5.0, 100.0}, {30.0, 5.0}, {15.0, 250.0}}) {
    const double r = std::hypot(z, d);
    cases.push_back({"half-space", half_space, float(z), float(d), r / v, d / (v * r), z / (v * r), d / r,
                     SEARCH_TIME_TOL, SEARCH_SLOPE_TOL});
  }
  // Source in the layer: direct wave below the crossover (about 61 km), head wave beyond.
  for (auto [z, d] : {std::pair{10.0, 30.0}, {10.0, 50.0}, {0.0, 40.0}}) {
    const double r = std::hypot(z, d);
    cases.push_back({"layer, direct", two_layers, float(z), float(d), straight(z, d, v1), d / (v1 * r),
                     z / (v1 * r), d / r, EXACT_TOL, EXACT_TOL});
  }
  for (auto [z, d] : {std::pair{10.0, 80.0}, {10.0, 150.0}, {19.0, 70.0}, {0.0, 120.0}}) {
    cases.push_back({"layer, head wave", two_layers, float(z), float(d), head(z, d), 1 / v2, -k12, -v1 / v2,
                     EXACT_TOL, EXACT_TOL});
  }
  // Source in the half-space: only the direct wave, refracted at the interface.
  for (auto [z, d] : {std::pair{30.0, 10.0}, {30.0, 50.0}, {45.0, 150.0}}) {
    const RefArrival ref = model_fixture::reference_first_arrival(two_layers, z, d);
    ASSERT_EQ(ref.refractor, 0);
    cases.push_back({"half-space below a layer", two_layers, float(z), float(d), ref.t, ref.dtdd, ref.dtdz, ref.sine,
                     SEARCH_TIME_TOL, SEARCH_SLOPE_TOL});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " z=" << c.z << " delta=" << c.delta);
    model_fixture::build_model(*rd, c.model);
    // One station due north-east, so that both horizontal derivatives are exercised.
    const Station s{float(c.delta * std::sqrt(0.5)), float(c.delta * std::sqrt(0.5))};
    compute(*rd, {s}, c.z);
    const double tol_rel = c.tol_t == EXACT_TOL ? EXACT_TOL * c.t : c.tol_t;
    EXPECT_NEAR(rd->TPCAL(1), c.t, tol_rel);
    EXPECT_NEAR(rd->X(1, 1), -std::sqrt(0.5) * c.dtdd, c.tol_slope);
    EXPECT_NEAR(rd->X(2, 1), -std::sqrt(0.5) * c.dtdd, c.tol_slope);
    EXPECT_NEAR(rd->X(3, 1), c.dtdz, c.tol_slope);
    EXPECT_NEAR(rd->AIN_SINE(1), c.sine, c.tol_slope == EXACT_TOL ? 1e-5 : 2e-3);
  }
}

// A nearly horizontal ray from a source just below a boundary runs along the top of its
// layer: no depth derivative, take-off sine 0.9999999.
TEST(TravelTimes, NearlyHorizontalRayFromADeepSource) {
  auto rd = model_fixture::make_run_data();
  const std::vector<Layer> model = {{5.0f, 0}, {6.0f, 10}};
  model_fixture::build_model(*rd, model);
  compute(*rd, {at(200, 45)}, 10.5f);
  EXPECT_EQ(rd->AIN_SINE(1), 0.9999999f);
  EXPECT_EQ(rd->X(3, 1), 0.0f);
  // Along the top of layer 2, up through layer 1 at the critical angle.
  const double t = 200.0 / 6.0 + 10.0 * std::sqrt(1 / 25.0 - 1 / 36.0);
  EXPECT_NEAR(rd->TPCAL(1), t, 1e-4);
  EXPECT_NEAR(rd->TPCAL(1), model_fixture::reference_first_arrival(model, 10.5, 200).t, SEARCH_TIME_TOL);
  EXPECT_NEAR(rd->X(1, 1), -std::sqrt(0.5) / 6.0, 1e-6);
}

// A station almost above a source in layer 2: the ray bracket (the whole 0.01 km in the
// source layer against the straight line, h/z of it) spans less than 0.02 km of
// distance, so the ray is taken at the middle of the bracket, x = 0.01 (1 + 5/15)/2,
// u = x/sqrt(x^2 + 25), and not at the ray that reaches the station (u = 0.00075).
// Truth evaluated by hand in double precision from the ray formulas at that u.
TEST(TravelTimes, NarrowRayBracketTakesItsMiddle) {
  auto rd = model_fixture::make_run_data();
  model_fixture::build_model(*rd, {{5.0f, 0}, {6.0f, 10}, {8.0f, 20}});
  compute(*rd, {at(0.01, 90)}, 15.0f);
  EXPECT_NEAR(rd->AIN_SINE(1), 0.00133347, 2e-8);
  EXPECT_NEAR(rd->TPCAL(1), 2.8333353, 2e-6);
  EXPECT_NEAR(rd->X(1, 1), -0.000222222, 2e-9);
  EXPECT_NEAR(rd->X(2, 1), 0.0, 1e-9);
  EXPECT_NEAR(rd->X(3, 1), 0.16666652, 2e-7);
}

// Times and derivatives in a five-layer model, for hypocentres in every layer, against
// the ray tracer.
TEST(TravelTimes, FiveLayerModelMatchesRayTheory) {
  auto rd = model_fixture::make_run_data();
  model_fixture::build_model(*rd, FIVE_LAYERS);
  int compared = 0, rows = 0;
  for (float z : {0.0f, 2.0f, 3.9f, 8.0f, 17.0f, 30.0f, 45.0f}) {
    rows += int(NETWORK.size());
    compute(*rd, NETWORK, z);
    for (int i = 1; i <= rd->NR; ++i) {
      const double d = rd->DELTA(i);
      const RefArrival ref = model_fixture::reference_first_arrival(FIVE_LAYERS, z, d);
      SCOPED_TRACE(testing::Message() << "z=" << z << " delta=" << d << " refractor " << ref.refractor);
      EXPECT_NEAR(rd->TPCAL(i), ref.t, time_tolerance(ref, depth_in_layer(FIVE_LAYERS, z)));
      // Where the direct and a head wave arrive within that tolerance either may be
      // taken; the derivatives are those of the wave taken.
      if (!same_wave(rd->AIN_SINE(i), ref)) continue;
      ++compared;
      EXPECT_NEAR(rd->AIN_SINE(i), ref.sine, 2e-3);
      EXPECT_NEAR(rd->X(1, i), -rd->DX(i) * ref.dtdd / d, SEARCH_SLOPE_TOL);
      EXPECT_NEAR(rd->X(2, i), -rd->DY(i) * ref.dtdd / d, SEARCH_SLOPE_TOL);
      EXPECT_NEAR(rd->X(3, i), ref.dtdz, SEARCH_SLOPE_TOL);
    }
  }
  EXPECT_GE(compared, rows - 3);
}

namespace {

// Central differences of TPCAL: moving the epicentre east and north by +-step (the
// station vectors shrink by the move) and the hypocentre down by +-step. A difference
// is taken only where the same wave arrives first at both ends (the same refractor, or
// the direct wave) and the direct ray is not close to horizontal: there the guard
// 1.000001 of the ray search shifts the time by an amount that itself changes with
// the ray, so the time is not smooth to the tolerance. Returns the number of
// differences compared.
int expect_derivatives_match_differences(RunData& rd, const std::vector<Station>& st, float z, float step,
                                         double tol) {
  const int n = int(st.size());
  compute(rd, st, z);
  std::vector<float> x1(n + 1), x2(n + 1), x3(n + 1), sine(n + 1);
  for (int i = 1; i <= n; ++i) {
    x1[i] = rd.X(1, i);
    x2[i] = rd.X(2, i);
    x3[i] = rd.X(3, i);
    sine[i] = rd.AIN_SINE(i);
  }
  auto same = [](float a, float b) { return a < 0 ? a == b : b > 0 && b <= 0.995f && a <= 0.995f; };
  struct Move {
    float east, north, down;
    std::vector<float>* derivative;
    const char* name;
  };
  int compared = 0;
  for (const Move& mv : {Move{step, 0, 0, &x1, "X1"}, Move{0, step, 0, &x2, "X2"}, Move{0, 0, step, &x3, "X3"}}) {
    std::vector<float> plus(n + 1), minus(n + 1), sine_plus(n + 1), sine_minus(n + 1);
    compute(rd, st, z + mv.down, mv.east, mv.north);
    for (int i = 1; i <= n; ++i) plus[i] = rd.TPCAL(i), sine_plus[i] = rd.AIN_SINE(i);
    compute(rd, st, z - mv.down, -mv.east, -mv.north);
    for (int i = 1; i <= n; ++i) minus[i] = rd.TPCAL(i), sine_minus[i] = rd.AIN_SINE(i);
    for (int i = 1; i <= n; ++i) {
      if (!same(sine[i], sine_plus[i]) || !same(sine[i], sine_minus[i])) continue;
      SCOPED_TRACE(testing::Message() << mv.name << " z=" << z << " station " << i << " sine " << sine[i]);
      ++compared;
      const double fd = (double(plus[i]) - double(minus[i])) / (2.0 * step);
      EXPECT_NEAR((*mv.derivative)[i], fd, tol);
    }
  }
  return compared;
}

}  // namespace

TEST(TravelTimes, DerivativesMatchFiniteDifferencesInEveryLayer) {
  auto rd = model_fixture::make_run_data();
  model_fixture::build_model(*rd, FIVE_LAYERS);
  int compared = 0;
  for (float z : {2.0f, 8.0f, 17.0f, 30.0f, 45.0f})
    compared += expect_derivatives_match_differences(*rd, NETWORK, z, 0.5f, 3e-3);
  EXPECT_GE(compared, 5 * 3 * int(NETWORK.size()) * 3 / 4);
}

namespace {

// Variable first layer: four stations whose first interface lies at different depths.
struct VariableSetup {
  std::vector<Station> stations;
  std::vector<float> interface_depth;  // per station, delay model 1
};

const VariableSetup VARIABLE = {
    {at(30, 40), at(70, 130), at(120, 220), at(200, 310), at(45, 280)},
    {3.0f, 5.5f, 4.5f, 6.5f, 4.0f},
};

// Set the run data for the variable first-layer mode: station table, rows, event
// interface depth.
void setup_variable(RunData& rd, const std::vector<Layer>& model, float event_interface) {
  rd.TEST_LIST_END_KEY = BLANKS;
  model_fixture::build_model(rd, model);
  rd.TEST_LIST_END_KEY = KEY_ONE;
  rd.MODEL_NUMBER = 1;
  rd.STATION_COUNT = int(VARIABLE.stations.size());
  const float q = rd.VELOCITY(1) * rd.VELOCITY(2) / std::sqrt(rd.VELOCITY_SQ(2) - rd.VELOCITY_SQ(1));
  for (int k = 1; k <= rd.STATION_COUNT; ++k) {
    // Delays that put the first interface at the wanted depth under each station.
    rd.DLY(1, k) = (VARIABLE.interface_depth[k - 1] - rd.DEPTH(2)) / q;
    rd.DLY(2, k) = 0;
    rd.PHASE_STATION_INDEX(k) = k;
  }
  COMPUTE_MODEL_TABLES(rd);  // the first-interface depths of layout A
  rd.EVENT_INTERFACE_DEPTH = event_interface;
}

}  // namespace

// In the variable first-layer mode each row sees the model with its own boundary
// between layers 1 and 2 (the mean with the epicentre's boundary for a hypocentre above
// the latter); the times are those of that model.
TEST(TravelTimes, VariableFirstLayerMatchesRayTheoryOfEachStationsModel) {
  auto rd = model_fixture::make_run_data();
  const float event_interface = 5.0f;
  int compared = 0, rows = 0;
  for (float z : {1.0f, 4.2f, 4.8f, 5.2f, 6.0f, 9.0f, 17.0f, 30.0f, 45.0f}) {
    rows += int(VARIABLE.stations.size());
    setup_variable(*rd, FIVE_LAYERS, event_interface);
    compute(*rd, VARIABLE.stations, z);
    for (int i = 1; i <= rd->NR; ++i) {
      float d = VARIABLE.interface_depth[i - 1];
      if (z < event_interface) d = (d + event_interface) * 0.5f;
      std::vector<Layer> own = FIVE_LAYERS;
      own[1].top = d;
      const RefArrival ref = model_fixture::reference_first_arrival(own, z, rd->DELTA(i));
      SCOPED_TRACE(testing::Message() << "z=" << z << " station " << i << " boundary " << d << " refractor "
                                      << ref.refractor);
      EXPECT_NEAR(rd->TPCAL(i), ref.t, time_tolerance(ref, depth_in_layer(own, z)));
      if (!same_wave(rd->AIN_SINE(i), ref)) continue;
      ++compared;
      EXPECT_NEAR(rd->AIN_SINE(i), ref.sine, 2e-3);
      EXPECT_NEAR(rd->X(1, i), -rd->DX(i) * ref.dtdd / rd->DELTA(i), SEARCH_SLOPE_TOL);
      EXPECT_NEAR(rd->X(3, i), ref.dtdz, SEARCH_SLOPE_TOL);
    }
    // The boundary of the last row stays in the shared tables.
    float last = VARIABLE.interface_depth.back();
    if (z < event_interface) last = (last + event_interface) * 0.5f;
    EXPECT_FLOAT_EQ(rd->DEPTH(2), last);
    EXPECT_FLOAT_EQ(rd->THICKNESS(1), last);
    EXPECT_FLOAT_EQ(rd->THICKNESS(2), rd->DEPTH(3) - last);
    // The model as read stays as it was read.
    EXPECT_FLOAT_EQ(rd->DEPTH_AS_READ(2), FIVE_LAYERS[1].top);
    EXPECT_FLOAT_EQ(rd->THICKNESS_AS_READ(1), FIVE_LAYERS[1].top);
  }
  EXPECT_GE(compared, rows - 3);
}

TEST(TravelTimes, VariableFirstLayerDerivativesMatchFiniteDifferences) {
  auto rd = model_fixture::make_run_data();
  // Hypocentres with z +- step on one side of the epicentral boundary (5 km) and of
  // every station boundary (3..6.5 km, averaged with 5 above it).
  int compared = 0;
  for (float z : {1.0f, 8.0f, 17.0f, 30.0f, 45.0f}) {
    setup_variable(*rd, FIVE_LAYERS, 5.0f);
    compared += expect_derivatives_match_differences(*rd, VARIABLE.stations, z, 0.5f, 3e-3);
  }
  EXPECT_GE(compared, 5 * 3 * int(VARIABLE.stations.size()) * 3 / 4);
}

// A depth between two stations' boundaries lies in layer 2 for one and in layer 1 for
// the other: the head waves leave the source in different layers.
TEST(TravelTimes, VariableFirstLayerSourceLayerPerStation) {
  auto rd = model_fixture::make_run_data();
  setup_variable(*rd, FIVE_LAYERS, 3.5f);
  compute(*rd, VARIABLE.stations, 5.0f);
  // Station 4 (boundary 6.5 km, distance 200 km): source in layer 1, head wave.
  // Station 3 (boundary 4.5 km, distance 120 km): source in layer 2, head wave.
  ASSERT_LT(rd->AIN_SINE(4), 0);
  ASSERT_LT(rd->AIN_SINE(3), 0);
  const float v1 = FIVE_LAYERS[0].velocity, v2 = FIVE_LAYERS[1].velocity;
  const float refr4 = -v1 / rd->AIN_SINE(4), refr3 = -v2 / rd->AIN_SINE(3);
  // Both refract along one of the deeper layers, seen from their own source layer.
  bool found4 = false, found3 = false;
  for (const Layer& l : FIVE_LAYERS) {
    found4 = found4 || std::fabs(l.velocity - refr4) < 1e-4f;
    found3 = found3 || std::fabs(l.velocity - refr3) < 1e-4f;
  }
  EXPECT_TRUE(found4) << refr4;
  EXPECT_TRUE(found3) << refr3;
}

// The choice between direct and head waves. The refraction tables are set by hand so
// that times tie exactly in binary and critical distances can be placed at will; the
// source is at the surface (h = 0), so the tables are the source terms themselves.
TEST(TravelTimes, ChoiceOfWave) {
  auto rd = model_fixture::make_run_data();
  const std::vector<Layer> model = {{4.0f, 0}, {6.0f, 10}, {8.0f, 20}, {10.0f, 30}};
  struct Case {
    const char* what;
    float delta;
    float it11, it2, it3, it4;  // INTERCEPT_TIME(1, 1..4)
    float cd2, cd3, cd4;        // CRITICAL_DISTANCE(1, 2..4)
    float t, sine;              // expected
  };
  const Case cases[] = {
      // crossover 12*(it2 - it11) km
      {"equal refraction times: the deeper layer", 48, 0, 1, 3, 10, 0, 0, 0, 9.0f, -0.5f},
      {"the fastest refraction is inside its critical distance", 48, 0, 1, 3, 10, 0, 50, 0, 9.0f, -4.0f / 6.0f},
      {"no admissible refraction beyond the crossover: direct wave", 48, 0, 1, 3, 10, 100, 100, 100, 12.0f, 1.0f},
      {"beyond the crossover the head wave, though the direct wave is faster", 10, 2.5f, 3, 50, 50, 0, 0, 0,
       10.0f / 6.0f + 3.0f, -4.0f / 6.0f},
      {"below the crossover the faster direct wave", 10, 0, 3, 50, 50, 0, 0, 0, 2.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_fixture::build_model(*rd, model);
    rd->INTERCEPT_TIME(1, 1) = c.it11;
    rd->INTERCEPT_TIME(1, 2) = c.it2;
    rd->INTERCEPT_TIME(1, 3) = c.it3;
    rd->INTERCEPT_TIME(1, 4) = c.it4;
    rd->CRITICAL_DISTANCE(1, 2) = c.cd2;
    rd->CRITICAL_DISTANCE(1, 3) = c.cd3;
    rd->CRITICAL_DISTANCE(1, 4) = c.cd4;
    compute(*rd, {{0, c.delta}}, 0.0f);
    EXPECT_FLOAT_EQ(rd->TPCAL(1), c.t);
    EXPECT_FLOAT_EQ(rd->AIN_SINE(1), c.sine);
    if (c.sine < 0) {
      const float vk = -4.0f / c.sine;
      EXPECT_FLOAT_EQ(rd->X(2, 1), -1.0f / vk);
      EXPECT_FLOAT_EQ(rd->X(3, 1), -std::sqrt(vk * vk - 16.0f) / (vk * 4.0f));
    }
  }
}

// A physical tie: layer 1 of 3 km/s over 5 km/s at 31.25 km, source at 30 km. At 40 km
// the direct wave (50 km at 3 km/s) and the head wave (8 s + 32.5 km * 4/15 s/km) both
// take 50/3 s, exactly also in single precision; the head wave is preferred.
TEST(TravelTimes, HeadWavePreferredOnATieWithTheDirectWave) {
  auto rd = model_fixture::make_run_data();
  model_fixture::build_model(*rd, {{3.0f, 0}, {5.0f, 31.25f}});
  struct Case {
    float delta;
    bool head;
    double t;
  };
  const double k = 4.0 / 15.0;  // vertical slowness of layer 1 for the refraction
  for (Case c : {Case{39, false, std::hypot(30.0, 39.0) / 3.0}, Case{40, true, 50.0 / 3.0},
                 Case{41, true, 41.0 / 5.0 + 32.5 * k}}) {
    SCOPED_TRACE(c.delta);
    compute(*rd, {{c.delta, 0}}, 30.0f);
    EXPECT_NEAR(rd->TPCAL(1), c.t, 1e-5 * c.t);
    if (c.head) {
      EXPECT_FLOAT_EQ(rd->AIN_SINE(1), -0.6f);
      EXPECT_FLOAT_EQ(rd->X(3, 1), float(-k));
    } else {
      EXPECT_FLOAT_EQ(rd->AIN_SINE(1), float(39.0 / std::hypot(30.0, 39.0)));
    }
  }
}

// A hypocentre exactly on a layer top belongs to the lower layer.
TEST(TravelTimes, HypocentreOnABoundaryLiesInTheLowerLayer) {
  auto rd = model_fixture::make_run_data();
  model_fixture::build_model(*rd, FIVE_LAYERS);
  compute(*rd, {at(200, 0)}, 12.0f);  // top of layer 3 (6.2 km/s)
  ASSERT_LT(rd->AIN_SINE(1), 0);
  const float vk = -6.2f / rd->AIN_SINE(1);
  EXPECT_TRUE(std::fabs(vk - 6.9f) < 1e-4f || std::fabs(vk - 8.1f) < 1e-4f) << vk;
  const RefArrival ref = model_fixture::reference_first_arrival(FIVE_LAYERS, 12.0, 200.0);
  EXPECT_NEAR(rd->TPCAL(1), ref.t, 1e-4);
}

// Degenerate models still give every row a finite time, sine and derivatives: equal
// velocities of the source layer and a deeper layer, a single layer with the source at
// its top, stations very close to the epicentre.
TEST(TravelTimes, DegenerateModelsGiveFiniteValues) {
  auto rd = model_fixture::make_run_data();
  struct Case {
    std::vector<Layer> model;
    float z;
  };
  const std::vector<Station> st = {at(0.01, 0), at(0.3, 90), at(10, 180), at(60, 45), at(250, 300)};
  for (const Case& c : {Case{{{6.0f, 0}}, 0.0f}, Case{{{6.0f, 0}}, 10.0f}, Case{{{5.0f, 0}, {5.0f, 10}, {7.0f, 25}}, 5.0f},
                        Case{{{5.0f, 0}, {6.0f, 10}, {6.0f, 25}, {8.0f, 40}}, 15.0f},
                        Case{{{5.0f, 0}, {6.0f, 10}, {6.0f, 25}, {8.0f, 40}}, 30.0f}}) {
    model_fixture::set_unchecked_model(*rd, c.model);
    compute(*rd, st, c.z);
    for (int i = 1; i <= rd->NR; ++i) {
      SCOPED_TRACE(testing::Message() << "layers " << c.model.size() << " z=" << c.z << " row " << i);
      EXPECT_TRUE(std::isfinite(rd->TPCAL(i)));
      EXPECT_TRUE(std::isfinite(rd->AIN_SINE(i)));
      for (int v = 1; v <= 3; ++v) EXPECT_TRUE(std::isfinite(rd->X(v, i)));
    }
  }
  // A surface source in a half-space: the ray runs along the surface.
  model_fixture::build_model(*rd, {{6.0f, 0}});
  compute(*rd, {at(10, 0)}, 0.0f);
  EXPECT_FLOAT_EQ(rd->TPCAL(1), 10.0f / 6.0f);
}
