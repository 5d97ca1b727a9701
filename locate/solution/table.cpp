/*
 * Fills a distance-by-depth grid with exact first arrivals and reads it back by bilinear
 * interpolation. The build sets the origin, steps and node counts that both readers index with, so
 * it must run first. One reader blends time and slopes; the other blends time alone and hands
 * distances past the grid to the first.
 */
#include "locate/solution/table.h"

#include <algorithm>
#include <cmath>

namespace solution {

void TravelTimeTable::build(const LayerModel& model, double max_distance, double distance_step, double z_top,
                            double z_bottom, double depth_step) {
  dd_ = distance_step;
  dz_ = depth_step;
  z0_ = z_top;
  // Rounding up lets the last node reach or pass the limit: 100 km in steps of 30 gives 5 nodes,
  // ending at 120. At least two nodes are kept because interpolation needs a whole cell.
  nd_ = std::max(2, int(std::ceil(max_distance / dd_)) + 1);
  nz_ = std::max(2, int(std::ceil((z_bottom - z_top) / dz_)) + 1);
  values_.assign(std::size_t(nd_) * std::size_t(nz_), TableValue{0, 0, 0});
  for (int iz = 0; iz < nz_; ++iz) {
    const double z = z0_ + dz_ * iz;
    for (int id = 0; id < nd_; ++id) {
      const Arrival a = first_arrival(model, z, dd_ * id);
      values_[std::size_t(iz) * nd_ + id] =
          std::isfinite(a.time) ? TableValue{a.time, a.dt_ddelta, a.dt_dz} : TableValue{0, 0, 0};
    }
  }
}

TableValue TravelTimeTable::lookup(double delta, double z) const {
  double fz = (z - z0_) / dz_;
  fz = std::clamp(fz, 0.0, double(nz_ - 1));
  // On the last depth node the cell below is used with weight 1, so row iz + 1 stays inside the
  // grid: with 5 depths, fz = 4 gives iz = 3, tz = 1.
  int iz = std::min(int(fz), nz_ - 2);
  const double tz = fz - iz;
  double fd = delta / dd_;
  double beyond = 0;
  if (fd > nd_ - 1) {
    beyond = delta - dd_ * (nd_ - 1);
    fd = nd_ - 1;
  }
  if (fd < 0) fd = 0;
  int id = std::min(int(fd), nd_ - 2);
  const double td = fd - id;
  const TableValue* a = &values_[std::size_t(iz) * nd_ + id];
  const TableValue* b = a + nd_;
  const double w00 = (1 - td) * (1 - tz), w01 = td * (1 - tz), w10 = (1 - td) * tz, w11 = td * tz;
  TableValue v;
  v.time = w00 * a[0].time + w01 * a[1].time + w10 * b[0].time + w11 * b[1].time;
  v.dt_ddelta = w00 * a[0].dt_ddelta + w01 * a[1].dt_ddelta + w10 * b[0].dt_ddelta + w11 * b[1].dt_ddelta;
  v.dt_dz = w00 * a[0].dt_dz + w01 * a[1].dt_dz + w10 * b[0].dt_dz + w11 * b[1].dt_dz;
  // Here td is 1, so the slope is the last column's, blended over depth only.
  if (beyond > 0) v.time += v.dt_ddelta * beyond;
  return v;
}

}  // namespace solution

namespace solution {

double TravelTimeTable::time(double delta, double z) const {
  double fz = (z - z0_) / dz_;
  fz = std::clamp(fz, 0.0, double(nz_ - 1));
  const int iz = std::min(int(fz), nz_ - 2);
  const double tz = fz - iz;
  double fd = delta / dd_;
  if (fd > nd_ - 1) return lookup(delta, z).time;
  if (fd < 0) fd = 0;
  const int id = std::min(int(fd), nd_ - 2);
  const double td = fd - id;
  const TableValue* a = &values_[std::size_t(iz) * nd_ + id];
  const TableValue* b = a + nd_;
  const double lower = a[0].time + td * (a[1].time - a[0].time);
  const double upper = b[0].time + td * (b[1].time - b[0].time);
  return lower + tz * (upper - lower);
}

}  // namespace solution
