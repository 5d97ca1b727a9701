// Evaluation of a trial hypocentre: epicentral distances, weights from weight codes,
// distance and residual, the travel-time residuals and their statistics.
#include <array>
#include <cmath>

#include "locate/location/location_steps.h"

namespace locate {

namespace {

// Weight factors for deviations of 0.0, 0.1, ..., 4.0 standard deviations from the mean
// residual: readings within half a deviation keep 0.95 of their weight, readings four
// deviations away lose it.
constexpr int RESIDUAL_WEIGHT_ENTRIES = 41;
constexpr std::array<float, RESIDUAL_WEIGHT_ENTRIES + 1> RESIDUAL_WEIGHTS = {
    0.0f,  // slot 0 unused
    0.95f, 0.95f, 0.95f, 0.95f, 0.95f, 0.95f,  // 1-6
    0.94f, 0.94f, 0.94f,                       // 7-9
    0.93f,                                     // 10
    0.92f, 0.92f,                              // 11-12
    0.91f, 0.90f, 0.88f, 0.87f, 0.85f, 0.83f, 0.80f, 0.77f, 0.73f, 0.69f, 0.64f,  // 13-23
    0.59f, 0.53f,                                                                  // 24-25
    0.47f, 0.41f, 0.34f, 0.28f, 0.23f, 0.18f, 0.14f, 0.11f, 0.08f, 0.06f, 0.04f,  // 26-36
    0.03f, 0.02f, 0.01f, 0.01f,                                                    // 37-40
    0.0f,                                                                          // 41
};

// a / b, or 0 when the quotient is not a finite number (a count or a weight sum of 0).
float ratio(float a, float b) {
  if (b == 0.0f) return 0.0f;
  const float q = a / b;
  return std::isfinite(q) ? q : 0.0f;
}

// 1 for readings that depend on the origin time (ordinary readings and S rows), 0 for
// S-P intervals.
float origin_factor(const RunData& rd, int i) {
  return (i <= rd.PHASE_CARD_COUNT && rd.S_AS_P_FLAG(i) == 1) ? 0.0f : 1.0f;
}

// Reading i with its new weight: counted when it keeps one (and among the S-P
// intervals when it is one), its weight added to the sum.
void count_weighted(RunData& rd, int i, float& weight_sum) {
  if (rd.WT(i) == 0.0f) return;
  rd.WEIGHTED_COUNT += 1;
  if (origin_factor(rd, i) == 0.0f) rd.S_AS_P_COUNT += 1;
  weight_sum += rd.WT(i);
}

// With at least three weighted readings, divide the non-zero weights by their mean (a
// mean of 0, weights of opposite sign cancelling, leaves them as they are); false with
// fewer.
bool normalise_enough_weights(RunData& rd, float weight_sum) {
  if (rd.WEIGHTED_COUNT < 3) return false;
  rd.MEAN_WEIGHT = ratio(weight_sum, rd.WEIGHTED_COUNT);
  if (rd.MEAN_WEIGHT == 0.0f) return true;
  for (int i = 1; i <= rd.NR; ++i) rd.WT(i) /= rd.MEAN_WEIGHT;
  return true;
}

// Weighted sums over the readings with weight: of the residuals, their absolute values
// and squares (s), and of the weights and residuals of the readings that depend on the
// origin time (S-P intervals left out).
struct ResidualSums {
  float residual = 0, absolute = 0, square = 0;  // s, s, s^2
  float origin_weight = 0, origin_residual = 0;
};

ResidualSums residual_sums(const RunData& rd) {
  ResidualSums s;
  for (int i = 1; i <= rd.NR; ++i) {
    const float w = rd.WT(i);
    if (w == 0.0f) continue;
    const float r = rd.X(RESIDUAL_VARIABLE, i);
    const float o = origin_factor(rd, i);
    s.origin_weight += o * w;
    s.residual += r * w;
    s.absolute += std::fabs(r * w);
    s.square += r * r * w;
    s.origin_residual += o * r * w;
  }
  return s;
}

// AVRPS, the mean residual of the readings that depend on the origin time; 0 when
// every weighted reading is an S-P interval.
float origin_mean_residual(const RunData& rd, const ResidualSums& s, float origin_weight) {
  return rd.WEIGHTED_COUNT > rd.S_AS_P_COUNT ? ratio(s.origin_residual, origin_weight) : 0.0f;
}

// AVR, AAR and RMSSQ: mean, mean absolute and mean square residual of the weighted
// readings.
void mean_residuals(RunData& rd, const ResidualSums& s) {
  rd.AVR = ratio(s.residual, rd.WEIGHTED_COUNT);
  rd.AAR = ratio(s.absolute, rd.WEIGHTED_COUNT);
  rd.RMSSQ = ratio(s.square, rd.WEIGHTED_COUNT);
}

// P_WEIGHT_SUM and AVRPS from the sums of the weighted readings.
void origin_mean(RunData& rd, const ResidualSums& s) {
  rd.P_WEIGHT_SUM = s.origin_weight;
  rd.AVRPS = origin_mean_residual(rd, s, s.origin_weight);
}

}  // namespace

float RESIDUAL_WEIGHT_TABLE(int n) {
  if (n < 1) n = 1;
  if (n > RESIDUAL_WEIGHT_ENTRIES) n = RESIDUAL_WEIGHT_ENTRIES;
  return RESIDUAL_WEIGHTS[std::size_t(n)];
}

bool DISTANCES_AND_WEIGHTS(RunData& rd) {
  // Distances on the plane tangent at the mean latitude of station and epicentre:
  // minutes of latitude and longitude converted to km by the geographic tables.
  const common::geo::FlatEarthTables tables = flat_earth_tables(rd);
  for (int i = 1; i <= rd.NR; ++i) {
    const int k = rd.PHASE_STATION_INDEX(i);
    const common::geo::FlatOffset o =
        common::geo::flat_offset(tables, rd.STATION_LAT_MIN(k), rd.STATION_LONG_MIN(k), rd.LAT, rd.LON);
    rd.DX(i) = o.dx_km;
    rd.DY(i) = o.dy_km;
    rd.DELTA(i) = o.delta_km;
  }

  // Weights from the weight codes; from the second iteration on, readings beyond XNEAR
  // are tapered linearly to zero at XFAR (in the first one the trial epicentre is too
  // rough to judge distances by).
  rd.WEIGHTED_COUNT = 0;
  rd.S_AS_P_COUNT = 0;
  float weight_sum = 0;
  for (int i = 1; i <= rd.NR; ++i) {
    rd.WT(i) = rd.P_WEIGHT(i);
    if (rd.ITERATION_NUMBER > 1)
      rd.WT(i) = distance_tapered_weight(rd.P_WEIGHT(i), rd.DELTA(i), rd.XNEAR, rd.XFAR, rd.DISTANCE_WEIGHT_SPAN);
    count_weighted(rd, i, weight_sum);
  }
  return normalise_enough_weights(rd, weight_sum);
}

void RESIDUALS_AND_STATISTICS(RunData& rd) {
  const float pos = rd.POS;
  for (int i = 1; i <= rd.NR; ++i) {
    const int k = rd.PHASE_STATION_INDEX(i);
    const float d = rd.DLY(rd.MODEL_NUMBER, k) * rd.DELAY_FACTOR;
    if (i > rd.PHASE_CARD_COUNT) {
      // S row: S travel time and its derivatives are POS times those of P, and so is
      // the station delay.
      rd.TPCAL(i) = pos * rd.TPCAL(i);
      for (int j = 1; j <= NV; ++j) rd.X(j, i) = pos * rd.X(j, i);
      rd.X(RESIDUAL_VARIABLE, i) = rd.P_ARRIVAL(i) - pos * d - rd.TPCAL(i) - rd.ORIG;
    } else if (rd.S_AS_P_FLAG(i) == 1) {
      // S-P interval: (POS - 1) times the P travel time; the origin time drops out.
      for (int j = 1; j <= NV; ++j) rd.X(j, i) = (pos - 1.0f) * rd.X(j, i);
      rd.X(RESIDUAL_VARIABLE, i) = rd.S_ARRIVAL(i) - (d + rd.TPCAL(i)) * (pos - 1.0f) - rd.P_ARRIVAL(i);
    } else {
      rd.X(RESIDUAL_VARIABLE, i) = rd.P_ARRIVAL(i) - d - rd.TPCAL(i) - rd.ORIG;
    }
  }

  const ResidualSums s = residual_sums(rd);
  origin_mean(rd, s);
  mean_residuals(rd, s);
  rd.RESIDUAL_SD = std::sqrt(std::fabs(rd.RMSSQ - rd.AVR * rd.AVR));
}

bool RESIDUAL_WEIGHTING(RunData& rd) {
  rd.WEIGHTED_COUNT = 0;
  rd.S_AS_P_COUNT = 0;
  float weight_sum = 0;
  for (int i = 1; i <= rd.NR; ++i) {
    rd.RESIDUAL_MARK(i) = BLANKS;
    if (rd.WT(i) == 0.0f) continue;
    // Deviation from the mean in tenths of a standard deviation, rounded half up, plus
    // one. With all residuals equal (no spread) every reading is taken as deviation 0.
    int n = 1;
    if (rd.RESIDUAL_SD > 0.0f) {
      const float v = 10.0f * std::fabs(rd.X(RESIDUAL_VARIABLE, i) - rd.AVR) / rd.RESIDUAL_SD + 1.5f;
      n = v < 41.0f ? int(v) : 41;  // also catches a deviation that is not a number
    }
    rd.WT(i) = RESIDUAL_WEIGHT_TABLE(n) * rd.WT(i);
    if (n > 30) rd.RESIDUAL_MARK(i) = Text4("****");
    if (rd.WT(i) < SMALLEST_READING_WEIGHT) rd.WT(i) = 0;
    count_weighted(rd, i, weight_sum);
  }
  if (!normalise_enough_weights(rd, weight_sum)) return false;
  origin_mean(rd, residual_sums(rd));
  return true;
}

void ALIGN_ORIGIN_TIME(RunData& rd) {
  rd.ORIG += rd.AVRPS;
  for (int i = 1; i <= rd.NR; ++i)
    if (origin_factor(rd, i) == 1.0f) rd.X(RESIDUAL_VARIABLE, i) -= rd.AVRPS;

  float s2 = 0, s3 = 0, s5 = 0;
  for (int i = 1; i <= rd.NR; ++i) {
    const float w = rd.WT(i);
    if (w == 0.0f) continue;
    const float r = rd.X(RESIDUAL_VARIABLE, i);
    s2 += std::fabs(r * w);
    s3 += r * r * w;
    s5 += origin_factor(rd, i) * r * w;
  }
  if (rd.WEIGHTED_COUNT > rd.S_AS_P_COUNT) rd.AVRPS = ratio(s5, rd.P_WEIGHT_SUM);
  rd.AAR = ratio(s2, rd.WEIGHTED_COUNT);
  rd.RMSSQ = ratio(s3, rd.WEIGHTED_COUNT);
}

void RMS_ABOUT_MEAN(RunData& rd) {
  float s2 = 0, s3 = 0;
  for (int i = 1; i <= rd.NR; ++i) {
    const float w = rd.WT(i);
    if (w == 0.0f) continue;
    const float rc = rd.X(RESIDUAL_VARIABLE, i) - origin_factor(rd, i) * rd.AVRPS;
    s2 += std::fabs(rc * w);
    s3 += rc * rc * w;
  }
  rd.AAR = ratio(s2, rd.WEIGHTED_COUNT);
  rd.RMSSQ = ratio(s3, rd.WEIGHTED_COUNT);
}

void FINAL_STATISTICS(RunData& rd, float m4) {
  for (int i = 1; i <= rd.NR; ++i)
    if (origin_factor(rd, i) == 1.0f) rd.X(RESIDUAL_VARIABLE, i) -= m4;

  if (rd.INSTRUCTION_CODE_19 == 9) {
    // The fit of a given hypocentre with its origin time moved by the mean residual.
    float s6 = 0;
    for (int i = 1; i <= rd.NR; ++i) {
      const float w = rd.WT(i);
      if (w == 0.0f) continue;
      const float rc = rd.X(RESIDUAL_VARIABLE, i) - origin_factor(rd, i) * rd.AVRPS;
      s6 += w * rc * rc;
    }
    rd.FIXED_RMSSQ = ratio(s6, rd.WEIGHTED_COUNT);
  }
  const ResidualSums s = residual_sums(rd);
  mean_residuals(rd, s);
  rd.AVRPS = origin_mean_residual(rd, s, rd.P_WEIGHT_SUM);
}

}  // namespace locate
