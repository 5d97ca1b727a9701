// Weighted stepwise multiple regression of the travel-time residuals on the three
// travel-time derivatives, with a constant term (the origin-time adjustment).
//
// The selection works on the correlation matrix of the four variables, augmented to
// 7 x 7 so that the inverse of the selected part is carried along, by Gauss-Jordan
// pivots: a variable enters when the reduction of the residual sum of squares it brings
// passes the F test against the critical F-value TEST(3), and leaves again when its
// partial F drops below it. S-P interval rows carry no origin-time information: they
// take part in the sums of products but not in the sums that estimate the constant.
#include <cmath>

#include "cards/cards.h"
#include "locate/model/model.h"

namespace locate {

namespace {

constexpr int ORDER = NC + NV;  // order of the augmented matrix

// Floor of a corrected sum of squares: a constant column gets it instead of a zero
// variance.
constexpr float VARIANCE_FLOOR = 0.000001f;
// Cap of the F-values, and the standard error of Y without degrees of freedom.
constexpr float F_CAP = 999.99f;
constexpr float F_CAP_THRESHOLD = 1000.0f;
constexpr float NO_DEGREES_SE = 77.7f;
// A diagonal element of the reduced correlation matrix below this is rounding noise:
// the variable is collinear with those already in and cannot be pivoted on.
constexpr float PIVOT_FLOOR = 0.000001f;

// 1-based working matrices of one call; slot 0 unused.
using Matrix = float[ORDER + 1][ORDER + 1];
using SsqMatrix = float[NC + 1][NC + 1];

// Lines of the printout at IPRN >= 3.
struct Formats {
  cards::Format data_title{"(/,/,/,'***** DATA *****',/,/,4X,'K',8X,'W',14X,'X1',14X,'X2',14X,'X3',14X,'X4',/)"};
  cards::Format data_row{"(I5,8E16.8)"};
  cards::Format mean{"(/,' MEAN',16X,8E16.8)"};
  cards::Format sigma{"(/,' SIGMA',15X,7E16.8)"};
  cards::Format ssq_title{"(/,/,/,' ***** CORRECTED SUMS OF SQUARES MATRIX *****',/)"};
  cards::Format corr_title{"(/,/,/,' ***** CORRELATION MATRIX R *****',/)"};
  cards::Format matrix_row{"(7E18.8)"};
  cards::Format analysis_heading{
      "(/,/,/,'********** STEPWISE MULTIPLE REGPESSION ANALYSIS',' **********',/,/,"
      "' NUMBER OF DATA....................',I5,/,"
      "' NUMBEP OF INDEPENDENT VARIABLES...',I5,/,"
      "' CRITICAL F-VALUE..................',F8.2)"};
  cards::Format step_line{"(/,/,' ***** STEP NO.',I2,' *****',5X,'KZ =',I2,5X,'KF =',I2)"};
  cards::Format step_summary{
      "(/,' VARIABLE ',A8,'................',I5,/,"
      "' FRACTION OF VARIATION EXPLAINED..',E18.8,/,"
      "' STANDARD ERROR OF Y..............',E18.8,/,"
      "' CONSTANT IN REGRESSION EQUATION..',E18.8)"};
  cards::Format table_heading{"(/,' VARIABLE     COEFFICIENT      STANDARD ERROR','     PARTIAL F-VALUE')"};
  cards::Format table_row{"(I5,3E20.6)"};
};

const Formats& formats() {
  static const Formats f;
  return f;
}

std::span<const float> row_of(const float* row, int n) { return std::span<const float>(row + 1, n); }

// The printout of one entering or leaving step: the augmented matrix, the fit and the
// coefficients of the variables in the regression with their errors and partial F.
// nv, nc and order are the numbers of independent variables, of variables with the
// dependent one, and the order of r. Changes nothing outside its own working values.
void PRINT_REGRESSION_STEP(RunData& rd, const Matrix& r, const SsqMatrix& corrected_ssq, const float* mean,
                           const float* sigma, const int* in_regression, float degrees_of_freedom, int nv, int nc,
                           int order, const float* partial_f, int variable, const char* label) {
  for (int i = 1; i <= order; ++i) rd.report.write(formats().matrix_row, row_of(r[i], order));

  const float rsq = 1.0f - r[nc][nc];
  float s = NO_DEGREES_SE;
  if (degrees_of_freedom >= 1.0f) s = sigma[nc] * std::sqrt(std::fabs(r[nc][nc] / degrees_of_freedom));
  float constant = mean[nc];
  float coefficient[NC + 1] = {};
  float error[NC + 1] = {};
  for (int i = 1; i <= nv; ++i) {
    if (in_regression[i] != 1) continue;
    coefficient[i] = r[i][nc] * std::sqrt(std::fabs(corrected_ssq[nc][nc] / corrected_ssq[i][i]));
    error[i] = std::sqrt(std::fabs(r[i + nc][i + nc] / corrected_ssq[i][i])) * s;
    constant -= mean[i] * coefficient[i];
  }

  rd.report.write(formats().step_summary, std::string_view(label, 8), variable, rsq, s, constant);
  rd.report.write(formats().table_heading);
  for (int i = 1; i <= nv; ++i) {
    if (in_regression[i] != 1) continue;
    rd.report.write(formats().table_row, i, coefficient[i], error[i], partial_f[i]);
  }
}

// Gauss-Jordan pivot on r(p, p): variable p enters the regression.
void enter_pivot(Matrix& r, int p) {
  Matrix next;
  const float pivot = r[p][p];
  for (int j = 1; j <= ORDER; ++j) next[p][j] = r[p][j] / pivot;
  for (int i = 1; i <= ORDER; ++i) {
    if (i == p) continue;
    for (int j = 1; j <= ORDER; ++j) next[i][j] = r[i][j] - r[i][p] * r[p][j] / pivot;
  }
  for (int i = 1; i <= ORDER; ++i)
    for (int j = 1; j <= ORDER; ++j) r[i][j] = next[i][j];
}

// Reverse pivot through the inverse part, element (k+NC, k+NC): variable k leaves.
void leave_pivot(Matrix& r, int k) {
  Matrix next;
  const int s = k + NC;
  const float pivot = r[s][s];
  for (int j = 1; j <= ORDER; ++j) next[k][j] = r[k][j] / pivot;
  for (int i = 1; i <= ORDER; ++i) {
    if (i == k) continue;
    for (int j = 1; j <= ORDER; ++j) {
      if (j == k) continue;
      next[i][j] = r[i][j] - r[i][s] * r[s][j] / pivot;
    }
    next[i][k] = r[i][k] - r[i][s] / pivot;
  }
  for (int i = 1; i <= ORDER; ++i)
    for (int j = 1; j <= ORDER; ++j) r[i][j] = next[i][j];
}

// Partial F-value, capped.
float capped(float f) { return f >= F_CAP_THRESHOLD ? F_CAP : f; }

}  // namespace

void STEPWISE_REGRESSION(RunData& rd) {
  const bool print = rd.IPRN >= 3;

  // ---- Preparation ------------------------------------------------------------------
  const float SAVED_CRITICAL_F = rd.TEST(TEST_CRITICAL_F);
  int SIGNIFICANCE_TEST = 0;
  rd.CF = rd.TEST(TEST_CRITICAL_F);
  for (int i = 1; i <= NV; ++i) rd.REPORTED_PARTIAL_F(i) = -1.0f;

  rd.P_WEIGHT_SUM = 0.0f;
  for (int k = 1; k <= rd.NR; ++k) rd.P_WEIGHT_SUM += float(1 - rd.S_AS_P_FLAG(k)) * rd.WT(k);

  Matrix R = {};
  SsqMatrix CORRECTED_SSQ = {};
  float WEIGHTED_SUM[NC + 1] = {};
  float SIGMA[NC + 1] = {};
  float MEAN[NC + 1] = {};
  for (int k = 1; k <= rd.NR; ++k) {
    const float not_s_minus_p = float(1 - rd.S_AS_P_FLAG(k));
    for (int i = 1; i <= NC; ++i) {
      const float t = rd.X(i, k) * rd.WT(k);
      WEIGHTED_SUM[i] += not_s_minus_p * t;
      for (int j = i; j <= NC; ++j) CORRECTED_SSQ[i][j] += rd.X(j, k) * t;
    }
  }
  for (int i = 1; i <= NC; ++i) {
    // Without weighted P rows the means stay 0 and the products uncorrected.
    if (rd.P_WEIGHT_SUM != 0.0f) {
      MEAN[i] = WEIGHTED_SUM[i] / rd.P_WEIGHT_SUM;
      for (int j = i; j <= NC; ++j) CORRECTED_SSQ[i][j] -= WEIGHTED_SUM[j] * WEIGHTED_SUM[i] / rd.P_WEIGHT_SUM;
    }
    R[i][i] = 1.0f;
    if (CORRECTED_SSQ[i][i] < VARIANCE_FLOOR) CORRECTED_SSQ[i][i] = VARIANCE_FLOOR;
    SIGMA[i] = std::sqrt(CORRECTED_SSQ[i][i]);
  }
  for (int i = 1; i <= NV; ++i) {
    for (int j = i + 1; j <= NC; ++j) {
      R[i][j] = CORRECTED_SSQ[i][j] / (SIGMA[j] * SIGMA[i]);
      R[j][i] = R[i][j];
    }
  }
  float DEGREES_OF_FREEDOM = rd.WEIGHTED_COUNT - 1.0f;
  for (int i = NC + 1; i <= ORDER; ++i) {
    R[i - NC][i] = 1.0f;
    R[i][i - NC] = -1.0f;
  }
  int IN_REGRESSION[NC + 1] = {};
  float PARTIAL_F[NC + 1] = {};
  for (int i = 1; i <= NC; ++i) {
    rd.MEAN(i) = MEAN[i];
    rd.COMPUTED_ADJUSTMENT(i) = 0.0f;
    rd.ADJUSTMENT(i) = 0.0f;
    rd.STANDARD_ERROR(i) = 0.0f;
  }

  if (print) {
    rd.report.write(formats().data_title);
    for (int k = 1; k <= rd.NR; ++k)
      rd.report.write(formats().data_row, k, rd.WT(k), rd.X(LONGITUDE_VARIABLE, k), rd.X(LATITUDE_VARIABLE, k),
                      rd.X(DEPTH_VARIABLE, k), rd.X(RESIDUAL_VARIABLE, k));
    rd.report.write(formats().mean, row_of(MEAN, NC));
    rd.report.write(formats().sigma, row_of(SIGMA, NC));
    rd.report.write(formats().ssq_title);
    for (int i = 1; i <= NC; ++i) rd.report.write(formats().matrix_row, row_of(CORRECTED_SSQ[i], NC));
    rd.report.write(formats().corr_title);
    for (int i = 1; i <= NC; ++i) rd.report.write(formats().matrix_row, row_of(R[i], NC));
    rd.report.write(formats().analysis_heading, rd.NR, NV, rd.TEST(TEST_CRITICAL_F));
  }

  // ---- Stepping, with restarts in a weaker mode when nothing is significant ---------
  for (;;) {
    for (int n = 1; n <= NV; ++n) {
      if (print) rd.report.write(formats().step_line, n, rd.KZ, rd.KF);

      float best = 0.0f;
      int candidate = n;
      for (int i = 1; i <= NV; ++i) {
        if (rd.EXCLUDED_VARIABLE(i) == 1 || IN_REGRESSION[i] == 1 || (i == DEPTH_VARIABLE && rd.KZ == 1)) continue;
        // A variable collinear with those already in brings nothing new.
        if (R[i][i] < PIVOT_FLOOR) continue;
        const float reduction = R[i][NC] * R[NC][i] / R[i][i];
        if (reduction > best) {
          best = reduction;
          candidate = i;
        }
      }

      float f = 0.0f;
      if (best != 0.0f) {
        const float unexplained = R[NC][NC] - best;
        if (unexplained > 0.0f) {
          f = capped((DEGREES_OF_FREEDOM - 1.0f) * best / unexplained);
        } else {
          // Nothing left unexplained after this candidate: an exact fit by it (its
          // F-value is at the cap), or, when its reduction is at the level of rounding,
          // a fit that was exact already and has nothing left to explain.
          f = best >= PIVOT_FLOOR ? F_CAP : 0.0f;
        }
      }
      rd.REPORTED_PARTIAL_F(candidate) = f;

      if (rd.KF < 2 && f < rd.TEST(TEST_CRITICAL_F)) break;
      if (candidate == DEPTH_VARIABLE && rd.KZ == 1) continue;

      const int p = candidate;
      // A zero pivot (the default candidate collinear with the variables in) cannot be
      // entered; the step passes.
      if (std::fabs(R[p][p]) >= PIVOT_FLOOR) {
        IN_REGRESSION[p] = 1;
        DEGREES_OF_FREEDOM -= 1.0f;
        enter_pivot(R, p);

        for (int i = 1; i <= NV; ++i) {
          if (IN_REGRESSION[i] != 1) continue;
          if (std::fabs(R[NC][NC] * R[i + NC][i + NC]) < 0.000001f) {
            PARTIAL_F[i] = F_CAP;
          } else {
            PARTIAL_F[i] = capped(DEGREES_OF_FREEDOM * R[i][NC] * R[i][NC] / (R[i + NC][i + NC] * R[NC][NC]));
            rd.REPORTED_PARTIAL_F(i) = PARTIAL_F[i];
          }
        }
        if (print)
          PRINT_REGRESSION_STEP(rd, R, CORRECTED_SSQ, MEAN, SIGMA, IN_REGRESSION, DEGREES_OF_FREEDOM, NV, NC,
                                ORDER, PARTIAL_F, p, "ENTERING");
      }

      if (rd.KF == 2) continue;
      if (rd.KF >= 3) break;  // one forced variable only

      // Removal of the variables whose partial F fell below the critical value, lowest
      // number first; the partial F of the others are those after the last entry.
      for (int k = 1; k <= NV; ++k) {
        if (IN_REGRESSION[k] != 1 || !(PARTIAL_F[k] < rd.TEST(TEST_CRITICAL_F))) continue;
        if (R[k + NC][k + NC] == 0.0f) continue;  // cannot happen for an entered variable
        IN_REGRESSION[k] = 0;
        DEGREES_OF_FREEDOM += 1.0f;
        leave_pivot(R, k);
        if (print)
          PRINT_REGRESSION_STEP(rd, R, CORRECTED_SSQ, MEAN, SIGMA, IN_REGRESSION, DEGREES_OF_FREEDOM, NV, NC,
                                ORDER, PARTIAL_F, k, "LEAVING.");
      }
    }

    int VARIABLES_IN_COUNT = 0;
    for (int i = 1; i <= NV; ++i) VARIABLES_IN_COUNT += IN_REGRESSION[i] == 1 ? 1 : 0;
    if (VARIABLES_IN_COUNT > 0 || rd.KF >= 3) break;
    if (rd.KF == 1) {
      // Still nothing at the reduced critical F: the best variable is forced in, and
      // no adjustment is taken.
      rd.KF = 3;
      continue;
    }
    // Nothing significant: a second pass with the critical F reduced by TEST(6).
    if (rd.TEST(TEST_F_REDUCTION) != 0.0f)
      rd.TEST(TEST_CRITICAL_F) = rd.TEST(TEST_CRITICAL_F) / rd.TEST(TEST_F_REDUCTION);
    rd.CF = rd.TEST(TEST_CRITICAL_F);
    rd.KF = 1;
    SIGNIFICANCE_TEST = 0;
    if (!(rd.TEST(TEST_F_REDUCTION) > 1.0f)) {
      // No weaker pass: the best variable is forced in, its adjustment taken only when
      // it exceeds TEST(6) standard errors.
      SIGNIFICANCE_TEST = 1;
      rd.KF = 4;
    }
  }

  // ---- Results ----------------------------------------------------------------------
  float REGRESSION_CONSTANT = MEAN[NC];
  float SE_OF_Y = NO_DEGREES_SE;
  if (DEGREES_OF_FREEDOM >= 1.0f) SE_OF_Y = SIGMA[NC] * std::sqrt(std::fabs(R[NC][NC] / DEGREES_OF_FREEDOM));
  for (int i = 1; i <= NV; ++i) {
    if (IN_REGRESSION[i] != 1) continue;
    rd.COMPUTED_ADJUSTMENT(i) = R[i][NC] * std::sqrt(CORRECTED_SSQ[NC][NC] / CORRECTED_SSQ[i][i]);
    rd.STANDARD_ERROR(i) = std::sqrt(std::fabs(R[i + NC][i + NC] / CORRECTED_SSQ[i][i])) * SE_OF_Y;
    if (rd.KF != 3) rd.ADJUSTMENT(i) = rd.COMPUTED_ADJUSTMENT(i);
    if (SIGNIFICANCE_TEST == 1 &&
        rd.STANDARD_ERROR(i) * rd.TEST(TEST_F_REDUCTION) >= std::fabs(rd.COMPUTED_ADJUSTMENT(i)))
      rd.ADJUSTMENT(i) = 0.0f;
    if (DEGREES_OF_FREEDOM < 1.0f) rd.STANDARD_ERROR(i) = 0.0f;
    REGRESSION_CONSTANT -= rd.ADJUSTMENT(i) * MEAN[i];
  }
  if (rd.KF != 3) rd.ADJUSTMENT(NC) = REGRESSION_CONSTANT;
  rd.TEST(TEST_CRITICAL_F) = SAVED_CRITICAL_F;
}

}  // namespace locate
