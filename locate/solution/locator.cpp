// Global search, robust polish and uncertainties of the second solution.
#include "locate/solution/locator.h"

#include "common/geo.h"

#include <algorithm>
#include <cmath>

namespace solution {

namespace {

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
// 1.4826 times the median absolute deviation estimates a Gaussian sigma.
constexpr double MAD_TO_SIGMA = 1.4826;

// Search region: the stations of the earthquake plus this share of their extent and
// this many km on every side; the depths from the model top to the deepest interface
// times DEPTH_REACH (at least MIN_DEPTH_RANGE km below the top).
constexpr double REGION_SHARE = 0.25, REGION_MARGIN_KM = 20.0;
constexpr double DEPTH_REACH = 1.5, MIN_DEPTH_RANGE = 30.0;
// Table spacing (km).
constexpr double TABLE_DISTANCE_STEP = 1.0, TABLE_DEPTH_STEP = 1.0;

// The oct-tree: a coarse grid of cells, then the most promising cell is split into eight
// until the best cell is small or the evaluations are spent. A cell's promise is the
// misfit at its centre less a share of what the misfit can fall within the cell.
constexpr int COARSE_X = 6, COARSE_Y = 6, COARSE_Z = 4;
constexpr int MAX_CELLS = 1200;
constexpr int MAX_EVALUATIONS = 400;
constexpr double SMALLEST_CELL_KM = 1.0;
constexpr double CELL_ALLOWANCE = 0.05;

// Polish: steps limited to this many km, convergence below STEP_DONE_KM.
constexpr double MAX_STEP_KM = 20.0, MAX_DEPTH_STEP_KM = 10.0;
constexpr double STEP_DONE_KM = 1e-5, STEP_DONE_S = 1e-6;

// Depth profile for a second minimum: every PROFILE_STEP_KM; minima closer than
// DISTINCT_DEPTH_KM to the solution are the same minimum.
constexpr double PROFILE_STEP_KM = 2.0, DISTINCT_DEPTH_KM = 2.0;
// Candidates of the search farther apart than this (km, along the surface or in depth)
// are finished both.
constexpr double DISTINCT_CANDIDATE_KM = 1.0;
constexpr int PROFILE_SAMPLES = 64;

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
// positive definite.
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

struct Point {
  double lat = 0, lon = 0, z = 0, t0 = 0;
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

Geometry Geometry::standard() {
  Geometry g;
  for (int l = 1; l <= DEGREES; ++l) {
    g.km_per_lat_minute[std::size_t(l)] = common::geo::km_per_lat_minute_entry(l);
    g.km_per_lon_minute[std::size_t(l)] = common::geo::km_per_lon_minute_entry(l);
  }
  for (int n = 1; n <= TENTHS; ++n) g.cos_tenth_degree[std::size_t(n)] = common::geo::cos_tenth_degree_entry(n);
  return g;
}

void Geometry::offset(double lat_e, double lon_e, double lat_s, double lon_s, double& dx, double& dy) const {
  // The mean latitude picks the table entries by the rule of the location program.
  const double phi = (lat_s + lat_e) / 120.0;
  const int l = common::geo::degree_index(float(phi));
  const int l10 = common::geo::tenth_degree_index(float(phi));
  dx = (lon_s - lon_e) * km_per_lon_minute[std::size_t(l)] * cos_tenth_degree[std::size_t(l10)];
  dy = (lat_s - lat_e) * km_per_lat_minute[std::size_t(l)];
}

void Geometry::km_per_minute(double lat, double& km_lat, double& km_lon) const {
  const double phi = lat / 60.0;
  const int l = common::geo::degree_index(float(phi));
  const int l10 = common::geo::tenth_degree_index(float(phi));
  km_lat = km_per_lat_minute[std::size_t(l)];
  km_lon = km_per_lon_minute[std::size_t(l)] * cos_tenth_degree[std::size_t(l10)];
}

void Locator::prepare(const LayerModel& model, const Geometry& geometry, double max_distance) {
  model_ = model;
  geometry_ = geometry;
  z_top_ = model.top[0];
  const double deepest = model.count > 1 ? model.top[std::size_t(model.count - 1)] : z_top_;
  z_bottom_ = std::max(z_top_ + MIN_DEPTH_RANGE, z_top_ + DEPTH_REACH * (deepest - z_top_));
  table_.build(model, std::max(max_distance, 10.0), TABLE_DISTANCE_STEP, z_top_, z_bottom_ + TABLE_DEPTH_STEP,
               TABLE_DEPTH_STEP);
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
  double v[MAX_READINGS], w[MAX_READINGS];
};

class EventSolver {
 public:
  EventSolver(const LayerModel& m, const Geometry& g, const TravelTimeTable& t, double z_top, double z_bottom)
      : model_(m), geo_(g), table_(t), z_top_(z_top), z_bottom_(z_bottom) {}

