// A table of first-arrival travel times over epicentral distance and source depth,
// computed once per crustal model from the exact travel times and read by bilinear
// interpolation, for the global search and the first steps of the polish.
#pragma once

#include <vector>

#include "common/traveltime/traveltime.h"

namespace solution {

// The exact travel times that the second solution is computed in.
using traveltime::Arrival;
using traveltime::first_arrival;
using traveltime::LayerModel;
using traveltime::MAX_LAYERS;
using traveltime::NO_ARRIVAL;


struct TableValue {
  double time;       // s
  double dt_ddelta;  // s/km
  double dt_dz;      // s/km
};

class TravelTimeTable {
 public:
  // Tabulate distances 0..max_distance every distance_step km and depths z_top..z_bottom
  // every depth_step km (both ends included).
  void build(const LayerModel& model, double max_distance, double distance_step, double z_top, double z_bottom,
             double depth_step);
  bool built() const { return !values_.empty(); }

  // Interpolated time and derivatives. Depths outside the table are taken at its nearest
  // edge; beyond the largest distance the time is continued along the last slope (the
  // head wave of the deepest refractor is a straight line there).
  TableValue lookup(double delta, double z) const;
  // The interpolated time alone.
  double time(double delta, double z) const;

  double z_top() const { return z0_; }
  double z_bottom() const { return z0_ + dz_ * (nz_ - 1); }
  double max_distance() const { return dd_ * (nd_ - 1); }

 private:
  std::vector<TableValue> values_;  // [iz * nd_ + id]
  int nd_ = 0, nz_ = 0;
  double dd_ = 1, dz_ = 1, z0_ = 0;
};

}  // namespace solution
