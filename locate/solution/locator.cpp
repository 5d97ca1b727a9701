// Global search, robust polish and uncertainties of the second solution.
//
// Locator::locate runs the stages in turn: the usable readings, the search region, the
// candidates (the search's best point and the linearised solution, each polished on the
// table), the fit (the better candidate finished in the exact times), the depth profile
// (a second minimum and the depth interval), and the uncertainty (covariance, ellipse,
// intervals, the figures of each reading) with the flag.
#include "locate/solution/locator.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace solution {

namespace {

namespace geo = common::geo;

// Quantiles of the chi-square distribution at 90 %: 1 degree of freedom (a depth or
// time half-width, and the misfit rise that bounds a one-dimensional interval) and 2
// (the epicentre's ellipse).
constexpr double CHI2_90_1DOF = 2.705543;
constexpr double CHI2_90_2DOF = 4.605170;

// Robust weights on residuals in units of their pick sigma: Huber's (full weight within
// HUBER_K) while the polish is far from the minimum, then Tukey's biweight, which gives
// gross errors no weight at all. Its constant is wide so that clean picks keep nearly
// their least-squares weight.
constexpr double HUBER_K = 1.5;
constexpr double TUKEY_C = 6.0;
// A reading left with less robust weight than this counts as down-weighted (and gives
// the gap no azimuth).
constexpr double DOWNWEIGHTED_BELOW = 0.5;

// The fewest usable readings (one more than the four unknowns would leave no check, but
// four fix a hypocentre and origin time), and of distinct station places.
constexpr int MIN_READINGS = 4;
constexpr int MIN_STATIONS = 2;

// Search region: the stations of the earthquake plus this share of their extent and
// this many km on every side; the depths from the model top to the deepest interface
// times DEPTH_REACH (at least MIN_DEPTH_RANGE km below the top).
constexpr double REGION_SHARE = 0.25, REGION_MARGIN_KM = 20.0;
constexpr double DEPTH_REACH = 1.5, MIN_DEPTH_RANGE = 30.0;
// A solution within this many km of the region's side, or within EDGE_DEPTH_KM of its
// bottom, lies at the edge of the search: the misfit may fall further outside.
constexpr double EDGE_KM = 1.0, EDGE_DEPTH_KM = 0.5;
// Table spacing (km), and the least distance it covers (km) for a network of one place.
constexpr double TABLE_DISTANCE_STEP = 1.0, TABLE_DEPTH_STEP = 1.0;
constexpr double MIN_TABLE_DISTANCE_KM = 10.0;

// The oct-tree: a coarse grid of cells, then the most promising cell is split into eight
// until the best cell is small or the evaluations are spent. A cell's promise is the
// misfit at its centre less a share of what the misfit can fall within the cell.
constexpr int COARSE_X = 6, COARSE_Y = 6, COARSE_Z = 4;
constexpr int MAX_CELLS = 1200;
constexpr int MAX_EVALUATIONS = 400;
constexpr double SMALLEST_CELL_KM = 1.0;
constexpr double CELL_ALLOWANCE = 0.05;

// Polish: steps limited to this many km, convergence below STEP_DONE_KM and STEP_DONE_S.
constexpr double MAX_STEP_KM = 20.0, MAX_DEPTH_STEP_KM = 10.0;
constexpr double STEP_DONE_KM = 1e-5, STEP_DONE_S = 1e-6;
// Levenberg-Marquardt damping (a share of the diagonal): its start, its least value,
// the factor it grows or shrinks by, and the tries of one iteration before the polish
// gives up at the point it has.
constexpr double START_DAMPING = 1e-4, LEAST_DAMPING = 1e-9, DAMPING_FACTOR = 10.0;
constexpr int DAMPING_TRIES = 6;
// A step is taken when the objective does not rise by more than this share (rounding).
constexpr double ACCEPT_RISE = 1e-12;
// Added to the diagonal of every normal matrix, so that a direction the readings do not
// constrain leaves it invertible (its variance then comes out huge and is capped).
constexpr double RIDGE = 1e-12;
// Iterations of the polish: on the table (Huber) for each candidate, then in the exact
// times, Huber first and Tukey after.
constexpr int TABLE_POLISH_ITERATIONS = 12;
constexpr int EXACT_HUBER_ITERATIONS = 10;
constexpr int EXACT_TUKEY_ITERATIONS = 20;
// Closer than this (km) to a station the direction to it is undefined: no epicentral
// derivative.
constexpr double AT_STATION_KM = 1e-9;

// Depth profile for a second minimum: every PROFILE_STEP_KM (at most PROFILE_SAMPLES
// depths, a deep model gets a coarser profile), the epicentre and origin time at each
// depth by PROFILE_ITERATIONS Gauss-Newton steps; minima closer than DISTINCT_DEPTH_KM to
// the solution are the same minimum.
constexpr double PROFILE_STEP_KM = 2.0, DISTINCT_DEPTH_KM = 2.0;
constexpr int PROFILE_SAMPLES = 64;
constexpr int PROFILE_ITERATIONS = 3;
// Candidates of the search farther apart than this (km, along the surface or in depth)
// are finished both.
constexpr double DISTINCT_CANDIDATE_KM = 1.0;

// Error figures are capped: a direction the readings do not constrain gets this.
constexpr double ERROR_CAP = 999.999;

double cap(double v) { return std::isfinite(v) ? std::min(v, ERROR_CAP) : ERROR_CAP; }

enum class Stage { Huber, Tukey };

double rho(Stage s, double u) {
  const double a = std::fabs(u);
  if (s == Stage::Huber) return a <= HUBER_K ? 0.5 * u * u : HUBER_K * a - 0.5 * HUBER_K * HUBER_K;
  const double c2 = TUKEY_C * TUKEY_C;
  if (a >= TUKEY_C) return c2 / 6.0;
  const double t = 1.0 - (u / TUKEY_C) * (u / TUKEY_C);
  return c2 / 6.0 * (1.0 - t * t * t);
}

double robust_weight(Stage s, double u) {
  const double a = std::fabs(u);
  if (s == Stage::Huber) return a <= HUBER_K ? 1.0 : HUBER_K / a;
  if (a >= TUKEY_C) return 0.0;
  const double t = 1.0 - (u / TUKEY_C) * (u / TUKEY_C);
  return t * t;
}

// Weighted median of v[0..n) with weights w (> 0), by quickselect; v and w are reordered.
double weighted_median(double* v, double* w, int n) {
  double total = 0;
  for (int i = 0; i < n; ++i) total += w[i];
  const double half = 0.5 * total;
  int lo = 0, hi = n - 1;
  double below = 0;  // weight of the values known to lie below v[lo..hi]
  while (lo < hi) {
    const double pivot = v[lo + (hi - lo) / 2];
    // Three-way partition of [lo, hi]: < pivot, == pivot, > pivot.
    int lt = lo, i = lo, gt = hi;
    while (i <= gt) {
      if (v[i] < pivot) {
        std::swap(v[i], v[lt]);
        std::swap(w[i], w[lt]);
        ++lt;
        ++i;
      } else if (v[i] > pivot) {
        std::swap(v[i], v[gt]);
        std::swap(w[i], w[gt]);
        --gt;
      } else {
        ++i;
      }
    }
    double wl = 0, we = 0;
    for (int k = lo; k < lt; ++k) wl += w[k];
    for (int k = lt; k <= gt; ++k) we += w[k];
    if (below + wl > half) {
      hi = lt - 1;
    } else if (below + wl + we >= half) {
      return pivot;
    } else {
      below += wl + we;
      lo = gt + 1;
    }
  }
  return v[lo];
}

// Median of |v| (v is reordered).
double median_abs(double* v, int n) {
  if (n <= 0) return 0;
  for (int i = 0; i < n; ++i) v[i] = std::fabs(v[i]);
  const int m = n / 2;
  std::nth_element(v, v + m, v + n);
  double med = v[m];
  if (n % 2 == 0) med = 0.5 * (med + *std::max_element(v, v + m));
  return med;
}

// Solve the symmetric positive system a x = b (n <= 4) by Cholesky; false when a is not
// positive definite. Our own, like the rest of the numerics: four unknowns at most, on
// fixed arrays, where a library would allocate.
template <int N>
bool cholesky_solve(double a[N][N], const double b[N], double x[N]) {
  double l[N][N] = {};
  for (int i = 0; i < N; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = a[i][j];
      for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      if (i == j) {
        if (!(s > 0)) return false;
        l[i][i] = std::sqrt(s);
      } else {
        l[i][j] = s / l[j][j];
      }
    }
  double y[N];
  for (int i = 0; i < N; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= l[i][k] * y[k];
    y[i] = s / l[i][i];
  }
  for (int i = N - 1; i >= 0; --i) {
    double s = y[i];
    for (int k = i + 1; k < N; ++k) s -= l[k][i] * x[k];
    x[i] = s / l[i][i];
  }
  return true;
}

// Inverse of a symmetric positive 4x4 matrix; false when it is singular.
bool invert4(double a[4][4], double inv[4][4]) {
  for (int c = 0; c < 4; ++c) {
    double e[4] = {0, 0, 0, 0}, x[4];
    e[c] = 1;
    if (!cholesky_solve<4>(a, e, x)) return false;
    for (int r = 0; r < 4; ++r) inv[r][c] = x[r];
  }
  return true;
}

// A trial hypocentre: minutes, minutes, km, s after the hour.
struct Point {
  double lat = 0, lon = 0, z = 0, t0 = 0;
};

// The search region (minutes of arc) and its km per minute at its middle.
struct Region {
  double lat0 = 0, lat1 = 0, lon0 = 0, lon1 = 0;
  double km_lat = 0, km_lon = 0;
};

// A finished fit: the hypocentre, the robust scale of its Tukey stage, its objective and
// whether the polish wanted the focus above the model top.
struct Fit {
  Point p;
  double scale = 1, objective = 0;
  bool pinned = false;
};

// The depth profile: the robust misfit of the best epicentre and origin time at depths
// from the model top, every `step` km.
struct Profile {
  int count = 0;
  double step = PROFILE_STEP_KM;
  double misfit[PROFILE_SAMPLES];
  Point at[PROFILE_SAMPLES];
  double least = INFINITY;  // the least misfit near the solution
  double t0 = 0;            // origin time of the profile's own fit at the solution's depth
};

// One end of the profile's 90 % interval: the depth where the misfit crosses the rise
// (or the profile's end), and the origin time of the best fit there less that at the
// solution's depth.
struct ProfileEnd {
  double z = 0, dt = 0;
};

// What the depth profile says: its 90 % interval (none without a profile), its step, and
// a second minimum within the 90 % rise.
// The two sides of a depth interval (km): above and below the solution's depth, the
// upper one not yet cut at the model top.
struct DepthSides {
  double shallow = 0, deep = 0;
};

struct DepthFindings {
  bool profiled = false;
  ProfileEnd shallow, deep;
  double step = PROFILE_STEP_KM;
  bool multiple = false;
  Point second;
};

}  // namespace

