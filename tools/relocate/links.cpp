// Neighbouring earthquakes, their catalogue differential times and the clusters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <ostream>
#include <unordered_map>

#include "common/geo.h"
#include "tools/relocate/relocate.h"

namespace relocate {

namespace {

// A k-d tree of points in km for the nearest earthquakes of each one: built once, queried
// for every earthquake, so the pairs are found in N log N and not N^2.
class KdTree {
 public:
  explicit KdTree(std::vector<std::array<double, 3>> p) : p_(std::move(p)), index_(p_.size()) {
    std::iota(index_.begin(), index_.end(), 0);
    build(0, int(index_.size()), 0);
  }
  // The up to k nearest points within radius of point q (itself left out), nearest first.
  void nearest(int q, int k, double radius, std::vector<std::pair<double, int>>& out) const {
    out.clear();
    double r2 = radius * radius;
    search(0, int(index_.size()), 0, q, k, r2, out);
    std::sort_heap(out.begin(), out.end());
  }

 private:
  void build(int lo, int hi, int axis) {
    if (hi - lo <= 1) return;
    const int mid = (lo + hi) / 2;
    std::nth_element(index_.begin() + lo, index_.begin() + mid, index_.begin() + hi,
                     [&](int a, int b) { return p_[std::size_t(a)][std::size_t(axis)] < p_[std::size_t(b)][std::size_t(axis)]; });
    build(lo, mid, (axis + 1) % 3);
    build(mid + 1, hi, (axis + 1) % 3);
  }
  void search(int lo, int hi, int axis, int q, int k, double& r2, std::vector<std::pair<double, int>>& out) const {
    if (lo >= hi) return;
    const int mid = (lo + hi) / 2;
    const int c = index_[std::size_t(mid)];
    const auto& a = p_[std::size_t(q)];
    const auto& b = p_[std::size_t(c)];
    if (c != q) {
      const double d2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
      if (d2 <= r2) {
        out.emplace_back(d2, c);
        std::push_heap(out.begin(), out.end());
        if (int(out.size()) > k) {
          std::pop_heap(out.begin(), out.end());
          out.pop_back();
        }
        if (int(out.size()) == k) r2 = out.front().first;
      }
    }
    const double d = a[std::size_t(axis)] - b[std::size_t(axis)];
    const int next = (axis + 1) % 3;
    if (d < 0) {
      search(lo, mid, next, q, k, r2, out);
      if (d * d <= r2) search(mid + 1, hi, next, q, k, r2, out);
    } else {
      search(mid + 1, hi, next, q, k, r2, out);
      if (d * d <= r2) search(lo, mid, next, q, k, r2, out);
    }
  }
  std::vector<std::array<double, 3>> p_;
  std::vector<int> index_;
};

double slowest(const traveltime::LayerModel& m) {
  double v = 1e9;
  for (int i = 0; i < m.count; ++i) v = std::min(v, m.velocity[std::size_t(i)]);
  return v > 0 && v < 1e9 ? v : 1.0;
}

}  // namespace

const char* data_type_name(int type) {
  static const char* const names[DATA_TYPES] = {"catalogue P", "catalogue S", "correlation P", "correlation S"};
  return type >= 0 && type < DATA_TYPES ? names[type] : "?";
}

void km_per_minute(double lat_min, double& km_lat, double& km_lon) {
  const double phi = lat_min / 60.0;
  km_lat = common::geo::km_per_lat_minute(phi);
  km_lon = common::geo::km_per_lon_minute(phi) * std::cos(phi * common::geo::kRadiansPerDegree);
}

double longest_differential_time(const Catalogue& cat, int event_a, int event_b, double factor, double separation_km,
                                 double sigma) {
  const double vmin = std::min(slowest(cat.models[std::size_t(cat.events[std::size_t(event_a)].model)]),
                               slowest(cat.models[std::size_t(cat.events[std::size_t(event_b)].model)]));
  return factor * separation_km / vmin + 0.5 + 3.0 * sigma;
}

double ray_factor(const Catalogue& cat, const Ray& r, int model) {
  const double pos = cat.pos[std::size_t(model)];
  return r.phase == solution::PHASE_P ? 1.0 : r.phase == solution::PHASE_S ? pos : pos - 1.0;
}

bool ray_time(const Catalogue& cat, const Ray& r, int model, double lat_min, double lon_min, double z, double& t,
              double g[3]) {
  const Station& s = cat.stations[std::size_t(r.station)];
  // The flat-earth offset at the mean latitude itself, not at its whole degree and tenth
  // as the location's tables take it: a relocation moves earthquakes by metres, and a
  // table entry changing under such a step would make the travel times jump by
  // milliseconds, more than a correlation time's error.
  double km_lat = 0, km_lon = 0;
  km_per_minute((lat_min + s.lat_min) / 2, km_lat, km_lon);
  const double dx = (s.lon_min - lon_min) * km_lon, dy = (s.lat_min - lat_min) * km_lat;
  const double delta = std::sqrt(dx * dx + dy * dy);
  const traveltime::Arrival a = traveltime::first_arrival(cat.models[std::size_t(model)], z, delta);
  if (!std::isfinite(a.time)) return false;
  const double f = ray_factor(cat, r, model);
  t = f * a.time;
  // Moving the epicentre towards the station shortens the distance.
  const double ux = delta > 1e-9 ? dx / delta : 0, uy = delta > 1e-9 ? dy / delta : 0;
  g[0] = -f * a.dt_ddelta * ux;
  g[1] = -f * a.dt_ddelta * uy;
  g[2] = f * a.dt_dz;
  return std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[2]);
}

