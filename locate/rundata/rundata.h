// The shared run data of `locate`: one record that lives from program start to program
// end and that every operation receives by reference. Values printed under a column
// header carry that header as their name; tables are fixed-size and indexed from 1, so
// nothing is allocated per earthquake.
#pragma once

#include <array>
#include <cassert>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "cards/cards.h"
#include "cards/records.h"
#include "common/geo.h"

namespace locate {

using cards::Text4;

// Limits of the fixed tables.
inline constexpr int STATION_LIMIT = 151;  // 150 stations plus the terminating blank card
inline constexpr int LAYER_LIMIT = 21;     // 20 layers plus the terminating card
inline constexpr int PHASE_LIMIT = 101;    // 100 phase cards plus the instruction card
inline constexpr int TEST_COUNT = 15;
inline constexpr int QSPA_ROWS = 9;
inline constexpr int QSPA_VALUES = 40;
inline constexpr int MODEL_COUNT = 2;  // delay models
inline constexpr int QUALITY_CLASSES = 4;  // A, B, C, D
inline constexpr int CODE_DIGITS = 4;      // CODE(1..4) of the control card
// The regression of the residuals: NV independent variables, the derivatives X(1..NV,
// row) along increasing longitude, along increasing latitude and in depth with the
// adjustments of the hypocentre they give, and NC variables with the residual X(NC,
// row), whose constant is the origin-time adjustment ADJUSTMENT(NC).
inline constexpr int NV = 3;
inline constexpr int NC = NV + 1;
// The rows of X by what they hold, also the indices of ADJUSTMENT, STANDARD_ERROR and
// COMPUTED_ADJUSTMENT for the same variable.
inline constexpr int LONGITUDE_VARIABLE = 1;  // X: s/km along increasing longitude; ADJUSTMENT: km
inline constexpr int LATITUDE_VARIABLE = 2;   // X: s/km along increasing latitude; ADJUSTMENT: km
inline constexpr int DEPTH_VARIABLE = 3;      // X: s/km in depth; ADJUSTMENT: km
inline constexpr int RESIDUAL_VARIABLE = NC;  // X: the residual, s; ADJUSTMENT: the origin time, s

// The test variables TEST(1..15) by what they set. TEST(1), TEST(2) and TEST(4) are
// held squared after the parameter printout; 7, 8 and 9 are printed only, 14 and 15
// neither printed nor used.
inline constexpr int TEST_WEIGHTING_RMS = 1;      // RMS (s, held squared) from which residuals are weighted
inline constexpr int TEST_FREE_STEP_LIMIT = 2;    // epicentre step (km, held squared) that makes a free
                                                  // solution be solved again with the depth held
inline constexpr int TEST_CRITICAL_F = 3;         // critical F-value of the stepwise regression
inline constexpr int TEST_CONVERGENCE_STEP = 4;   // step (km, held squared) below which the iterations end
inline constexpr int TEST_DEPTH_STEP_LIMIT = 5;   // largest depth step of one iteration, km
inline constexpr int TEST_F_REDUCTION = 6;        // divisor of the critical F-value when nothing is
                                                  // significant; standard errors an adjustment must exceed
inline constexpr int TEST_EPICENTRE_STEP_LIMIT = 10;  // largest epicentre step of one iteration, km
inline constexpr int TEST_ITERATION_LIMIT = 11;       // number of iterations (+ 0.0001, truncated)
inline constexpr int TEST_SURFACE_FRACTION = 12;  // share of the depth a step that would reach the surface removes
inline constexpr int TEST_GRID_HALF_EDGE = 13;    // half-edge of the auxiliary RMS grid, km
inline constexpr std::array<int, 3> TEST_HELD_SQUARED = {TEST_WEIGHTING_RMS, TEST_FREE_STEP_LIMIT,
                                                         TEST_CONVERGENCE_STEP};
// The geographic tables cover latitudes 0..90 degrees (whole degrees, and tenths for
// the cosine), so that no latitude a location can reach falls outside them.
inline constexpr int GEO_DEGREES = common::geo::kTableDegrees;
inline constexpr int GEO_TENTHS = common::geo::kTableTenths;

// Keys compared with columns 1-4 of a card.
inline constexpr Text4 KEY_STARS(" ***");
inline constexpr Text4 KEY_SSS(" SSS");
inline constexpr Text4 KEY_CCC(" CCC");
inline constexpr Text4 KEY_ONE("1   ");
inline constexpr Text4 KEY_HEAD("HEAD");
inline constexpr Text4 KEY_STAR("*   ");
inline constexpr Text4 BLANKS("    ");


// A 1-based table of N slots. Slot 0 exists but is never used; data() points at slot 0
// so that data()[1..N] are the slots (the form the sort takes its arrays in).
template <class T, int N>
class Table {
 public:
  T& operator()(int i) {
    assert(i >= 1 && i <= N);
    return v_[i];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= N);
    return v_[i];
  }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  static constexpr int size() { return N; }
  void fill(const T& x) { v_.fill(x); }

