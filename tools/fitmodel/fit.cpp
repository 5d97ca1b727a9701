// The joint inversion of fit-model: relocation by the second solution's polish, then a
// damped step of velocities, Vp/Vs ratio and station delays from the reduced normal
// equations; the damping from a trade-off scan, the interfaces optionally searched, and
// a stability check by shifted starting hypocentres.
//
// The linear algebra is our own, as everywhere in the system's numerics: the systems are
// small (at most some 320 model parameters) and symmetric positive definite, so a
// Cholesky factorisation in a few lines does what a library would.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>

#include "locate/solution/pick_sigma_refinement.h"
#include "tools/fitmodel/fitmodel.h"

namespace fitmodel {

namespace {

using solution::EventReadings;
using solution::Locator;
using solution::PHASE_P;
using solution::PHASE_S;
using solution::PHASE_S_MINUS_P;
using solution::Reading;
using solution::Solution;

// Units of the parameters in the damped system: a step of one unit in each is about
// equally plausible (0.1 km/s of a velocity, 0.1 s of a delay, 0.01 of the ratio).
constexpr double VELOCITY_UNIT = 0.1, DELAY_UNIT = 0.1, RATIO_UNIT = 0.01, INTERFACE_UNIT = 1.0;
// The largest step of one iteration: the whole step is shortened to keep within them.
constexpr double MAX_VELOCITY_STEP = 0.4, MAX_DELAY_STEP = 0.4, MAX_RATIO_STEP = 0.08, MAX_INTERFACE_STEP = 2.0;
// Iterations end when the robust misfit falls by less than this share.
constexpr double CONVERGED = 1e-3;
// The trade-off scan: damping^2 from 10^SCAN_LO to 10^SCAN_HI times the mean diagonal.
constexpr int SCAN_LO = -5, SCAN_HI = 2;
constexpr double CHI2_90_1DOF = 2.705543;
// A layer whose velocity the readings determine no better than this (km/s, standard
// error nearly undamped) is held; the choice is made at the first iteration and again at
// iteration HOLD_REVIEW, nearer the solution.
constexpr double MAX_FREE_SIGMA = 0.2, MAX_FREE_TOP_SIGMA = 1.0, NEARLY_UNDAMPED = 1e-6;
constexpr int HOLD_REVIEW = 3;
// Interface search: the starting layerings besides the given one (its interface depths
// times these shares), and the gain of misfit a
// new layering needs to be preferred (the more stable one is kept otherwise).
constexpr double LAYERING_SHARES[] = {0.85, 1.15};
constexpr double LAYERING_GAIN = 0.002;
constexpr double MIN_THICKNESS = 0.1;
// Stability check: the shift of the starting hypocentres (km, s) and what counts as stable.
constexpr double SHIFT_KM = 4.0, SHIFT_DEPTH_KM = 3.0, SHIFT_S = 0.3;
constexpr double STABLE_KM = 0.5, STABLE_VELOCITY = 0.05, STABLE_DELAY = 0.05, STABLE_TOP = 0.5;
// The share of a common shift of the earthquakes the readings must see, once every
// earthquake may move on its own, to be left to place the cluster (see normal()): a
// compact cluster sees some 0.1 %, a network spread with earthquakes 5-20 %.
constexpr double SHIFT_UNSEEN = 0.02;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  const std::size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(m), v.end());
  return v[m];
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// Cholesky factorisation of the n x n matrix a (row-major, lower triangle used) in place;
// false when it is not positive definite.
bool cholesky(std::vector<double>& a, int n) {
  for (int j = 0; j < n; ++j) {
    double s = a[std::size_t(j * n + j)];
    for (int k = 0; k < j; ++k) s -= a[std::size_t(j * n + k)] * a[std::size_t(j * n + k)];
    if (!(s > 0) || !std::isfinite(s)) return false;
    const double d = std::sqrt(s);
    a[std::size_t(j * n + j)] = d;
    for (int i = j + 1; i < n; ++i) {
      double t = a[std::size_t(i * n + j)];
      for (int k = 0; k < j; ++k) t -= a[std::size_t(i * n + k)] * a[std::size_t(j * n + k)];
      a[std::size_t(i * n + j)] = t / d;
    }
  }
  return true;
}

void cholesky_solve(const std::vector<double>& l, int n, std::vector<double>& x) {
  for (int i = 0; i < n; ++i) {
    double s = x[std::size_t(i)];
    for (int k = 0; k < i; ++k) s -= l[std::size_t(i * n + k)] * x[std::size_t(k)];
    x[std::size_t(i)] = s / l[std::size_t(i * n + i)];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = x[std::size_t(i)];
    for (int k = i + 1; k < n; ++k) s -= l[std::size_t(k * n + i)] * x[std::size_t(k)];
    x[std::size_t(i)] = s / l[std::size_t(i * n + i)];
  }
}

bool solve4(const double a[4][4], const double* b, double* x) {
  std::vector<double> l(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) l[std::size_t(i * 4 + j)] = a[i][j] + (i == j ? 1e-9 : 0.0);
  if (!cholesky(l, 4)) return false;
  std::vector<double> v(b, b + 4);
  cholesky_solve(l, 4, v);
  std::copy(v.begin(), v.end(), x);
  return true;
}

// The current state of the fit.
struct State {
  LayerModel model;
  double ratio = 1.73;
  std::vector<double> delay, s_delay;
  struct Hypo {
    double lat = 0, lon = 0, z = 0, origin = 0;
    bool ok = false;
  };
  std::vector<Hypo> hypo;      // per selected earthquake
  std::vector<Hypo> anchor;    // their second solutions in the given model: the start
  std::vector<Solution> sol;   // their last polish
  double robust = INFINITY, rms = 0;
  int readings = 0;
  std::array<bool, MAX_LAYERS> held{};      // layers held at the given velocity (not resolved)
  std::array<bool, MAX_LAYERS> top_held{};  // interfaces held (not resolved)
};

// Farthest epicentre-station distance the locator's table needs.
double network_reach(const Problem& p) {
  double lat0 = INFINITY, lat1 = -INFINITY, lon0 = INFINITY, lon1 = -INFINITY;
  for (const Station& s : p.stations) {
    lat0 = std::min(lat0, s.lat_min);
    lat1 = std::max(lat1, s.lat_min);
    lon0 = std::min(lon0, s.lon_min);
    lon1 = std::max(lon1, s.lon_min);
  }
  if (!(lat0 <= lat1)) return 100;
  double dx, dy;
  fitmodel::offset(p.geometry, lat0, lon0, lat1, lon1, dx, dy);
  return std::min(2000.0, 1.6 * std::hypot(dx, dy) + 100.0);
}

class Fitter {
 public:
  Fitter(const Problem& p, const Options& o) : p_(p), o_(o), reach_(network_reach(p)) {}

