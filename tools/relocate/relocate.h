// relocate: relative relocation of a catalogue by double differences.
//
// The picks of every earthquake are read as locate reads them (its data, station and
// crustal model files, through locate's own run), the absolute hypocentres to start from
// from the second-solutions CSV of `locate --solutions` or from the catalogue record
// file. Pairs of neighbouring earthquakes are linked by the differences of their
// travel times at common stations (from the picks, and optionally from a correlator's
// differential times); the earthquakes of every connected cluster are then moved
// together so that the double differences (observed minus computed differential times)
// become small, with the cluster's mean shift held at zero.
//
// Coordinates inside are those of the cards: unsigned minutes of arc, with the signs of
// the start kept beside; shifts are km along increasing longitude and latitude minutes
// and in depth, and seconds of origin time.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/lines.h"
#include "common/traveltime/traveltime.h"
#include "locate/solution/locator.h"

namespace relocate {

// Kinds of differential time: from the picks (catalogue) or from a correlator, P or S
// (an S-P interval of the picks counts as S).
enum DataType { CT_P = 0, CT_S = 1, CC_P = 2, CC_S = 3, DATA_TYPES = 4 };
const char* data_type_name(int type);

struct Station {
  std::string code;  // trailing blanks removed
  double lat_min = 0, lon_min = 0;  // unsigned minutes of arc
};

// One ray of an earthquake: a station and a phase, with the pick when there is one (a
// correlator's differential time may name a ray without a pick).
struct Ray {
  int event = 0;
  int station = 0;                 // index into Catalogue::stations
  std::uint8_t phase = solution::PHASE_P;  // PHASE_P, PHASE_S or PHASE_S_MINUS_P
  std::uint8_t weight_class = 0;
  bool picked = false;
  double observed = 0;  // s after the event's hour, the station delay removed (picked rays)
};

// An earthquake with its start and its rays.
struct Event {
  int number = 0;            // place among the located earthquakes of the data file (the CSV's event)
  std::int64_t hour_s = 0;   // the full hour of its phase cards, s since 1970
  int date = 0, hour = 0;    // of the phase cards: yymmdd and hour
  int model = 0;             // index into Catalogue::models
  int first_ray = 0, picked_rays = 0;  // its picked rays: rays[first_ray .. first_ray + picked_rays)
  bool has_start = false;
  double lat_min = 0, lon_min = 0, z = 0;  // start: minutes in the network's frame (as the stations'), km
  double origin = 0;                       // start: s after hour_s
  double located_origin = 0;               // the linearised location's origin, s after hour_s
  // The network's frame (common/geo): the signs of its hemispheres (N, E: 1; S, W: -1)
  // and the longitude (frame minutes) that longitudes are unwrapped around, so that a
  // network across the equator or the 180th meridian is one piece.
  int lat_sign = 1, lon_sign = 1;
  double lon_reference = 0;
  std::string start_flag;                  // the start's flag (second solutions), if any
  double start_err_h = 0, start_err_z = 0;  // the start's 90 % epicentre and depth errors (km), 0: not known
};

struct Catalogue {
  std::vector<Station> stations;
  std::vector<traveltime::LayerModel> models;
  std::vector<double> pos;  // ratio of S to P travel time, per model
  std::vector<Event> events;
  std::vector<Ray> rays;  // the picked rays of each event, then rays added for correlation times
  int located = 0;        // earthquakes the run located
  int without_start = 0;  // earthquakes the start has no hypocentre for
  int start_skipped = 0;  // lines of the start that could not be used
};

// A differential time of a pair of earthquakes at one station: observed travel time of
// ray a minus that of ray b (s), referred to the start's origin times.
struct Link {
  int a = 0, b = 0;  // rays
  float dt = 0;
  std::uint16_t sigma_code = 1;  // the a-priori uncertainty in units of SIGMA_UNIT
  std::uint8_t type = CT_P;
  // 20 microseconds: a correlation time's sigma is some milliseconds, a pick's up to a
  // second; so a link takes 16 bytes, and the links are most of the memory.
  static constexpr double SIGMA_UNIT = 2e-5;
  void set_sigma(double s) {
    const double code = std::round(s / SIGMA_UNIT);
    sigma_code = std::uint16_t(code < 1 ? 1 : code > 65535 ? 65535 : code);
  }
  double sigma() const { return sigma_code * SIGMA_UNIT; }
};

// What went wrong with the input, counted and said.
struct Counts {
  long pairs_tried = 0, pairs_linked = 0, pairs_no_common = 0, pairs_weak = 0;
  long links[DATA_TYPES] = {};
  long beyond_distance = 0;  // differential times longer than the separation allows
  long cc_lines = 0, cc_unknown_event = 0, cc_unknown_station = 0, cc_unknown_origin = 0, cc_bad_lines = 0;
  long cc_pairs = 0, cc_pairs_unknown = 0;
  long cc_beyond_distance = 0;  // correlation times longer than the separation of the starts allows
  long event_list_bad_lines = 0;
};

struct Options {
  // Neighbours: up to `neighbours` strong ones per earthquake, within `max_separation`
  // km, a pair strong with `min_links` common readings.
  int neighbours = 10;
  double max_separation = 10.0;
  int min_links = 8;
  int search_neighbours = 30;  // nearest earthquakes tried per earthquake
  // Inversion.
  int iterations = 20;
  double settle_km = 0.001;  // shifts below this: settled
  double max_step_km = 2.0;  // the largest step of an earthquake in one iteration
  int bootstrap = 20;        // replicates of the residuals for the relative errors
  double cc_sigma = 0.005;   // s: a correlation time of weight 1
  double start_weight = 0;   // weight of the start as a prior of each focus (0: none)
  double ct_weight = 3.0;    // weight of catalogue times beside correlation times (after scaling)
  double match_window_s = 3.0;  // event list matched to the start by origin time within this
  solution::PickSigmas sigmas = solution::PickSigmas::standard();
  int threads = 0;  // 0: the hardware's
  std::uint32_t seed = 1;
};

// Read the correlator's differential times. `events` is the list in event.dat layout the
// times refer to. Station codes are matched by `station_of` (-1: unknown). Links are
// appended (adding rays where an event has none for the station and phase).
struct EventListEntry {
  std::int64_t origin_ms = 0;  // ms since 1970
  double latitude = 0, longitude = 0, depth = 0;
  long id = 0;
  int line = 0;
};
// Reads event.dat lines ("yyyymmdd hhmmsscc lat lon depth mag eh ez rms id"). Lines that
// cannot be read go to `bad` (line number and text).
std::vector<EventListEntry> read_event_list(common::LineReader& in, std::vector<std::pair<int, std::string>>& bad);

// One block of dt.cc: "# ID1 ID2 OTC", then "STA DT WEIGHT PHA" lines.
struct CcObservation {
  std::string station;
  double dt = 0, weight = 0;
  char phase = 'P';
};
struct CcPair {
  long id1 = 0, id2 = 0;
  double otc = 0;
  bool otc_known = true;  // -999: not known
  int line = 0;
  std::vector<CcObservation> obs;
};
// Reads dt.cc one pair at a time; bad lines are counted into `bad` with their text.
class DtccReader {
 public:
  explicit DtccReader(common::LineReader& in) : in_(in) {}
  bool next(CcPair& p, std::vector<std::pair<int, std::string>>& bad);