  Work w;

  // Predicted times and their derivatives (in km east, km north, km depth, s) at p.
  void evaluate(const Point& p, bool exact) {
    for (int i = 0; i < w.n; ++i) {
      const Reading& r = *w.r[i];
      double dx, dy;
      geo_.offset(p.lat, p.lon, r.lat_min, r.lon_min, dx, dy);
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
      const double ux = delta > 1e-9 ? dx / delta : 0.0, uy = delta > 1e-9 ? dy / delta : 0.0;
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
      double dx, dy;
      geo_.offset(p.lat, p.lon, r.lat_min, r.lon_min, dx, dy);
      w.pred[i] = r.factor * table_.time(std::sqrt(dx * dx + dy * dy), p.z);
    }
  }

  // Origin time minimising the L1 misfit at the current predictions, and that misfit.
  double l1_misfit(double& t0) {
    int m = 0;
    for (int i = 0; i < w.n; ++i)
      if (w.r[i]->phase != PHASE_S_MINUS_P) {
        w.v[m] = w.r[i]->observed - w.pred[i];
        w.w[m] = w.r[i]->prior / w.sigma[i];
        ++m;
      }
    t0 = m > 0 ? weighted_median(w.v, w.w, m) : 0.0;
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

  // Robust scale of the normalised residuals, at least 1 (the pick sigmas).
  double robust_scale() {
    int m = 0;
    for (int i = 0; i < w.n; ++i)
      if (w.r[i]->prior > 0) w.v[m++] = w.res[i] / w.sigma[i];
    return std::max(1.0, MAD_TO_SIGMA * median_abs(w.v, m));
  }

  double objective(Stage st, double scale) {
    double f = 0;
    for (int i = 0; i < w.n; ++i) f += w.r[i]->prior * rho(st, w.res[i] / (w.sigma[i] * scale));
    return f;
  }

  void move(Point& p, const double d[4]) {
    double km_lat, km_lon;
    geo_.km_per_minute(p.lat, km_lat, km_lon);
    p.lon += d[0] / km_lon;
    p.lat += d[1] / km_lat;
    p.z += d[2];
    p.t0 += d[3];
  }

  // Iteratively reweighted Gauss-Newton with Levenberg-Marquardt damping from p. In the
  // Huber stage the scale follows the residuals; in the Tukey stage it is `scale`.
  // Returns the objective at the end; `pinned` tells that the last step wanted to take
  // the focus above the model top.
  double polish(Point& p, bool exact, Stage st, double& scale, int max_iterations, bool& pinned) {
    evaluate(p, exact);
    residuals(p);
    if (st == Stage::Huber) scale = robust_scale();
    double f = objective(st, scale);
    double lambda = 1e-4;
    pinned = false;
    for (int it = 0; it < max_iterations; ++it) {
      double n[4][4] = {}, g[4] = {};
      for (int i = 0; i < w.n; ++i) {
        const double s = w.sigma[i] * scale;
        const double u = w.res[i] / s;
        const double wt = w.r[i]->prior * robust_weight(st, u) / (s * s);
        if (wt == 0) continue;
        for (int a = 0; a < 4; ++a) {
          g[a] += wt * w.jac[i][a] * w.res[i];
          for (int b = 0; b <= a; ++b) n[a][b] += wt * w.jac[i][a] * w.jac[i][b];
        }
      }
      for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) n[a][b] = n[b][a];
      bool accepted = false;
      for (int tries = 0; tries < 6 && !accepted; ++tries) {
        double m[4][4], d[4];
        for (int a = 0; a < 4; ++a)
          for (int b = 0; b < 4; ++b) m[a][b] = n[a][b] + (a == b ? lambda * n[a][a] + 1e-12 : 0.0);
        if (!cholesky_solve<4>(m, g, d)) {
          lambda *= 10;
          continue;
        }
        const double h = std::hypot(d[0], d[1]);
        if (h > MAX_STEP_KM) {
          const double c = MAX_STEP_KM / h;
          for (double& x : d) x *= c;
        }
        if (std::fabs(d[2]) > MAX_DEPTH_STEP_KM) d[2] = std::copysign(MAX_DEPTH_STEP_KM, d[2]);
        Point q = p;
        move(q, d);
        bool at_top = false;
        if (q.z < z_top_) {
          q.z = z_top_;
          at_top = true;
        }
        const double step = std::hypot(h, q.z - p.z);
        evaluate(q, exact);
        residuals(q);
        // The step is judged at the scale of the point it starts from: the objective
        // falls as the scale grows, so objectives at the scales of two points do not
        // compare, and a step that shrinks the residuals would look like a loss.
        const double fq = objective(st, scale);
        if (fq <= f * (1 + 1e-12) || step < STEP_DONE_KM) {
          accepted = true;
          p = q;
          f = fq;
          // In the Huber stage the scale then follows the residuals of the new point.
          if (st == Stage::Huber) {
            scale = robust_scale();
            f = objective(st, scale);
          }
          pinned = at_top;
          lambda = std::max(lambda / 10, 1e-9);
          if (step < STEP_DONE_KM && std::fabs(d[3]) < STEP_DONE_S) return f;
        } else {
          lambda *= 10;
        }
      }
      if (!accepted) {  // no step improves: back at p
        evaluate(p, exact);
        residuals(p);
        return f;
      }
    }
    return f;
  }