  // The readings of event e for the locator in the state's model, delays and ratio.
  void readings(const State& s, int e, const State::Hypo& start, EventReadings& in) const {
    const Event& ev = p_.events[std::size_t(e)];
    in.count = 0;
    for (int i = 0; i < ev.count && in.count < solution::MAX_READINGS; ++i) {
      const Pick& pk = p_.picks[std::size_t(ev.first + i)];
      const Station& st = p_.stations[std::size_t(pk.station)];
      Reading r;
      r.lat_min = st.lat_min;
      r.lon_min = st.lon_min;
      r.station = pk.station;
      r.row = i;
      r.phase = pk.phase;
      r.weight_class = pk.weight_class;
      r.prior = pk.prior;
      const double dp = s.delay[std::size_t(pk.station)], ds = s.s_delay[std::size_t(pk.station)];
      if (pk.phase == PHASE_P) {
        r.factor = 1;
        r.observed = pk.observed - dp;
      } else if (pk.phase == PHASE_S) {
        r.factor = s.ratio;
        r.observed = pk.observed - (o_.s_delays ? ds : s.ratio * dp);
      } else {
        r.factor = s.ratio - 1;
        r.observed = pk.observed - (o_.s_delays ? ds - dp : (s.ratio - 1) * dp);
      }
      in.reading[std::size_t(in.count++)] = r;
    }
    in.lat = start.lat;
    in.lon = start.lon;
    in.z = start.z;
    in.origin = start.origin;
  }

  void prepare(const LayerModel& m) {
    if (!m.valid()) return;
    locator_.prepare(m, p_.geometry, reach_);
  }

  // The second solution of every earthquake of `which` in the state's model: a full
  // search (`search`) or the polish from the state's hypocentres.
  void relocate(State& s, const std::vector<int>& which, bool search) {
    prepare(s.model);
    s.robust = 0;
    s.rms = 0;
    s.readings = 0;
    double wsum = 0, psum = 0;
    EventReadings in;
    for (std::size_t j = 0; j < which.size(); ++j) {
      State::Hypo& h = s.hypo[j];
      readings(s, which[j], h, in);
      Solution& out = s.sol[j];
      if (search)
        locator_.solve(in, o_.sigmas, out);
      else
        locator_.polish_from(in, o_.sigmas, out);
      h.ok = out.located;
      if (!out.located) continue;
      h.lat = out.lat;
      h.lon = out.lon;
      h.z = out.z;
      h.origin = out.origin;
      for (int i = 0; i < in.count; ++i) {
        const Reading& r = in.reading[std::size_t(i)];
        if (!(r.prior > 0)) continue;
        const double sg = sigma(r.phase, r.weight_class);
        const double res = out.residual[std::size_t(i)];
        s.robust += r.prior * std::fabs(res) / sg;
        psum += r.prior;
        const double w = r.prior * out.robust_weight[std::size_t(i)];
        s.rms += w * res * res;
        wsum += w;
        ++s.readings;
      }
    }
    s.robust = psum > 0 ? s.robust / psum : INFINITY;
    s.rms = wsum > 0 ? std::sqrt(s.rms / wsum) : 0;
  }

  double sigma(int phase, int cls) const {
    return o_.sigmas.sigma[std::size_t(std::clamp(phase, 0, 2))][std::size_t(std::clamp(cls, 0, 3))];
  }

  // The columns of the model parameters; -1 for one held as given.
  struct Columns {
    std::vector<int> layer, delay, s_delay, top;
    int ratio = -1, count = 0;
    std::vector<double> unit;
    std::vector<int> kind;  // 0 velocity, 1 ratio, 2 delay, 3 S delay
    std::vector<int> index;
  };

  // Count the rays of every layer and the readings of every station in the state.
  void counts(const State& s, const std::vector<int>& which, std::vector<int>& rays, std::vector<int>& p_read,
              std::vector<int>& s_read) const {
    rays.assign(std::size_t(MAX_LAYERS), 0);
    p_read.assign(p_.stations.size(), 0);
    s_read.assign(p_.stations.size(), 0);
    for (std::size_t j = 0; j < which.size(); ++j) {
      if (!s.hypo[j].ok) continue;
      const Event& ev = p_.events[std::size_t(which[j])];
      for (int i = 0; i < ev.count; ++i) {
        const Pick& pk = p_.picks[std::size_t(ev.first + i)];
        if (!(pk.prior > 0) || s.sol[j].robust_weight[std::size_t(i)] <= 0) continue;
        const PickRow row = pick_row(p_, s.model, s.ratio, s.delay[std::size_t(pk.station)],
                                     s.s_delay[std::size_t(pk.station)], o_.s_delays, pk, s.hypo[j].lat,
                                     s.hypo[j].lon, s.hypo[j].z, s.hypo[j].origin);
        if (!row.valid) continue;
        for (int l = 0; l < s.model.count; ++l)
          if (row.crossed[std::size_t(l)]) ++rays[std::size_t(l)];
        if (pk.phase == PHASE_P) ++p_read[std::size_t(pk.station)];
        else if (pk.phase == PHASE_S) ++s_read[std::size_t(pk.station)];
        else {
          ++p_read[std::size_t(pk.station)];
          ++s_read[std::size_t(pk.station)];
        }
      }
    }
  }

  Columns columns(const State& s, const std::vector<int>& which, Result& res, bool with_tops = true) const {
    std::vector<int> rays, pr, sr;
    counts(s, which, rays, pr, sr);
    Columns c;
    c.layer.assign(std::size_t(MAX_LAYERS), -1);
    c.delay.assign(p_.stations.size(), -1);
    c.s_delay.assign(p_.stations.size(), -1);
    res.layers.resize(std::size_t(s.model.count));
    for (int l = 0; l < s.model.count; ++l) {
      LayerResult& lr = res.layers[std::size_t(l)];
      lr.rays = rays[std::size_t(l)];
      lr.kept = lr.rays == 0 ? Kept::NoRays : lr.rays < o_.min_layer_rays ? Kept::FewRays : Kept::No;
      if (lr.kept == Kept::No && s.held[std::size_t(l)]) lr.kept = Kept::Unresolved;
      if (lr.kept != Kept::No) continue;
      c.layer[std::size_t(l)] = c.count++;
      c.unit.push_back(VELOCITY_UNIT);
      c.kind.push_back(0);
      c.index.push_back(l);
    }
    // Interfaces (when searched): the top of a layer whose rays and those of the layer
    // above sample both; the model top stays where the stations are.
    c.top.assign(std::size_t(MAX_LAYERS), -1);
    if (o_.search_interfaces && with_tops)
      for (int l = 1; l < s.model.count; ++l) {
        if (rays[std::size_t(l)] < o_.min_layer_rays || rays[std::size_t(l - 1)] < o_.min_layer_rays) continue;
        if (s.top_held[std::size_t(l)] || (s.held[std::size_t(l)] && s.held[std::size_t(l - 1)])) continue;
        c.top[std::size_t(l)] = c.count++;
        c.unit.push_back(INTERFACE_UNIT);
        c.kind.push_back(4);
        c.index.push_back(l);
      }
    if (o_.fit_vpvs) {
      int s_rows = 0;
      for (int k : sr) s_rows += k;
      if (s_rows >= o_.min_layer_rays) {
        c.ratio = c.count++;
        c.unit.push_back(RATIO_UNIT);
        c.kind.push_back(1);
        c.index.push_back(0);
      }
    }
    res.stations.resize(p_.stations.size());
    for (std::size_t k = 0; k < p_.stations.size(); ++k) {
      StationResult& sr_ = res.stations[k];
      sr_.p_readings = pr[k];
      sr_.s_readings = sr[k];
      sr_.kept = pr[k] == 0 ? Kept::NoReadings : pr[k] < o_.min_station_readings ? Kept::FewReadings : Kept::No;
      if (int(k) == res.reference && sr_.kept == Kept::No) sr_.kept = Kept::Reference;
      if (sr_.kept == Kept::No) {
        c.delay[k] = c.count++;
        c.unit.push_back(DELAY_UNIT);
        c.kind.push_back(2);
        c.index.push_back(int(k));
      }
      if (o_.s_delays) {
        sr_.s_kept = sr[k] == 0 ? Kept::NoReadings : sr[k] < o_.min_station_readings ? Kept::FewReadings : Kept::No;
        if (sr_.s_kept == Kept::No) {
          c.s_delay[k] = c.count++;
          c.unit.push_back(DELAY_UNIT);
          c.kind.push_back(3);
          c.index.push_back(int(k));
        }
      }
    }
    return c;
  }