 private:
  common::LineReader& in_;
  std::string pending_;
  bool has_pending_ = false;
  int pending_line_ = 0;
};

// Neighbouring pairs and their catalogue differential times.
void build_catalogue_links(const Catalogue& cat, const Options& o, std::vector<Link>& links, Counts& counts);

// Travel time of a ray at a hypocentre (minutes, minutes, km) and its derivatives along
// increasing longitude and latitude minutes (km) and in depth: returns false when the
// model gives no arrival.
bool ray_time(const Catalogue& cat, const Ray& r, int model, double lat_min, double lon_min, double z, double& t,
              double g[3]);

// Km per minute of latitude and of longitude at a latitude (minutes), smooth in the latitude.
void km_per_minute(double lat_min, double& km_lat, double& km_lon);
// The factor of a ray's travel time over the P travel time: 1, POS, or POS - 1 for an S-P
// interval.
double ray_factor(const Catalogue& cat, const Ray& r, int model);
// The longest differential time two earthquakes `separation_km` apart allow at one
// station: the separation at the slowest velocity of their models, times the phase's
// `factor`, with a margin of 0.5 s for the start's origin times and three `sigma` for the
// picks. A longer time, catalogue or correlation, is left out and counted.
double longest_differential_time(const Catalogue& cat, int event_a, int event_b, double factor, double separation_km,
                                 double sigma);
// The start's hypocentres in km on a plane tangent at their mean latitude (an earthquake
// without a start far below).
void local_km(const Catalogue& cat, std::vector<std::array<double, 3>>& p);

// Result of an earthquake.
enum class Flag { Relocated, Unlinked, NoStart, Diverged, Airquake };
const char* flag_name(Flag f);

struct Result {
  Flag flag = Flag::NoStart;
  double lat_min = 0, lon_min = 0, z = 0, origin = 0;  // relocated (or the start)
  double err[4] = {};  // 90 % half-widths: km east, km north, km depth, s origin time
  int cluster = 0;     // 0: none
  long links[DATA_TYPES] = {};
  double rms_before = 0, rms_after = 0;  // s, of its weighted differential times
};

struct IterationReport {
  int cluster = 0;
  int iteration = 0;
  double rms[DATA_TYPES] = {};  // s, robust weighted RMS per type
  long used = 0;
  double mean_shift_km = 0, max_shift_km = 0;
};

struct Summary {
  int clusters = 0, relocated = 0, unlinked = 0, singular = 0;
  std::vector<IterationReport> iterations;  // of every cluster, in cluster order
};

// The clusters: connected components of the pairs with at least `min_links` links; the
// links grouped by pair (as relocate_all orders them).
// cluster_of[e] is 1.. for an earthquake of a cluster, 0 for one left alone.
int find_clusters(const Catalogue& cat, const std::vector<Link>& links, int min_links, std::vector<int>& cluster_of);

// Relocate every cluster (on several threads); results are independent of the thread count.
Summary relocate_all(const Catalogue& cat, std::vector<Link>& links, const Options& o, std::vector<Result>& results);

// The normal equations of a cluster, block-sparse in 4 x 4 blocks, solved by conjugate
// gradients with a block-Jacobi preconditioner.
class BlockSystem {
 public:
  explicit BlockSystem(int unknown_blocks = 0) { reset(unknown_blocks); }
  void reset(int n);
  int size() const { return n_; }
  // Add the row (coefficients of two blocks) with weight w and right-hand side r.
  void add_row(int i, const double gi[4], int j, const double gj[4], double w, double r);
  // Add the row of one unknown (component c of block i) with weight w and right-hand side r.
  void add_single(int i, int c, double w, double r);
  // Finish the matrix: off-diagonal blocks merged per pair, the preconditioner built;
  // `mean_weight` weights the rows that hold the mean of every unknown at zero, `damp`
  // the relative damping.
  void finish(const double mean_weight[4], double damp);
  // Threads the products of a large system are shared among (1: none); the result does
  // not depend on their number.
  void set_threads(int threads) { threads_ = std::max(1, threads); }
  // Solve for the right-hand side `rhs` (4 n values); returns the CG iterations used.
  // `threads` 0: those of set_threads(); 1 for a solve that runs beside others.
  int solve(const std::vector<double>& rhs, std::vector<double>& x, double tolerance, int max_iterations,
            int threads = 0) const;
  const std::vector<double>& rhs() const { return b_; }
  void multiply(const std::vector<double>& x, std::vector<double>& y, int threads = 0) const;

