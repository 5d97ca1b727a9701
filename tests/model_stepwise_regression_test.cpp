// The stepwise regression against an independent weighted least-squares solution, its
// modes when nothing is significant, its guards, and its printout.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "locate/model/model.h"
#include "tests/scratch.h"

using namespace locate;

namespace {

// TEST(i) of the run data (the name is also the test macro's).
float& test_variable(RunData& rd, int i) { return (rd.TEST)(i); }

struct Row {
  double x1, x2, x3, x4;
  double wt = 1;
  int s_minus_p = 0;
};

// Run data with the rows and the default regression controls.
std::unique_ptr<RunData> with_rows(const std::vector<Row>& rows) {
  auto rd = std::make_unique<RunData>();
  rd->NR = int(rows.size());
  rd->WEIGHTED_COUNT = 0;
  for (int k = 1; k <= rd->NR; ++k) {
    const Row& r = rows[k - 1];
    rd->X(1, k) = float(r.x1);
    rd->X(2, k) = float(r.x2);
    rd->X(3, k) = float(r.x3);
    rd->X(4, k) = float(r.x4);
    rd->WT(k) = float(r.wt);
    rd->S_AS_P_FLAG(k) = r.s_minus_p;
    if (r.wt != 0) rd->WEIGHTED_COUNT += 1;
  }
  test_variable(*rd, 3) = 2.0f;
  test_variable(*rd, 6) = 4.0f;
  rd->KF = 0;
  rd->KZ = 0;
  rd->IPRN = 0;
  for (int i = 1; i <= 3; ++i) rd->EXCLUDED_VARIABLE(i) = 0;
  return rd;
}

// Weighted least squares in double precision: residual = sum of b(v) X(v) over the
// chosen variables + t0, where t0 applies only to rows that are not S-P intervals.
struct Fit {
  double b[4] = {0, 0, 0, 0};   // by variable number 1..3
  double se[4] = {0, 0, 0, 0};  // standard errors
  double t0 = 0;
};

Fit least_squares(const std::vector<Row>& rows, const std::vector<int>& vars) {
  const int k = int(vars.size()), n = k + 1;
  std::vector<std::vector<double>> a(n, std::vector<double>(2 * n, 0.0));
  std::vector<double> rhs(n, 0.0);
  auto design = [&](const Row& r, std::vector<double>& x) {
    const double v[4] = {0, r.x1, r.x2, r.x3};
    for (int c = 0; c < k; ++c) x[c] = v[vars[c]];
    x[k] = r.s_minus_p ? 0.0 : 1.0;
  };
  std::vector<double> x(n);
  double weighted = 0;
  for (const Row& r : rows) {
    if (r.wt == 0) continue;
    weighted += 1;
    design(r, x);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) a[i][j] += r.wt * x[i] * x[j];
      rhs[i] += r.wt * x[i] * r.x4;
    }
  }
  // Gauss-Jordan inverse of the normal matrix.
  for (int i = 0; i < n; ++i) a[i][n + i] = 1;
  for (int p = 0; p < n; ++p) {
    const double piv = a[p][p];
    for (double& e : a[p]) e /= piv;
    for (int i = 0; i < n; ++i) {
      if (i == p) continue;
      const double f = a[i][p];
      for (int j = 0; j < 2 * n; ++j) a[i][j] -= f * a[p][j];
    }
  }
  std::vector<double> beta(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) beta[i] += a[i][n + j] * rhs[j];
  double rss = 0;
  for (const Row& r : rows) {
    if (r.wt == 0) continue;
    design(r, x);
    double fit = 0;
    for (int i = 0; i < n; ++i) fit += beta[i] * x[i];
    rss += r.wt * (r.x4 - fit) * (r.x4 - fit);
  }
  const double s2 = rss / (weighted - 1 - k);
  Fit f;
  for (int c = 0; c < k; ++c) {
    f.b[vars[c]] = beta[c];
    f.se[vars[c]] = std::sqrt(s2 * a[c][n + c]);
  }
  f.t0 = beta[k];
  return f;
}