  // The reduced normal equations of the model step (in units of the columns): the
  // hypocentres eliminated earthquake by earthquake.
  struct Normal {
    int n = 0;
    std::vector<double> a, g;
    std::vector<double> offset;  // the model's departure from the given one, in units
    double phi0 = 0;  // the reduced weighted squared misfit
    double shift_seen[2] = {1, 1};  // see normal()
    bool centroid_held = false;
  };

  Normal normal(const State& s, const std::vector<int>& which, const Columns& c) const {
    Normal ne;
    ne.n = c.count;
    const int n = c.count;
    ne.a.assign(std::size_t(n) * std::size_t(n), 0.0);
    ne.g.assign(std::size_t(n), 0.0);
    ne.offset.assign(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
      const int k = c.index[std::size_t(i)];
      double now, given;
      switch (c.kind[std::size_t(i)]) {
        case 0:
          now = s.model.velocity[std::size_t(k)];
          given = p_.model.velocity[std::size_t(k)];
          break;
        case 1:
          now = s.ratio;
          given = p_.pos;
          break;
        case 2:
          now = s.delay[std::size_t(k)];
          given = p_.stations[std::size_t(k)].delay;
          break;
        case 4:
          now = s.model.top[std::size_t(k)];
          given = p_.model.top[std::size_t(k)];
          break;
        default:
          now = s.s_delay[std::size_t(k)];
          given = p_.stations[std::size_t(k)].s_delay;
          break;
      }
      ne.offset[std::size_t(i)] = (now - given) / c.unit[std::size_t(i)];
    }
    // The pattern a common horizontal shift of every earthquake makes in the readings,
    // seen by the delay columns: per column the sum, over its readings, of the reading's
    // weight times its delay coefficient times its time derivative along east (0) and
    // north (1) of the hypocentre. Delays along it are what such a shift would look like.
    std::vector<double> shift_pattern[2] = {std::vector<double>(std::size_t(n), 0.0),
                                            std::vector<double>(std::size_t(n), 0.0)};
    std::vector<double> delay_weight(std::size_t(n), 0.0);  // sum of weight times coefficient squared
    // The centroid of the earthquakes after the step, linearised: its offset from the
    // start now, plus the mean of the hypocentre steps, each ac - X m (X = A^-1 B of
    // the earthquake, m the model step).
    double centroid_now[2] = {0, 0}, centroid_step[2] = {0, 0};
    std::vector<double> centroid_row[2] = {std::vector<double>(std::size_t(n), 0.0),
                                           std::vector<double>(std::size_t(n), 0.0)};
    int in_centroid = 0;
    std::vector<double> b;     // 4 x n of the event, over its touched columns
    std::vector<int> touched;  // columns the event touches
    std::vector<int> slot(std::size_t(n), -1);
    for (std::size_t j = 0; j < which.size(); ++j) {
      if (!s.hypo[j].ok) continue;
      const Event& ev = p_.events[std::size_t(which[j])];
      const State::Hypo& h = s.hypo[j];
      double A[4][4] = {}, cvec[4] = {};
      touched.clear();
      b.clear();
      double rr = 0;
      auto touch = [&](int col) {
        if (col < 0) return -1;
        if (slot[std::size_t(col)] < 0) {
          slot[std::size_t(col)] = int(touched.size());
          touched.push_back(col);
          b.resize(touched.size() * 4, 0.0);
        }
        return slot[std::size_t(col)];
      };
      struct Entry {
        int slot;
        double v;
      };
      Entry entries[2 * MAX_LAYERS + 4];
      for (int i = 0; i < ev.count; ++i) {
        const Pick& pk = p_.picks[std::size_t(ev.first + i)];
        const double rw = s.sol[j].robust_weight[std::size_t(i)];
        if (!(pk.prior > 0) || !(rw > 0)) continue;
        const PickRow row = pick_row(p_, s.model, s.ratio, s.delay[std::size_t(pk.station)],
                                     s.s_delay[std::size_t(pk.station)], o_.s_delays, pk, h.lat, h.lon, h.z, h.origin);
        if (!row.valid) continue;
        const double sg = sigma(pk.phase, pk.weight_class);
        const double w = pk.prior * rw / (sg * sg);
        int ne_ = 0;
        for (int l = 0; l < s.model.count; ++l) {
          const int col = c.layer[std::size_t(l)];
          if (col >= 0 && row.dv[std::size_t(l)] != 0)
            entries[ne_++] = {touch(col), row.dv[std::size_t(l)] * VELOCITY_UNIT};
        }
        for (int l = 1; l < s.model.count; ++l) {
          const int col = c.top[std::size_t(l)];
          if (col >= 0 && row.dtop[std::size_t(l)] != 0)
            entries[ne_++] = {touch(col), row.dtop[std::size_t(l)] * INTERFACE_UNIT};
        }
        if (c.ratio >= 0 && row.dratio != 0) entries[ne_++] = {touch(c.ratio), row.dratio * RATIO_UNIT};
        const int dcol = c.delay[std::size_t(pk.station)];
        if (dcol >= 0 && row.dp_delay != 0) entries[ne_++] = {touch(dcol), row.dp_delay * DELAY_UNIT};
        const int scol = c.s_delay[std::size_t(pk.station)];
        if (scol >= 0 && row.ds_delay != 0) entries[ne_++] = {touch(scol), row.ds_delay * DELAY_UNIT};
        for (int axis = 0; axis < 2; ++axis) {
          if (dcol >= 0) shift_pattern[axis][std::size_t(dcol)] += w * row.dp_delay * row.hypo[axis];
          if (scol >= 0) shift_pattern[axis][std::size_t(scol)] += w * row.ds_delay * row.hypo[axis];
        }
        if (dcol >= 0) delay_weight[std::size_t(dcol)] += w * row.dp_delay * row.dp_delay;
        if (scol >= 0) delay_weight[std::size_t(scol)] += w * row.ds_delay * row.ds_delay;
        const double r = row.residual;
        rr += w * r * r;
        for (int a = 0; a < 4; ++a) {
          cvec[a] += w * row.hypo[a] * r;
          for (int bb = 0; bb < 4; ++bb) A[a][bb] += w * row.hypo[a] * row.hypo[bb];
        }
        for (int e1 = 0; e1 < ne_; ++e1) {
          const int c1 = touched[std::size_t(entries[e1].slot)];
          ne.g[std::size_t(c1)] += w * entries[e1].v * r;
          for (int a = 0; a < 4; ++a) b[std::size_t(entries[e1].slot * 4 + a)] += w * row.hypo[a] * entries[e1].v;
          for (int e2 = 0; e2 < ne_; ++e2) {
            const int c2 = touched[std::size_t(entries[e2].slot)];
            ne.a[std::size_t(c1 * n + c2)] += w * entries[e1].v * entries[e2].v;
          }
        }
      }
      // Eliminate the hypocentre: subtract B^T A^-1 B and B^T A^-1 c.
      double ac[4];
      if (!solve4(A, cvec, ac)) {
        for (int col : touched) slot[std::size_t(col)] = -1;
        continue;
      }
      rr -= cvec[0] * ac[0] + cvec[1] * ac[1] + cvec[2] * ac[2] + cvec[3] * ac[3];
      ne.phi0 += rr;
      const std::size_t t = touched.size();
      std::vector<double> x(t * 4);
      for (std::size_t u = 0; u < t; ++u) solve4(A, &b[u * 4], &x[u * 4]);
      if (j < s.anchor.size()) {
        double dx, dy;
        fitmodel::offset(p_.geometry, s.anchor[j].lat, s.anchor[j].lon, h.lat, h.lon, dx, dy);
        centroid_now[0] += dx;
        centroid_now[1] += dy;
        for (int axis = 0; axis < 2; ++axis) {
          centroid_step[axis] += ac[axis];
          for (std::size_t u = 0; u < t; ++u) centroid_row[axis][std::size_t(touched[u])] += x[u * 4 + std::size_t(axis)];
        }
        ++in_centroid;
      }
      for (std::size_t u = 0; u < t; ++u) {
        const int c1 = touched[u];
        ne.g[std::size_t(c1)] -= x[u * 4 + 0] * cvec[0] + x[u * 4 + 1] * cvec[1] + x[u * 4 + 2] * cvec[2] +
                                  x[u * 4 + 3] * cvec[3];
        for (std::size_t v = 0; v < t; ++v) {
          const int c2 = touched[v];
          ne.a[std::size_t(c1 * n + c2)] -= x[u * 4 + 0] * b[v * 4 + 0] + x[u * 4 + 1] * b[v * 4 + 1] +
                                             x[u * 4 + 2] * b[v * 4 + 2] + x[u * 4 + 3] * b[v * 4 + 3];
        }
      }
      for (int col : touched) slot[std::size_t(col)] = -1;
    }
    // How much of the delays that mimic a common shift of the earthquakes (each the
    // weighted mean, over its readings, of the time change such a shift makes) the
    // readings still see once every earthquake may move on its own: the misfit of that
    // delay pattern in the reduced equations over its misfit with the hypocentres held.
    // Near 0 the readings cannot tell the shift from delays (a compact cluster); in a
    // network spread with earthquakes the shift of each is seen by stations all round.
    for (int axis = 0; axis < 2; ++axis) {
      std::vector<double> x(std::size_t(n), 0.0);
      double held = 0;
      for (int i = 0; i < n; ++i)
        if (delay_weight[std::size_t(i)] > 0) {
          const double d = shift_pattern[axis][std::size_t(i)] / delay_weight[std::size_t(i)];
          x[std::size_t(i)] = d / DELAY_UNIT;
          held += delay_weight[std::size_t(i)] * d * d;
        }
      double reduced = 0;
      for (int i = 0; i < n; ++i)
        if (x[std::size_t(i)] != 0)
          for (int k = 0; k < n; ++k) reduced += x[std::size_t(i)] * ne.a[std::size_t(i * n + k)] * x[std::size_t(k)];
      ne.shift_seen[axis] = held > 0 ? std::clamp(reduced / held, 0.0, 1.0) : 0.0;
    }
    // Constraint rows sum of a_k d_k = 0 over the fitted delays d_k (P and S columns
    // alike), each of a weight far above the data's: the step x (in units) is held to
    // sum of a_k (unit * x_k) = -sum of a_k times the current delays.
    double dmax = 0;
    for (int i = 0; i < n; ++i) dmax = std::max(dmax, ne.a[std::size_t(i * n + i)]);
    auto constrain = [&](const std::vector<double>& a) {
      double sum = 0, norm = 0;
      for (int i = 0; i < n; ++i) {
        if (a[std::size_t(i)] == 0) continue;
        const int k = c.index[std::size_t(i)];
        sum += a[std::size_t(i)] * (c.kind[std::size_t(i)] == 2 ? s.delay[std::size_t(k)] : s.s_delay[std::size_t(k)]);
        norm += a[std::size_t(i)] * a[std::size_t(i)];
      }
      if (!(norm > 0)) return;
      const double mu = 1e3 * std::max(dmax, 1.0) / norm;
      for (int i = 0; i < n; ++i) {
        const double ai = a[std::size_t(i)];
        if (ai == 0) continue;
        ne.g[std::size_t(i)] += mu * ai * DELAY_UNIT * (-sum);
        for (int k2 = 0; k2 < n; ++k2)
          ne.a[std::size_t(i * n + k2)] += mu * ai * a[std::size_t(k2)] * DELAY_UNIT * DELAY_UNIT;
      }
      ne.phi0 += mu * sum * sum;
    };
    // The delays' mean is traded against the origin times: held by a zero mean of the
    // fitted P delays (and of the S delays of their own), or by a reference station
    // whose delay is not a column. (With S readings and the S delays the P delays times
    // the ratio the readings do see the mean, but hardly apart from the vertical time
    // through the top layer: left free, the mean and that layer's velocity wander
    // together far beyond what the zero mean costs the layer.)
    if (o_.constraint == DelayConstraint::ZeroMean)
      for (int kind : {2, 3}) {
        std::vector<double> a(std::size_t(n), 0.0);
        for (int i = 0; i < n; ++i)
          if (c.kind[std::size_t(i)] == kind) a[std::size_t(i)] = 1;
        constrain(a);
      }
    // Where the readings cannot tell a common shift of the earthquakes from delays (less
    // than SHIFT_UNSEEN of it seen, along east or north), the centroid of the
    // earthquakes is held where the given model puts it: a row per axis on the step,
    // mean of (ac - X m) = -(offset now). Elsewhere the readings place the earthquakes.
    ne.centroid_held = o_.hold_centroid && in_centroid > 0 &&
                       std::min(ne.shift_seen[0], ne.shift_seen[1]) < SHIFT_UNSEEN;
    if (ne.centroid_held)
      for (int axis = 0; axis < 2; ++axis) {
        std::vector<double>& a = centroid_row[axis];
        double norm = 0;
        for (double& v : a) {
          v /= in_centroid;
          norm += v * v;
        }
        if (!(norm > 0)) continue;
        const double target = (centroid_now[axis] + centroid_step[axis]) / in_centroid;
        const double mu = 1e3 * std::max(dmax, 1.0) / norm;
        for (int i = 0; i < n; ++i) {
          if (a[std::size_t(i)] == 0) continue;
          ne.g[std::size_t(i)] += mu * a[std::size_t(i)] * target;
          for (int k2 = 0; k2 < n; ++k2) ne.a[std::size_t(i * n + k2)] += mu * a[std::size_t(i)] * a[std::size_t(k2)];
        }
        ne.phi0 += mu * target * target;
      }

    return ne;
  }