  // Search the region with the oct-tree on the table; returns the best point.
  Point search(double lat0, double lat1, double lon0, double lon1) {
    struct Cell {
      double lat, lon, z, hlat, hlon, hz, phi, t0, priority;
    };
    Cell cells[MAX_CELLS];
    int heap[MAX_CELLS];
    int ncells = 0, nheap = 0;
    auto before = [&](int a, int b) { return cells[a].priority > cells[b].priority; };  // min-heap
    double km_lat, km_lon;
    geo_.km_per_minute(0.5 * (lat0 + lat1), km_lat, km_lon);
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
    const double hlat = (lat1 - lat0) / (2 * COARSE_Y), hlon = (lon1 - lon0) / (2 * COARSE_X);
    const double hz = (z_bottom_ - z_top_) / (2 * COARSE_Z);
    for (int iz = 0; iz < COARSE_Z; ++iz)
      for (int iy = 0; iy < COARSE_Y; ++iy)
        for (int ix = 0; ix < COARSE_X; ++ix)
          add(lat0 + (2 * iy + 1) * hlat, lon0 + (2 * ix + 1) * hlon, z_top_ + (2 * iz + 1) * hz, hlat, hlon, hz);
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
    for (int it = 0; it < 3; ++it) {
      evaluate(p, false);
      residuals(p);
      double n[3][3] = {}, g[3] = {};
      for (int i = 0; i < w.n; ++i) {
        const double sd = w.sigma[i] * scale;
        const double wt = w.r[i]->prior * robust_weight(Stage::Tukey, w.res[i] / sd) / (sd * sd);
        if (wt == 0) continue;
        const int cols[3] = {0, 1, 3};
        for (int a = 0; a < 3; ++a) {
          g[a] += wt * w.jac[i][cols[a]] * w.res[i];
          for (int b = 0; b < 3; ++b) n[a][b] += wt * w.jac[i][cols[a]] * w.jac[i][cols[b]];
        }
      }
      for (int a = 0; a < 3; ++a) n[a][a] += 1e-12;
      double d3[3];
      if (!cholesky_solve<3>(n, g, d3)) break;
      const double d[4] = {std::clamp(d3[0], -MAX_STEP_KM, MAX_STEP_KM), std::clamp(d3[1], -MAX_STEP_KM, MAX_STEP_KM),
                           0.0, d3[2]};
      move(p, d);
    }
    evaluate(p, false);
    residuals(p);
    return 2.0 * objective(Stage::Tukey, scale);
  }