// Derivative-like columns with a linear residual, deterministic: 14 rows with weights
// 1, 0.75, 0.5, 0.25, four of them S-P intervals, one without weight.
std::vector<Row> linear_data(double a, double b, double c, double t0, double noise) {
  std::vector<Row> rows;
  for (int i = 1; i <= 14; ++i) {
    Row r;
    r.x1 = std::sin(1.3 * i) * 0.17;
    r.x2 = std::cos(2.1 * i) * 0.15;
    r.x3 = 0.05 + 0.08 * std::sin(0.7 * i + 0.4);
    r.wt = 1.0 - 0.25 * (i % 4);
    r.s_minus_p = i % 5 == 0 ? 1 : 0;
    r.x4 = a * r.x1 + b * r.x2 + c * r.x3 + (r.s_minus_p ? 0.0 : t0) + noise * std::sin(5.3 * i * i);
    rows.push_back(r);
  }
  rows[6].wt = 0;  // a reading without weight is carried but does not count
  rows[6].x4 = 50;
  return rows;
}

}  // namespace

TEST(StepwiseRegression, RecoversTheCoefficientsOfANoiseFreeFit) {
  const double a = 0.8, b = -1.3, c = 2.1, t0 = 0.45;
  const std::vector<Row> rows = linear_data(a, b, c, t0, 0.0);
  auto rd = with_rows(rows);
  STEPWISE_REGRESSION(*rd);
  EXPECT_EQ(rd->KF, 0);
  EXPECT_NEAR(rd->ADJUSTMENT(1), a, 2e-3);
  EXPECT_NEAR(rd->ADJUSTMENT(2), b, 2e-3);
  EXPECT_NEAR(rd->ADJUSTMENT(3), c, 5e-3);
  EXPECT_NEAR(rd->ADJUSTMENT(4), t0, 5e-4);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(rd->COMPUTED_ADJUSTMENT(i), rd->ADJUSTMENT(i));
    EXPECT_TRUE(std::isfinite(rd->STANDARD_ERROR(i)));
    EXPECT_LT(rd->STANDARD_ERROR(i), 0.05);
  }
  // Weighted means and weight sum over the P rows only.
  double pw = 0, m[5] = {0, 0, 0, 0, 0};
  for (const Row& r : rows) {
    if (r.s_minus_p) continue;
    pw += r.wt;
    m[1] += r.wt * r.x1, m[2] += r.wt * r.x2, m[3] += r.wt * r.x3, m[4] += r.wt * r.x4;
  }
  EXPECT_NEAR(rd->P_WEIGHT_SUM, pw, 1e-6);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(rd->MEAN(i), m[i] / pw, 1e-5) << i;
  EXPECT_EQ(test_variable(*rd, 3), 2.0f);
  EXPECT_EQ(rd->CF, 2.0f);
}

// With noise, against the least-squares solution of the same variables: all free; the
// depth held (KZ = 1); the final mode with the depth excluded, where the depth is still
// pivoted in as the default candidate of the third step.
TEST(StepwiseRegression, MatchesLeastSquaresOfTheVariablesTaken) {
  const std::vector<Row> rows = linear_data(0.8, -1.3, 2.1, 0.45, 0.01);
  struct Case {
    const char* what;
    int kz, kf, excluded3;
    std::vector<int> vars;
    float depth_partial_f;  // reported partial F of the depth, < 0: from the fit
  };
  for (const Case& c : {Case{"free", 0, 0, 0, {1, 2, 3}, -1}, Case{"depth held", 1, 0, 0, {1, 2}, 0.0f},
                        Case{"final, depth excluded", 0, 2, 1, {1, 2, 3}, -1}}) {
    SCOPED_TRACE(c.what);
    auto rd = with_rows(rows);
    rd->KZ = c.kz;
    rd->KF = c.kf;
    rd->EXCLUDED_VARIABLE(3) = c.excluded3;
    STEPWISE_REGRESSION(*rd);
    const Fit f = least_squares(rows, c.vars);
    EXPECT_EQ(rd->KF, c.kf);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_NEAR(rd->ADJUSTMENT(i), f.b[i], 2e-3 * (1 + std::fabs(f.b[i]))) << i;
      EXPECT_NEAR(rd->STANDARD_ERROR(i), f.se[i], 1e-3 * (1 + f.se[i])) << i;
    }
    EXPECT_NEAR(rd->ADJUSTMENT(4), f.t0, 1e-3);
    if (c.depth_partial_f >= 0) {
      EXPECT_EQ(rd->REPORTED_PARTIAL_F(3), c.depth_partial_f);
    } else {
      const double t = f.b[3] / f.se[3];
      EXPECT_NEAR(rd->REPORTED_PARTIAL_F(3), std::min(t * t, 999.99), 1e-2 * t * t);
    }
  }
}