std::string_view phase_name(int phase) {
  switch (phase) {
    case PHASE_P: return "P";
    case PHASE_S: return "S";
    default: return "S-P";
  }
}

std::string_view flag_name(Flag f) {
  switch (f) {
    case Flag::Ok: return "ok";
    case Flag::Airquake: return "airquake";
    case Flag::FewReadings: return "few_readings";
    case Flag::AtSearchEdge: return "at_search_edge";
    case Flag::MultipleMinima: return "multiple_minima";
    case Flag::BadModel: return "bad_model";
    case Flag::NoRedundancy: return "no_redundancy";
    case Flag::UnboundedEpicentre: return "unbounded_epicentre";
  }
  return "ok";
}

PickSigmas PickSigmas::from_p(const std::array<double, MAX_CLASSES>& p) {
  PickSigmas s;
  for (int c = 0; c < MAX_CLASSES; ++c) {
    s.sigma[PHASE_P][c] = p[std::size_t(c)];
    s.sigma[PHASE_S][c] = 2.0 * p[std::size_t(c)];
    s.sigma[PHASE_S_MINUS_P][c] = std::sqrt(5.0) * p[std::size_t(c)];
  }
  return s;
}

PickSigmas PickSigmas::standard() { return from_p({0.05, 0.10, 0.20, 0.40}); }

void Locator::prepare(const LayerModel& model, const geo::FlatEarthTableSet& geometry, double max_distance) {
  model_ = model;
  geometry_ = geometry;
  z_top_ = model.top[0];
  const double deepest = model.count > 1 ? model.top[std::size_t(model.count - 1)] : z_top_;
  z_bottom_ = std::max(z_top_ + MIN_DEPTH_RANGE, z_top_ + DEPTH_REACH * (deepest - z_top_));
  table_.build(model, std::max(max_distance, MIN_TABLE_DISTANCE_KM), TABLE_DISTANCE_STEP, z_top_,
               z_bottom_ + TABLE_DEPTH_STEP, TABLE_DEPTH_STEP);
}