 private:
  int n_ = 0;
  std::vector<std::array<double, 16>> diag_;
  struct Entry {
    int i, j;
    std::array<double, 16> m;
  };
  std::vector<Entry> off_;  // i < j, one per pair
  std::unordered_map<std::uint64_t, int> pair_index_;
  std::uint64_t last_key_ = 0;
  int last_index_ = -1;
  std::vector<double> b_;
  std::vector<std::array<double, 16>> inverse_;  // preconditioner
  double mean_weight_[4] = {};
  // Per block row, after finish(): its off-diagonal blocks as (index into off_, the
  // block stands transposed), so that each row is summed by one thread in a fixed order.
  std::vector<int> row_start_;
  std::vector<std::pair<int, bool>> row_entries_;
  int threads_ = 1;
  void multiply_rows(const std::vector<double>& x, std::vector<double>& y, int first, int last) const;
};

// Write the relocated catalogue as CSV.
void write_csv(std::ostream& out, const Catalogue& cat, const std::vector<Result>& results);
// Columns of the relocated CSV, in order.
extern const char* const CSV_HEADER;
// Write the catalogue differential times as dt.ct ("# ID1 ID2", "STA DT1 DT2 WEIGHT PHA"),
// IDs being the earthquakes' numbers.
void write_dtct(std::ostream& out, const Catalogue& cat, const std::vector<Link>& links);

}  // namespace relocate