// Nothing significant: with TEST(6) = 4 a second pass at TEST(3)/4, then the best
// variable forced in without any adjustment; with TEST(6) <= 1 the best variable forced
// in at once, its adjustment taken only beyond TEST(6) standard errors. Orthogonal
// columns make every figure a closed form: on 8 rows the residual is
// 0.25 + k (X1 - 5) + 0.25 X2 + a pattern orthogonal to all columns (sum of squares 8).
// X1 has a sum of squares of 40 and X2 of 8, so the F-value of X1 is 6 * 40 k^2 / 8.5,
// that of X2 once X1 is in 5 * 0.5 / 8 = 0.3125, and the standard error of the X1
// coefficient sqrt(8.5 / 6) / sqrt(40).
TEST(StepwiseRegression, ModeSequenceWhenNothingIsSignificant) {
  const double lin[4] = {-3, -1, 1, 3}, quad[4] = {1, -1, -1, 1}, cub[4] = {-1, 3, -3, 1};
  auto rows_for = [&](double k) {
    std::vector<Row> rows;
    for (int i = 0; i < 8; ++i) {
      const int g = i / 2;
      const double pattern = (i % 2 == 0) == (g % 3 == 0 || g == 1) ? 1 : -1;  // +-1 inside each pair
      rows.push_back({5 + lin[g], quad[g], cub[g], 0.25 + k * lin[g] + 0.25 * quad[g] + pattern});
    }
    return rows;
  };
  struct Case {
    double k, test6;
    int kf;
    float cf, adj1, adj4;
  };
  const float se1 = float(std::sqrt(8.5 / 6.0) / std::sqrt(40.0));
  const Case cases[] = {
      {0.5, 4, 0, 2.0f, 0.5f, 0.25f - 2.5f},      // significant at once
      {0.25, 4, 1, 0.5f, 0.25f, 0.25f - 1.25f},   // significant at TEST(3)/4
      {0.125, 4, 3, 0.5f, 0.0f, 0.0f},            // forced, nothing taken
      {0.25, 1, 4, 2.0f, 0.25f, 0.25f - 1.25f},   // forced, beyond one error
      {0.125, 1, 4, 2.0f, 0.0f, 0.25f},           // forced, within one error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k=" << c.k << " TEST(6)=" << c.test6);
    auto rd = with_rows(rows_for(c.k));
    test_variable(*rd, 6) = float(c.test6);
    STEPWISE_REGRESSION(*rd);
    EXPECT_EQ(rd->KF, c.kf);
    EXPECT_FLOAT_EQ(rd->CF, c.cf);
    EXPECT_EQ(test_variable(*rd, 3), 2.0f);
    EXPECT_NEAR(rd->COMPUTED_ADJUSTMENT(1), c.k, 1e-6);
    EXPECT_NEAR(rd->ADJUSTMENT(1), c.adj1, 1e-6);
    EXPECT_EQ(rd->ADJUSTMENT(2), 0.0f);
    EXPECT_EQ(rd->ADJUSTMENT(3), 0.0f);
    EXPECT_NEAR(rd->ADJUSTMENT(4), c.adj4, 1e-6);
    EXPECT_NEAR(rd->STANDARD_ERROR(1), se1, 1e-6);
    EXPECT_NEAR(rd->REPORTED_PARTIAL_F(1), 240 * c.k * c.k / 8.5, 1e-5);
    // The step after X1 takes X2 as its candidate, which stays out; X3 brings nothing.
    if (c.kf <= 1) {
      EXPECT_NEAR(rd->REPORTED_PARTIAL_F(2), 0.3125f, 1e-6);
    } else {
      EXPECT_EQ(rd->REPORTED_PARTIAL_F(2), -1.0f);
    }
    EXPECT_EQ(rd->REPORTED_PARTIAL_F(3), -1.0f);
  }
}