namespace {

// Work space of one earthquake: the usable readings and their values at a trial point.
struct Work {
  int n = 0;
  const Reading* r[MAX_READINGS];
  double sigma[MAX_READINGS];
  double lipschitz = 0;
  // at the trial point
  double pred[MAX_READINGS], jac[MAX_READINGS][4], res[MAX_READINGS];
  double dist[MAX_READINGS], dxs[MAX_READINGS], dys[MAX_READINGS];
  // scratch
  double scratch_value[MAX_READINGS], scratch_weight[MAX_READINGS];
};

class EventSolver {
 public:
  EventSolver(const LayerModel& m, const geo::FlatEarthTables& g, const TravelTimeTable& t, double z_top,
              double z_bottom)
      : model_(m), geo_(g), table_(t), z_top_(z_top), z_bottom_(z_bottom) {}

  Work w;

  // ---- The misfit at a trial point --------------------------------------------------

  // Predicted times and their derivatives (in km east, km north, km depth, s) at p.
  void evaluate(const Point& p, bool exact) {
    for (int i = 0; i < w.n; ++i) {
      const Reading& r = *w.r[i];
      const geo::FlatOffsetPrecise o = geo::flat_offset_precise(geo_, r.lat_min, r.lon_min, p.lat, p.lon);
      const double dx = o.dx_km, dy = o.dy_km;
      const double delta = std::sqrt(dx * dx + dy * dy);
      double t, pd, qz;
      if (exact) {
        const Arrival a = first_arrival(model_, p.z, delta);
        t = a.time;
        pd = a.dt_ddelta;
        qz = a.dt_dz;
      } else {
        const TableValue v = table_.lookup(delta, p.z);
        t = v.time;
        pd = v.dt_ddelta;
        qz = v.dt_dz;
      }
      w.dist[i] = delta;
      w.dxs[i] = dx;
      w.dys[i] = dy;
      w.pred[i] = r.factor * t;
      const double ux = delta > AT_STATION_KM ? dx / delta : 0.0, uy = delta > AT_STATION_KM ? dy / delta : 0.0;
      // Moving the epicentre east by 1 km shortens the way to a station east of it.
      w.jac[i][0] = -r.factor * pd * ux;
      w.jac[i][1] = -r.factor * pd * uy;
      w.jac[i][2] = r.factor * qz;
      w.jac[i][3] = r.phase == PHASE_S_MINUS_P ? 0.0 : 1.0;
    }
  }

  // Predicted times alone, from the table (the search).
  void predict(const Point& p) {
    for (int i = 0; i < w.n; ++i) {
      const Reading& r = *w.r[i];
      const geo::FlatOffsetPrecise o = geo::flat_offset_precise(geo_, r.lat_min, r.lon_min, p.lat, p.lon);
      w.pred[i] = r.factor * table_.time(std::sqrt(o.dx_km * o.dx_km + o.dy_km * o.dy_km), p.z);
    }
  }

  // Origin time minimising the L1 misfit at the current predictions, and that misfit.
  double l1_misfit(double& t0) {
    int m = 0;
    for (int i = 0; i < w.n; ++i)
      if (w.r[i]->phase != PHASE_S_MINUS_P) {
        w.scratch_value[m] = w.r[i]->observed - w.pred[i];
        w.scratch_weight[m] = w.r[i]->prior / w.sigma[i];
        ++m;
      }
    t0 = m > 0 ? weighted_median(w.scratch_value, w.scratch_weight, m) : 0.0;
    double phi = 0;
    for (int i = 0; i < w.n; ++i) {
      const double r = w.r[i]->observed - w.pred[i] - (w.r[i]->phase != PHASE_S_MINUS_P ? t0 : 0.0);
      phi += w.r[i]->prior * std::fabs(r) / w.sigma[i];
    }
    return phi;
  }

  void residuals(const Point& p) {
    for (int i = 0; i < w.n; ++i) w.res[i] = w.r[i]->observed - w.pred[i] - w.jac[i][3] * p.t0;
  }

  // Predictions, derivatives and residuals at p.
  void evaluate_residuals(const Point& p, bool exact) {
    evaluate(p, exact);
    residuals(p);
  }

  // Robust scale of the normalised residuals, at least 1 (the pick sigmas).
  double robust_scale() {
    int m = 0;
    for (int i = 0; i < w.n; ++i)
      if (w.r[i]->prior > 0) w.scratch_value[m++] = w.res[i] / w.sigma[i];
    return std::max(1.0, MAD_TO_SIGMA * median_abs(w.scratch_value, m));
  }

  double objective(Stage st, double scale) {
    double f = 0;
    for (int i = 0; i < w.n; ++i) f += w.r[i]->prior * rho(st, w.res[i] / (w.sigma[i] * scale));
    return f;
  }

  // The least-squares weight of each reading in the Tukey stage at `scale` (in units of
  // the scaled sigmas), at the current residuals.
  void tukey_weights(double scale, double* weight) {
    for (int i = 0; i < w.n; ++i) {
      const double sd = w.sigma[i] * scale;
      weight[i] = w.r[i]->prior * robust_weight(Stage::Tukey, w.res[i] / sd) / (sd * sd);
    }
  }

  void move(Point& p, const double d[4]) {
    const geo::KmPerMinutePrecise km = geo::km_per_minute_precise(geo_, p.lat);
    p.lon += d[0] / km.lon_km;
    p.lat += d[1] / km.lat_km;
    p.z += d[2];
    p.t0 += d[3];
  }

  // ---- Search and polish -----------------------------------------------------------