 private:
  const LayerModel& model_;
  const Geometry& geo_;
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
  EventSolver s(model_, geometry_, table_, z_top_, z_bottom_);
  Work& w = s.w;

  // Usable readings: a weight and a sigma.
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
  out.used = w.n;
  out.flag = Flag::FewReadings;
  for (int i = 0; i < MAX_READINGS; ++i) out.robust_weight[std::size_t(i)] = 0;
  if (w.n < 4 || nstations < 2 || timed < 1 || !table_.built()) return;

  // Region: the stations of the earthquake with a margin.
  double lat0 = INFINITY, lat1 = -INFINITY, lon0 = INFINITY, lon1 = -INFINITY;
  for (int i = 0; i < w.n; ++i) {
    lat0 = std::min(lat0, w.r[i]->lat_min);
    lat1 = std::max(lat1, w.r[i]->lat_min);
    lon0 = std::min(lon0, w.r[i]->lon_min);
    lon1 = std::max(lon1, w.r[i]->lon_min);
  }
  double km_lat, km_lon;
  geometry_.km_per_minute(0.5 * (lat0 + lat1), km_lat, km_lon);
  const double extent = std::max((lat1 - lat0) * km_lat, (lon1 - lon0) * km_lon);
  const double margin_km = REGION_SHARE * extent + REGION_MARGIN_KM;
  lat0 -= margin_km / km_lat;
  lat1 += margin_km / km_lat;
  lon0 -= margin_km / km_lon;
  lon1 += margin_km / km_lon;