  // The step to the damped solution: the linearised misfit plus `damping` times the
  // squared departure of the model from the given one (in units) is least. Returns its
  // predicted misfit and the model norm (that departure after the step); false when the
  // system is singular.
  bool step(const Normal& ne, double damping, std::vector<double>& x, double& misfit, double& norm,
            std::vector<double>* factor = nullptr) const {
    const int n = ne.n;
    std::vector<double> l = ne.a;
    for (int i = 0; i < n; ++i) l[std::size_t(i * n + i)] += damping;
    if (!cholesky(l, n)) return false;
    x = ne.g;
    for (int i = 0; i < n; ++i) x[std::size_t(i)] -= damping * ne.offset[std::size_t(i)];
    cholesky_solve(l, n, x);
    double gx = 0, xax = 0, xx = 0;
    for (int i = 0; i < n; ++i) {
      gx += ne.g[std::size_t(i)] * x[std::size_t(i)];
      xx += (x[std::size_t(i)] + ne.offset[std::size_t(i)]) * (x[std::size_t(i)] + ne.offset[std::size_t(i)]);
      double ax = 0;
      for (int k = 0; k < n; ++k) ax += ne.a[std::size_t(i * n + k)] * x[std::size_t(k)];
      xax += x[std::size_t(i)] * ax;
    }
    misfit = std::max(0.0, ne.phi0 - 2 * gx + xax);
    norm = std::sqrt(xx);
    if (factor) *factor = std::move(l);
    return true;
  }