  // Iteratively reweighted Gauss-Newton with Levenberg-Marquardt damping from p. In the
  // Huber stage the scale follows the residuals; in the Tukey stage it is `scale`.
  // Returns the objective at the end; `pinned` tells that the last step wanted to take
  // the focus above the model top.
  double polish(Point& p, bool exact, Stage st, double& scale, int max_iterations, bool& pinned) {
    evaluate_residuals(p, exact);
    if (st == Stage::Huber) scale = robust_scale();
    double f = objective(st, scale);
    double lambda = START_DAMPING;
    pinned = false;
    for (int it = 0; it < max_iterations; ++it) {
      double normal[4][4] = {}, gradient[4] = {};
      normal_equations(st, scale, normal, gradient);
      bool accepted = false;
      for (int tries = 0; tries < DAMPING_TRIES && !accepted; ++tries) {
        double m[4][4], d[4];
        for (int a = 0; a < 4; ++a)
          for (int b = 0; b < 4; ++b) m[a][b] = normal[a][b] + (a == b ? lambda * normal[a][a] + RIDGE : 0.0);
        if (!cholesky_solve<4>(m, gradient, d)) {
          lambda *= DAMPING_FACTOR;
          continue;
        }
        const double h = limit_step(d);
        Point q = p;
        move(q, d);
        bool at_top = false;
        if (q.z < z_top_) {
          q.z = z_top_;
          at_top = true;
        }
        const double step = std::hypot(h, q.z - p.z);
        evaluate_residuals(q, exact);
        // The step is judged at the scale of the point it starts from: the objective
        // falls as the scale grows, so objectives at the scales of two points do not
        // compare, and a step that shrinks the residuals would look like a loss.
        const double fq = objective(st, scale);
        if (fq <= f * (1 + ACCEPT_RISE) || step < STEP_DONE_KM) {
          accepted = true;
          p = q;
          f = fq;
          // In the Huber stage the scale then follows the residuals of the new point.
          if (st == Stage::Huber) {
            scale = robust_scale();
            f = objective(st, scale);
          }
          pinned = at_top;
          lambda = std::max(lambda / DAMPING_FACTOR, LEAST_DAMPING);
          if (step < STEP_DONE_KM && std::fabs(d[3]) < STEP_DONE_S) return f;
        } else {
          lambda *= DAMPING_FACTOR;
        }
      }
      if (!accepted) {  // no step improves: back at p
        evaluate_residuals(p, exact);
        return f;
      }
    }
    return f;
  }

  // The normal equations of the weighted least-squares step at the current residuals
  // (both triangles filled).
  void normal_equations(Stage st, double scale, double normal[4][4], double gradient[4]) {
    for (int i = 0; i < w.n; ++i) {
      const double s = w.sigma[i] * scale;
      const double u = w.res[i] / s;
      const double wt = w.r[i]->prior * robust_weight(st, u) / (s * s);
      if (wt == 0) continue;
      for (int a = 0; a < 4; ++a) {
        gradient[a] += wt * w.jac[i][a] * w.res[i];
        for (int b = 0; b <= a; ++b) normal[a][b] += wt * w.jac[i][a] * w.jac[i][b];
      }
    }
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) normal[a][b] = normal[b][a];
  }

  // A step d cut to MAX_STEP_KM along the surface and MAX_DEPTH_STEP_KM in depth; returns
  // its length along the surface (km).
  static double limit_step(double d[4]) {
    const double h = std::hypot(d[0], d[1]);
    if (h > MAX_STEP_KM) {
      const double c = MAX_STEP_KM / h;
      for (int k = 0; k < 4; ++k) d[k] *= c;
    }
    if (std::fabs(d[2]) > MAX_DEPTH_STEP_KM) d[2] = std::copysign(MAX_DEPTH_STEP_KM, d[2]);
    return h;
  }

  // Search the region with the oct-tree on the table; returns the best point.
  Point search(const Region& region) {
    struct Cell {
      double lat, lon, z, hlat, hlon, hz, phi, t0, priority;
    };
    Cell cells[MAX_CELLS];
    int heap[MAX_CELLS];
    int ncells = 0, nheap = 0;
    auto before = [&](int a, int b) { return cells[a].priority > cells[b].priority; };  // min-heap
    const geo::KmPerMinutePrecise km =
        geo::km_per_minute_precise(geo_, 0.5 * (region.lat0 + region.lat1));
    const double km_lat = km.lat_km, km_lon = km.lon_km;
    Point best;
    double best_phi = INFINITY;
    int evaluations = 0;
    auto add = [&](double lat, double lon, double z, double hlat, double hlon, double hz) {
      if (ncells >= MAX_CELLS) return;
      Point p{lat, lon, z, 0};
      predict(p);
      double t0 = 0;
      const double phi = l1_misfit(t0);
      ++evaluations;
      if (phi < best_phi) {
        best_phi = phi;
        best = p;
        best.t0 = t0;
      }
      const double half_km = std::sqrt(hlat * hlat * km_lat * km_lat + hlon * hlon * km_lon * km_lon + hz * hz);
      cells[ncells] = Cell{lat, lon, z, hlat, hlon, hz, phi, t0, phi - CELL_ALLOWANCE * w.lipschitz * half_km};
      heap[nheap++] = ncells++;
      std::push_heap(heap, heap + nheap, before);
    };
    const double hlat = (region.lat1 - region.lat0) / (2 * COARSE_Y), hlon = (region.lon1 - region.lon0) / (2 * COARSE_X);
    const double hz = (z_bottom_ - z_top_) / (2 * COARSE_Z);
    for (int iz = 0; iz < COARSE_Z; ++iz)
      for (int iy = 0; iy < COARSE_Y; ++iy)
        for (int ix = 0; ix < COARSE_X; ++ix)
          add(region.lat0 + (2 * iy + 1) * hlat, region.lon0 + (2 * ix + 1) * hlon, z_top_ + (2 * iz + 1) * hz, hlat,
              hlon, hz);
    while (nheap > 0 && evaluations + 8 <= MAX_EVALUATIONS && ncells + 8 <= MAX_CELLS) {
      std::pop_heap(heap, heap + nheap, before);
      const Cell c = cells[heap[--nheap]];
      const double hkm = std::max(c.hlat * km_lat, c.hlon * km_lon);
      if (hkm < SMALLEST_CELL_KM && c.hz < SMALLEST_CELL_KM) break;
      for (int k = 0; k < 8; ++k) {
        const double sy = (k & 1) ? 0.5 : -0.5, sx = (k & 2) ? 0.5 : -0.5, sz = (k & 4) ? 0.5 : -0.5;
        add(c.lat + sy * c.hlat, c.lon + sx * c.hlon, c.z + sz * c.hz, 0.5 * c.hlat, 0.5 * c.hlon, 0.5 * c.hz);
      }
    }
    return best;
  }

