// fit-model: the network's own crustal model and station delays from its readings.
//
// A joint inversion of well-recorded earthquakes for their hypocentres, the P velocity of
// every layer, one Vp/Vs ratio (S travel times are the P times of the model scaled by it,
// so an S row carries the ratio times the P derivatives and the S delay) and one delay per
// station (a separate S delay on request). Each iteration relocates every earthquake in
// the current model by the polish of the second solution (robust weights, pick sigmas,
// exact travel times) and then takes one damped Gauss-Newton step of the model, the
// hypocentres eliminated earthquake by earthquake (their coupling with the model kept in
// the reduced normal equations). The damping is chosen from the data by a trade-off scan
// on the first step; interfaces stay fixed unless asked to be searched. The delays'
// mean is held at zero (or by a reference station); where the readings cannot tell a
// common horizontal shift of the earthquakes from delays (a compact cluster), the
// centroid of the earthquakes is held where the given model puts it.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "common/geo.h"
#include "common/traveltime/traveltime.h"
#include "locate/solution/locator.h"

namespace fitmodel {

using traveltime::LayerModel;
using traveltime::MAX_LAYERS;

struct Station {
  std::string code;         // as in the station file (four characters, blanks kept)
  double lat_min = 0, lon_min = 0;  // unsigned minutes of arc
  char lat_hemisphere = 'N', lon_hemisphere = 'W';
  double delay = 0;   // the P delay given in the station file (s)
  double s_delay = 0;  // the S delay given: the P delay times POS, as the location applies it
};

// A reading of an earthquake as the fit takes it. `observed` is the arrival time (s after
// the hour of the earthquake) of a P or S reading, or the S-P interval, with no delay
// removed.
struct Pick {
  int station = 0;  // index into Problem::stations
  int phase = solution::PHASE_P;
  int weight_class = 0;
  double prior = 1;  // distance taper of the location, 0..1
  double observed = 0;
};

struct Event {
  int first = 0, count = 0;  // its picks: Problem::picks[first .. first + count)
  int number = 0;            // place among the located earthquakes of the data file
  int date = 0, hour = 0;    // yymmdd and hour the times refer to
  double lat = 0, lon = 0, z = 0, origin = 0;  // the linearised location: the first start
};

struct Problem {
  std::vector<Station> stations;
  std::vector<Event> events;
  std::vector<Pick> picks;
  LayerModel model;  // the starting model
  double pos = 1.73;  // POS of the run: the starting Vp/Vs ratio
  double trial_depth = 0;  // ZTR of the run (reported)
  common::geo::FlatEarthTableSet geometry = common::geo::FlatEarthTableSet::standard();
};

// The flat-earth offsets (km) from a place (lat, lon) to another (lat2, lon2), along
// increasing longitude and latitude minutes, as the location takes them.
inline void offset(const common::geo::FlatEarthTableSet& g, double lat, double lon, double lat2, double lon2,
                   double& dx, double& dy) {
  const common::geo::FlatOffsetPrecise o = common::geo::flat_offset_precise(g.view(), lat2, lon2, lat, lon);
  dx = o.dx_km;
  dy = o.dy_km;
}

enum class DelayConstraint { ZeroMean, Reference };

struct Options {
  int min_readings = 8;     // usable readings an earthquake needs to take part
  double max_gap = 180;     // and the largest azimuthal gap (degrees)
  int min_events = 10;      // fewer usable earthquakes: no fit
  int min_layer_rays = 50;  // rays that sample a layer for its velocity to be fitted
  int min_station_readings = 3;  // readings of a station for its delay to be fitted
  bool fit_vpvs = true;     // fit the Vp/Vs ratio (else held at POS)
  bool s_delays = false;    // a separate S delay per station
  DelayConstraint constraint = DelayConstraint::ZeroMean;
  std::string reference;    // the reference station's code (DelayConstraint::Reference)
  // Where the readings cannot tell a common horizontal shift of the earthquakes from
  // station delays (a compact cluster), hold the centroid of the earthquakes of the fit
  // where the given model puts it.
  bool hold_centroid = true;
  int max_iterations = 12;
  double damping = -1;      // < 0: chosen by the trade-off scan
  bool search_interfaces = false;
  bool stability = true;    // the stability check by shifted starting hypocentres
  solution::PickSigmas sigmas = solution::PickSigmas::standard();
  bool refine_sigmas = true;  // refine them from the residuals in the fitted model
};

// Why a parameter was not fitted.
enum class Kept { No, NoRays, FewRays, NoReadings, FewReadings, Reference, Unresolved };
const char* kept_reason(Kept k);

struct LayerResult {
  double velocity = 0, top = 0;
  double start_velocity = 0;
  int rays = 0;               // readings whose ray crosses or runs along the layer
  double resolution = 0;      // diagonal of the resolution matrix
  double sigma = 0;           // standard error of the velocity (km/s)
  Kept kept = Kept::No;
  bool top_fitted = false;    // the depth of its top was searched
  double start_top = 0, top_sigma = 0, top_resolution = 0;
};

struct StationResult {
  double delay = 0, s_delay = 0;  // fitted (s); S: the P delay times the ratio unless fitted
  int p_readings = 0, s_readings = 0;
  double sigma = 0, s_sigma = 0;
  double resolution = 0;
  Kept kept = Kept::No, s_kept = Kept::No;
};

struct EventResult {
  bool selected = false;  // took part in the fit
  solution::Solution start, final;  // the second solution in the starting and the fitted model
};

struct Iteration {
  double misfit = 0;  // weighted RMS of the residuals (s) with the robust weights
  double robust = 0;  // mean robust misfit per reading (in pick sigmas)
  int readings = 0;
  double vpvs = 0;
  double step = 0;    // largest velocity change of the step (km/s)
};

struct TradeOff {
  double damping = 0, misfit = 0, model_norm = 0;
  bool chosen = false;
};

struct Stability {
  bool run = false;
  double median_shift_km = 0, p90_shift_km = 0, max_velocity_change = 0, max_delay_change = 0, max_top_change = 0;
  bool stable = false;
};

struct Layering {  // one start of the interface search
  std::array<double, MAX_LAYERS> start{}, top{};  // the tops it started from and ended at
  double robust = 0, misfit = 0;
  Stability stability;
  bool chosen = false;
};


struct Result {
  bool fitted = false;
  solution::PickSigmas sigmas;  // the table of the fit
  bool sigmas_refined = false;
  int sigma_events = 0, sigma_readings = 0;
  int refined_at = -1;  // the iteration from which the refined pick sigmas are used
  std::vector<std::string> messages;  // what could not be done, said once each
  LayerModel model;  // the fitted model
  double vpvs = 0, vpvs_sigma = 0;
  std::vector<LayerResult> layers;
  std::vector<StationResult> stations;
  std::vector<EventResult> events;
  std::vector<Iteration> iterations;
  std::vector<TradeOff> tradeoff, tradeoff_final;  // the scans of the first and of the last step
  double damping = 0;  // of the last step
  std::vector<Layering> layerings;
  Stability stability;
  int selected = 0;
  int reference = -1;  // station index of the reference, or -1
  // The share of a common horizontal shift of the earthquakes (the lesser of east and
  // north) the readings see once every earthquake may move on its own, and whether the
  // centroid was held for want of it.
  double shift_seen = 1;
  bool centroid_held = false;
};

// Fit the model and delays. Never throws for bad data: what could not be fitted is in
// Result::messages and the marks of the layers and stations; Result::fitted is false
// when no fit was possible at all.
Result fit(const Problem& problem, const Options& options);

// The residual of a pick in a model, delays and Vp/Vs ratio at a hypocentre, and its
// derivatives: hypocentre (km east, km north, km depth, s), layer velocities, ratio, P
// delay and S delay (the S delay column is used only with separate S delays).
struct PickRow {
  double residual = 0;
  double hypo[4] = {0, 0, 0, 0};
  std::array<double, MAX_LAYERS> dv{}, dtop{};
  double dratio = 0, dp_delay = 0, ds_delay = 0;
  std::array<bool, MAX_LAYERS> crossed{};
  bool valid = false;
};
PickRow pick_row(const Problem& problem, const LayerModel& model, double ratio, double p_delay, double s_delay,
                 bool separate_s, const Pick& pick, double lat, double lon, double z, double origin);

// The files of a fit.
void write_model(const LayerModel& model, std::ostream& out);
// The station file with the fitted delays in its delay columns: every card as read
// except those columns. `layout_a`: station layout A, the delay written into the column
// of `delay_model` (1 or 2).
std::string station_file(const std::string& original, const Problem& problem, const Result& result, bool layout_a,
                         int delay_model);
void write_events(const Problem& problem, const Result& result, std::ostream& out);
void write_report(const Problem& problem, const Options& options, const Result& result, std::ostream& out);

}  // namespace fitmodel