  double mean_diagonal(const Normal& ne) const {
    double t = 0;
    for (int i = 0; i < ne.n; ++i) t += ne.a[std::size_t(i * ne.n + i)];
    return ne.n > 0 ? t / ne.n : 1.0;
  }

  // The trade-off scan of misfit against model norm over the damping. The damping
  // chosen is the strongest whose predicted misfit lies within the 90 % rise of one
  // parameter (chi-square of one degree of freedom, times the variance factor) above the
  // least damped: it costs the fit nothing the readings can tell, and holds every
  // direction they do not constrain at the given model. (The corner of the curve, where
  // it exists, lies at a damping that visibly costs misfit where a layer is resolved
  // only weakly, such as a top layer seen by near-vertical rays.)
  double scan(const Normal& ne, int dof, std::vector<TradeOff>& out) const {
    const double tau = std::max(mean_diagonal(ne), 1e-12);
    struct P {
      double d, f, m;
    };
    std::vector<P> pts;
    for (int k = 2 * SCAN_LO; k <= 2 * SCAN_HI; ++k) {
      const double d = tau * std::pow(10.0, 0.5 * k);
      std::vector<double> x;
      double f, m;
      if (!step(ne, d, x, f, m)) continue;
      pts.push_back({d, f, m});
    }
    out.clear();
    if (pts.empty()) return tau;
    const double var = dof > 0 ? std::max(1.0, pts.front().f / dof) : 1.0;
    const double allowed = pts.front().f + CHI2_90_1DOF * var;
    std::size_t best = 0;
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (pts[i].f <= allowed) best = i;
    for (std::size_t i = 0; i < pts.size(); ++i) out.push_back({pts[i].d, pts[i].f, pts[i].m, i == best});
    return pts[best].d;
  }

  // Apply a step (in units) to the state, shortened to the largest steps allowed.
  void apply(State& s, const Columns& c, std::vector<double> x, double share) const {
    double shrink = 1;
    for (int i = 0; i < c.count; ++i) {
      const double v = std::fabs(x[std::size_t(i)] * c.unit[std::size_t(i)]);
      const int kind = c.kind[std::size_t(i)];
      const double lim = kind == 0 ? MAX_VELOCITY_STEP : kind == 1 ? MAX_RATIO_STEP : kind == 4 ? MAX_INTERFACE_STEP
                                                                                               : MAX_DELAY_STEP;
      if (v > lim) shrink = std::min(shrink, lim / v);
    }
    shrink *= share;
    for (int i = 0; i < c.count; ++i) {
      const double d = x[std::size_t(i)] * c.unit[std::size_t(i)] * shrink;
      const int k = c.index[std::size_t(i)];
      switch (c.kind[std::size_t(i)]) {
        case 0: s.model.velocity[std::size_t(k)] = std::max(0.5, s.model.velocity[std::size_t(k)] + d); break;
        case 1: s.ratio = std::clamp(s.ratio + d, 1.2, 3.0); break;
        case 2: s.delay[std::size_t(k)] += d; break;
        case 4: s.model.top[std::size_t(k)] += d; break;
        default: s.s_delay[std::size_t(k)] += d; break;
      }
    }
    // Interfaces keep their order, each layer at least MIN_THICKNESS thick.
    for (int l = 1; l < s.model.count; ++l) {
      if (c.top[std::size_t(l)] < 0) continue;
      const double lo = s.model.top[std::size_t(l - 1)] + MIN_THICKNESS;
      const double hi = l + 1 < s.model.count ? s.model.top[std::size_t(l + 1)] - MIN_THICKNESS : INFINITY;
      s.model.top[std::size_t(l)] = std::clamp(s.model.top[std::size_t(l)], lo, std::max(lo, hi));
    }
  }

  // Interfaces that are not fitted (held, or next to a layer too few rays sample) are put
  // back at their given depth, within their neighbours: a start from another layering
  // moves them all. With `held_only`, only the held ones.
  void restore_tops(State& s, const Columns& c, bool held_only) const {
    std::array<bool, MAX_LAYERS> back{};
    for (int l = 1; l < s.model.count; ++l) {
      back[std::size_t(l)] = c.top[std::size_t(l)] < 0 && (!held_only || s.top_held[std::size_t(l)]);
      if (back[std::size_t(l)]) s.model.top[std::size_t(l)] = p_.model.top[std::size_t(l)];
    }
    // Where a fitted interface has passed a given depth, the one put back yields.
    for (int l = 1; l < s.model.count; ++l) {
      if (!back[std::size_t(l)]) continue;
      const double lo = s.model.top[std::size_t(l - 1)] + MIN_THICKNESS;
      double hi = INFINITY;
      for (int m = l + 1; m < s.model.count; ++m)
        if (!back[std::size_t(m)]) {
          hi = s.model.top[std::size_t(m)] - (m - l) * MIN_THICKNESS;
          break;
        }
      s.model.top[std::size_t(l)] = std::clamp(s.model.top[std::size_t(l)], lo, std::max(lo, hi));
    }
  }

  static bool finite(const State& s) {
    bool ok = std::isfinite(s.ratio);
    for (int l = 0; l < s.model.count; ++l)
      ok = ok && std::isfinite(s.model.velocity[std::size_t(l)]) && std::isfinite(s.model.top[std::size_t(l)]);
    for (std::size_t k = 0; k < s.delay.size(); ++k) ok = ok && std::isfinite(s.delay[k]) && std::isfinite(s.s_delay[k]);
    return ok;
  }

  // One fit from a state whose hypocentres are set (or searched when `search`).
  // The diagonal of the resolution matrix (A + d I)^-1 A of the reduced system, and with
  // `variance` the standard errors of the columns (in units); false when singular.
  bool resolution(const Normal& ne, double damping, double variance, std::vector<double>& r,
                  std::vector<double>* sd = nullptr) const {
    const int n = ne.n;
    std::vector<double> l = ne.a;
    for (int i = 0; i < n; ++i) l[std::size_t(i * n + i)] += damping;
    if (!cholesky(l, n)) return false;
    r.assign(std::size_t(n), 0.0);
    if (sd) sd->assign(std::size_t(n), 0.0);
    std::vector<double> col(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      std::fill(col.begin(), col.end(), 0.0);
      col[std::size_t(i)] = 1;
      cholesky_solve(l, n, col);  // column i of the inverse
      double v = 0;
      for (int k = 0; k < n; ++k) v += col[std::size_t(k)] * ne.a[std::size_t(k * n + i)];
      r[std::size_t(i)] = v;
      if (sd) (*sd)[std::size_t(i)] = std::sqrt(std::max(0.0, col[std::size_t(i)] * variance));
    }
    return true;
  }

