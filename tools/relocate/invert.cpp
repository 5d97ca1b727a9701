// The double-difference inversion of every cluster, and the bootstrap of its residuals
// for the relative errors.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <tuple>

#include "tools/relocate/relocate.h"

namespace relocate {

namespace {

constexpr double BIWEIGHT_C = 4.685;   // Tukey's constant: 95 % efficiency for normal residuals
constexpr int PLAIN_ITERATIONS = 2;    // iterations before the biweight takes part
constexpr int MIN_ITERATIONS = 4;
// Iterations that reweight: after them the weights stay as they are and the iterations
// go on to the settled positions of a fixed weighted problem (weights that change every
// iteration can keep an earthquake moving to and fro by metres).
constexpr int REWEIGHTED_ITERATIONS = 10;
constexpr double DAMPING = 1e-4;       // relative to the mean diagonal
// Relative residual of the normal equations at which a step's conjugate gradients stop:
// the outer iterations correct what an inexact step leaves, and on the benchmark's
// clusters and on Calaveras tighter steps change no figure.
constexpr double CG_TOLERANCE = 1e-2;
constexpr double Z90 = 1.6448536269514722;  // the normal 95 % quantile: a 90 % two-sided range
constexpr double MIN_SCALED_SIGMA = 0.0002;  // s: no residual scale below this
constexpr int MIN_EVENT_LINKS = 4;  // an earthquake with fewer used links keeps its start

// SplitMix64: a well-mixed 64-bit value of a key.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

template <class T>
double median_of(std::vector<T>& v) {
  if (v.empty()) return 0;
  const std::size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(m), v.end());
  return v[m];
}

// An earthquake's state during the inversion.
struct State {
  double lat = 0, lon = 0, z = 0, dt = 0;  // minutes, minutes, km, origin shift s
  double km_lat = 1, km_lon = 1;
  bool held = false;  // depth held at the model top
};

class ClusterSolver {
 public:
  // The cluster's links are links[first, first + count); `local` (one slot per
  // earthquake of the catalogue, shared by the clusters: each writes only its own)
  // receives each earthquake's place in the cluster.
  ClusterSolver(const Catalogue& cat, const std::vector<Link>& links, std::size_t first, std::size_t count,
                const std::vector<int>& events, std::vector<int>& local, std::vector<int>& slot, const Options& o,
                int cluster)
      : cat_(cat),
        links_(links),
        first_(first),
        count_(count),
        ev_(events),
        local_(local),
        slot_(slot),
        o_(o),
        cluster_(cluster) {}