void local_km(const Catalogue& cat, std::vector<std::array<double, 3>>& p) {
  double lat_sum = 0;
  int n = 0;
  for (const Event& e : cat.events)
    if (e.has_start) lat_sum += e.lat_min, ++n;
  double km_lat = 1.85, km_lon = 1.5;
  km_per_minute(n ? lat_sum / n : 0, km_lat, km_lon);
  p.resize(cat.events.size());
  for (std::size_t i = 0; i < cat.events.size(); ++i) {
    const Event& e = cat.events[i];
    p[i] = {e.lon_min * km_lon, e.lat_min * km_lat, e.has_start ? e.z : 1e9};
  }
}

void build_catalogue_links(const Catalogue& cat, const Options& o, std::vector<Link>& links, Counts& counts) {
  std::vector<std::array<double, 3>> p;
  local_km(cat, p);
  const KdTree tree(p);
  std::unordered_map<std::uint64_t, bool> done;  // pairs tried: strong or not
  std::vector<std::pair<double, int>> near;
  std::vector<Link> common;
  // The common readings of earthquakes i and j at separation km: both lists are in
  // order of station and phase. Returns the readings beyond what the distance allows.
  auto merge = [&](int i, int j, double separation, std::vector<Link>& common) {
    const Event& ei = cat.events[std::size_t(i)];
    const Event& ej = cat.events[std::size_t(j)];
    common.clear();
    long beyond = 0;
    int a = ei.first_ray, b = ej.first_ray;
    const int a_end = a + ei.picked_rays, b_end = b + ej.picked_rays;
    while (a < a_end && b < b_end) {
      const Ray& ra = cat.rays[std::size_t(a)];
      const Ray& rb = cat.rays[std::size_t(b)];
      if (ra.station != rb.station || ra.phase != rb.phase) {
        if (ra.station < rb.station || (ra.station == rb.station && ra.phase < rb.phase)) ++a;
        else ++b;
        continue;
      }
      const bool timed = ra.phase != solution::PHASE_S_MINUS_P;
      const double dt = (ra.observed - (timed ? ei.origin : 0)) - (rb.observed - (timed ? ej.origin : 0));
      // No travel-time difference exceeds the separation at the slowest velocity; the
      // margin covers the picks' and the start's origin-time errors.
      const double f = ray_factor(cat, ra, ei.model);
      const double sa = o.sigmas.sigma[ra.phase][ra.weight_class], sb = o.sigmas.sigma[rb.phase][rb.weight_class];
      if (!std::isfinite(dt) || std::fabs(dt) > longest_differential_time(cat, i, j, f, separation, std::hypot(sa, sb))) {
        ++beyond;
      } else {
        Link l;
        l.a = a;
        l.b = b;
        l.dt = float(dt);
        l.set_sigma(std::hypot(sa, sb));
        l.type = std::uint8_t(ra.phase == solution::PHASE_P ? CT_P : CT_S);
        common.push_back(l);
      }
      ++a;
      ++b;
    }
    return beyond;
  };
  // The strong pairs first, then their links into a vector of the right size: a growing
  // vector would need twice the memory of the links while it moves.
  struct Accepted {
    int i, j;
    double separation;
  };
  std::vector<Accepted> accepted;
  std::size_t total = 0;
  for (int i = 0; i < int(cat.events.size()); ++i) {
    const Event& ei = cat.events[std::size_t(i)];
    if (!ei.has_start) continue;
    tree.nearest(i, o.search_neighbours, o.max_separation, near);
    int strong = 0;
    for (const auto& [d2, j] : near) {
      if (strong >= o.neighbours) break;
      const Event& ej = cat.events[std::size_t(j)];
      if (!ej.has_start) continue;
      const std::uint64_t key = (std::uint64_t(std::min(i, j)) << 32) | std::uint64_t(std::max(i, j));
      if (auto it = done.find(key); it != done.end()) {
        strong += it->second;  // tried from the other side
        continue;
      }
      ++counts.pairs_tried;
      const long beyond = merge(i, j, std::sqrt(d2), common);
      counts.beyond_distance += beyond;
      done[key] = int(common.size()) >= o.min_links;
      if (common.empty() && beyond == 0) {
        ++counts.pairs_no_common;
        continue;
      }
      if (int(common.size()) < o.min_links) {
        ++counts.pairs_weak;
        continue;
      }
      ++strong;
      ++counts.pairs_linked;
      accepted.push_back({i, j, std::sqrt(d2)});
      total += common.size();
    }
  }
  links.reserve(links.size() + total);
  for (const Accepted& pair : accepted) {
    merge(pair.i, pair.j, pair.separation, common);
    for (const Link& l : common) {
      links.push_back(l);
      ++counts.links[l.type];
    }
  }
}