  // The robust misfit (twice the Tukey objective at `scale`, a chi-square in units of
  // the scaled sigmas) of the best epicentre and origin time at a fixed depth: a profile
  // over depth. The weights follow the residuals at every step, so a reading that is an
  // outlier only at the solution counts fully where it fits. p is the start and is moved.
  double profile_at(Point& p, double scale) {
    for (int it = 0; it < PROFILE_ITERATIONS; ++it) {
      evaluate_residuals(p, false);
      double normal[3][3] = {}, gradient[3] = {};
      for (int i = 0; i < w.n; ++i) {
        const double sd = w.sigma[i] * scale;
        const double wt = w.r[i]->prior * robust_weight(Stage::Tukey, w.res[i] / sd) / (sd * sd);
        if (wt == 0) continue;
        const int cols[3] = {0, 1, 3};
        for (int a = 0; a < 3; ++a) {
          gradient[a] += wt * w.jac[i][cols[a]] * w.res[i];
          for (int b = 0; b < 3; ++b) normal[a][b] += wt * w.jac[i][cols[a]] * w.jac[i][cols[b]];
        }
      }
      for (int a = 0; a < 3; ++a) normal[a][a] += RIDGE;
      double d3[3];
      if (!cholesky_solve<3>(normal, gradient, d3)) break;
      const double d[4] = {std::clamp(d3[0], -MAX_STEP_KM, MAX_STEP_KM), std::clamp(d3[1], -MAX_STEP_KM, MAX_STEP_KM),
                           0.0, d3[2]};
      move(p, d);
    }
    evaluate_residuals(p, false);
    return 2.0 * objective(Stage::Tukey, scale);
  }

  // ---- The stages of a solution ------------------------------------------------------

  // Usable readings: a weight, a sigma and a finite time and place. False when they
  // cannot fix a position: too few readings or station places, or no timed reading.
  bool take_readings(const EventReadings& in, const PickSigmas& sigmas) {
    int stations[MAX_READINGS];  // a reading of each distinct station place
    int nstations = 0, timed = 0;
    double vmin = INFINITY;
    for (int i = 0; i < model_.count; ++i) vmin = std::min(vmin, model_.velocity[std::size_t(i)]);
    for (int i = 0; i < in.count && i < MAX_READINGS; ++i) {
      const Reading& r = in.reading[std::size_t(i)];
      const int c = std::clamp(r.weight_class, 0, MAX_CLASSES - 1);
      const double sg = sigmas.sigma[std::size_t(std::clamp(r.phase, 0, PHASE_KINDS - 1))][std::size_t(c)];
      if (!(r.prior > 0) || !(sg > 0) || !std::isfinite(r.observed) || !std::isfinite(r.lat_min) ||
          !std::isfinite(r.lon_min))
        continue;
      w.r[w.n] = &r;
      w.sigma[w.n] = sg;
      w.lipschitz += r.prior * r.factor / (sg * vmin);
      ++w.n;
      if (r.phase != PHASE_S_MINUS_P) ++timed;
      // Stations are told apart by their place: two codes at one place are one station.
      bool seen = false;
      for (int k = 0; k < nstations; ++k)
        seen = seen || (in.reading[std::size_t(stations[k])].lat_min == r.lat_min &&
                        in.reading[std::size_t(stations[k])].lon_min == r.lon_min);
      if (!seen) stations[nstations++] = i;
    }
    return w.n >= MIN_READINGS && nstations >= MIN_STATIONS && timed >= 1 && table_.built();
  }

  // The stations of the earthquake with a margin.
  Region search_region() const {
    Region g;
    g.lat0 = g.lon0 = INFINITY;
    g.lat1 = g.lon1 = -INFINITY;
    for (int i = 0; i < w.n; ++i) {
      g.lat0 = std::min(g.lat0, w.r[i]->lat_min);
      g.lat1 = std::max(g.lat1, w.r[i]->lat_min);
      g.lon0 = std::min(g.lon0, w.r[i]->lon_min);
      g.lon1 = std::max(g.lon1, w.r[i]->lon_min);
    }
    const geo::KmPerMinutePrecise km = geo::km_per_minute_precise(geo_, 0.5 * (g.lat0 + g.lat1));
    g.km_lat = km.lat_km;
    g.km_lon = km.lon_km;
    const double extent = std::max((g.lat1 - g.lat0) * g.km_lat, (g.lon1 - g.lon0) * g.km_lon);
    const double margin_km = REGION_SHARE * extent + REGION_MARGIN_KM;
    g.lat0 -= margin_km / g.km_lat;
    g.lat1 += margin_km / g.km_lat;
    g.lon0 -= margin_km / g.km_lon;
    g.lon1 += margin_km / g.km_lon;
    return g;
  }

  // The starts of the polish: the search's best point (with `search`) and the linearised
  // solution (when it lies inside the region, or always without the search). Returns
  // their count.
  int candidates(const EventReadings& in, const Region& g, bool search, Point (&start)[2]) {
    int count = 0;
    if (search) start[count++] = this->search(g);
    if (std::isfinite(in.lat) && std::isfinite(in.lon) && std::isfinite(in.z) && std::isfinite(in.origin) &&
        (!search || (in.lat > g.lat0 && in.lat < g.lat1 && in.lon > g.lon0 && in.lon < g.lon1)))
      start[count++] = Point{in.lat, in.lon, std::clamp(in.z, z_top_, z_bottom_), in.origin};
    return count;
  }

  // The candidates polished on the table; the one of the lower L1 misfit is finished in
  // the exact times. Where the other lies elsewhere it is finished too, since gross
  // errors can give the L1 misfit its least value in a basin whose reweighted fit is the
  // worse one, and the finished fits are compared by their robust misfit at the scale of
  // the better fit.
  Fit best_fit(Point (&start)[2], int count) {
    double l1[2] = {INFINITY, INFINITY};
    for (int c = 0; c < count; ++c) {
      double scale = 1;
      bool pinned = false;
      polish(start[c], false, Stage::Huber, scale, TABLE_POLISH_ITERATIONS, pinned);
      evaluate(start[c], false);
      double t0 = 0;
      l1[c] = l1_misfit(t0);
    }
    const int first = (count > 1 && l1[1] < l1[0]) ? 1 : 0;
    Fit fit[2];
    finish(start[first], fit[0]);
    if (count < 2) return fit[0];
    const geo::FlatOffsetPrecise apart = geo::flat_offset_precise(geo_, start[1].lat, start[1].lon, start[0].lat, start[0].lon);
    if (!(std::hypot(apart.dx_km, apart.dy_km) > DISTINCT_CANDIDATE_KM ||
          std::fabs(start[0].z - start[1].z) > DISTINCT_CANDIDATE_KM))
      return fit[0];
    finish(start[1 - first], fit[1]);
    const double shared_scale = std::min(fit[0].scale, fit[1].scale);
    double at_shared_scale[2];
    for (int k = 0; k < 2; ++k) {
      evaluate_residuals(fit[k].p, true);
      at_shared_scale[k] = objective(Stage::Tukey, shared_scale);
    }
    return at_shared_scale[1] < at_shared_scale[0] ? fit[1] : fit[0];
  }