 private:
  std::array<T, N + 1> v_{};
};

// A 1-based two-dimensional table (first index, second index).
template <class T, int N1, int N2>
class Table2 {
 public:
  T& operator()(int i, int j) {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2);
    return v_[(i - 1) * N2 + (j - 1)];
  }
  const T& operator()(int i, int j) const {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2);
    return v_[(i - 1) * N2 + (j - 1)];
  }
  void fill(const T& x) { v_.fill(x); }

 private:
  std::array<T, N1 * N2> v_{};
};

// The program ends after a limit was exceeded or a model was rejected; the report
// already holds the error line. The driver writes "Stop - Program terminated." and exits
// with the status of an incomplete run.
class ProgramStop : public common::Error {
 public:
  explicit ProgramStop(const std::string& what) : common::Error(what, common::Exit::incomplete) {}
};

struct RunData;

// Something added to a run on request (the second solution) that follows its blocks and
// earthquakes: told when a block starts, after the final report of every located
// earthquake, and when a block ends (before its run summary). A plain run has none.
class LocationObserver {
 public:
  virtual ~LocationObserver() = default;
  virtual void block_started(RunData& rd) = 0;
  virtual void event_located(RunData& rd) = 0;
  virtual void block_ended(RunData& rd) = 0;
  // What it made of the run, for the closing summary on standard error ("second
  // solutions: 300 ok, 8 few_readings"); empty when it has nothing to say.
  virtual std::string closing_summary() const { return {}; }
};

struct RunData {
  // ---- Files of the run (opened by the dialogue, kept open) -------------------------
  cards::Output report;        // printer listing, first column carriage control
  cards::CardReader data;      // TEST/HEAD/control/QSPA cards, phase and instruction cards
  cards::CardReader stations;  // station list
  cards::CardReader models;    // crustal models
  cards::Output catalogue;     // catalogue record file
  cards::Output console;       // the user's console (prompts, stop line)
  // Files written beside the five (the second solutions, their readings), which none of
  // them may name: each its name and what it is ("solutions file").
  struct ExtraOutput {
    std::string name, what;
  };
  std::vector<ExtraOutput> extra_outputs;

  // ---- Fixed tables (program lifetime) ----------------------------------------------
  Table<float, 180> COS_2DEG, SIN_2DEG;         // entry n: cosine and sine of 2n degrees
  Table<float, GEO_TENTHS> COS_TENTH_DEGREE;    // entry n: cos((n-1) * 0.1 degree)
  Table<float, GEO_DEGREES> KM_PER_LAT_MINUTE;  // entry L: km per minute of latitude at L-1 degrees
  Table<float, GEO_DEGREES> KM_PER_LON_MINUTE;  // entry L: km per minute of longitude / cos(phi)