  // Global search, then a table polish from the search's best point and from the
  // linearised solution; the better one is finished in the exact travel times.
  Point candidates[2];
  int ncand = 0;
  if (search) candidates[ncand++] = s.search(lat0, lat1, lon0, lon1);
  if (std::isfinite(in.lat) && std::isfinite(in.lon) && std::isfinite(in.z) && std::isfinite(in.origin) &&
      (!search || (in.lat > lat0 && in.lat < lat1 && in.lon > lon0 && in.lon < lon1))) {
    Point p{in.lat, in.lon, std::clamp(in.z, z_top_, z_bottom_), in.origin};
    candidates[ncand++] = p;
  }
  if (ncand == 0) return;  // no start for the polish alone
  double l1[2] = {INFINITY, INFINITY};
  for (int c = 0; c < ncand; ++c) {
    double scale = 1;
    bool pinned = false;
    s.polish(candidates[c], false, Stage::Huber, scale, 12, pinned);
    s.evaluate(candidates[c], false);
    double t0 = 0;
    l1[c] = s.l1_misfit(t0);
  }
  // The candidate of the lower L1 misfit is finished in the exact times; where the other
  // lies elsewhere it is finished too, since gross errors can give the L1 misfit its
  // least value in a basin whose reweighted fit is the worse one, and the finished fits
  // are compared by their robust misfit at the scale of the better fit.
  const int first = (ncand > 1 && l1[1] < l1[0]) ? 1 : 0;
  struct Finished {
    Point p;
    double scale = 1, f = 0;
    bool pinned = false;
  } fin[2];
  auto finish = [&](int c, Finished& out) {
    out.p = candidates[c];
    out.scale = 1;
    s.polish(out.p, true, Stage::Huber, out.scale, 10, out.pinned);
    out.f = s.polish(out.p, true, Stage::Tukey, out.scale, 20, out.pinned);
  };
  finish(first, fin[0]);
  int chosen = 0;
  if (ncand > 1) {
    const Point& a = candidates[0];
    const Point& b = candidates[1];
    double dx, dy;
    geometry_.offset(a.lat, a.lon, b.lat, b.lon, dx, dy);
    if (std::hypot(dx, dy) > DISTINCT_CANDIDATE_KM || std::fabs(a.z - b.z) > DISTINCT_CANDIDATE_KM) {
      finish(1 - first, fin[1]);
      const double common = std::min(fin[0].scale, fin[1].scale);
      double f_common[2];
      for (int k = 0; k < 2; ++k) {
        s.evaluate(fin[k].p, true);
        s.residuals(fin[k].p);
        f_common[k] = s.objective(Stage::Tukey, common);
      }
      if (f_common[1] < f_common[0]) chosen = 1;
    }
  }
  Point p = fin[chosen].p;
  double tukey_scale = fin[chosen].scale;
  double f = fin[chosen].f;
  bool pinned = fin[chosen].pinned;

  // A second minimum along depth: a profile of the robust misfit over depth; a local
  // minimum away from the solution whose misfit lies within the 90 % rise is polished,
  // and kept when it is a distinct minimum.
  double weight[MAX_READINGS];
  auto final_weights = [&](double sc) {
    for (int i = 0; i < w.n; ++i) {
      const double sd = w.sigma[i] * sc;
      weight[i] = w.r[i]->prior * robust_weight(Stage::Tukey, w.res[i] / sd) / (sd * sd);
    }
  };
  s.evaluate(p, true);
  s.residuals(p);
  final_weights(tukey_scale);
  double chi2 = 0, wsum = 0;
  for (int i = 0; i < w.n; ++i) {
    chi2 += weight[i] * w.res[i] * w.res[i] * tukey_scale * tukey_scale;  // in units of the pick sigmas
    wsum += robust_weight(Stage::Tukey, w.res[i] / (w.sigma[i] * tukey_scale));
  }
  const double dof = wsum - 4.0;
  const double variance_factor = std::max(1.0, dof > 0 ? chi2 / dof : 1.0);