// Degenerate data never give NaN or infinity: a column collinear with another (also as
// the default candidate of the final mode), all weights zero, all rows S-P intervals,
// an exact fit with a single variable.
TEST(StepwiseRegression, DegenerateDataGiveFiniteResults) {
  std::vector<Row> collinear = linear_data(0.8, -1.3, 2.1, 0.45, 0.01);
  for (Row& r : collinear) r.x2 = 2 * r.x1;
  std::vector<Row> no_weight = linear_data(0.8, -1.3, 2.1, 0.45, 0.01);
  for (Row& r : no_weight) r.wt = 0;
  std::vector<Row> all_s_minus_p = linear_data(0.8, -1.3, 2.1, 0.45, 0.01);
  for (Row& r : all_s_minus_p) r.s_minus_p = 1;
  std::vector<Row> three_rows(collinear.begin(), collinear.begin() + 3);
  std::vector<Row> exact_one;
  for (int i = 1; i <= 6; ++i) exact_one.push_back({double(i), 0.5, 0.02, 3.0 * i - 1.0});
  struct Case {
    const char* what;
    const std::vector<Row>* rows;
    int kf, excluded3;
  };
  for (const Case& c : {Case{"collinear", &collinear, 0, 0}, Case{"collinear, final", &collinear, 2, 0},
                        // with the depth excluded, the second entry can only be the collinear column
                        Case{"collinear, final, depth excluded", &collinear, 2, 1},
                        Case{"no weight", &no_weight, 0, 0}, Case{"no weight, final", &no_weight, 2, 0},
                        Case{"all S-P", &all_s_minus_p, 0, 0}, Case{"exact fit", &exact_one, 0, 0},
                        Case{"exact fit, final", &exact_one, 2, 0}, Case{"three rows, final", &three_rows, 2, 0}}) {
    SCOPED_TRACE(c.what);
    auto rd = with_rows(*c.rows);
    rd->KF = c.kf;
    rd->EXCLUDED_VARIABLE(3) = c.excluded3;
    STEPWISE_REGRESSION(*rd);
    for (int i = 1; i <= 4; ++i) {
      EXPECT_TRUE(std::isfinite(rd->ADJUSTMENT(i))) << i;
      EXPECT_TRUE(std::isfinite(rd->STANDARD_ERROR(i))) << i;
      EXPECT_TRUE(std::isfinite(rd->MEAN(i))) << i;
      EXPECT_TRUE(std::isfinite(rd->COMPUTED_ADJUSTMENT(i))) << i;
    }
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isfinite(rd->REPORTED_PARTIAL_F(i))) << i;
    EXPECT_TRUE(std::isfinite(rd->CF));
    EXPECT_EQ(test_variable(*rd, 3), 2.0f);
  }
  // Collinear columns: the second one brings nothing once the first is in, so the fit
  // is that of X1 (or X2) and X3 alone.
  {
    auto rd = with_rows(collinear);
    STEPWISE_REGRESSION(*rd);
    const Fit f = least_squares(collinear, {1, 3});
    EXPECT_NEAR(rd->ADJUSTMENT(1) + 2 * rd->ADJUSTMENT(2), f.b[1], 2e-3 * (1 + std::fabs(f.b[1])));
    EXPECT_NEAR(rd->ADJUSTMENT(3), f.b[3], 2e-3 * (1 + std::fabs(f.b[3])));
  }
  // Fewer degrees of freedom than variables: no standard errors.
  {
    auto rd = with_rows(three_rows);
    rd->KF = 2;
    STEPWISE_REGRESSION(*rd);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(rd->STANDARD_ERROR(i), 0.0f) << i;
  }
  // Without weight, or with S-P intervals only, the means stay 0.
  for (const std::vector<Row>* rows : {&no_weight, &all_s_minus_p}) {
    auto rd = with_rows(*rows);
    STEPWISE_REGRESSION(*rd);
    EXPECT_EQ(rd->P_WEIGHT_SUM, 0.0f);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(rd->MEAN(i), 0.0f);
  }
  // The exact fit with one variable: its F-value is at the cap, the slope exact.
  {
    auto rd = with_rows(exact_one);
    STEPWISE_REGRESSION(*rd);
    EXPECT_NEAR(rd->ADJUSTMENT(1), 3.0f, 1e-4);
    EXPECT_NEAR(rd->ADJUSTMENT(4), -1.0f, 1e-3);
    EXPECT_EQ(rd->REPORTED_PARTIAL_F(1), 999.99f);
    // Nothing is left for the constant columns to explain: they stay out.
    EXPECT_EQ(rd->ADJUSTMENT(2), 0.0f);
    EXPECT_EQ(rd->ADJUSTMENT(3), 0.0f);
  }
}