  // ---- Station table (level 0 to level 0) -------------------------------------------
  int STATION_COUNT = 0;
  Table<Text4, STATION_LIMIT> STN;
  Table<char, STATION_LIMIT> STATION_MARK;
  // Minutes of arc in the network's frame (common/geo.h): the unsigned minutes of the
  // cards for a network wholly in one quadrant, signed and unwrapped for one across the
  // equator, the zero meridian or the 180th meridian.
  Table<float, STATION_LIMIT> STATION_LAT_MIN;
  Table<char, STATION_LIMIT> LAT_HEMISPHERE;     // 'N' or 'S', as on the card
  Table<float, STATION_LIMIT> STATION_LONG_MIN;
  Table<char, STATION_LIMIT> LONG_HEMISPHERE;    // 'E' or 'W', as on the card
  // The letters of the frame: those of the first station.
  char network_lat_hemisphere() const { return LAT_HEMISPHERE(1); }
  char network_long_hemisphere() const { return LONG_HEMISPHERE(1); }
  // The unsigned minutes of station k's card, as the station lists print them.
  float station_card_lat_min(int k) const {
    return common::geo::frame_minutes(STATION_LAT_MIN(k), LAT_HEMISPHERE(k), network_lat_hemisphere());
  }
  float station_card_long_min(int k) const {
    return common::geo::card_longitude(STATION_LONG_MIN(k), LONG_HEMISPHERE(k), network_long_hemisphere());
  }
  Table<int, STATION_LIMIT> ELV;                 // elevation
  Table<int, STATION_LIMIT> M;                      // delay model of the station (layout A)
  Table2<float, MODEL_COUNT, STATION_LIMIT> DLY;    // s; DLY(1,k) = DLY1, DLY(2,k) = DLY2
  Table<float, STATION_LIMIT> XMGC, FMGC;           // magnitude corrections
  Table<int, STATION_LIMIT> KL;
  Table<float, STATION_LIMIT> PRR, CALR;
  Table<int, STATION_LIMIT> IC, DATE, HRMN;         // DATE yymmdd, HRMN hhmm
  // Layout A: km, the depth of the interface between layers 1 and 2 under the station
  // for each delay model.
  Table2<float, MODEL_COUNT, STATION_LIMIT> FIRST_INTERFACE_DEPTH;

  // ---- Crustal model (levels 0 and 1) -----------------------------------------------
  int LAYER_COUNT = 0;
  Table<float, LAYER_LIMIT> VELOCITY, VELOCITY_SQ;  // km/s, (km/s)^2
  // The model as read: depth of each layer's top and thickness of each layer, km.
  // Unchanged until the next model is read.
  Table<float, LAYER_LIMIT> DEPTH_AS_READ, THICKNESS_AS_READ;
  // The model the travel times work with, km: the model as read, except that in the
  // per-station model mode DEPTH(2), THICKNESS(1) and THICKNESS(2) are set for each
  // reading row to the first interface under its station.
  Table<float, LAYER_LIMIT> DEPTH, THICKNESS;
  Table2<float, LAYER_LIMIT, LAYER_LIMIT> PATH_FACTOR;        // (layer, source layer): 1 or 2 crossings
  Table2<float, LAYER_LIMIT, LAYER_LIMIT> INTERCEPT_TIME;     // (source layer, refractor), s
  Table2<float, LAYER_LIMIT, LAYER_LIMIT> CRITICAL_DISTANCE;  // (source layer, refractor), km
  // (term, refractor): change of intercept time (s/km, terms 1 and 2) and of critical
  // distance (km/km, terms 3 and 4) per km of layer 1 and of layer 2.
  Table2<float, 4, LAYER_LIMIT> THICKNESS_TERMS;