  void run(std::vector<Result>& results, std::vector<IterationReport>& reports, bool& singular) {
    const int n = int(ev_.size());
    for (int k = 0; k < n; ++k) local_[std::size_t(ev_[std::size_t(k)])] = k;
    state_.resize(std::size_t(n));
    for (int k = 0; k < n; ++k) {
      const Event& e = cat_.events[std::size_t(ev_[std::size_t(k)])];
      State& s = state_[std::size_t(k)];
      s.lat = e.lat_min;
      s.lon = e.lon_min;
      s.z = e.z;
    }
    // The rays of the cluster's links.
    for (std::size_t k = 0; k < count_; ++k) {
      for (int ray : {link(k).a, link(k).b})
        if (slot_[std::size_t(ray)] < 0) {  // first seen: marked, listed once
          slot_[std::size_t(ray)] = 0;
          rays_.push_back(ray);
        }
    }
    std::sort(rays_.begin(), rays_.end());
    t_.assign(rays_.size(), 0);
    g_.assign(rays_.size(), {});
    ok_.assign(rays_.size(), 0);
    r_.assign(count_, 0);
    w_.assign(count_, 0);
    for (std::size_t k = 0; k < rays_.size(); ++k) slot_[std::size_t(rays_[k])] = int(k);
    for (std::size_t k = 0; k < count_; ++k) {
      has_cc_ = has_cc_ || link(k).type == CC_P || link(k).type == CC_S;
    }

    std::vector<double> rms_before(std::size_t(n), 0), x;
    int it = 0;
    std::vector<State> previous;
    double previous_misfit = 0;
    for (;; ++it) {
      const bool reweight = it <= REWEIGHTED_ITERATIONS;
      evaluate(it >= PLAIN_ITERATIONS, reweight);
      // With the weights fixed the misfit must fall: a step that raises it (a ray that
      // changes from the direct to a head wave, where the derivative jumps) is halved.
      double phi = misfit();
      for (int halving = 0; !reweight && !previous.empty() && phi > previous_misfit && halving < 8; ++halving) {
        for (std::size_t k = 0; k < state_.size(); ++k) {
          State& s = state_[k];
          const State& p = previous[k];
          s.lat = 0.5 * (s.lat + p.lat);
          s.lon = 0.5 * (s.lon + p.lon);
          s.z = 0.5 * (s.z + p.z);
          s.dt = 0.5 * (s.dt + p.dt);
        }
        evaluate(true, false);
        phi = misfit();
      }
      // How far the earthquakes moved since the last iteration, halvings included.
      double moved = 0;
      for (std::size_t k = 0; k < state_.size() && !previous.empty(); ++k) {
        const State& s = state_[k];
        const State& p = previous[k];
        const double dx = (s.lon - p.lon) * s.km_lon, dy = (s.lat - p.lat) * s.km_lat, dz = s.z - p.z;
        moved = std::max(moved, std::sqrt(dx * dx + dy * dy + dz * dz));
      }
      const bool settled = !reweight && !previous.empty() && it >= MIN_ITERATIONS && moved < o_.settle_km;
      previous = state_;
      previous_misfit = phi;
      IterationReport rep;
      rep.cluster = cluster_;
      rep.iteration = it;
      summarise(rep);
      if (it == 0) event_rms(rms_before);
      if (it >= o_.iterations || settled) {
        reports.push_back(rep);
        break;
      }
      build(system_);
      const int used_cg = system_.solve(system_.rhs(), x, CG_TOLERANCE, std::max(200, 4 * n));
      (void)used_cg;
      bool finite = true;
      for (double v : x) finite = finite && std::isfinite(v);
      if (!finite) {
        singular = true;
        reports.push_back(rep);
        break;
      }
      const double max_shift = step(x, rep.mean_shift_km);
      rep.max_shift_km = max_shift;
      reports.push_back(rep);
      if (it + 1 >= MIN_ITERATIONS && it + 1 > PLAIN_ITERATIONS && max_shift < o_.settle_km) {
        // One more evaluation at the settled positions for the residuals after.
        evaluate(true, false);
        IterationReport last;
        last.cluster = cluster_;
        last.iteration = it + 1;
        summarise(last);
        reports.push_back(last);
        break;
      }
    }
    std::vector<double> rms_after(std::size_t(n), 0);
    event_rms(rms_after);
    std::vector<std::array<double, 4>> err(std::size_t(n), {999.999, 999.999, 999.999, 99.999});
    if (o_.bootstrap > 0) {
      bootstrap(err);
      placement(err);
    }

    // Links used per earthquake and type.
    std::vector<std::array<long, DATA_TYPES>> used(std::size_t(n), std::array<long, DATA_TYPES>{});
    for (std::size_t k = 0; k < count_; ++k) {
      if (!(w_[k] > 0)) continue;
      const Link& l = link(k);
      ++used[std::size_t(local_of_ray(l.a))][l.type];
      ++used[std::size_t(local_of_ray(l.b))][l.type];
    }
    for (int k = 0; k < n; ++k) {
      const int e = ev_[std::size_t(k)];
      const Event& ev = cat_.events[std::size_t(e)];
      Result& res = results[std::size_t(e)];
      const State& s = state_[std::size_t(k)];
      res.cluster = cluster_;
      long total = 0;
      for (int t = 0; t < DATA_TYPES; ++t) res.links[t] = used[std::size_t(k)][std::size_t(t)], total += res.links[t];
      res.rms_before = rms_before[std::size_t(k)];
      res.rms_after = rms_after[std::size_t(k)];
      double dx = (s.lon - ev.lon_min) * s.km_lon, dy = (s.lat - ev.lat_min) * s.km_lat, dz = s.z - ev.z;
      const bool moved_far = std::sqrt(dx * dx + dy * dy + dz * dz) > o_.max_separation;
      if (total < MIN_EVENT_LINKS || !std::isfinite(s.lat + s.lon + s.z + s.dt) || moved_far) {
        res.flag = moved_far ? Flag::Diverged : Flag::Unlinked;
        res.lat_min = ev.lat_min;
        res.lon_min = ev.lon_min;
        res.z = ev.z;
        res.origin = ev.origin;
        continue;
      }
      res.flag = s.held ? Flag::Airquake : Flag::Relocated;
      res.lat_min = s.lat;
      res.lon_min = s.lon;
      res.z = s.z;
      res.origin = ev.origin + s.dt;
      for (int c = 0; c < 4; ++c) res.err[c] = err[std::size_t(k)][std::size_t(c)];
    }
  }