namespace {

// Six rows where the depth enters first and leaves after the other two have entered.
const std::vector<Row> LEAVING_DATA = {
    {-3, -1, -3, 4}, {-1, -3, 1, 0}, {-1, -3, 3, 0}, {-2, 0, -2, 3}, {3, -1, 0, -1}, {3, -1, 3, -1},
};

std::vector<std::string> report_lines(RunData& rd) {
  const scratch::Dir dir;
  const std::string path = dir.file("report.txt");
  EXPECT_TRUE(rd.report.open(path));
  STEPWISE_REGRESSION(rd);
  rd.report.close();
  return scratch::read_lines(path);
}

int find_line(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  for (int i = from; i < int(lines.size()); ++i)
    if (lines[i] == text) return i;
  return -1;
}

}  // namespace

// A variable whose partial F falls below the critical value after later entries leaves
// again; the partial F-values reported are those after the last entry, and the result is
// the least-squares fit of the variables that stay.
TEST(StepwiseRegression, RemovesAVariableThatBecameInsignificant) {
  auto rd = with_rows(LEAVING_DATA);
  STEPWISE_REGRESSION(*rd);
  const Fit kept = least_squares(LEAVING_DATA, {1, 2});
  const Fit all = least_squares(LEAVING_DATA, {1, 2, 3});
  EXPECT_NEAR(rd->ADJUSTMENT(1), kept.b[1], 1e-4);
  EXPECT_NEAR(rd->ADJUSTMENT(2), kept.b[2], 1e-4);
  EXPECT_EQ(rd->ADJUSTMENT(3), 0.0f);
  EXPECT_NEAR(rd->ADJUSTMENT(4), kept.t0, 1e-4);
  EXPECT_NEAR(rd->STANDARD_ERROR(1), kept.se[1], 1e-4);
  for (int i = 1; i <= 3; ++i) {
    const double t = all.b[i] / all.se[i];
    EXPECT_NEAR(rd->REPORTED_PARTIAL_F(i), t * t, 1e-3 * t * t) << i;
  }
  EXPECT_LT(rd->REPORTED_PARTIAL_F(3), 2.0f);
}

