// The shared run data of `locate`: one record that lives from program start to program
// end and that every operation receives by reference. Names, shapes and limits are the
// program's documented ones; tables are fixed-size and indexed from 1, so nothing is
// allocated per earthquake.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "cards/cards.h"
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

// The blank pattern: four blanks held in a real. The report prints a field holding it
// as spaces (through a text slot) or as 0.0 (through a numeric field): its numeric
// value is about 1.35e-19.
inline constexpr std::uint32_t BLANK_PATTERN_BITS = 0x20202020u;
float blank_pattern();
bool is_blank_pattern(float v);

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

struct RunData {
  // ---- Files of the run (opened by the dialogue, kept open) -------------------------
  cards::Output report;        // printer listing, first column carriage control
  cards::CardReader data;      // TEST/HEAD/control/QSPA cards, phase and instruction cards
  cards::CardReader stations;  // station list
  cards::CardReader models;    // crustal models
  cards::Output catalogue;     // catalogue record file
  cards::Output console;       // the user's console (prompts, stop line)

  // ---- Fixed tables (program lifetime) ----------------------------------------------
  Table<float, 180> COS_2DEG, SIN_2DEG;
  Table<float, GEO_TENTHS> COS_TENTH_DEGREE;  // entry n: cos((n-1) * 0.1 degree)
  Table<float, GEO_DEGREES> KM_PER_LAT_MINUTE;  // entry L: latitude L-1 degrees
  Table<float, GEO_DEGREES> KM_PER_LON_MINUTE;  // km per minute of longitude / cos(phi)

  // ---- Station table (level 0 to level 0) -------------------------------------------
  int STATION_COUNT = 0;
  Table<Text4, STATION_LIMIT> STN;
  Table<char, STATION_LIMIT> STATION_MARK;
  Table<float, STATION_LIMIT> STATION_LAT_MIN;
  Table<char, STATION_LIMIT> LAT_HEMISPHERE;
  Table<float, STATION_LIMIT> STATION_LONG_MIN;
  Table<char, STATION_LIMIT> LONG_HEMISPHERE;
  Table<int, STATION_LIMIT> ELV;
  Table<int, STATION_LIMIT> M;                      // delay model of the station (layout A)
  Table2<float, MODEL_COUNT, STATION_LIMIT> DLY;    // DLY(1,k) = DLY1, DLY(2,k) = DLY2
  Table<float, STATION_LIMIT> XMGC, FMGC;
  Table<int, STATION_LIMIT> KL;
  Table<float, STATION_LIMIT> PRR, CALR;
  Table<int, STATION_LIMIT> IC, DATE, HRMN;
  Table2<float, MODEL_COUNT, STATION_LIMIT> FIRST_INTERFACE_DEPTH;  // layout A

  // ---- Crustal model (levels 0 and 1) -----------------------------------------------
  int LAYER_COUNT = 0;
  Table<float, LAYER_LIMIT> VELOCITY, DEPTH, VELOCITY_SQ, THICKNESS, DEPTH_AS_READ, THICKNESS_AS_READ;
  Table2<float, LAYER_LIMIT, LAYER_LIMIT> PATH_FACTOR;        // (layer, source layer)
  Table2<float, LAYER_LIMIT, LAYER_LIMIT> INTERCEPT_TIME;     // (source layer, refractor)
  Table2<float, LAYER_LIMIT, LAYER_LIMIT> CRITICAL_DISTANCE;  // (source layer, refractor)
  Table2<float, 4, LAYER_LIMIT> THICKNESS_TERMS;              // (term, refractor)

  // ---- Run parameters ----------------------------------------------------------------
  Table<float, TEST_COUNT> TEST;  // TEST(1), (2), (4) held squared after the printout
  cards::Text<48> HEADING;
  Text4 TEST_LIST_END_KEY;
  int MODEL_NUMBER = 1;
  float ZTR = 0, XNEAR = 0, XFAR = 0, POS = 0;
  int IQ = 0, KMS = 0, KFM = 0, IPUN = 0, IMAG = 0, IR = 0, IPRN = 0;
  Table<int, 4> CODE;
  int LATR_DEG = 0, LONR_DEG = 0;           // control card, as read
  float LATR_MINUTES = 0, LONR_MINUTES = 0;  // control card, as read
  float LATR_MIN = 0, LONR_MIN = 0;          // in minutes of arc
  Table2<float, QSPA_ROWS, QSPA_VALUES> QSPA;
  bool per_station_model() const { return TEST_LIST_END_KEY == KEY_ONE; }  // layout A

  // ---- Block values ------------------------------------------------------------------
  float DISTANCE_WEIGHT_SPAN = 0;
  double PREVIOUS_TIME_KEY = 0;