 private:
  int slot_of(int ray) const { return slot_[std::size_t(ray)]; }
  int local_of(int event) const { return local_[std::size_t(event)]; }
  int local_of_ray(int ray) const { return local_of(cat_.rays[std::size_t(ray)].event); }
  const Link& link(std::size_t k) const { return links_[first_ + k]; }

  // Travel times at the current hypocentres, residuals and weights.
  void evaluate(bool robust, bool reweight) {
    for (State& s : state_) km_per_minute(s.lat, s.km_lat, s.km_lon);
    auto times = [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        const Ray& r = cat_.rays[std::size_t(rays_[k])];
        const State& s = state_[std::size_t(local_of(r.event))];
        double g[3];
        ok_[k] = ray_time(cat_, r, cat_.events[std::size_t(r.event)].model, s.lat, s.lon, s.z, t_[k], g);
        g_[k] = {g[0], g[1], g[2]};
      }
    };
    // Each ray's time is its own: a large cluster shares them among threads.
    const int threads = ev_.size() >= 2000 ? inner_threads_ : 1;
    if (threads <= 1) {
      times(0, rays_.size());
    } else {
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t)
        pool.emplace_back(times, rays_.size() * std::size_t(t) / std::size_t(threads),
                          rays_.size() * std::size_t(t + 1) / std::size_t(threads));
      for (std::thread& th : pool) th.join();
    }
    // Residuals, and their robust scale per type in units of the a-priori sigmas.
    // The median of each type's |r| / sigma from a histogram of its logarithm (bins of
    // 1/200 decade from 1e-6 to 1e4): no memory per link, and exact to about 1 %.
    constexpr int BINS = 2000;
    std::vector<long> histogram(std::size_t(DATA_TYPES) * BINS, 0);
    long in_type[DATA_TYPES] = {};
    for (std::size_t k = 0; k < count_; ++k) {
      const Link& l = link(k);
      const int a = slot_of(link(k).a), b = slot_of(link(k).b);
      if (!ok_[std::size_t(a)] || !ok_[std::size_t(b)]) {
        r_[k] = 0;
        w_[k] = 0;
        continue;
      }
      const Ray& ra = cat_.rays[std::size_t(l.a)];
      const Ray& rb = cat_.rays[std::size_t(l.b)];
      const State& sa = state_[std::size_t(local_of(ra.event))];
      const State& sb = state_[std::size_t(local_of(rb.event))];
      const double oa = ra.phase != solution::PHASE_S_MINUS_P, ob = rb.phase != solution::PHASE_S_MINUS_P;
      r_[k] = double(l.dt) - (t_[std::size_t(a)] - t_[std::size_t(b)]) - (oa * sa.dt - ob * sb.dt);
      if (reweight) w_[k] = 1;
      const double u = std::fabs(r_[k]) / l.sigma();
      const int bin = u > 0 ? std::clamp(int((std::log10(u) + 6.0) * 200.0), 0, BINS - 1) : 0;
      ++histogram[std::size_t(l.type) * BINS + std::size_t(bin)];
      ++in_type[l.type];
    }
    if (!reweight) return;
    for (int t = 0; t < DATA_TYPES; ++t) {
      long below = 0;
      int bin = 0;
      while (bin < BINS - 1 && 2 * (below + histogram[std::size_t(t) * BINS + std::size_t(bin)]) < in_type[t])
        below += histogram[std::size_t(t) * BINS + std::size_t(bin++)];
      const double median = in_type[t] > 0 ? std::pow(10.0, (bin + 0.5) / 200.0 - 6.0) : 0;
      scale_[t] = std::max(1e-6, 1.4826 * median);
    }
    for (std::size_t k = 0; k < count_; ++k) {
      if (w_[k] == 0) continue;
      const Link& l = link(k);
      const Ray& ra = cat_.rays[std::size_t(l.a)];
      const Ray& rb = cat_.rays[std::size_t(l.b)];
      const State& sa = state_[std::size_t(local_of(ra.event))];
      const State& sb = state_[std::size_t(local_of(rb.event))];
      // Distance between the two earthquakes: the differential time is the more
      // trustworthy the nearer they are.
      const double dx = (sa.lon - sb.lon) * sa.km_lon, dy = (sa.lat - sb.lat) * sa.km_lat, dz = sa.z - sb.z;
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz) / (2.0 * o_.max_separation);
      const double tri = 1 - d * d * d;
      const double wd = d < 1 ? tri * tri * tri : 0;
      const double sigma = std::max(MIN_SCALED_SIGMA, double(l.sigma()) * (robust ? scale_[l.type] : 1.0));
      double wb = 1;
      if (robust) {
        const double u = r_[k] / (sigma * BIWEIGHT_C);
        wb = std::fabs(u) < 1 ? (1 - u * u) * (1 - u * u) : 0;
      }
      // With correlation times in the cluster the catalogue times only hold the
      // earthquakes the correlator did not reach.
      const double f = (l.type == CT_P || l.type == CT_S) && has_cc_ ? o_.ct_weight : 1.0;
      w_[k] = f * f * wb * wd / (sigma * sigma);
    }
  }

  // The robust and distance weight of a link (0..1) times a factor of its kind of data:
  // what the RMS of a kind weights its residuals by.
  double robust(std::size_t k) const {
    const double sigma = link(k).sigma();
    return w_[k] * sigma * sigma;
  }

  double misfit() const {
    double phi = 0;
    for (std::size_t k = 0; k < count_; ++k) phi += w_[k] * r_[k] * r_[k];
    return phi;
  }

  void summarise(IterationReport& rep) const {
    double sum[DATA_TYPES] = {}, wsum[DATA_TYPES] = {};
    for (std::size_t k = 0; k < count_; ++k) {
      const double u = robust(k);
      if (!(u > 0)) continue;
      const int t = link(k).type;
      sum[t] += u * r_[k] * r_[k];
      wsum[t] += u;
      ++rep.used;
    }
    for (int t = 0; t < DATA_TYPES; ++t) rep.rms[t] = wsum[t] > 0 ? std::sqrt(sum[t] / wsum[t]) : 0;
  }

  void event_rms(std::vector<double>& out) const {
    std::vector<double> sum(out.size(), 0), wsum(out.size(), 0);
    for (std::size_t k = 0; k < count_; ++k) {
      const double u = robust(k);
      if (!(u > 0)) continue;
      const Link& l = link(k);
      for (int ray : {l.a, l.b}) {
        const int e = local_of_ray(ray);
        sum[std::size_t(e)] += u * r_[k] * r_[k];
        wsum[std::size_t(e)] += u;
      }
    }
    for (std::size_t e = 0; e < out.size(); ++e) out[e] = wsum[e] > 0 ? std::sqrt(sum[e] / wsum[e]) : 0;
  }

  void row(std::size_t k, double gi[4], double gj[4]) const {
    const Link& l = link(k);
    const auto& a = g_[std::size_t(slot_of(link(k).a))];
    const auto& b = g_[std::size_t(slot_of(link(k).b))];
    const bool oa = cat_.rays[std::size_t(l.a)].phase != solution::PHASE_S_MINUS_P;
    const bool ob = cat_.rays[std::size_t(l.b)].phase != solution::PHASE_S_MINUS_P;
    const State& sa = state_[std::size_t(local_of_ray(l.a))];
    const State& sb = state_[std::size_t(local_of_ray(l.b))];
    // Unknowns: km along increasing longitude and latitude minutes, km of depth, s.
    gi[0] = a[0];
    gi[1] = a[1];
    gi[2] = sa.held && a[2] < 0 ? 0.0 : a[2];
    gi[3] = oa;
    gj[0] = -b[0];
    gj[1] = -b[1];
    gj[2] = sb.held && b[2] < 0 ? 0.0 : -b[2];
    gj[3] = -double(ob);
  }

  void build(BlockSystem& sys) const {
    sys.reset(int(ev_.size()));
    sys.set_threads(inner_threads_);
    // The mean shift held at zero: a weight on the sum of shifts comparable to the
    // diagonal of one earthquake, so the constraint holds to a small part of a step.
    double diag[4] = {};
    for (std::size_t k = 0; k < count_; ++k) {
      if (!(w_[k] > 0)) continue;
      double gi[4], gj[4];
      row(k, gi, gj);
      const Link& l = link(k);
      sys.add_row(local_of_ray(l.a), gi, local_of_ray(l.b), gj, w_[k], r_[k]);
      for (int c = 0; c < 4; ++c) diag[c] += w_[k] * (gi[c] * gi[c] + gj[c] * gj[c]);
    }
    // The start as a prior of each focus, weighted by its own uncertainty: where the
    // differential times say little (a noisy network, no common path error) the
    // relocation does not wander from what the absolute location knew.
    if (o_.start_weight > 0)
      for (std::size_t k = 0; k < ev_.size(); ++k) {
        const Event& e = cat_.events[std::size_t(ev_[k])];
        const State& s = state_[k];
        if (!(e.start_err_h > 0) || !(e.start_err_z > 0)) continue;
        const double sh = e.start_err_h / Z90, sz = e.start_err_z / Z90;
        const double off[3] = {(e.lon_min - s.lon) * s.km_lon, (e.lat_min - s.lat) * s.km_lat, e.z - s.z};
        for (int c = 0; c < 3; ++c) {
          const double sigma = c < 2 ? sh : sz;
          sys.add_single(int(k), c, o_.start_weight / (sigma * sigma), off[c]);
        }
      }
    double mean_weight[4] = {};
    for (int c = 0; c < 4; ++c) mean_weight[c] = std::max(1e-9, 10.0 * diag[c] / double(ev_.size()));
    sys.finish(mean_weight, DAMPING);
  }

  // Apply a solution x: each earthquake's step limited, the cluster's mean step removed,
  // the depth kept below the model top. Returns the largest step (km).
  double step(const std::vector<double>& x, double& mean_shift) {
    const int n = int(ev_.size());
    std::vector<std::array<double, 4>> d(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      for (int c = 0; c < 4; ++c) d[std::size_t(k)][std::size_t(c)] = x[std::size_t(4 * k + c)];
      const double len = std::sqrt(d[k][0] * d[k][0] + d[k][1] * d[k][1] + d[k][2] * d[k][2]);
      if (len > o_.max_step_km)
        for (int c = 0; c < 4; ++c) d[std::size_t(k)][std::size_t(c)] *= o_.max_step_km / len;
    }
    double mean[4] = {};
    for (const auto& v : d)
      for (int c = 0; c < 4; ++c) mean[c] += v[std::size_t(c)] / n;
    mean_shift = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
    double largest = 0;
    for (int k = 0; k < n; ++k) {
      State& s = state_[std::size_t(k)];
      for (int c = 0; c < 4; ++c) d[std::size_t(k)][std::size_t(c)] -= mean[c];
      const auto& v = d[std::size_t(k)];
      s.lon += v[0] / s.km_lon;
      s.lat += v[1] / s.km_lat;
      const Event& e = cat_.events[std::size_t(ev_[std::size_t(k)])];
      const double top = cat_.models[std::size_t(e.model)].top[0];
      double z = s.z + v[2];
      // No airquake: a focus the fit would lift above the model top is held just below it.
      s.held = z < top + 0.01;
      if (s.held) z = top + 0.01;
      const double dz = z - s.z;
      s.z = z;
      s.dt += v[3];
      largest = std::max(largest, std::sqrt(v[0] * v[0] + v[1] * v[1] + dz * dz));
    }
    return largest;
  }

  // The whitened residual (residual times the square root of its weight: of unit spread
  // in every kind of data) of the used link at u (0..1) along the cluster's links, or the
  // next one after it of the same origin (catalogue or correlation times: their shapes
  // differ, a pick's error having heavier tails than a correlator's).
  double whitened(double u, bool correlation) const {
    auto from_correlator = [&](std::size_t k) { return link(k).type == CC_P || link(k).type == CC_S; };
    std::size_t k = std::min(count_ - 1, std::size_t(u * double(count_)));
    for (std::size_t tries = 0; !(w_[k] > 0 && from_correlator(k) == correlation) && tries < count_; ++tries)
      k = k + 1 < count_ ? k + 1 : 0;
    return r_[k] * std::sqrt(w_[k]);
  }

  // Relative errors: the residuals (whitened by their weights, inflated for what the fit
  // absorbed) drawn again with replacement, the linear system solved for each replicate,
  // and the spread of every earthquake's solution taken as its uncertainty.
  void bootstrap(std::vector<std::array<double, 4>>& err) {
    const int n = int(ev_.size());
    long m = 0;
    for (std::size_t k = 0; k < count_; ++k) m += w_[k] > 0;
    const double p = 4.0 * n;
    if (double(m) <= p + 1) return;
    const double inflate = std::sqrt(double(m) / (double(m) - p));
    build(system_);
    std::vector<std::array<double, 4>> sum(std::size_t(n), std::array<double, 4>{}), sq = sum;
    // A catalogue time is the difference of two picks, and each pick enters the links to
    // all its earthquake's neighbours: its error is drawn once per ray, so the links that
    // share a pick share its error, as they do in the data. A correlation time is
    // measured for its pair alone and is drawn for its link. Each replicate has random
    // numbers of its own, so that a large cluster's replicates can be solved side by side.
    auto replicate = [&](int b, std::vector<double>& x, int threads) {
      std::mt19937_64 rng((o_.seed * 1000003ULL + std::uint64_t(cluster_)) * 1009ULL + std::uint64_t(b));
      const std::uint64_t replicate_key = rng();
      // A pick's draw: a hash of the replicate and the ray, so no table per ray is kept.
      auto per_ray = [&](int ray) { return double(mix(replicate_key ^ std::uint64_t(ray)) >> 11) * 0x1.0p-53; };
      std::vector<double> rhs(std::size_t(4 * n), 0.0);
      for (std::size_t k = 0; k < count_; ++k) {
        if (!(w_[k] > 0)) continue;
        const int type = link(k).type;
        double e;
        if (type == CT_P || type == CT_S)
          e = (whitened(per_ray(link(k).a), false) - whitened(per_ray(link(k).b), false)) / std::sqrt(2.0);
        else
          e = whitened(double(rng() >> 11) * 0x1.0p-53, true);
        const double rstar = inflate * e / std::sqrt(w_[k]);
        double gi[4], gj[4];
        row(k, gi, gj);
        const Link& l = link(k);
        const int i = local_of_ray(l.a), j = local_of_ray(l.b);
        for (int c = 0; c < 4; ++c) {
          rhs[std::size_t(4 * i + c)] += w_[k] * gi[c] * rstar;
          rhs[std::size_t(4 * j + c)] += w_[k] * gj[c] * rstar;
        }
      }
      system_.solve(rhs, x, CG_TOLERANCE, std::max(100, 2 * n), threads);
    };
    auto accumulate = [&](const std::vector<double>& x) {
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c) {
          const double v = std::isfinite(x[std::size_t(4 * k + c)]) ? x[std::size_t(4 * k + c)] : 0;
          sum[std::size_t(k)][std::size_t(c)] += v;
          sq[std::size_t(k)][std::size_t(c)] += v * v;
        }
    };
    const int threads = n >= 2000 ? std::min(inner_threads_, o_.bootstrap) : 1;
    if (threads <= 1) {
      std::vector<double> x;
      for (int b = 0; b < o_.bootstrap; ++b) {
        replicate(b, x, 0);
        accumulate(x);
      }
    } else {
      // The replicates' solutions kept, and added in their order.
      std::vector<std::vector<double>> xs(std::size_t(o_.bootstrap));
      std::atomic<int> next{0};
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
          for (int b; (b = next.fetch_add(1)) < o_.bootstrap;) replicate(b, xs[std::size_t(b)], 1);
        });
      for (std::thread& th : pool) th.join();
      for (const std::vector<double>& x : xs) accumulate(x);
    }
    const double B = o_.bootstrap;
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 4; ++c) {
        const double mean = sum[std::size_t(k)][std::size_t(c)] / B;
        const double var = std::max(0.0, sq[std::size_t(k)][std::size_t(c)] / B - mean * mean) * (B > 1 ? B / (B - 1) : 1);
        err[std::size_t(k)][std::size_t(c)] = std::min(c == 3 ? 99.999 : 999.999, Z90 * std::sqrt(var));
      }
  }

  // The relative positions depend a little on where the cluster is: rays leave each focus
  // at angles that change with its absolute position, which the start knows only to its
  // own errors. The cluster is moved by the start's typical error along each axis, and
  // the change of the relative positions that the inversion makes from there is added
  // to the bootstrap's errors.
  void placement(std::vector<std::array<double, 4>>& err) {
    std::vector<double> h, z;
    for (int e : ev_) {
      const Event& ev = cat_.events[std::size_t(e)];
      if (ev.start_err_h > 0) h.push_back(ev.start_err_h);
      if (ev.start_err_z > 0) z.push_back(ev.start_err_z);
    }
    if (h.empty() && z.empty()) return;
    const double sigma[3] = {median_of(h) / Z90, median_of(h) / Z90, median_of(z) / Z90};
    const std::vector<State> kept = state_;
    const int n = int(ev_.size());
    std::vector<std::array<double, 3>> sq(std::size_t(n), std::array<double, 3>{});
    std::vector<double> x;
    for (int axis = 0; axis < 3; ++axis) {
      if (!(sigma[axis] > 0)) continue;
      for (State& s : state_) {
        if (axis == 0) s.lon += sigma[axis] / s.km_lon;
        if (axis == 1) s.lat += sigma[axis] / s.km_lat;
        if (axis == 2) s.z += sigma[axis];
      }
      evaluate(true, false);
      build(system_);
      system_.solve(system_.rhs(), x, CG_TOLERANCE, std::max(100, 2 * n));
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c) {
          const double v = x[std::size_t(4 * k + c)];
          if (std::isfinite(v)) sq[std::size_t(k)][std::size_t(c)] += v * v;
        }
      state_ = kept;
    }
    evaluate(true, false);
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) {
        double& e = err[std::size_t(k)][std::size_t(c)];
        if (e < 999) e = std::min(999.999, std::sqrt(e * e + Z90 * Z90 * sq[std::size_t(k)][std::size_t(c)]));
      }
  }

  const Catalogue& cat_;
  const std::vector<Link>& links_;
  std::size_t first_, count_;
  const std::vector<int>& ev_;
  std::vector<int>& local_;
  std::vector<int>& slot_;  // a ray's place among the cluster's rays (shared like local_)
  const Options& o_;
  int cluster_;
  std::vector<State> state_;
  std::vector<int> rays_;
  std::vector<double> t_;
  std::vector<float> r_, w_;  // per link: kept in single precision, the memory is the links'
  std::vector<std::array<double, 3>> g_;
  std::vector<char> ok_;
  double scale_[DATA_TYPES] = {1, 1, 1, 1};
  bool has_cc_ = false;

 public:
  int inner_threads_ = 1;  // threads within the cluster's products
  BlockSystem system_;
};

}  // namespace

