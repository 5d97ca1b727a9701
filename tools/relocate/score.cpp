// Measures of a set of hypocentres.
#include "tools/relocate/score.h"

#include <algorithm>
#include <cmath>

#include "common/geo.h"

namespace relocate::score {

namespace {

// Measures how flat a cloud of points is and how well estimated positions reproduce true ones. The
// plane fit diagonalises the covariance of the points and takes the direction of least spread as
// the normal; the vector errors compare the offsets between pairs of points in two sets. Both
// summarise their distances through one quantile helper, which reorders the vector it is given and
// returns 0 for an empty one. Nothing is kept between calls.
double quantile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  // Takes an element of the sample without interpolating: for 1, 2, 3, 4 and q = 0.5 the index is
  // 2 and the result 3, the upper of the two middle values. The minimum keeps q = 1 inside the
  // vector.
  const std::size_t k = std::min(v.size() - 1, std::size_t(q * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
  return v[k];
}

// Eigenvectors of a symmetric 3 x 3 matrix by Jacobi rotations; the eigenvalues on the
// diagonal of a on return.
void jacobi(double a[3][3], double v[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v[i][j] = i == j;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    if (off < 1e-15) return;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        // A vanishing element needs no rotation and would make the division below overflow or
        // divide by zero.
        if (std::fabs(a[p][q]) < 1e-300) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        // The smaller root of t^2 + 2 theta t - 1 = 0 keeps the rotation within 45 degrees. With
        // diagonal 2, 2 and off-diagonal 1, theta is 0 and t is 1, which leaves 1 and 3 on the
        // diagonal.
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        // The rows must be rotated after the columns, from the values just updated: together the
        // two loops keep a symmetric and bring a[p][q] to zero.
        for (int k = 0; k < 3; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
}

}  // namespace

Plane fit_plane(const std::vector<Point>& p) {
  Plane pl;
  if (p.empty()) return pl;
  for (const Point& x : p)
    for (int c = 0; c < 3; ++c) pl.centroid[std::size_t(c)] += x[std::size_t(c)] / double(p.size());
  double a[3][3] = {};
  for (const Point& x : p)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        a[i][j] += (x[std::size_t(i)] - pl.centroid[std::size_t(i)]) * (x[std::size_t(j)] - pl.centroid[std::size_t(j)]) /
                   double(p.size());
  double v[3][3];
  jacobi(a, v);
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (a[i][i] < a[k][k]) k = i;
  // Eigenvectors are the columns of v, so the second index is k. For points on a line or a single
  // point the normal is just one of many that fit equally well.
  pl.normal = {v[0][k], v[1][k], v[2][k]};
  // The smallest eigenvalue is the mean squared distance from the plane; for coplanar points
  // rounding can push it slightly below zero, hence the maximum.
  pl.rms_km = std::sqrt(std::max(0.0, a[k][k]));
  std::vector<double> d;
  for (const Point& x : p) {
    double s = 0;
    for (int c = 0; c < 3; ++c) s += (x[std::size_t(c)] - pl.centroid[std::size_t(c)]) * pl.normal[std::size_t(c)];
    d.push_back(std::fabs(s));
  }
  pl.median_km = quantile(d, 0.5);
  return pl;
}

double angle_deg(const Point& a, const Point& b) {
  // Both normals must be of unit length. The absolute value ignores which way they point, so the
  // angle lies between 0 and 90 degrees.
  const double dot = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  return std::acos(std::min(1.0, dot)) / common::geo::kRadiansPerDegree;
}

VectorErrors vector_errors(const std::vector<Point>& truth, const std::vector<Point>& est, double within,
                           const std::vector<Point>* errors90) {
  VectorErrors r;
  std::vector<double> e, eh, ev;
  long inside = 0, parts = 0;
  for (std::size_t i = 0; i < truth.size(); ++i)
    for (std::size_t j = i + 1; j < truth.size(); ++j) {
      Point t, s;
      double sep = 0;
      for (int c = 0; c < 3; ++c) {
        t[std::size_t(c)] = truth[j][std::size_t(c)] - truth[i][std::size_t(c)];
        s[std::size_t(c)] = est[j][std::size_t(c)] - est[i][std::size_t(c)];
        sep += t[std::size_t(c)] * t[std::size_t(c)];
      }
      // Pairs are chosen by their true separation, so a poor estimate cannot drop out of its own
      // score.
      if (std::sqrt(sep) > within) continue;
      // Differences of offsets are compared, so a shift common to the whole estimate cancels.
      const double dx = s[0] - t[0], dy = s[1] - t[1], dz = s[2] - t[2];
      e.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
      eh.push_back(std::sqrt(dx * dx + dy * dy));
      ev.push_back(std::fabs(dz));
      if (errors90) {
        const double d[3] = {dx, dy, dz};
        for (int c = 0; c < 3; ++c) {
          const double a = (*errors90)[i][std::size_t(c)], b = (*errors90)[j][std::size_t(c)];
          // With ranges of 0.3 and 0.4 km the combined range is 0.5 km, so a component error of
          // 0.45 km counts as inside.
          inside += std::fabs(d[c]) <= std::sqrt(a * a + b * b);
          ++parts;
        }
      }
    }
  r.pairs = long(e.size());
  r.median_km = quantile(e, 0.5);
  r.p90_km = quantile(e, 0.9);
  r.median_h_km = quantile(eh, 0.5);
  r.median_v_km = quantile(ev, 0.5);
  if (errors90 && parts) r.coverage = double(inside) / double(parts);
  return r;
}

Point to_km(double lat, double lon, double depth, double lat0, double lon0) {
  // Both scales are taken at lat0, not at the point's own latitude, so only points converted with
  // the same reference can be compared.
  const double km_lat = common::geo::km_per_lat_minute(lat0) * 60.0;
  const double km_lon = common::geo::km_per_lon_minute(lat0) * 60.0 * std::cos(lat0 * common::geo::kRadiansPerDegree);
  return {(lon - lon0) * km_lon, (lat - lat0) * km_lat, depth};
}

}  // namespace relocate::score