  // The polish in the exact times from `start`: Huber, then Tukey at the Huber scale.
  void finish(const Point& start, Fit& fit) {
    fit.p = start;
    fit.scale = 1;
    polish(fit.p, true, Stage::Huber, fit.scale, EXACT_HUBER_ITERATIONS, fit.pinned);
    fit.objective = polish(fit.p, true, Stage::Tukey, fit.scale, EXACT_TUKEY_ITERATIONS, fit.pinned);
  }

  // The factor of the a-posteriori variance over the pick variance at the fit, at least
  // 1: the chi-square of the residuals over the degrees of freedom left by the robust
  // weights.
  double variance_factor(const Fit& fit) {
    evaluate_residuals(fit.p, true);
    double weight[MAX_READINGS];
    tukey_weights(fit.scale, weight);
    double chi2 = 0, wsum = 0;
    for (int i = 0; i < w.n; ++i) {
      chi2 += weight[i] * w.res[i] * w.res[i] * fit.scale * fit.scale;  // in units of the pick sigmas
      wsum += robust_weight(Stage::Tukey, w.res[i] / (w.sigma[i] * fit.scale));
    }
    const double dof = wsum - 4.0;
    return std::max(1.0, dof > 0 ? chi2 / dof : 1.0);
  }

  // The misfit at every depth of the profile, each depth started from the epicentre of
  // the one above it.
  void sample_profile(const Fit& fit, Profile& pr) {
    pr.step = std::max(PROFILE_STEP_KM, (z_bottom_ - z_top_) / (PROFILE_SAMPLES - 1));
    pr.count = std::min(int(std::floor((z_bottom_ - z_top_) / pr.step)) + 1, PROFILE_SAMPLES);
    pr.least = INFINITY;
    for (int k = 0; k < pr.count; ++k) {
      Point q = k == 0 ? fit.p : pr.at[k - 1];
      q.z = z_top_ + k * pr.step;
      pr.misfit[k] = profile_at(q, fit.scale);
      pr.at[k] = q;
      if (std::fabs(q.z - fit.p.z) < DISTINCT_DEPTH_KM) pr.least = std::min(pr.least, pr.misfit[k]);
    }
    Point q = fit.p;
    pr.least = std::min(pr.least, profile_at(q, fit.scale));
    pr.t0 = q.t0;
  }

  // The sample nearest the depth z.
  static int nearest_sample(const Profile& pr, double z) {
    int kc = 0;
    for (int k = 1; k < pr.count; ++k)
      if (std::fabs(pr.at[k].z - z) < std::fabs(pr.at[kc].z - z)) kc = k;
    return kc;
  }

  // One end of the depths around z whose profile stays within `rise` of its least
  // value: from sample kc in direction `dir` (-1 up, +1 down) the depth where the misfit
  // crosses the rise, interpolated between the samples, or the profile's end; with the
  // origin time there interpolated alike.
  static ProfileEnd profile_end(const Profile& pr, double z, double rise, int kc, int dir) {
    double z_in = z, f_in = pr.least, t_in = pr.t0;
    for (int k = kc; k >= 0 && k < pr.count; k += dir) {
      if ((pr.at[k].z - z) * dir < 0) continue;
      if (pr.misfit[k] - pr.least > rise) {
        const double share = (rise - (f_in - pr.least)) / (pr.misfit[k] - f_in);
        return {z_in + (pr.at[k].z - z_in) * share, t_in + (pr.at[k].t0 - t_in) * share - pr.t0};
      }
      z_in = pr.at[k].z;
      f_in = pr.misfit[k];
      t_in = pr.at[k].t0;
    }
    const Point& end = dir < 0 ? pr.at[0] : pr.at[pr.count - 1];
    return {end.z, end.t0 - pr.t0};
  }

  // The lowest local minimum of the profile away from the solution within the rise; -1
  // when there is none.
  static int second_minimum_sample(const Profile& pr, double z, double rise) {
    int pick = -1;
    for (int k = 0; k < pr.count; ++k) {
      if (std::fabs(pr.at[k].z - z) < DISTINCT_DEPTH_KM) continue;
      const bool local =
          (k == 0 || pr.misfit[k] <= pr.misfit[k - 1]) && (k == pr.count - 1 || pr.misfit[k] <= pr.misfit[k + 1]);
      if (!local || !(pr.misfit[k] - pr.least <= rise)) continue;
      if (pick < 0 || pr.misfit[k] < pr.misfit[pick]) pick = k;
    }
    return pick;
  }

  // A second minimum along depth: a local minimum of the profile away from the solution
  // whose misfit lies within the 90 % rise is polished, and kept when it is a distinct
  // minimum; when its polish finds a better minimum, that becomes the fit.
  DepthFindings depth_profile(Fit& fit, double variance_factor) {
    Profile pr;
    sample_profile(fit, pr);
    const double rise = CHI2_90_1DOF * variance_factor / (fit.scale * fit.scale);
    DepthFindings found;
    found.profiled = true;
    found.step = pr.step;
    const int kc = nearest_sample(pr, fit.p.z);
    found.shallow = profile_end(pr, fit.p.z, rise, kc, -1);
    found.deep = profile_end(pr, fit.p.z, rise, kc, +1);
    const int pick = second_minimum_sample(pr, fit.p.z, rise);
    if (pick < 0) return found;
    Point q = pr.at[pick];
    double scale = fit.scale;
    bool pinned = false;
    double f2 = polish(q, true, Stage::Tukey, scale, EXACT_TUKEY_ITERATIONS, pinned);
    if (std::fabs(q.z - fit.p.z) < DISTINCT_DEPTH_KM) return found;
    // Twice the robust objective is a chi-square in units of the scaled sigmas.
    if (f2 < fit.objective) {
      std::swap(fit.p, q);
      std::swap(fit.objective, f2);
      fit.pinned = pinned;
    }
    if (2.0 * (f2 - fit.objective) <= rise) {
      found.multiple = true;
      found.second = q;
    }
    return found;
  }

