// Measures of a set of hypocentres, for the benchmark and the tests: the best-fitting
// plane (its RMS and median distance, its normal) and the errors of inter-event vectors
// against a truth.
#pragma once

#include <array>
#include <vector>

namespace relocate::score {

using Point = std::array<double, 3>;  // km: east, north, depth

struct Plane {
  double rms_km = 0, median_km = 0;
  Point normal{};  // unit
  Point centroid{};
};
// The plane of least squares through the points (the smallest principal axis).
Plane fit_plane(const std::vector<Point>& p);
// Angle (degrees) between two planes' normals.
double angle_deg(const Point& a, const Point& b);

// Errors of the inter-event vectors of pairs whose true separation is below `within` km.
struct VectorErrors {
  long pairs = 0;
  double median_km = 0, p90_km = 0;
  double median_h_km = 0, median_v_km = 0;
  // Share of pair components (east, north, depth) inside their stated 90 % range
  // sqrt(e_i^2 + e_j^2); negative when no ranges are given.
  double coverage = -1;
};
VectorErrors vector_errors(const std::vector<Point>& truth, const std::vector<Point>& estimate, double within,
                           const std::vector<Point>* errors90 = nullptr);

// Latitude and longitude (degrees) to km on a plane tangent at (lat0, lon0).
Point to_km(double lat, double lon, double depth, double lat0, double lon0);

}  // namespace relocate::score