  // ---- Run parameters ----------------------------------------------------------------
  Table<float, TEST_COUNT> TEST;  // TEST(1), (2), (4) held squared after the printout
  cards::Text<48> HEADING;
  Text4 TEST_LIST_END_KEY;
  int MODEL_NUMBER = 1;
  float ZTR = 0;                 // starting depth, km
  float XNEAR = 0, XFAR = 0;     // distance weighting: full weight to XNEAR, none beyond XFAR, km
  float POS = 0;                 // ratio of S to P travel time
  int IQ = 0, KMS = 0, KFM = 0, IPUN = 0, IMAG = 0, IR = 0, IPRN = 0;
  Table<int, CODE_DIGITS> CODE;
  int LATR_DEG = 0, LONR_DEG = 0;           // control card, as read
  float LATR_MINUTES = 0, LONR_MINUTES = 0;  // control card, as read
  float LATR_MIN = 0, LONR_MIN = 0;          // in minutes of arc
  Table2<float, QSPA_ROWS, QSPA_VALUES> QSPA;
  // The layout of the station cards, chosen by the card that ended the TEST list.
  cards::StationLayout station_layout() const { return cards::station_layout_of_run(TEST_LIST_END_KEY); }
  bool per_station_model() const { return station_layout() == cards::StationLayout::A; }  // layout A

  // ---- Block values ------------------------------------------------------------------
  float DISTANCE_WEIGHT_SPAN = 0;  // XFAR - XNEAR + 0.000001, km
  double PREVIOUS_TIME_KEY = 0;    // EVENT_TIME_KEY of the earthquake before

  // ---- Per-station residual sums and class counts (one block) -----------------------
  Table2<int, MODEL_COUNT, STATION_LIMIT> NRES;
  Table2<float, MODEL_COUNT, STATION_LIMIT> SRWT;                   // sum of weights
  Table2<float, MODEL_COUNT, STATION_LIMIT> RES_WSUM, RES_WSQ_SUM;  // s, s^2
  Table<int, STATION_LIMIT> NXM, NFM;
  Table<float, STATION_LIMIT> XMAG_RES_SUM, XMAG_RES_SQ_SUM, FMAG_RES_SUM, FMAG_RES_SQ_SUM;
  Table<float, QUALITY_CLASSES> CLASS_COUNT;

  // ---- Reading rows (one earthquake) ------------------------------------------------
  // Rows 1..PHASE_CARD_COUNT are the phase cards, the rows after them up to NR the S
  // readings appended by the location.
  Table<Text4, PHASE_LIMIT> PHASE_STN, PRMK, SRMK, P_SEC_TEXT;
  Table<char, PHASE_LIMIT> FIRST_MOTION;
  Table<int, PHASE_LIMIT> PHASE_MINUTE;
  Table<float, PHASE_LIMIT> P_SEC, S_SEC;  // s after the card's minute
  Table<float, PHASE_LIMIT> PERIOD, AMX, PRX, CALX, CALX_COPY;
  Table<float, PHASE_LIMIT> TIME_CORRECTION;  // s
  Table<char, PHASE_LIMIT> COL63_CODE;
  Table<int, PHASE_LIMIT> PHASE_STATION_INDEX;
  Table<float, PHASE_LIMIT> P_WEIGHT, S_WEIGHT;  // weights 0..1 from the weight codes
  // s after the full hour of EVENT_DATE and EVENT_HOUR; an appended S row carries its S
  // time in P_ARRIVAL.
  Table<float, PHASE_LIMIT> P_ARRIVAL, S_ARRIVAL;
  Table<float, PHASE_LIMIT> S_MINUS_P_SEC;  // s
  Table<int, PHASE_LIMIT> S_AS_P_FLAG;      // 1: the reading enters as an S-P interval
  Table<int, PHASE_LIMIT> PHASE_HAS_S;      // 1: the card carries an S reading that is located
  Table<int, PHASE_LIMIT> S_READING_ROW;    // row of the card's appended S reading, 0 when none
  Table<Text4, PHASE_LIMIT> RESIDUAL_MARK;
  Table<float, PHASE_LIMIT> DELTA, DX, DY;  // epicentral distance and its components east and north, km
  Table<float, PHASE_LIMIT> AZM;            // azimuth from the epicentre, degrees
  Table<float, PHASE_LIMIT> TPCAL;          // computed travel time, s
  Table<float, PHASE_LIMIT> AIN_SINE;       // sine of the ray at the source; negative for a head wave
  // X(1..NV, row): travel-time derivatives along increasing longitude and latitude (s/km)
  // and in depth (s/km); X(NC, row): the residual, s.
  Table2<float, NC, PHASE_LIMIT> X;
  Table<float, PHASE_LIMIT> WT;   // working weight
  Table<float, PHASE_LIMIT> AIN;  // angle of incidence, degrees
  Table<float, PHASE_LIMIT> XMAG, FMAG;