  // The residual, robust weight and leverage of each reading, the weighted rms, the
  // down-weighted count, the nearest station and the gap at the fit; `weight` are the
  // Tukey weights and c the covariance in units of the scaled sigmas (when invertible).
  void reading_figures(const EventReadings& in, const Fit& fit, const double* weight, const double c[4][4],
                       bool invertible, Solution& out) {
    double rsum = 0, rw = 0;
    int down = 0;
    double dmin = INFINITY, az[MAX_READINGS];
    int naz = 0, nearest = 0;
    for (int i = 0; i < w.n; ++i) {
      const double u = w.res[i] / (w.sigma[i] * fit.scale);
      const double rwi = robust_weight(Stage::Tukey, u);
      if (rwi < DOWNWEIGHTED_BELOW) ++down;
      const double wi = w.r[i]->prior * rwi / (w.sigma[i] * w.sigma[i]);
      rsum += wi * w.res[i] * w.res[i];
      rw += wi;
      if (w.dist[i] < dmin) {
        dmin = w.dist[i];
        nearest = w.r[i]->station;
      }
      if (rwi >= DOWNWEIGHTED_BELOW) {
        az[naz] = std::atan2(w.dxs[i], w.dys[i]) / geo::kRadiansPerDegree;
        if (az[naz] < 0) az[naz] += 360;
        ++naz;
      }
      const int row = int(w.r[i] - in.reading.data());
      out.residual[std::size_t(row)] = w.res[i];
      out.robust_weight[std::size_t(row)] = rwi;
      double h = 0;
      if (invertible)
        for (int a = 0; a < 4; ++a)
          for (int b = 0; b < 4; ++b) h += w.jac[i][a] * c[a][b] * w.jac[i][b];
      out.leverage[std::size_t(row)] = std::clamp(weight[i] * h, 0.0, 1.0);
    }
    std::sort(az, az + naz);
    out.gap = geo::largest_gap_degrees(std::span<const double>(az, std::size_t(naz)));
    out.rms = rw > 0 ? std::sqrt(rsum / rw) : 0;
    out.downweighted = down;
    out.dmin = dmin;
    out.nearest_station = nearest;
  }

  // The figures of every reading of the earthquake at the solution p, those the fit
  // left out included, in the exact first-arrival times.
  void all_reading_figures(const EventReadings& in, const Point& p, Solution& out) const {
    for (int i = 0; i < in.count && i < MAX_READINGS; ++i) {
      const Reading& r = in.reading[std::size_t(i)];
      Solution::ReadingFigures& f = out.figures[std::size_t(i)];
      f = {};
      if (!std::isfinite(r.observed) || !std::isfinite(r.lat_min) || !std::isfinite(r.lon_min)) continue;
      const geo::FlatOffsetPrecise o = geo::flat_offset_precise(geo_, r.lat_min, r.lon_min, p.lat, p.lon);
      const double delta = std::hypot(o.dx_km, o.dy_km);
      const Arrival a = first_arrival(model_, p.z, delta);
      double takeoff = 0;
      if (!traveltime::takeoff_angle(model_, p.z, a, takeoff)) continue;
      double azimuth = delta > AT_STATION_KM ? std::atan2(o.dx_km, o.dy_km) / geo::kRadiansPerDegree : 0.0;
      if (azimuth < 0) azimuth += 360;
      if (azimuth >= 360) azimuth -= 360;
      f = {true, r.observed - r.factor * a.time - (r.phase == PHASE_S_MINUS_P ? 0.0 : p.t0), delta, azimuth, takeoff};
    }
  }

  // The 90 % ellipse of the epicentre from the covariance cov (km, km, km, s).
  static void ellipse(const double cov[4][4], Solution& out) {
    const double cxx = cov[0][0], cyy = cov[1][1], cxy = cov[0][1];
    const double tr = 0.5 * (cxx + cyy), det = cxx * cyy - cxy * cxy;
    const double disc = std::sqrt(std::max(0.0, tr * tr - det));
    const double l1 = tr + disc, l2 = std::max(0.0, tr - disc);
    out.h_major = cap(std::sqrt(CHI2_90_2DOF * l1));
    out.h_minor = cap(std::sqrt(CHI2_90_2DOF * l2));
    // Major axis (east, north) components and its azimuth from north.
    double ex = cxy, ey = l1 - cxx;
    if (std::fabs(ex) + std::fabs(ey) < 1e-300) {  // a circle: any axis
      ex = cxx >= cyy ? 1 : 0;
      ey = cxx >= cyy ? 0 : 1;
    }
    double azimuth = std::atan2(ex, ey) / geo::kRadiansPerDegree;
    if (azimuth < 0) azimuth += 180;
    if (azimuth >= 180) azimuth -= 180;
    out.h_azimuth = azimuth;
  }

  // The 90 % depth interval and origin-time half-width from the covariance cov and the
  // variance of the origin time at a fixed depth (s^2), judged against the depth profile.
  //
  // Near an interface the misfit is far from a parabola in depth: below it the first
  // arrivals of distant stations run along the interface and hardly depend on the depth
  // (their one-sided derivative is near 0), above it they change at once; outside the
  // network depth and origin time trade off. The depth profile's own 90 % interval then
  // says more than the linear half-width: each side of it is taken where it is wider,
  // and where the linear half-width runs far beyond the profile's (plus half a profile
  // step for its sampling). The origin time then follows the profile too: its fits at
  // the ends of the depth interval, and the spread at a fixed depth added in quadrature
  // (as the linear half-width combines them).
  DepthSides depth_and_time(const double cov[4][4], double fixed_depth_time_variance, const DepthFindings& depth,
                            double z, Solution& out) const {
    const double linear = cap(std::sqrt(CHI2_90_1DOF * std::max(0.0, cov[2][2])));
    out.time_err = cap(std::sqrt(CHI2_90_1DOF * std::max(0.0, cov[3][3])));
    double shallow = linear, deep = linear;
    if (depth.profiled) {
      const double half_width = std::max(z - depth.shallow.z, depth.deep.z - z);
      if (linear > half_width + depth.step) {
        // (The profile is that of the search's solution; a better minimum the polish
        // found beside it may lie a little outside its interval.)
        shallow = std::max(0.0, z - depth.shallow.z) + 0.5 * depth.step;
        deep = std::max(0.0, depth.deep.z - z) + 0.5 * depth.step;
        // The origin times at the ends, followed half a step further along their slope.
        const double least_side = 0.5 * depth.step;
        const double dt = std::max(std::fabs(depth.shallow.dt) * shallow / std::max(z - depth.shallow.z, least_side),
                                   std::fabs(depth.deep.dt) * deep / std::max(depth.deep.z - z, least_side));
        out.time_err = cap(std::sqrt(dt * dt + CHI2_90_1DOF * std::max(0.0, fixed_depth_time_variance)));
      } else {
        shallow = std::max(linear, z - depth.shallow.z);
        deep = std::max(linear, depth.deep.z - z);
      }
    }
    return {cap(shallow), cap(deep)};
  }