int find_clusters(const Catalogue& cat, const std::vector<Link>& links, int min_links, std::vector<int>& cluster_of) {
  const int n = int(cat.events.size());
  std::vector<int> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int x) {
    while (parent[std::size_t(x)] != x) x = parent[std::size_t(x)] = parent[std::size_t(parent[std::size_t(x)])];
    return x;
  };
  // The links come grouped by pair: a run of one pair is its count.
  auto pair_of = [&](const Link& l) {
    const int a = cat.rays[std::size_t(l.a)].event, b = cat.rays[std::size_t(l.b)].event;
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  for (std::size_t i = 0; i < links.size();) {
    const auto p = pair_of(links[i]);
    std::size_t j = i;
    while (j < links.size() && pair_of(links[j]) == p) ++j;
    if (int(j - i) >= min_links) {
      const int a = root(p.first), b = root(p.second);
      if (a != b) parent[std::size_t(std::max(a, b))] = std::min(a, b);
    }
    i = j;
  }
  // Clusters numbered by size, largest first (ties by their first earthquake), so the
  // numbers do not depend on anything but the links.
  std::vector<int> size(static_cast<std::size_t>(n), 0);
  for (int e = 0; e < n; ++e) ++size[std::size_t(root(e))];
  std::vector<int> roots;
  for (int e = 0; e < n; ++e)
    if (root(e) == e && size[std::size_t(e)] >= 2) roots.push_back(e);
  std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) { return size[std::size_t(a)] > size[std::size_t(b)]; });
  std::vector<int> number(static_cast<std::size_t>(n), 0);
  for (std::size_t c = 0; c < roots.size(); ++c) number[std::size_t(roots[c])] = int(c) + 1;
  cluster_of.assign(std::size_t(n), 0);
  for (int e = 0; e < n; ++e) cluster_of[std::size_t(e)] = number[std::size_t(root(e))];
  return int(roots.size());
}

void write_dtct(std::ostream& out, const Catalogue& cat, const std::vector<Link>& links) {
  int last_a = -1, last_b = -1;
  char buf[128];
  for (const Link& l : links) {
    if (l.type != CT_P && l.type != CT_S) continue;
    const Ray& ra = cat.rays[std::size_t(l.a)];
    const Ray& rb = cat.rays[std::size_t(l.b)];
    const Event& ea = cat.events[std::size_t(ra.event)];
    const Event& eb = cat.events[std::size_t(rb.event)];
    if (ra.phase == solution::PHASE_S_MINUS_P) continue;  // no travel time of its own
    if (ra.event != last_a || rb.event != last_b) {
      out << "# " << ea.number << ' ' << eb.number << '\n';
      last_a = ra.event;
      last_b = rb.event;
    }
    const double wa = 1.0 / std::max(l.sigma(), 1e-3);
    std::snprintf(buf, sizeof buf, "%-7s %9.4f %9.4f %7.4f %s\n", cat.stations[std::size_t(ra.station)].code.c_str(),
                  ra.observed - ea.origin, rb.observed - eb.origin, std::min(1.0, wa * 0.05),
                  ra.phase == solution::PHASE_P ? "P" : "S");
    out << buf;
  }
}

}  // namespace relocate