  bool multiple = false;
  Point second;
  double profile_half_width = INFINITY;
  double profile_step = PROFILE_STEP_KM;
  if (search) {
    // At most PROFILE_SAMPLES depths: a deep model gets a coarser profile.
    const double step = std::max(PROFILE_STEP_KM, (z_bottom_ - z_top_) / (PROFILE_SAMPLES - 1));
    profile_step = step;
    double prof[PROFILE_SAMPLES];
    Point at[PROFILE_SAMPLES];
    const int np = std::min(int(std::floor((z_bottom_ - z_top_) / step)) + 1, PROFILE_SAMPLES);
    double fbest_profile = INFINITY;
    for (int k = 0; k < np; ++k) {
      // Each depth starts from the epicentre of the one above it.
      Point q = k == 0 ? p : at[k - 1];
      q.z = z_top_ + k * step;
      prof[k] = s.profile_at(q, tukey_scale);
      at[k] = q;
      if (std::fabs(q.z - p.z) < DISTINCT_DEPTH_KM) fbest_profile = std::min(fbest_profile, prof[k]);
    }
    {
      Point q = p;
      fbest_profile = std::min(fbest_profile, s.profile_at(q, tukey_scale));
    }
    const double rise = CHI2_90_1DOF * variance_factor / (tukey_scale * tukey_scale);
    // The depths around the solution whose profile stays within the rise, the ends
    // interpolated between the samples.
    {
      int kc = 0;
      for (int k = 1; k < np; ++k)
        if (std::fabs(at[k].z - p.z) < std::fabs(at[kc].z - p.z)) kc = k;
      double lo = z_top_, hi = at[np - 1].z;
      double z_in = p.z, f_in = fbest_profile;
      for (int k = kc; k >= 0; --k) {
        if (at[k].z > p.z) continue;
        if (prof[k] - fbest_profile > rise) {
          lo = z_in + (at[k].z - z_in) * (rise - (f_in - fbest_profile)) / (prof[k] - f_in);
          break;
        }
        z_in = at[k].z;
        f_in = prof[k];
      }
      z_in = p.z;
      f_in = fbest_profile;
      for (int k = kc; k < np; ++k) {
        if (at[k].z < p.z) continue;
        if (prof[k] - fbest_profile > rise) {
          hi = z_in + (at[k].z - z_in) * (rise - (f_in - fbest_profile)) / (prof[k] - f_in);
          break;
        }
        z_in = at[k].z;
        f_in = prof[k];
      }
      profile_half_width = std::max(p.z - lo, hi - p.z);
    }
    int pick = -1;
    for (int k = 0; k < np; ++k) {
      if (std::fabs(at[k].z - p.z) < DISTINCT_DEPTH_KM) continue;
      const bool local = (k == 0 || prof[k] <= prof[k - 1]) && (k == np - 1 || prof[k] <= prof[k + 1]);
      if (!local || !(prof[k] - fbest_profile <= rise)) continue;
      if (pick < 0 || prof[k] < prof[pick]) pick = k;
    }
    if (pick >= 0) {
      Point q = at[pick];
      double sc = tukey_scale;
      bool pin2 = false;
      double f2 = s.polish(q, true, Stage::Tukey, sc, 20, pin2);
      if (std::fabs(q.z - p.z) >= DISTINCT_DEPTH_KM) {
        // Twice the robust objective is a chi-square in units of the scaled sigmas.
        if (f2 < f) {  // the polish found a better minimum there: it becomes the solution
          std::swap(p, q);
          std::swap(f, f2);
          pinned = pin2;
        }
        if (2.0 * (f2 - f) <= rise) {
          multiple = true;
          second = q;
        }
      }
    }
  }

  // Covariance at the solution.
  s.evaluate(p, true);
  s.residuals(p);
  final_weights(tukey_scale);
  double n[4][4] = {};
  for (int i = 0; i < w.n; ++i)
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) n[a][b] += weight[i] * w.jac[i][a] * w.jac[i][b];
  // The normal matrix is in units of the scaled sigmas (its inverse is the covariance
  // for pick variances times scale^2); the variance factor brings the covariance to the
  // a-posteriori variance, never below the a-priori pick variance.
  const double factor = variance_factor / (tukey_scale * tukey_scale);
  for (int a = 0; a < 4; ++a) n[a][a] += 1e-12;
  double c[4][4];
  const bool invertible = invert4(n, c);
  double rsum = 0, rw = 0;
  int down = 0;
  double dmin = INFINITY, az[MAX_READINGS];
  int naz = 0, nearest = 0;
  for (int i = 0; i < w.n; ++i) {
    const double u = w.res[i] / (w.sigma[i] * tukey_scale);
    const double rwi = robust_weight(Stage::Tukey, u);
    if (rwi < 0.5) ++down;
    const double wi = w.r[i]->prior * rwi / (w.sigma[i] * w.sigma[i]);
    rsum += wi * w.res[i] * w.res[i];
    rw += wi;
    if (w.dist[i] < dmin) {
      dmin = w.dist[i];
      nearest = w.r[i]->station;
    }
    if (rwi >= 0.5) az[naz++] = std::atan2(w.dxs[i], w.dys[i]) / common::geo::kRadiansPerDegree;
    const int row = int(w.r[i] - in.reading.data());
    out.residual[std::size_t(row)] = w.res[i];
    out.robust_weight[std::size_t(row)] = rwi;
    double h = 0;
    if (invertible)
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) h += w.jac[i][a] * c[a][b] * w.jac[i][b];
    out.leverage[std::size_t(row)] = std::clamp(weight[i] * h, 0.0, 1.0);
  }
  double gap = 360;
  if (naz > 0) {
    for (int i = 0; i < naz; ++i)
      if (az[i] < 0) az[i] += 360;
    std::sort(az, az + naz);
    gap = 360 - az[naz - 1] + az[0];
    for (int i = 1; i < naz; ++i) gap = std::max(gap, az[i] - az[i - 1]);
  }