  bool run(State& s, const std::vector<int>& which, Result& res, bool search, bool choose_damping, double& damping,
           bool record) {
    relocate(s, which, search);
    if (record) res.iterations.push_back({s.rms, s.robust, s.readings, s.ratio, 0});
    for (int it = 0; it < o_.max_iterations; ++it) {
      if ((it == 0 || it == HOLD_REVIEW) && choose_damping) {
        // Layers whose velocity the readings hardly determine (a thin layer crossed only
        // steeply trades its velocity against the station delays) are held at the given
        // velocity and marked: those whose standard error, nearly undamped and at the pick
        // sigmas, exceeds MAX_FREE_SIGMA. Judged with the interfaces held: a velocity that
        // trades only against an interface's depth is resolved once the interface is.
        s.held.fill(false);
        const Columns c0 = columns(s, which, res, false);
        if (c0.count > 0) {
          const Normal n0 = normal(s, which, c0);
          std::vector<double> r, sd;
          if (resolution(n0, NEARLY_UNDAMPED * std::max(mean_diagonal(n0), 1e-12), 1.0, r, &sd))
            for (int i = 0; i < c0.count; ++i)
              if (c0.kind[std::size_t(i)] == 0 && sd[std::size_t(i)] * VELOCITY_UNIT > MAX_FREE_SIGMA)
                s.held[std::size_t(c0.index[std::size_t(i)])] = true;
        }
        // The same for the interfaces (when searched), with the velocities held as chosen:
        // an interface between two held layers, or one whose depth the readings determine
        // no better than MAX_FREE_TOP_SIGMA, stays where it is given.
        s.top_held.fill(false);
        if (o_.search_interfaces) {
          const Columns c1 = columns(s, which, res);
          const Normal n1 = normal(s, which, c1);
          std::vector<double> r, sd;
          if (c1.count > 0 && resolution(n1, NEARLY_UNDAMPED * std::max(mean_diagonal(n1), 1e-12), 1.0, r, &sd))
            for (int i = 0; i < c1.count; ++i)
              if (c1.kind[std::size_t(i)] == 4 && sd[std::size_t(i)] * INTERFACE_UNIT > MAX_FREE_TOP_SIGMA)
                s.top_held[std::size_t(c1.index[std::size_t(i)])] = true;
          restore_tops(s, c1, true);
        }
      }
      const Columns c = columns(s, which, res);
      if (c.count == 0) {
        note(res, "nothing to fit: no layer, ratio or station delay is sampled by enough readings");
        return false;
      }
      const Normal ne = normal(s, which, c);
      // The damping is chosen anew at every step: far from the solution the corner of the
      // trade-off lies at a strong damping (the step is mostly the model's error), near it
      // at the damping that the noise of the readings asks for.
      if (choose_damping)
        damping = o_.damping >= 0 ? o_.damping * mean_diagonal(ne)
                                  : scan(ne, degrees_of_freedom(s, which, c),
                                         it == 0 && res.tradeoff.empty() ? res.tradeoff : res.tradeoff_final);
      std::vector<double> x;
      double f, m;
      double d = damping;
      bool ok = false;
      for (int t = 0; t < 6 && !(ok = step(ne, d, x, f, m)); ++t) {
        note(res, "the damping leaves the system singular; it is raised tenfold");
        d = std::max(d * 10, 1e-9);
      }
      if (!ok) {
        note(res, "the system stays singular at every damping tried: no step");
        return false;
      }
      // The step, shortened while it raises the robust misfit.
      const State before = s;
      double share = 1;
      bool better = false;
      for (int t = 0; t < 4; ++t) {
        s = before;
        apply(s, c, x, share);
        if (!finite(s)) {
          note(res, "a step gave a value that is not a finite number; the fit stops at the step before");
          break;
        }
        relocate(s, which, false);
        if (s.robust <= before.robust * (1 + 1e-9)) {
          better = true;
          break;
        }
        share *= 0.5;
      }
      if (!better) {
        s = before;
        break;
      }
      double vstep = 0;
      for (int l = 0; l < s.model.count; ++l)
        vstep = std::max(vstep, std::fabs(s.model.velocity[std::size_t(l)] - before.model.velocity[std::size_t(l)]));
      if (record) res.iterations.push_back({s.rms, s.robust, s.readings, s.ratio, vstep});
      if (before.robust - s.robust < CONVERGED * before.robust) break;
    }
    return true;
  }

  int degrees_of_freedom(const State& s, const std::vector<int>& which, const Columns& c) const {
    return s.readings - c.count - 4 * int(which.size());
  }

  // Uncertainties and resolution of the final state.
  void appraise(State& s, const std::vector<int>& which, double damping, Result& res) const {
    if (o_.search_interfaces) restore_tops(s, columns(s, which, res), false);
    const Columns c = columns(s, which, res);
    for (std::size_t k = 0; k < res.stations.size(); ++k) {
      res.stations[k].delay = s.delay[k];
      res.stations[k].s_delay = o_.s_delays ? s.s_delay[k] : s.ratio * s.delay[k];
    }
    for (int l = 0; l < s.model.count; ++l) {
      res.layers[std::size_t(l)].velocity = s.model.velocity[std::size_t(l)];
      // A layer the final rays do not sample keeps its given velocity.
      if (res.layers[std::size_t(l)].kept != Kept::No)
        res.layers[std::size_t(l)].velocity = s.model.velocity[std::size_t(l)] = p_.model.velocity[std::size_t(l)];
      res.layers[std::size_t(l)].top = s.model.top[std::size_t(l)];
    }
    res.vpvs = s.ratio;
    if (c.count == 0) return;
    const Normal ne = normal(s, which, c);
    res.shift_seen = std::min(ne.shift_seen[0], ne.shift_seen[1]);
    res.centroid_held = ne.centroid_held;
    // Covariance (A + d I)^-1 scaled by the a-posteriori variance of the reduced misfit;
    // resolution diag((A + d I)^-1 A).
    const int dof = degrees_of_freedom(s, which, c);
    const double var = dof > 0 ? std::max(1.0, ne.phi0 / dof) : 1.0;
    std::vector<double> r, sdv;
    if (!resolution(ne, damping, var, r, &sdv)) return;
    for (int i = 0; i < c.count; ++i) {
      const double sd = sdv[std::size_t(i)] * c.unit[std::size_t(i)];
      const int k = c.index[std::size_t(i)];
      switch (c.kind[std::size_t(i)]) {
        case 0:
          res.layers[std::size_t(k)].resolution = r[std::size_t(i)];
          res.layers[std::size_t(k)].sigma = sd;
          break;
        case 1: res.vpvs_sigma = sd; break;
        case 2:
          res.stations[std::size_t(k)].resolution = r[std::size_t(i)];
          res.stations[std::size_t(k)].sigma = sd;
          break;
        case 4:
          res.layers[std::size_t(k)].top_fitted = true;
          res.layers[std::size_t(k)].top_resolution = r[std::size_t(i)];
          res.layers[std::size_t(k)].top_sigma = sd;
          break;
        default: res.stations[std::size_t(k)].s_sigma = sd; break;
      }
    }
  }

  static void note(Result& res, const std::string& m) {
    if (std::find(res.messages.begin(), res.messages.end(), m) == res.messages.end()) res.messages.push_back(m);
  }