  // ---- Per-station residual sums and class counts (one block) -----------------------
  Table2<int, MODEL_COUNT, STATION_LIMIT> NRES;
  Table2<float, MODEL_COUNT, STATION_LIMIT> SRWT, RES_WSUM, RES_WSQ_SUM;
  Table<int, STATION_LIMIT> NXM, NFM;
  Table<float, STATION_LIMIT> XMAG_RES_SUM, XMAG_RES_SQ_SUM, FMAG_RES_SUM, FMAG_RES_SQ_SUM;
  Table<float, 4> CLASS_COUNT;

  // ---- Reading rows (one earthquake) ------------------------------------------------
  Table<Text4, PHASE_LIMIT> PHASE_STN, PRMK, SRMK, P_SEC_TEXT;
  Table<char, PHASE_LIMIT> FIRST_MOTION;
  Table<int, PHASE_LIMIT> PHASE_MINUTE;
  Table<float, PHASE_LIMIT> P_SEC, S_SEC, PERIOD, AMX, PRX, CALX, CALX_COPY, TIME_CORRECTION;
  Table<char, PHASE_LIMIT> COL63_CODE;
  Table<int, PHASE_LIMIT> PHASE_STATION_INDEX;
  Table<float, PHASE_LIMIT> P_WEIGHT, S_WEIGHT, P_ARRIVAL, S_ARRIVAL, S_MINUS_P_SEC;
  Table<int, PHASE_LIMIT> S_AS_P_FLAG, PHASE_HAS_S;
  Table<Text4, PHASE_LIMIT> RESIDUAL_MARK;
  Table<float, PHASE_LIMIT> DELTA, DX, DY, AZM;
  Table<float, PHASE_LIMIT> TPCAL, AIN_SINE;
  Table2<float, 4, PHASE_LIMIT> X;  // X(1..3, row) derivatives, X(4, row) residual
  Table<float, PHASE_LIMIT> WT;
  Table<float, PHASE_LIMIT> AIN;
  Table<float, PHASE_LIMIT> XMAG, FMAG;

  // ---- Event values (one earthquake) ------------------------------------------------
  int NR = 0, PHASE_CARD_COUNT = 0, S_APPENDED_COUNT = 0;
  float WEIGHTED_COUNT = 0, S_AS_P_COUNT = 0;
  int EVENT_DATE = 0, EVENT_HOUR = 0;
  float EARLIEST_ARRIVAL = 0;
  int EARLIEST_PHASE = 1;
  int S_PRESENT = 0;
  Table<int, STATION_LIMIT> STATION_HAS_READING;
  cards::Text<80> CARD_IMAGE;
  Text4 INSTRUCTION_CODE;
  int BLOCK_END_FLAG = 0;
  // Set when location met the end of the data file while reading a trial-hypocentre or
  // run-again card; the block then ends as at any end of the data file.
  bool DATA_FILE_ENDED = false;
  // instruction card
  int INSTRUCTION_CODE_18 = 0, INSTRUCTION_CODE_19 = 0;
  float INSTRUCTION_DEPTH = 0;
  float RESTART_LAT = 0, RESTART_LON = 0;
  // hypocentre
  float ORIG = 0, LAT = 0, LON = 0, Z = 0, ZSQ = 0, EVENT_INTERFACE_DEPTH = 0;
  // statistics
  float RMSSQ = 0, AVR = 0, AAR = 0, AVRPS = 0, P_WEIGHT_SUM = 0, RESIDUAL_SD = 0, MEAN_WEIGHT = 0;
  float LAST_STEP_SQUARED = 0;
  int ITERATION_NUMBER = 0, ITERATION_LIMIT = 0, RMS_INCREASE_COUNT = 0;
  float PREVIOUS_RMSSQ = 0, STEP_SQUARED = 0;
  Table<float, 3> PREVIOUS_B;
  Table<int, 3> EXCLUDED_VARIABLE;
  float DELAY_FACTOR = 1, FIXED_RMSSQ = 0;
  // regression results
  Table<float, 4> ADJUSTMENT, STANDARD_ERROR, MEAN, COMPUTED_ADJUSTMENT;
  Table<float, 3> REPORTED_PARTIAL_F;
  float CF = 0;
  int KZ = 0, KF = 0;
  // report values
  int GAP = 0, DM = 0, NO = 0, IN = 0;
  float DMIN = 0, RMS = 0, ADJ = 0, ERH = 0, ERZ = 0;
  int QS = 4, QD = 4, QUALITY_INDEX = 4;
  char Q = 'D', DATE_MARK = ' ', DEPTH_MARK = ' ';
  double EVENT_TIME_KEY = 0;
  int ORIGIN_DATE = 0;  // date of the origin: EVENT_DATE, or the day before when the
                        // origin falls before 00 h of the phase cards' date
  int ORIGIN_HOUR = 0, ORIGIN_MINUTE = 0;
  float ORIGIN_SECOND = 0;
  int LAT_DEG = 0, LON_DEG = 0;
  float LAT_MINUTES = 0, LON_MINUTES = 0;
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

}  // namespace locate