  // The depth interval of a solution at depth z from its two sides, its shallow end
  // never above the model top; depth_err the larger side.
  void set_depth_interval(double z, const DepthSides& sides, Solution& out) const {
    out.depth_err = cap(std::max(sides.shallow, sides.deep));
    out.depth_lower = std::max(z_top_, z - sides.shallow);
    out.depth_upper = z + sides.deep;
  }

  // Covariance, confidence figures and reading figures at the fit; returns the sides of
  // the depth interval.
  DepthSides uncertainty(const EventReadings& in, const Fit& fit, double variance_factor, const DepthFindings& depth,
                         Solution& out) {
    evaluate_residuals(fit.p, true);
    double weight[MAX_READINGS];
    tukey_weights(fit.scale, weight);
    double normal[4][4] = {};
    for (int i = 0; i < w.n; ++i)
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) normal[a][b] += weight[i] * w.jac[i][a] * w.jac[i][b];
    for (int a = 0; a < 4; ++a) normal[a][a] += RIDGE;
    double c[4][4];
    const bool invertible = invert4(normal, c);
    reading_figures(in, fit, weight, c, invertible, out);
    if (!invertible) {
      out.h_major = out.h_minor = out.time_err = ERROR_CAP;
      return {ERROR_CAP, ERROR_CAP};
    }
    // The normal matrix is in units of the scaled sigmas (its inverse is the covariance
    // for pick variances times scale^2); the variance factor brings the covariance to the
    // a-posteriori variance, never below the a-priori pick variance.
    const double factor = variance_factor / (fit.scale * fit.scale);
    double cov[4][4];
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) cov[a][b] = c[a][b] * factor;
    ellipse(cov, out);
    return depth_and_time(cov, fixed_depth_time_variance(normal) * factor, depth, fit.p.z, out);
  }

  // The variance of the origin time with the depth held (in units of the scaled sigmas):
  // from the normal equations of epicentre and origin time alone, which stay well
  // conditioned where depth and origin time trade off.
  static double fixed_depth_time_variance(const double normal[4][4]) {
    constexpr int cols[3] = {0, 1, 3};
    double n3[3][3];
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) n3[a][b] = normal[cols[a]][cols[b]];
    const double e[3] = {0, 0, 1};
    double x[3];
    return cholesky_solve<3>(n3, e, x) ? x[2] : INFINITY;
  }

  // The flag of a located earthquake: a second minimum (the depth interval and the
  // origin time's then cover both), no more readings than unknowns, a solution at the
  // edge of the search, an epicentre the readings do not bound, a focus that wants to be
  // above the top.
  void flag(const Fit& fit, const DepthFindings& depth, const Region& g, DepthSides sides, Solution& out) const {
    out.flag = Flag::Ok;
    if (depth.multiple) {
      out.flag = Flag::MultipleMinima;
      // The side of the second minimum reaches it and beyond by the wider side.
      const double reach = cap(std::fabs(depth.second.z - fit.p.z) + std::max(sides.shallow, sides.deep));
      double& toward = depth.second.z < fit.p.z ? sides.shallow : sides.deep;
      toward = std::max(toward, reach);
      out.time_err = cap(std::fabs(depth.second.t0 - fit.p.t0) + out.time_err);
    }
    set_depth_interval(fit.p.z, sides, out);
    if (w.n == MIN_READINGS) out.flag = Flag::NoRedundancy;
    const double edge_lat = EDGE_KM / g.km_lat, edge_lon = EDGE_KM / g.km_lon;
    const Point& p = fit.p;
    if (p.lat < g.lat0 + edge_lat || p.lat > g.lat1 - edge_lat || p.lon < g.lon0 + edge_lon ||
        p.lon > g.lon1 - edge_lon || p.z > z_bottom_ - EDGE_DEPTH_KM)
      out.flag = Flag::AtSearchEdge;
    if (out.h_major >= ERROR_CAP) out.flag = Flag::UnboundedEpicentre;
    if (fit.pinned) out.flag = Flag::Airquake;
  }

 private:
  const LayerModel& model_;
  const geo::FlatEarthTables geo_;
  const TravelTimeTable& table_;
  double z_top_, z_bottom_;
};

}  // namespace

void Locator::solve(const EventReadings& in, const PickSigmas& sigmas, Solution& out) {
  locate(in, sigmas, true, out);
}

void Locator::polish_from(const EventReadings& in, const PickSigmas& sigmas, Solution& out) {
  locate(in, sigmas, false, out);
}

void Locator::locate(const EventReadings& in, const PickSigmas& sigmas, bool search, Solution& out) {
  out = Solution{};
  out.flag = Flag::FewReadings;
  EventSolver solver(model_, geometry_.view(), table_, z_top_, z_bottom_);
  const bool enough = solver.take_readings(in, sigmas);
  out.used = solver.w.n;
  if (!enough) return;
  const Region region = solver.search_region();
  Point start[2];
  const int count = solver.candidates(in, region, search, start);
  if (count == 0) return;  // no start for the polish alone
  Fit fit = solver.best_fit(start, count);
  const double variance_factor = solver.variance_factor(fit);
  const DepthFindings depth = search ? solver.depth_profile(fit, variance_factor) : DepthFindings{};
  const DepthSides sides = solver.uncertainty(in, fit, variance_factor, depth, out);
  out.located = true;
  out.lat = fit.p.lat;
  out.lon = fit.p.lon;
  out.z = fit.p.z;
  out.origin = fit.p.t0;
  out.variance_factor = variance_factor;
  solver.flag(fit, depth, region, sides, out);
  solver.all_reading_figures(in, fit.p, out);
}

}  // namespace solution