  Locator& locator() { return locator_; }

 private:
  const Problem& p_;
  const Options& o_;
  double reach_;
  Locator locator_;
};

// A deterministic shift of the starting hypocentre of the i-th earthquake.
void shifted(State::Hypo& h, int i, const common::geo::FlatEarthTableSet& g, double z_top) {
  std::uint32_t x = 2654435761u * std::uint32_t(i + 1);
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  const double a = double(x % 3600) * 0.1 * 3.14159265358979 / 180.0;
  const common::geo::KmPerMinutePrecise km = common::geo::km_per_minute_precise(g.view(), h.lat);
  const double km_lat = km.lat_km, km_lon = km.lon_km;
  h.lat += SHIFT_KM * std::cos(a) / km_lat;
  h.lon += SHIFT_KM * std::sin(a) / km_lon;
  h.z = std::max(z_top, h.z + ((x >> 12) % 2 ? SHIFT_DEPTH_KM : -SHIFT_DEPTH_KM));
  h.origin += (x >> 13) % 2 ? SHIFT_S : -SHIFT_S;
}

// The fit again from shifted starting hypocentres in the fitted model: a stable solution
// brings the hypocentres back and keeps the model and delays.
template <class F>
Stability stability_of(F& fitter, const Problem& p, const State& s, const std::vector<int>& which, double damping,
                       int reference) {
  State t = s;
  for (std::size_t j = 0; j < t.hypo.size(); ++j) shifted(t.hypo[j], int(j), p.geometry, t.model.top[0]);
  Result scratch;
  scratch.reference = reference;
  double d = damping;
  fitter.run(t, which, scratch, false, false, d, false);
  std::vector<double> shifts;
  for (std::size_t j = 0; j < t.hypo.size(); ++j) {
    if (!t.hypo[j].ok || !s.hypo[j].ok) continue;
    double dx, dy;
    fitmodel::offset(p.geometry, s.hypo[j].lat, s.hypo[j].lon, t.hypo[j].lat, t.hypo[j].lon, dx, dy);
    shifts.push_back(std::sqrt(dx * dx + dy * dy + (t.hypo[j].z - s.hypo[j].z) * (t.hypo[j].z - s.hypo[j].z)));
  }
  Stability st;
  st.run = true;
  st.median_shift_km = median(shifts);
  st.p90_shift_km = quantile(shifts, 0.9);
  for (int l = 0; l < s.model.count; ++l) {
    st.max_velocity_change =
        std::max(st.max_velocity_change, std::fabs(t.model.velocity[std::size_t(l)] - s.model.velocity[std::size_t(l)]));
    st.max_top_change = std::max(st.max_top_change, std::fabs(t.model.top[std::size_t(l)] - s.model.top[std::size_t(l)]));
  }
  for (std::size_t k = 0; k < s.delay.size(); ++k)
    st.max_delay_change = std::max(st.max_delay_change, std::fabs(t.delay[k] - s.delay[k]));
  st.stable = st.median_shift_km <= STABLE_KM && st.max_velocity_change <= STABLE_VELOCITY &&
              st.max_delay_change <= STABLE_DELAY && st.max_top_change <= STABLE_TOP;
  return st;
}

}  // namespace

const char* kept_reason(Kept k) {
  switch (k) {
    case Kept::No: return "";
    case Kept::NoRays: return "no ray samples the layer";
    case Kept::FewRays: return "too few rays";
    case Kept::NoReadings: return "no readings";
    case Kept::FewReadings: return "too few readings";
    case Kept::Reference: return "reference station";
    case Kept::Unresolved: return "not resolved by the rays";
  }
  return "";
}

PickRow pick_row(const Problem& problem, const LayerModel& model, double ratio, double p_delay, double s_delay,
                 bool separate_s, const Pick& pick, double lat, double lon, double z, double origin) {
  PickRow row;
  const Station& st = problem.stations[std::size_t(pick.station)];
  double dx, dy;
  fitmodel::offset(problem.geometry, lat, lon, st.lat_min, st.lon_min, dx, dy);
  const double delta = std::sqrt(dx * dx + dy * dy);
  traveltime::ModelDerivatives d;
  const traveltime::Arrival a = traveltime::first_arrival(model, z, delta, d);
  if (a.wave == traveltime::Wave::None || !std::isfinite(a.time)) return row;
  double f = 1, delay = p_delay;
  if (pick.phase == PHASE_S) {
    f = ratio;
    delay = separate_s ? s_delay : ratio * p_delay;
    row.dratio = a.time + (separate_s ? 0.0 : p_delay);
    row.dp_delay = separate_s ? 0.0 : ratio;
    row.ds_delay = separate_s ? 1.0 : 0.0;
  } else if (pick.phase == PHASE_S_MINUS_P) {
    f = ratio - 1;
    delay = separate_s ? s_delay - p_delay : (ratio - 1) * p_delay;
    row.dratio = a.time + (separate_s ? 0.0 : p_delay);
    row.dp_delay = separate_s ? -1.0 : ratio - 1;
    row.ds_delay = separate_s ? 1.0 : 0.0;
  } else {
    row.dp_delay = 1;
  }
  const bool timed = pick.phase != PHASE_S_MINUS_P;
  row.residual = pick.observed - (f * a.time + delay + (timed ? origin : 0.0));
  const double ux = delta > 1e-9 ? dx / delta : 0.0, uy = delta > 1e-9 ? dy / delta : 0.0;
  row.hypo[0] = -f * a.dt_ddelta * ux;
  row.hypo[1] = -f * a.dt_ddelta * uy;
  row.hypo[2] = f * a.dt_dz;
  row.hypo[3] = timed ? 1.0 : 0.0;
  for (int l = 0; l < model.count; ++l) {
    row.dv[std::size_t(l)] = f * d.dt_dv[std::size_t(l)];
    row.dtop[std::size_t(l)] = f * d.dt_dtop[std::size_t(l)];
    row.crossed[std::size_t(l)] = d.dt_dv[std::size_t(l)] != 0;
  }
  row.valid = std::isfinite(row.residual);
  return row;
}