  // ---- Event values (one earthquake) ------------------------------------------------
  int NR = 0, PHASE_CARD_COUNT = 0, S_APPENDED_COUNT = 0;
  float WEIGHTED_COUNT = 0, S_AS_P_COUNT = 0;
  int EVENT_DATE = 0, EVENT_HOUR = 0;  // yymmdd and hour of the phase cards
  float EARLIEST_ARRIVAL = 0;  // s after the full hour
  int EARLIEST_PHASE = 1;
  int S_PRESENT = 0;
  Table<int, STATION_LIMIT> STATION_HAS_READING;
  cards::Text<80> CARD_IMAGE;
  Text4 INSTRUCTION_CODE;
  int BLOCK_END_FLAG = 0;
  // Set when location met the end of the data file while reading a trial-hypocentre or
  // run-again card; the block then ends as at any end of the data file.
  bool DATA_FILE_ENDED = false;
  // The line of the first phase card of an earthquake that the end of the data file cut
  // off before its instruction card (0: none); such an earthquake is not located.
  int UNFINISHED_EVENT_LINE = 0;
  // instruction card
  int INSTRUCTION_CODE_18 = 0, INSTRUCTION_CODE_19 = 0;
  float INSTRUCTION_DEPTH = 0;             // km
  float RESTART_LAT = 0, RESTART_LON = 0;  // minutes of arc
  // hypocentre
  float ORIG = 0;                    // origin time, s after the full hour
  float LAT = 0, LON = 0;            // unsigned minutes of arc
  float Z = 0, ZSQ = 0;              // depth, km, and its square
  float EVENT_INTERFACE_DEPTH = 0;   // km, first interface under the epicentre (layout A)
  // statistics
  float RMSSQ = 0;                      // s^2
  float AVR = 0, AAR = 0, AVRPS = 0;    // s
  float P_WEIGHT_SUM = 0, MEAN_WEIGHT = 0;  // weights
  float RESIDUAL_SD = 0;                   // s
  float LAST_STEP_SQUARED = 0;          // km^2
  int ITERATION_NUMBER = 0, ITERATION_LIMIT = 0, RMS_INCREASE_COUNT = 0;
  float PREVIOUS_RMSSQ = 0;             // s^2
  float STEP_SQUARED = 0;               // km^2
  Table<float, NV> PREVIOUS_B;          // km
  Table<int, NV> EXCLUDED_VARIABLE;
  float DELAY_FACTOR = 1;               // 1, or 0 in the per-station model mode
  float FIXED_RMSSQ = 0;                // s^2
  // regression results: adjustments of longitude, latitude and depth (km) and of the
  // origin time (s), their standard errors
  Table<float, NC> ADJUSTMENT, STANDARD_ERROR, MEAN, COMPUTED_ADJUSTMENT;
  Table<float, NV> REPORTED_PARTIAL_F;
  float CF = 0;     // critical F-value
  int KZ = 0, KF = 0;  // depth held fixed (1); mode of the regression
  // report values
  int GAP = 0;                    // largest azimuthal gap, degrees
  int NO = 0;                     // readings with weight
  int IN = 0;                     // the instruction digits 18 and 19 as one number
  float DMIN = 0;                 // nearest weighted station, km
  int DM = 0;                     // DMIN rounded, km
  float RMS = 0;                  // s
  float ADJ = 0, ERH = 0, ERZ = 0;  // km
  int QS = 4, QD = 4, QUALITY_INDEX = 4;
  char Q = 'D', DATE_MARK = ' ', DEPTH_MARK = ' ';
  double EVENT_TIME_KEY = 0;  // the origin as the number yymmddhhmmss.s
  int ORIGIN_DATE = 0;  // date of the origin: EVENT_DATE, or the day before when the
                        // origin falls before 00 h of the phase cards' date
  int ORIGIN_HOUR = 0, ORIGIN_MINUTE = 0;
  float ORIGIN_SECOND = 0;                 // s
  int LAT_DEG = 0, LON_DEG = 0;            // the epicentre in whole degrees
  float LAT_MINUTES = 0, LON_MINUTES = 0;  // and minutes of arc within the degree
  char LAT_LETTER = 'N', LON_LETTER = 'W';  // and the epicentre's hemispheres
  // magnitudes
  float CLAS = 0, MAG = 0;
  int NM = 0;
  // printed, never computed (zero from program start)
  float SDXM = 0, AVFA = 0, SDFM = 0;
  int NF = 0;
  // control flags
  int FINAL_REPORT_FLAG = 0, PAGE_HEADER_DONE = 0, ITERATION_HEADER_DONE = 0, INSUFFICIENT_DATA_FLAG = 0;

