// Location of one earthquake by iterated, linearised, weighted least squares: each
// iteration evaluates the trial hypocentre, tests whether the last step made the fit
// worse (and retreats if so), asks the stepwise regression for adjustments of the
// epicentre, the depth and the origin time, limits them and applies them. A final pass
// computes the statistics and error estimates of the solution and hands it to the
// reports.
#include <cmath>
#include <string>

#include "locate/location/location.h"
#include "locate/location/location_steps.h"
#include "locate/model/model.h"
#include "locate/report/report.h"

namespace locate {

namespace {

// Where a location run ended.
enum class RunEnd {
  Located,       // reported and counted
  Insufficient,  // too few weighted readings; the listing has been printed
  CardMissing,   // the trial-hypocentre card was missing at the end of the data file
};

// The hypocentre before the last applied step, kept so that an iteration that runs
// into values that are not numbers can fall back to it.
struct Hypocentre {
  float ORIG, LAT, LON, Z;
  int ITERATION_NUMBER;
};

bool finite(float v) { return std::isfinite(v); }

// Replace results of the regression that are not finite numbers by 0. Returns true when
// the adjustments or the means were affected: the step is then void (all adjustments
// 0) and the iteration ends at the current hypocentre.
bool void_unfinite_regression(RunData& rd) {
  bool void_step = false;
  for (int k = 1; k <= NC; ++k) {
    if (!finite(rd.ADJUSTMENT(k))) void_step = true;
    if (!finite(rd.MEAN(k))) {
      rd.MEAN(k) = 0;
      void_step = true;
    }
    if (!finite(rd.COMPUTED_ADJUSTMENT(k))) rd.COMPUTED_ADJUSTMENT(k) = 0;
    if (!finite(rd.STANDARD_ERROR(k))) rd.STANDARD_ERROR(k) = 0;
  }
  for (int k = 1; k <= NV; ++k)
    if (!finite(rd.REPORTED_PARTIAL_F(k))) rd.REPORTED_PARTIAL_F(k) = -1.0f;
  if (!finite(rd.CF)) rd.CF = 0;
  if (void_step)
    for (int k = 1; k <= NC; ++k) rd.ADJUSTMENT(k) = 0;
  return void_step;
}

bool statistics_finite(const RunData& rd) {
  return finite(rd.RMSSQ) && finite(rd.AVRPS) && finite(rd.AVR) && finite(rd.AAR);
}

void run_regression(RunData& rd, int kz, int kf, bool& diverged) {
  rd.KZ = kz;
  rd.KF = kf;
  STEPWISE_REGRESSION(rd);
  if (void_unfinite_regression(rd)) diverged = true;
}

// Append the S readings of the phase cards as rows of their own after the last phase
// card. Their P_WEIGHT is the S weight only when the instruction card lets S readings
// take part; the others are still carried, so that their residuals are computed and
// printed. Rows are limited to the 101 slots of the reading tables: S readings beyond
// them are left out (their cards then count as having no S) and the report says how
// many.
void append_s_readings(RunData& rd) {
  rd.S_APPENDED_COUNT = 0;
  rd.NR = rd.PHASE_CARD_COUNT;
  const bool s_weighted = rd.INSTRUCTION_CODE_18 == 1 || rd.INSTRUCTION_CODE_18 == 6;
  int left_out = 0;
  for (int i = 1; i <= rd.PHASE_CARD_COUNT; ++i) rd.S_READING_ROW(i) = 0;
  if (rd.S_PRESENT != 1) return;
  for (int i = 1; i <= rd.PHASE_CARD_COUNT; ++i) {
    if (rd.PHASE_HAS_S(i) == 0) continue;
    const int k = rd.PHASE_CARD_COUNT + rd.S_APPENDED_COUNT + 1;
    if (k > PHASE_LIMIT) {
      rd.PHASE_HAS_S(i) = 0;  // the card counts as having no S reading
      ++left_out;
      continue;
    }
    rd.S_APPENDED_COUNT += 1;
    rd.P_ARRIVAL(k) = rd.S_ARRIVAL(i);
    rd.P_WEIGHT(k) = s_weighted ? rd.S_WEIGHT(i) : 0.0f;
    rd.S_AS_P_FLAG(k) = 0;
    rd.PHASE_STATION_INDEX(k) = rd.PHASE_STATION_INDEX(i);
    rd.RESIDUAL_MARK(k) = BLANKS;
    rd.S_READING_ROW(i) = k;
  }
  rd.NR = rd.PHASE_CARD_COUNT + rd.S_APPENDED_COUNT;
  if (left_out > 0) {
    rd.report.line("");
    rd.report.line("");
    rd.report.line("");
    rd.report.line(" ***** " + std::to_string(left_out) + " S READINGS LEFT OUT: READING ROWS FULL");
  }
}

// Station of the earliest weighted arrival. An event without a weighted P reading
// leaves EARLIEST_PHASE as an earlier event set it; its first card is then used.
int earliest_station(const RunData& rd) {
  int row = rd.EARLIEST_PHASE;
  if (row < 1 || row > rd.PHASE_CARD_COUNT) row = 1;
  return rd.PHASE_STATION_INDEX(row);
}

// Iteration limit: TEST(11) + 0.0001 truncated, kept within the integers.
int iteration_limit(const RunData& rd) {
  const float t = rd.TEST(TEST_ITERATION_LIMIT) + 0.0001f;
  if (!(t > -1.0e6f)) return -1000000;
  if (t > 1.0e6f) return 1000000;
  return int(t);
}

// The divisor that brings an adjustment of size a_abs within `limit`: the whole number
// next above a_abs/limit. A limit of 0 or less allows no step (an infinite divisor).
float step_divisor(float a_abs, float limit) {
  if (!(limit > 0.0f)) return INFINITY;
  return std::trunc(a_abs / limit) + 1.0f;
}

// Travel-time residual sums per station for the run summary: the weighted P readings
// of the phase cards (S rows and S-P intervals never enter). A card without P time has
// no residual the report shows: it enters with residual 0 and its weight.
void add_station_residuals(RunData& rd) {
  const int m = rd.MODEL_NUMBER;
  for (int i = 1; i <= rd.PHASE_CARD_COUNT; ++i) {
    const float w = rd.WT(i);
    if (w == 0.0f || rd.S_AS_P_FLAG(i) == 1) continue;
    const int k = rd.PHASE_STATION_INDEX(i);
    const float r = has_no_p_time(rd, i) ? 0.0f : rd.X(RESIDUAL_VARIABLE, i);
    rd.NRES(m, k) += 1;
    rd.RES_WSUM(m, k) += r * w;
    rd.RES_WSQ_SUM(m, k) += w * r * r;
    rd.SRWT(m, k) += w;
  }
}

RunEnd insufficient(RunData& rd) {
  INSUFFICIENT_DATA_REPORT(rd);
  return RunEnd::Insufficient;
}

// One location run of the current event, from its readings to its final report (and
// the auxiliary grid when asked for).
RunEnd location_run(RunData& rd, const InstructionValues& instruction) {
  // Preparation.
  append_s_readings(rd);
  const int k1 = earliest_station(rd);
  for (int k = 1; k <= NV; ++k) rd.EXCLUDED_VARIABLE(k) = 0;

  // Starting hypocentre.
  const bool fixed_hypocentre = rd.INSTRUCTION_CODE_19 == 9;
  if (fixed_hypocentre) {
    if (!READ_TRIAL_HYPOCENTRE(rd)) return RunEnd::CardMissing;
    if (rd.Z < 0.0f) rd.Z = 0;  // the travel times start at the model top
  } else {
    if (rd.NR < 3) return insufficient(rd);
    rd.Z = instruction.TRIAL_DEPTH_GIVEN ? rd.INSTRUCTION_DEPTH : rd.ZTR;
    if (rd.Z < 0.0f) rd.Z = 0;
    rd.ORIG = rd.EARLIEST_ARRIVAL - rd.Z / 5.0f - 1.0f;
    if (rd.RESTART_LAT != 0.0f) {
      rd.LAT = rd.RESTART_LAT;
      rd.LON = rd.RESTART_LON;
    } else if (rd.LATR_MIN != 0.0f) {
      rd.LAT = rd.LATR_MIN;
      rd.LON = rd.LONR_MIN;
    } else {
      rd.LAT = rd.STATION_LAT_MIN(k1) + 0.1f;
      rd.LON = rd.STATION_LONG_MIN(k1) + 0.1f;
    }
  }

  // Per-location initialisation.
  rd.LAST_STEP_SQUARED = 0;
  rd.ITERATION_HEADER_DONE = 0;
  rd.RMS_INCREASE_COUNT = 0;
  rd.PREVIOUS_RMSSQ = 100000.0f;
  if (rd.per_station_model()) {
    // A station model number other than 1 or 2 has no delays; model 1 is used.
    const int m = rd.M(k1);
    rd.MODEL_NUMBER = (m == 1 || m == 2) ? m : 1;
    rd.EVENT_INTERFACE_DEPTH = rd.FIRST_INTERFACE_DEPTH(rd.MODEL_NUMBER, k1);
  }
  rd.ITERATION_LIMIT = iteration_limit(rd);
  // A given hypocentre is evaluated as in the last iteration, with distance weighting.
  rd.ITERATION_NUMBER = fixed_hypocentre ? rd.ITERATION_LIMIT : 1;

  enum class Step { Evaluate, RmsTest, Regression, Limit, PrintAndTest, Apply, Final };
  Step step = Step::Evaluate;
  // Set when the iteration runs into values that are not finite numbers: it then ends
  // with the last hypocentre at which everything was finite.
  bool diverged = false;
  Hypocentre before_step{};
  bool stepped = false;

  while (step != Step::Final) {
    switch (step) {
      case Step::Evaluate: {
        if (!EVALUATE_HYPOCENTRE(rd)) return insufficient(rd);
        if (!statistics_finite(rd)) {
          if (!stepped || diverged) return insufficient(rd);
          rd.ORIG = before_step.ORIG;
          rd.LAT = before_step.LAT;
          rd.LON = before_step.LON;
          rd.Z = before_step.Z;
          rd.ITERATION_NUMBER = before_step.ITERATION_NUMBER;
          diverged = true;
          break;  // evaluate again there
        }
        if (fixed_hypocentre) {
          rd.MEAN(4) = 0;  // a given hypocentre is never adjusted
          step = Step::Final;
          break;
        }
        if (rd.ITERATION_NUMBER == 1)
          ALIGN_ORIGIN_TIME(rd);
        else
          RMS_ABOUT_MEAN(rd);
        step = diverged ? Step::Final : Step::RmsTest;
        break;
      }

      case Step::RmsTest: {
        step = Step::Regression;
        if (rd.ITERATION_NUMBER == 1 && rd.RMS_INCREASE_COUNT == 0) break;
        if (!(rd.RMSSQ > rd.PREVIOUS_RMSSQ)) break;
        // The last step made the fit worse.
        rd.RMS_INCREASE_COUNT += 1;
        if (rd.RMS_INCREASE_COUNT > 1) {
          // A retreat is under way: take the same retreat step again, or after five
          // rises in a row solve afresh from here.
          if (rd.RMS_INCREASE_COUNT != 5) step = Step::PrintAndTest;
          break;
        }
        // First rise: step back by a fifth of the step that raised the RMS, and keep the
        // variable of its largest component out of the next regression.
        for (int k = 1; k <= NV; ++k) {
          rd.COMPUTED_ADJUSTMENT(k) = 0;
          rd.REPORTED_PARTIAL_F(k) = -1.0f;
          rd.STANDARD_ERROR(k) = 0;
        }
        rd.ITERATION_NUMBER -= 1;
        for (int k = 1; k <= NV; ++k) rd.PREVIOUS_B(k) = rd.ADJUSTMENT(k);
        int largest = 1;
        for (int k = 2; k <= NV; ++k)
          if (std::fabs(rd.PREVIOUS_B(k)) > std::fabs(rd.PREVIOUS_B(largest))) largest = k;
        rd.EXCLUDED_VARIABLE(largest) = 1;
        for (int k = 1; k <= NV; ++k) rd.ADJUSTMENT(k) = -rd.PREVIOUS_B(k) / 5.0f;
        rd.ADJUSTMENT(4) = -(rd.ADJUSTMENT(1) * rd.MEAN(1) + rd.ADJUSTMENT(2) * rd.MEAN(2) +
                             rd.ADJUSTMENT(3) * rd.MEAN(3));
        rd.STEP_SQUARED = rd.ADJUSTMENT(1) * rd.ADJUSTMENT(1) + rd.ADJUSTMENT(2) * rd.ADJUSTMENT(2) +
                          rd.ADJUSTMENT(3) * rd.ADJUSTMENT(3);
        // TEST(4) is held squared: (0.4 TEST(4))^2 = TEST(4)^2 * 4/25.
        if (!(rd.STEP_SQUARED < rd.TEST(TEST_CONVERGENCE_STEP) * 4.0f / 25.0f)) step = Step::PrintAndTest;
        break;
      }

      case Step::Regression: {
        if (rd.RMS_INCREASE_COUNT >= 1) rd.ITERATION_NUMBER += 1;
        const bool depth_fixed = rd.INSTRUCTION_CODE_19 == 1 || rd.EXCLUDED_VARIABLE(3) == 1 ||
                                 (rd.WEIGHTED_COUNT == 3.0f && rd.S_AS_P_COUNT < 3.0f);
        bool accepted = false;
        if (!depth_fixed) {
          run_regression(rd, 0, 0, diverged);
          // A free solution that moves the epicentre as far as TEST(2) is not trusted:
          // solve again with the depth held.
          accepted = rd.ADJUSTMENT(1) * rd.ADJUSTMENT(1) + rd.ADJUSTMENT(2) * rd.ADJUSTMENT(2) <
                     rd.TEST(TEST_FREE_STEP_LIMIT);
        }
        if (!accepted) run_regression(rd, 1, 0, diverged);
        step = Step::Limit;
        break;
      }

      case Step::Limit: {
        for (int k = 1; k <= NV; ++k) rd.EXCLUDED_VARIABLE(k) = 0;
        const float b1 = rd.ADJUSTMENT(1), b2 = rd.ADJUSTMENT(2), b3 = rd.ADJUSTMENT(3);
        if (std::fabs(rd.ADJUSTMENT(3)) > rd.TEST(TEST_DEPTH_STEP_LIMIT))
          rd.ADJUSTMENT(3) /= step_divisor(std::fabs(rd.ADJUSTMENT(3)), rd.TEST(TEST_DEPTH_STEP_LIMIT));
        if (rd.Z + rd.ADJUSTMENT(3) <= 0.0f) {
          // Keep the focus below the surface and hold the depth in the next regression.
          rd.ADJUSTMENT(3) = -rd.TEST(TEST_SURFACE_FRACTION) * rd.Z + 0.000001f;
          rd.EXCLUDED_VARIABLE(3) = 1;
        }
        const float h = std::fmax(std::fabs(rd.ADJUSTMENT(1)), std::fabs(rd.ADJUSTMENT(2)));
        if (h > rd.TEST(TEST_EPICENTRE_STEP_LIMIT)) {
          const float d = step_divisor(h, rd.TEST(TEST_EPICENTRE_STEP_LIMIT));
          rd.ADJUSTMENT(1) /= d;
          rd.ADJUSTMENT(2) /= d;
        }
        // The origin time follows the cut of the spatial step.
        rd.ADJUSTMENT(4) -= (rd.ADJUSTMENT(3) - b3) * rd.MEAN(3) + (rd.ADJUSTMENT(1) - b1) * rd.MEAN(1) +
                            (rd.ADJUSTMENT(2) - b2) * rd.MEAN(2);
        rd.STEP_SQUARED = rd.ADJUSTMENT(1) * rd.ADJUSTMENT(1) + rd.ADJUSTMENT(2) * rd.ADJUSTMENT(2) +
                          rd.ADJUSTMENT(3) * rd.ADJUSTMENT(3);
        rd.FINAL_REPORT_FLAG = 0;
        rd.RMS_INCREASE_COUNT = 0;
        rd.PAGE_HEADER_DONE = 0;
        step = Step::PrintAndTest;
        break;
      }

      case Step::PrintAndTest: {
        if (rd.IPRN >= 1) EVENT_REPORT(rd);
        step = Step::Apply;
        // Convergence is judged on the limited step before it is applied.
        if (diverged || (rd.RMS_INCREASE_COUNT == 0 && rd.STEP_SQUARED < rd.TEST(TEST_CONVERGENCE_STEP)) ||
            rd.ITERATION_NUMBER == rd.ITERATION_LIMIT)
          step = Step::Final;
        break;
      }

      case Step::Apply: {
        const common::geo::KmPerMinute km = common::geo::km_per_minute_at(flat_earth_tables(rd), rd.LAT);
        const float lon = rd.LON + rd.ADJUSTMENT(1) / km.lon_km;
        const float lat = rd.LAT + rd.ADJUSTMENT(2) / km.lat_km;
        float z = rd.Z + rd.ADJUSTMENT(3);
        const float orig = rd.ORIG + rd.ADJUSTMENT(4);
        if (!(finite(lon) && finite(lat) && finite(z) && finite(orig))) {
          diverged = true;
          step = Step::Final;
          break;
        }
        before_step = Hypocentre{rd.ORIG, rd.LAT, rd.LON, rd.Z, rd.ITERATION_NUMBER};
        stepped = true;
        if (z < 0.0f) z = 0;
        rd.LON = lon;
        rd.LAT = lat;
        rd.Z = z;
        rd.ORIG = orig;
        rd.LAST_STEP_SQUARED = rd.STEP_SQUARED;
        if (rd.RMS_INCREASE_COUNT == 0) rd.PREVIOUS_RMSSQ = rd.RMSSQ;  // fit at the hypocentre left
        if (rd.RMS_INCREASE_COUNT >= 1) {
          step = Step::Evaluate;  // a retreat: evaluate again with the same number
        } else {
          rd.ITERATION_NUMBER += 1;
          step = rd.ITERATION_NUMBER <= rd.ITERATION_LIMIT ? Step::Evaluate : Step::Final;
        }
        break;
      }

      case Step::Final:
        break;
    }
  }

  // Final pass: the origin time by the mean residual of the last regression, the final
  // statistics, and a regression with every admissible variable for the error
  // estimates.
  const float m4 = rd.MEAN(4);
  rd.ORIG += m4;
  FINAL_STATISTICS(rd, m4);
  rd.FINAL_REPORT_FLAG = 1;
  bool final_unfinite = false;  // its values are voided; the solution stands as it is
  run_regression(rd, 0, 2, final_unfinite);
  for (int k = 1; k <= NV; ++k) rd.ADJUSTMENT(k) = 0;
  if (rd.INSTRUCTION_CODE_19 == 1) rd.KZ = 1;  // the report marks the depth as held

  EVENT_REPORT(rd);
  if (!rd.event_has_solution) ++rd.earthquakes_located;  // a run-again relocation counts once
  rd.event_has_solution = true;
  if (rd.KMS == 1) MISSING_STATION_REPORT(rd);
  if (rd.INSTRUCTION_CODE_18 >= 5 || rd.KFM >= 1) FIRST_MOTION_PLOT(rd);

  if (rd.QUALITY_INDEX >= 1 && rd.QUALITY_INDEX <= 4) rd.CLASS_COUNT(rd.QUALITY_INDEX) += 1;
  if (rd.QUALITY_INDEX <= rd.IQ) add_station_residuals(rd);
  if (rd.observer != nullptr) rd.observer->event_located(rd);

  if (rd.CODE(1) == 1 && !AUXILIARY_RMS_GRID(rd)) return RunEnd::Insufficient;
  return RunEnd::Located;
}

}  // namespace

bool EVALUATE_HYPOCENTRE(RunData& rd) {
  if (!DISTANCES_AND_WEIGHTS(rd)) return false;
  if (rd.ITERATION_NUMBER >= 3 && rd.CODE(2) != 0) AZIMUTHAL_WEIGHTING(rd);
  rd.ZSQ = rd.Z * rd.Z;
  COMPUTE_TRAVEL_TIMES(rd);
  // With a model per station the delays are in the first-interface depths instead.
  rd.DELAY_FACTOR = rd.per_station_model() ? 0.0f : 1.0f;
  RESIDUALS_AND_STATISTICS(rd);
  // TEST(1) is held squared.
  if (rd.RMSSQ >= rd.TEST(TEST_WEIGHTING_RMS) && !RESIDUAL_WEIGHTING(rd)) return false;
  return true;
}

void LOCATE_EVENT(RunData& rd) {
  rd.AVRPS = 0;
  rd.INSUFFICIENT_DATA_FLAG = 0;
  rd.event_has_solution = false;
  ++rd.earthquakes_read;
  rd.RESTART_LAT = 0;
  rd.RESTART_LON = 0;
  rd.PHASE_CARD_COUNT = rd.NR;
  InstructionValues instruction = DECODE_INSTRUCTION_CARD(rd);

  for (;;) {
    const RunEnd end = location_run(rd, instruction);
    if (end == RunEnd::CardMissing) {
      // The hypocentre to evaluate is not there: list the readings, and end, as the data
      // file has ended.
      INSUFFICIENT_DATA_REPORT(rd);
      return;
    }
    if (end == RunEnd::Located) {
      rd.PREVIOUS_TIME_KEY = rd.EVENT_TIME_KEY;
    } else if (rd.PHASE_CARD_COUNT == 1) {
      return;
    }
    if (RUN_AGAIN_CHECK(rd, instruction) != RunAgain::Relocate) return;
  }
}

}  // namespace locate