  out.located = true;
  out.lat = p.lat;
  out.lon = p.lon;
  out.z = p.z;
  out.origin = p.t0;
  out.variance_factor = variance_factor;
  out.rms = rw > 0 ? std::sqrt(rsum / rw) : 0;
  out.downweighted = down;
  out.gap = gap;
  out.dmin = dmin;
  out.nearest_station = nearest;
  if (invertible) {
    const double cxx = c[0][0] * factor, cyy = c[1][1] * factor, cxy = c[0][1] * factor;
    const double tr = 0.5 * (cxx + cyy), det = cxx * cyy - cxy * cxy;
    const double disc = std::sqrt(std::max(0.0, tr * tr - det));
    const double l1 = tr + disc, l2 = std::max(0.0, tr - disc);
    out.h_major = cap(std::sqrt(CHI2_90_2DOF * l1));
    out.h_minor = cap(std::sqrt(CHI2_90_2DOF * l2));
    // Major axis (east, north) components and its azimuth from north.
    double ex = cxy, ey = l1 - cxx;
    if (std::fabs(ex) + std::fabs(ey) < 1e-300) {
      ex = cxx >= cyy ? 1 : 0;
      ey = cxx >= cyy ? 0 : 1;
    }
    double azimuth = std::atan2(ex, ey) / common::geo::kRadiansPerDegree;
    if (azimuth < 0) azimuth += 180;
    if (azimuth >= 180) azimuth -= 180;
    out.h_azimuth = azimuth;
    out.depth_err = cap(std::sqrt(CHI2_90_1DOF * std::max(0.0, c[2][2] * factor)));
    // Near an interface the misfit is far from a parabola in depth: below it the first
    // arrivals of distant stations run along the interface and hardly depend on the
    // depth (their one-sided derivative is near 0), above it they change at once. The
    // depth profile's own 90 % interval then says more than the linear half-width: it
    // is taken where it is wider, and where the linear half-width runs far beyond it
    // (plus half a profile step for its sampling).
    if (std::isfinite(profile_half_width)) {
      if (out.depth_err > profile_half_width + profile_step)
        out.depth_err = cap(profile_half_width + 0.5 * profile_step);
      else
        out.depth_err = cap(std::max(out.depth_err, profile_half_width));
    }
    out.time_err = cap(std::sqrt(CHI2_90_1DOF * std::max(0.0, c[3][3] * factor)));
  } else {
    out.h_major = out.h_minor = out.depth_err = out.time_err = ERROR_CAP;
  }

  out.flag = Flag::Ok;
  if (multiple) {
    out.flag = Flag::MultipleMinima;
    out.depth_err = cap(std::max(out.depth_err, std::fabs(second.z - p.z) + out.depth_err));
  }
  const double edge_lat = 1.0 / km_lat, edge_lon = 1.0 / km_lon;
  if (p.lat < lat0 + edge_lat || p.lat > lat1 - edge_lat || p.lon < lon0 + edge_lon || p.lon > lon1 - edge_lon ||
      p.z > z_bottom_ - 0.5)
    out.flag = Flag::AtSearchEdge;
  if (pinned) out.flag = Flag::Airquake;
}

}  // namespace solution