  // ---- Shared work list -------------------------------------------------------------
  // Azimuths of the weighted readings, ascending; one more slot for the closing entry
  // that the missing-station report adds behind the last.
  Table<float, PHASE_LIMIT + 1> USED_AZIMUTHS;
  int USED_AZIMUTH_COUNT = 0;

  LocationObserver* observer = nullptr;  // not owned; null in a plain run

  // ---- Counts of the whole program, for the closing summary on standard error -------
  int earthquakes_read = 0;     // phase lists given to the location (not the extra blank cards)
  int earthquakes_located = 0;  // those of them that got a final solution
  int empty_phase_lists = 0;    // instruction cards with no usable phase card before them
  bool event_has_solution = false;  // the current earthquake got one (also before a run-again card)
};

// Program start: zero the never-computed event values and compute the fixed
// trigonometric and geographic tables.
void COMPUTE_FIXED_TABLES(RunData& rd);

// Index of the whole-degree geographic tables for a latitude phi in degrees:
// trunc(phi + 1.5), kept inside the tables; the index of COS_TENTH_DEGREE: trunc(10 phi + 1.5).
using common::geo::degree_index;
using common::geo::tenth_degree_index;

// The geographic tables of the run data, for the shared flat-earth offset.
common::geo::FlatEarthTables flat_earth_tables(const RunData& rd);

// A reading whose weight (tapered or down-weighted) falls below this is dropped.
inline constexpr float SMALLEST_READING_WEIGHT = 0.005f;

// The distance taper of the location: a reading at `delta` km beyond XNEAR keeps the
// share (XFAR - delta) / span of its weight (span = DISTANCE_WEIGHT_SPAN), falling
// linearly to 0 at XFAR, and none when that is below SMALLEST_READING_WEIGHT; one within
// XNEAR keeps its weight. In the arithmetic of Real: the linearised location's own in
// float, the second solution's in double.
template <class Real>
Real distance_tapered_weight(Real weight, Real delta, Real xnear, Real xfar, Real span) {
  if (!(delta > xnear)) return weight;
  if (span == Real(0)) return Real(0);
  const Real tapered = (xfar - delta) * weight / span;
  if (!std::isfinite(tapered) || tapered < Real(SMALLEST_READING_WEIGHT)) return Real(0);
  return tapered;
}

// The phase card of a reading has no P time: its columns 21-24 read " .  ", "    " or
// "0.  ". The report leaves the reading's P residual blank; the station statistics take
// it as 0.
bool has_no_p_time(const RunData& rd, int reading);

}  // namespace locate