const char* flag_name(Flag f) {
  switch (f) {
    case Flag::Relocated: return "relocated";
    case Flag::Unlinked: return "unlinked";
    case Flag::NoStart: return "no_start";
    case Flag::Diverged: return "diverged";
    case Flag::Airquake: return "at_model_top";
  }
  return "?";
}

Summary relocate_all(const Catalogue& cat, std::vector<Link>& links, const Options& o, std::vector<Result>& results) {
  Summary summary;
  const int n = int(cat.events.size());
  results.assign(std::size_t(n), Result{});
  for (int e = 0; e < n; ++e) {
    const Event& ev = cat.events[std::size_t(e)];
    Result& r = results[std::size_t(e)];
    r.lat_min = ev.lat_min;
    r.lon_min = ev.lon_min;
    r.z = ev.z;
    r.origin = ev.origin;
    r.flag = ev.has_start ? Flag::Unlinked : Flag::NoStart;
  }
  // The links in order of their pair, each pair's catalogue and correlation times
  // together; sorted in place (a full key: the order, and so the sums, are the same in
  // every run), since a copy would double the largest part of the memory.
  auto pair_key = [&](const Link& l) {
    const int a = cat.rays[std::size_t(l.a)].event, b = cat.rays[std::size_t(l.b)].event;
    return std::make_tuple(std::min(a, b), std::max(a, b), l.type, l.a, l.b);
  };
  std::sort(links.begin(), links.end(), [&](const Link& x, const Link& y) { return pair_key(x) < pair_key(y); });
  std::vector<int> cluster_of;
  summary.clusters = find_clusters(cat, links, o.min_links, cluster_of);
  std::vector<std::vector<int>> members(std::size_t(summary.clusters) + 1);
  for (int e = 0; e < n; ++e)
    if (cluster_of[std::size_t(e)] > 0) members[std::size_t(cluster_of[std::size_t(e)])].push_back(e);
  // The links in order of cluster, each cluster's a range; links between clusters (of
  // pairs too weak to join them) last, unused.
  auto cluster_of_link = [&](const Link& l) {
    const int a = cluster_of[std::size_t(cat.rays[std::size_t(l.a)].event)];
    const int b = cluster_of[std::size_t(cat.rays[std::size_t(l.b)].event)];
    return a > 0 && a == b ? a : summary.clusters + 1;
  };
  std::sort(links.begin(), links.end(), [&](const Link& x, const Link& y) {
    const int cx = cluster_of_link(x), cy = cluster_of_link(y);
    return cx != cy ? cx < cy : pair_key(x) < pair_key(y);
  });
  std::vector<std::size_t> range(std::size_t(summary.clusters) + 2, links.size());
  for (std::size_t l = links.size(); l-- > 0;) range[std::size_t(cluster_of_link(links[l]))] = l;
  for (int c = summary.clusters; c >= 1; --c) range[std::size_t(c)] = std::min(range[std::size_t(c)], range[std::size_t(c) + 1]);
  std::vector<int> local(std::size_t(n), -1), slot(cat.rays.size(), -1);
  std::vector<std::vector<IterationReport>> reports(std::size_t(summary.clusters) + 1);
  std::vector<char> singular(std::size_t(summary.clusters) + 1, 0);
  const int all_threads = o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = std::max(1, std::min(all_threads, summary.clusters));
  std::atomic<int> next{1};
  auto work = [&] {
    for (;;) {
      const int c = next.fetch_add(1);
      if (c > summary.clusters) return;
      ClusterSolver solver(cat, links, range[std::size_t(c)], range[std::size_t(c) + 1] - range[std::size_t(c)],
                           members[std::size_t(c)], local, slot, o, c);
      solver.inner_threads_ = all_threads;
      bool s = false;
      solver.run(results, reports[std::size_t(c)], s);
      singular[std::size_t(c)] = s;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  for (int c = 1; c <= summary.clusters; ++c) {
    for (const IterationReport& r : reports[std::size_t(c)]) summary.iterations.push_back(r);
    summary.singular += singular[std::size_t(c)];
  }
  for (const Result& r : results) {
    summary.relocated += r.flag == Flag::Relocated || r.flag == Flag::Airquake;
    summary.unlinked += r.flag == Flag::Unlinked;
  }
  return summary;
}

}  // namespace relocate
