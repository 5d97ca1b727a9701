// The second solution of an earthquake: a global search over epicentre and depth with a
// robust misfit, then an iteratively reweighted Gauss-Newton polish in the exact travel
// times, and the covariance of the result as a confidence ellipse and intervals.
//
// The readings are those of the linearised location, with its weight codes, station
// delays and distance taper; each reading's time uncertainty (its pick sigma) comes from
// its phase and weight class. Nothing is allocated per earthquake: the readings and all
// work space are fixed arrays.
#pragma once

#include <array>
#include <string_view>

#include "common/geo.h"
#include "locate/solution/table.h"
#include "common/traveltime/traveltime.h"

namespace solution {

inline constexpr int MAX_READINGS = 101;
inline constexpr int MAX_CLASSES = 4;  // weight codes 0..3 (code 4 carries no weight)
// 1.4826 times the median absolute deviation estimates a Gaussian sigma.
inline constexpr double MAD_TO_SIGMA = 1.4826;

// Kinds of reading: a P arrival, an S arrival, an S-P interval (no origin time).
enum Phase { PHASE_P = 0, PHASE_S = 1, PHASE_S_MINUS_P = 2, PHASE_KINDS = 3 };
std::string_view phase_name(int phase);

// Pick sigmas (s) per phase kind and weight class.
struct PickSigmas {
  std::array<std::array<double, MAX_CLASSES>, PHASE_KINDS> sigma{};
  // The a-priori table from the P sigmas of the four classes: S picks twice as
  // uncertain as P picks of the same class, an S-P interval the two combined.
  static PickSigmas from_p(const std::array<double, MAX_CLASSES>& p);
  static PickSigmas standard();  // P 0.05, 0.10, 0.20, 0.40 s
};

struct Reading {
  double lat_min = 0, lon_min = 0;  // station, unsigned minutes of arc
  double observed = 0;  // s: the arrival (or the S-P interval) with the station delay removed
  double factor = 1;    // times the P travel time: 1 for P, POS for S, POS - 1 for S-P
  int phase = PHASE_P;
  int weight_class = 0;
  double prior = 1;  // distance taper of the location, 0..1
  int station = 0;   // station-table index
  int row = 0;       // reading row of the run data
  // As read, for the readings file: the station code of the card and the arrival (s after
  // the full hour of the earthquake; of an S-P interval its S arrival) with the card's
  // time correction, before the station delay.
  std::array<char, 4> code{};
  double arrival = 0;
};

struct EventReadings {
  int count = 0;
  std::array<Reading, MAX_READINGS> reading{};
  // The linearised solution: a candidate of the search and the reference of the shifts.
  double lat = 0, lon = 0, z = 0, origin = 0;  // minutes, minutes, km, s after the hour
};

// BadModel: the crustal model cannot be used (tops not increasing, a velocity not positive).
// NoRedundancy: as many readings as unknowns (four), fitted exactly whatever their errors:
// the position stands, but nothing checks it.
// UnboundedEpicentre: the readings leave the epicentre free along some direction (the
// ellipse's major axis is 999.999 km, as with stations on one line through the
// epicentre): no usable position, whatever the depth and time intervals say.
enum class Flag { Ok, Airquake, FewReadings, AtSearchEdge, MultipleMinima, BadModel, NoRedundancy, UnboundedEpicentre };
inline constexpr int FLAG_COUNT = int(Flag::UnboundedEpicentre) + 1;  // one more than the last flag
std::string_view flag_name(Flag f);

struct Solution {
  bool located = false;  // false: too few readings, no position
  Flag flag = Flag::Ok;
  double lat = 0, lon = 0, z = 0, origin = 0;  // minutes, minutes, km, s after the hour
  // 90 % confidence: origin time and depth half-widths, the epicentre's ellipse (axis
  // azimuth in [0, 180) degrees), and the ends of the depth interval (km, never above the
  // model top; depth_err the larger of the two sides).
  double time_err = 0, depth_err = 0, h_major = 0, h_minor = 0, h_azimuth = 0;
  double depth_lower = 0, depth_upper = 0;
  double rms = 0;  // s, weighted
  int used = 0, downweighted = 0;
  double gap = 0, dmin = 0;  // degrees, km
  int nearest_station = 0;
  // Per reading: residual (s) at the solution, the final robust weight 0..1, and the
  // leverage (the diagonal of the hat matrix: the share of the reading's own error that
  // the fit absorbs, so that residual / sqrt(1 - leverage) estimates the pick error).
  std::array<double, MAX_READINGS> residual{}, robust_weight{}, leverage{};
  // Per reading, also one the fit leaves out, at the solution: its residual (s, observed
  // minus computed; of an S-P interval the interval's), epicentral distance (km), azimuth
  // from the epicentre (degrees, [0, 360)) and the takeoff angle of the first-arriving ray
  // (degrees from the downward vertical); `figured` false where the reading has no time
  // or no station place, or no wave arrives.
  struct ReadingFigures {
    bool figured = false;
    double residual = 0, distance = 0, azimuth = 0, takeoff = 0;
  };
  std::array<ReadingFigures, MAX_READINGS> figures{};
  // The factor of the a-posteriori variance over the pick variance, at least 1, that
  // scales the covariance.
  double variance_factor = 1;
};

// Search region and tables of one crustal model and network.
class Locator {
 public:
  // Prepare for a model (tables of travel time over distance and depth). max_distance
  // covers every epicentre-station distance the search can meet.
  // `geometry`: the flat-earth tables of the run (as the location builds them at its
  // start), the offsets taken from them in double precision.
  void prepare(const LayerModel& model, const common::geo::FlatEarthTableSet& geometry, double max_distance);
  bool prepared() const { return table_.built(); }
  const LayerModel& model() const { return model_; }
  const common::geo::FlatEarthTableSet& geometry() const { return geometry_; }
  // The deepest depth of the search (km).
  double z_bottom() const { return z_bottom_; }

  // Locate one earthquake.
  void solve(const EventReadings& in, const PickSigmas& sigmas, Solution& out);
  // The polish alone, started at the hypocentre and origin time of `in` (no search, no
  // second minimum): the local optimum of the misfit nearest that start. Started at the
  // true hypocentre of synthetic data it shows what the readings allow at best.
  void polish_from(const EventReadings& in, const PickSigmas& sigmas, Solution& out);

 private:
  LayerModel model_;
  common::geo::FlatEarthTableSet geometry_;
  TravelTimeTable table_;
  double z_top_ = 0, z_bottom_ = 0;
  void locate(const EventReadings& in, const PickSigmas& sigmas, bool search, Solution& out);
};

}  // namespace solution