TEST(StepwiseRegression, PrintoutAtPrintLevelThree) {
  auto rd = with_rows(LEAVING_DATA);
  rd->IPRN = 3;
  const std::vector<std::string> lines = report_lines(*rd);
  ASSERT_GT(lines.size(), 60u);

  // Data listing: three empty lines, title, empty line, heading, empty line, rows.
  const std::vector<std::string> head = {
      "", "", "", "***** DATA *****", "",
      "    K        W              X1              X2              X3              X4", ""};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << i;
  EXPECT_EQ(lines[7], "    1  0.10000000E+01 -0.30000000E+01 -0.10000000E+01 -0.30000000E+01  0.40000000E+01");
  EXPECT_EQ(lines[12], "    6  0.10000000E+01  0.30000000E+01 -0.10000000E+01  0.30000000E+01 -0.10000000E+01");
  // Means -1/6, -3/2, 1/3, 5/6.
  EXPECT_EQ(lines[13], "");
  EXPECT_EQ(lines[14], std::string(" MEAN") + std::string(16, ' ') +
                           " -0.16666667E+00 -0.15000000E+01  0.33333334E+00  0.83333331E+00");
  EXPECT_EQ(lines[16].substr(0, 21), " SIGMA" + std::string(15, ' '));

  const int ssq = find_line(lines, " ***** CORRECTED SUMS OF SQUARES MATRIX *****");
  ASSERT_GT(ssq, 0);
  EXPECT_EQ(lines[ssq + 1], "");
  // Row 1: sum of squares of X1 about its mean, 33 - 1/6; zeros below the diagonal.
  EXPECT_EQ(lines[ssq + 2].substr(0, 18), "    0.32833332E+02");
  EXPECT_EQ(lines[ssq + 3].substr(0, 18), "    0.00000000E+00");
  EXPECT_EQ(lines[ssq + 2].size(), 4u * 18u);
  const int corr = find_line(lines, " ***** CORRELATION MATRIX R *****");
  ASSERT_GT(corr, ssq);
  EXPECT_EQ(lines[corr + 2].substr(0, 18), "    0.10000000E+01");

  const int title = find_line(lines, "********** STEPWISE MULTIPLE REGPESSION ANALYSIS **********");
  ASSERT_GT(title, corr);
  EXPECT_EQ(lines[title + 1], "");
  EXPECT_EQ(lines[title + 2], " NUMBER OF DATA....................    6");
  EXPECT_EQ(lines[title + 3], " NUMBEP OF INDEPENDENT VARIABLES...    3");
  EXPECT_EQ(lines[title + 4], " CRITICAL F-VALUE..................    2.00");
  EXPECT_EQ(lines[title + 5], "");
  EXPECT_EQ(lines[title + 6], "");
  EXPECT_EQ(lines[title + 7], " ***** STEP NO. 1 *****     KZ = 0     KF = 0");

  // The depth enters, then X1, then X2; the depth leaves.
  int at = title;
  for (const char* step : {" VARIABLE ENTERING................    3", " VARIABLE ENTERING................    1",
                           " VARIABLE ENTERING................    2", " VARIABLE LEAVING.................    3"}) {
    const int found = find_line(lines, step, at);
    ASSERT_GT(found, at) << step;
    // Preceded by the 7 rows of the matrix and an empty line.
    EXPECT_EQ(lines[found - 1], "");
    for (int r = found - 8; r < found - 1; ++r) EXPECT_EQ(lines[r].size(), 7u * 18u) << step;
    EXPECT_EQ(lines[found + 1].substr(0, 34), " FRACTION OF VARIATION EXPLAINED..");
    EXPECT_EQ(lines[found + 2].substr(0, 34), " STANDARD ERROR OF Y..............");
    EXPECT_EQ(lines[found + 3].substr(0, 34), " CONSTANT IN REGRESSION EQUATION..");
    EXPECT_EQ(lines[found + 4], "");
    EXPECT_EQ(lines[found + 5], " VARIABLE     COEFFICIENT      STANDARD ERROR     PARTIAL F-VALUE");
    at = found;
  }
  // After the depth left: the table of X1 and X2 with the least-squares coefficients
  // and errors; the constant is the origin-time term.
  const Fit kept = least_squares(LEAVING_DATA, {1, 2});
  double constant = 0;
  std::istringstream(lines[at + 3].substr(34)) >> constant;
  EXPECT_NEAR(constant, kept.t0, 1e-5);
  for (int v : {1, 2}) {
    const std::string& row = lines[at + 5 + v];
    ASSERT_EQ(row.size(), 5u + 3u * 20u) << row;
    int number = 0;
    double coefficient = 0, error = 0, partial_f = 0;
    std::istringstream(row) >> number >> coefficient >> error >> partial_f;
    EXPECT_EQ(number, v);
    EXPECT_NEAR(coefficient, kept.b[v], 1e-5);
    EXPECT_NEAR(error, kept.se[v], 1e-5);
  }
  // The removal came at the third and last step: the printout ends with its table.
  EXPECT_EQ(lines.size(), size_t(at + 8));
  EXPECT_EQ(find_line(lines, " ***** STEP NO. 3 *****     KZ = 0     KF = 0"), at - 26);
}

TEST(StepwiseRegression, NoPrintoutBelowPrintLevelThree) {
  auto rd = with_rows(LEAVING_DATA);
  rd->IPRN = 2;
  EXPECT_TRUE(report_lines(*rd).empty());
}