Result fit(const Problem& p, const Options& given) {
  Options o = given;  // the pick sigmas may be refined
  Result res;
  res.sigmas = o.sigmas;
  res.model = p.model;
  res.vpvs = p.pos;
  res.events.resize(p.events.size());
  res.stations.resize(p.stations.size());
  for (std::size_t k = 0; k < p.stations.size(); ++k) {
    res.stations[k].delay = p.stations[k].delay;
    res.stations[k].s_delay = p.stations[k].s_delay;
  }
  res.layers.resize(std::size_t(p.model.count));
  for (int l = 0; l < p.model.count; ++l) {
    res.layers[std::size_t(l)].velocity = res.layers[std::size_t(l)].start_velocity = p.model.velocity[std::size_t(l)];
    res.layers[std::size_t(l)].top = p.model.top[std::size_t(l)];
  }
  if (!p.model.valid()) {
    Fitter::note(res, "the starting model cannot be used (no layer, a velocity not positive, or tops that do not increase)");
    return res;
  }
  if (o.constraint == DelayConstraint::Reference) {
    for (std::size_t k = 0; k < p.stations.size(); ++k)
      if (p.stations[k].code == o.reference) res.reference = int(k);
    if (res.reference < 0) {
      Fitter::note(res, "the reference station " + o.reference + " is not in the station file");
      return res;
    }
  }

  Fitter fitter(p, o);
  // Every earthquake located in the starting model: the start of the fit, the selection,
  // and the "before" of the events file.
  State s;
  s.model = p.model;
  s.ratio = p.pos;
  for (const Station& st : p.stations) {
    s.delay.push_back(st.delay);
    s.s_delay.push_back(o.s_delays ? st.s_delay : p.pos * st.delay);
  }
  std::vector<int> all(p.events.size());
  std::iota(all.begin(), all.end(), 0);
  s.hypo.resize(all.size());
  s.sol.resize(all.size());
  for (std::size_t e = 0; e < all.size(); ++e) {
    const Event& ev = p.events[e];
    s.hypo[e] = {ev.lat, ev.lon, ev.z, ev.origin, true};
  }
  fitter.relocate(s, all, true);
  std::vector<int> which;
  std::vector<State::Hypo> hypo;
  std::vector<Solution> sol;
  for (std::size_t e = 0; e < all.size(); ++e) {
    res.events[e].start = s.sol[e];
    const Solution& so = s.sol[e];
    if (so.located && so.used - so.downweighted >= o.min_readings && so.gap <= o.max_gap &&
        so.flag != solution::Flag::AtSearchEdge && so.flag != solution::Flag::Airquake) {
      which.push_back(int(e));
      hypo.push_back(s.hypo[e]);
      sol.push_back(s.sol[e]);
    }
  }
  res.selected = int(which.size());
  if (int(which.size()) < o.min_events) {
    Fitter::note(res, "too few usable earthquakes: " + std::to_string(which.size()) + " have at least " +
                          std::to_string(o.min_readings) + " readings and a gap of at most " +
                          std::to_string(int(o.max_gap)) + " degrees, " + std::to_string(o.min_events) + " are needed");
    return res;
  }
  for (int e : which) res.events[std::size_t(e)].selected = true;
  s.hypo = hypo;
  s.anchor = hypo;
  s.sol = sol;
  const State start = s;

  double damping = 0;
  bool ok = fitter.run(s, which, res, false, true, damping, true);
  if (!ok) return res;

  if (o.refine_sigmas) {
    // The pick sigmas refined as the second solution refines them, from the residuals of
    // the earthquakes in the fitted model and delays (in the given model they would hold
    // its errors), and the fit continued with them.
    std::vector<solution::EventReadings> held(which.size());
    for (std::size_t j = 0; j < which.size(); ++j) fitter.readings(s, which[j], s.hypo[j], held[j]);
    fitter.prepare(s.model);
    solution::PickSigmaRefinement refinement(int(held.size()));
    solution::PickSigmas refined = o.sigmas;
    const auto r = refinement.refine(fitter.locator(), held, refined);
    if (r.refined) {
      o.sigmas = refined;
      res.sigmas = refined;
      res.sigmas_refined = true;
      res.sigma_events = r.located;
      res.sigma_readings = r.residuals;
      res.refined_at = int(res.iterations.size());
      ok = fitter.run(s, which, res, false, true, damping, true);
      if (!ok) return res;
    } else {
      Fitter::note(res, "too few earthquakes to refine the pick sigmas: the a-priori table is used");
    }
  }

  if (o.search_interfaces && s.model.count > 1) {
    // The interfaces are parameters of the fit (their depth derivatives are exact for
    // each ray), and the fit is started from several layerings: the given one, and every
    // interface LAYERING_SHARES deeper and shallower. A layering started elsewhere is
    // preferred only when it lowers the robust misfit by more than LAYERING_GAIN: the fit
    // from the given layering is the one a user can reproduce.
    std::vector<State> fits{s};
    std::vector<double> dampings{damping};
    std::vector<std::array<double, MAX_LAYERS>> starts{start.model.top};
    for (double share : LAYERING_SHARES) {
      State t = start;
      for (int l = 1; l < t.model.count; ++l) t.model.top[std::size_t(l)] = start.model.top[std::size_t(l)] * share;
      Result scratch;
      scratch.reference = res.reference;
      double d = damping;
      if (!fitter.run(t, which, scratch, false, true, d, false)) continue;
      fits.push_back(t);
      dampings.push_back(d);
      starts.push_back(start.model.top);
      for (int l = 1; l < t.model.count; ++l) starts.back()[std::size_t(l)] *= share;
    }
    std::size_t best_index = 0;
    for (std::size_t i = 0; i < fits.size(); ++i) {
      Layering lay;
      lay.start = starts[i];
      lay.top = fits[i].model.top;
      lay.robust = fits[i].robust;
      lay.misfit = fits[i].rms;
      lay.stability = stability_of(fitter, p, fits[i], which, dampings[i], res.reference);
      res.layerings.push_back(lay);
    }
    // The best by misfit among the stable ones (all, when none is).
    bool any_stable = false;
    for (const Layering& l : res.layerings) any_stable = any_stable || l.stability.stable;
    for (std::size_t i = 1; i < fits.size(); ++i) {
      const Layering& l = res.layerings[i];
      if (any_stable && !l.stability.stable) continue;
      const Layering& b = res.layerings[best_index];
      if ((any_stable && !b.stability.stable) || l.robust < b.robust * (1 - LAYERING_GAIN)) best_index = i;
    }
    s = fits[best_index];
    damping = dampings[best_index];
    if (best_index != 0) res.iterations.push_back({s.rms, s.robust, s.readings, s.ratio, 0});
    res.layerings[best_index].chosen = true;
  }
  res.damping = damping;
  fitter.appraise(s, which, damping, res);
  res.model = s.model;
  // What is kept as given, said once for each layer and station.
  for (std::size_t l = 0; l < res.layers.size(); ++l)
    if (res.layers[l].kept != Kept::No) {
      char top[32];
      std::snprintf(top, sizeof top, "%.2f", res.layers[l].top);
      Fitter::note(res, "layer " + std::to_string(l + 1) + " (top " + top + " km): " + kept_reason(res.layers[l].kept) +
                            "; its velocity is kept as given");
    }
  for (Kept why : {Kept::NoReadings, Kept::FewReadings}) {
    std::string codes;
    int n = 0;
    for (std::size_t k = 0; k < res.stations.size(); ++k)
      if (res.stations[k].kept == why) {
        std::string code = p.stations[k].code;
        while (!code.empty() && code.back() == ' ') code.pop_back();
        codes += (n++ ? ", " : "") + code;
      }
    if (n > 0)
      Fitter::note(res, std::to_string(n) + " station(s) with " + kept_reason(why) + " keep their delays as given: " +
                            codes);
  }

  if (!res.layerings.empty()) {
    for (const Layering& l : res.layerings)
      if (l.chosen) res.stability = l.stability;
  } else if (o.stability) {
    res.stability = stability_of(fitter, p, s, which, damping, res.reference);
  }


  // Every earthquake located in the fitted model and delays (the second solution).
  State f = s;
  f.hypo.resize(all.size());
  f.sol.resize(all.size());
  for (std::size_t e = 0; e < all.size(); ++e) {
    const Solution& st = res.events[e].start;
    f.hypo[e] = st.located ? State::Hypo{st.lat, st.lon, st.z, st.origin, true}
                           : State::Hypo{p.events[e].lat, p.events[e].lon, p.events[e].z, p.events[e].origin, true};
  }
  fitter.relocate(f, all, true);
  for (std::size_t e = 0; e < all.size(); ++e) res.events[e].final = f.sol[e];
  res.fitted = true;
  return res;
}

}  // namespace fitmodel
