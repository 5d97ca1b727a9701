// The normal equations of a cluster in 4 x 4 blocks and their conjugate-gradient solution.
//
// Our own solver rather than a sparse library: the matrix has a fixed shape (one block per
// earthquake and one per linked pair, plus the rows that hold the cluster's mean shift),
// which a block-Jacobi preconditioned conjugate gradient handles in memory linear in the
// pairs and in time linear in the pairs per iteration, with no dense matrix and no
// dependency beyond the standard library; the same numerics serve the bootstrap, which
// solves the same matrix again for every replicate of the residuals.
#include <algorithm>
#include <cmath>
#include <thread>

#include "tools/relocate/relocate.h"

namespace relocate {

namespace {

// Systems of at least this many earthquakes share their products among threads.
constexpr int PARALLEL_ROWS = 2000;

// The inverse of a symmetric positive definite 4 x 4 matrix by Cholesky factors; false
// when it is not positive definite.
bool invert_spd(const std::array<double, 16>& a, std::array<double, 16>& inv) {
  double l[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = a[std::size_t(i * 4 + j)];
      for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      if (i == j) {
        if (!(s > 0) || !std::isfinite(s)) return false;
        l[i][i] = std::sqrt(s);
      } else {
        l[i][j] = s / l[j][j];
      }
    }
  // inv = L^-T L^-1, column by column.
  for (int c = 0; c < 4; ++c) {
    double y[4], x[4];
    for (int i = 0; i < 4; ++i) {
      double s = i == c ? 1.0 : 0.0;
      for (int k = 0; k < i; ++k) s -= l[i][k] * y[k];
      y[i] = s / l[i][i];
    }
    for (int i = 3; i >= 0; --i) {
      double s = y[i];
      for (int k = i + 1; k < 4; ++k) s -= l[k][i] * x[k];
      x[i] = s / l[i][i];
    }
    for (int i = 0; i < 4; ++i) inv[std::size_t(i * 4 + c)] = x[i];
  }
  return true;
}

}  // namespace

void BlockSystem::reset(int n) {
  n_ = n;
  diag_.assign(std::size_t(n), {});
  off_.clear();
  pair_index_.clear();
  last_index_ = -1;
  b_.assign(std::size_t(4 * n), 0.0);
  inverse_.clear();
  std::fill(std::begin(mean_weight_), std::end(mean_weight_), 0.0);
}

void BlockSystem::add_row(int i, const double gi[4], int j, const double gj[4], double w, double r) {
  auto& di = diag_[std::size_t(i)];
  auto& dj = diag_[std::size_t(j)];
  for (int p = 0; p < 4; ++p) {
    b_[std::size_t(4 * i + p)] += w * gi[p] * r;
    b_[std::size_t(4 * j + p)] += w * gj[p] * r;
    for (int q = 0; q < 4; ++q) {
      di[std::size_t(p * 4 + q)] += w * gi[p] * gi[q];
      dj[std::size_t(p * 4 + q)] += w * gj[p] * gj[q];
    }
  }
  // The block of the pair, kept once with i < j.
  const double* u = gi;
  const double* v = gj;
  if (i > j) std::swap(i, j), std::swap(u, v);
  // Rows come grouped by pair: the pair of the row before is found without the table.
  const std::uint64_t key = (std::uint64_t(i) << 32) | std::uint64_t(j);
  if (key != last_key_ || last_index_ < 0) {
    auto [it, added] = pair_index_.emplace(key, int(off_.size()));
    if (added) off_.push_back({i, j, {}});
    last_key_ = key;
    last_index_ = it->second;
  }
  auto& m = off_[std::size_t(last_index_)].m;
  for (int p = 0; p < 4; ++p)
    for (int q = 0; q < 4; ++q) m[std::size_t(p * 4 + q)] += w * u[p] * v[q];
}

void BlockSystem::add_single(int i, int c, double w, double r) {
  diag_[std::size_t(i)][std::size_t(c * 5)] += w;
  b_[std::size_t(4 * i + c)] += w * r;
}

void BlockSystem::finish(const double mean_weight[4], double damp) {
  pair_index_.clear();
  last_index_ = -1;
  // Damping relative to the mean of each unknown's diagonal: it bounds the shift of an
  // earthquake whose links leave a direction undetermined, and changes little else.
  double mean_diag[4] = {};
  for (const auto& d : diag_)
    for (int c = 0; c < 4; ++c) mean_diag[c] += d[std::size_t(c * 5)];
  for (int c = 0; c < 4; ++c) {
    mean_diag[c] = n_ > 0 ? mean_diag[c] / n_ : 0;
    if (!(mean_diag[c] > 0)) mean_diag[c] = 1;
    mean_weight_[c] = mean_weight[c];
  }
  // The rows' lists of off-diagonal blocks.
  row_start_.assign(std::size_t(n_) + 1, 0);
  for (const Entry& e : off_) ++row_start_[std::size_t(e.i) + 1], ++row_start_[std::size_t(e.j) + 1];
  for (int i = 0; i < n_; ++i) row_start_[std::size_t(i) + 1] += row_start_[std::size_t(i)];
  row_entries_.assign(std::size_t(row_start_[std::size_t(n_)]), {0, false});
  {
    std::vector<int> fill(row_start_.begin(), row_start_.end() - 1);
    for (std::size_t k = 0; k < off_.size(); ++k) {
      row_entries_[std::size_t(fill[std::size_t(off_[k].i)]++)] = {int(k), false};
      row_entries_[std::size_t(fill[std::size_t(off_[k].j)]++)] = {int(k), true};
    }
  }
  inverse_.assign(diag_.size(), {});
  for (std::size_t i = 0; i < diag_.size(); ++i) {
    for (int c = 0; c < 4; ++c) diag_[i][std::size_t(c * 5)] += damp * mean_diag[c];
    std::array<double, 16> a = diag_[i];
    for (int c = 0; c < 4; ++c) a[std::size_t(c * 5)] += mean_weight_[c];
    if (!invert_spd(a, inverse_[i])) {
      // A block without information: its diagonal alone.
      inverse_[i] = {};
      for (int c = 0; c < 4; ++c) inverse_[i][std::size_t(c * 5)] = 1.0 / std::max(a[std::size_t(c * 5)], 1e-12);
    }
  }
}

void BlockSystem::multiply_rows(const std::vector<double>& x, std::vector<double>& y, int first, int last) const {
  for (int i = first; i < last; ++i) {
    const auto& d = diag_[std::size_t(i)];
    double yi[4];
    for (int p = 0; p < 4; ++p) {
      double s = 0;
      for (int q = 0; q < 4; ++q) s += d[std::size_t(p * 4 + q)] * x[std::size_t(4 * i + q)];
      yi[p] = s;
    }
    for (int k = row_start_[std::size_t(i)]; k < row_start_[std::size_t(i) + 1]; ++k) {
      const auto [index, transposed] = row_entries_[std::size_t(k)];
      const Entry& e = off_[std::size_t(index)];
      const double* xj = &x[std::size_t(4 * (transposed ? e.i : e.j))];
      for (int p = 0; p < 4; ++p)
        for (int q = 0; q < 4; ++q) yi[p] += (transposed ? e.m[std::size_t(q * 4 + p)] : e.m[std::size_t(p * 4 + q)]) * xj[q];
    }
    for (int p = 0; p < 4; ++p) y[std::size_t(4 * i + p)] = yi[p];
  }
}

void BlockSystem::multiply(const std::vector<double>& x, std::vector<double>& y, int wanted) const {
  y.assign(std::size_t(4 * n_), 0.0);
  // Rows in contiguous ranges, one per thread: every row is summed in the same order
  // whatever the number of threads.
  const int threads = n_ >= PARALLEL_ROWS ? (wanted > 0 ? wanted : threads_) : 1;
  if (threads <= 1) {
    multiply_rows(x, y, 0, n_);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] { multiply_rows(x, y, int(std::int64_t(n_) * t / threads), int(std::int64_t(n_) * (t + 1) / threads)); });
    for (std::thread& th : pool) th.join();
  }
  // The rows that hold each unknown's mean at zero: weight w on (sum x)^2.
  for (int c = 0; c < 4; ++c) {
    if (mean_weight_[c] == 0) continue;
    double s = 0;
    for (int i = 0; i < n_; ++i) s += x[std::size_t(4 * i + c)];
    for (int i = 0; i < n_; ++i) y[std::size_t(4 * i + c)] += mean_weight_[c] * s;
  }
}

int BlockSystem::solve(const std::vector<double>& rhs, std::vector<double>& x, double tolerance,
                       int max_iterations, int threads) const {
  const std::size_t m = std::size_t(4 * n_);
  x.assign(m, 0.0);
  std::vector<double> r = rhs, z(m), p(m), q(m);
  auto precondition = [&](const std::vector<double>& in, std::vector<double>& out) {
    for (int i = 0; i < n_; ++i) {
      const auto& inv = inverse_[std::size_t(i)];
      for (int a = 0; a < 4; ++a) {
        double s = 0;
        for (int b = 0; b < 4; ++b) s += inv[std::size_t(a * 4 + b)] * in[std::size_t(4 * i + b)];
        out[std::size_t(4 * i + a)] = s;
      }
    }
  };
  double norm_b = 0;
  for (double v : rhs) norm_b += v * v;
  norm_b = std::sqrt(norm_b);
  if (!(norm_b > 0) || !std::isfinite(norm_b)) return 0;
  precondition(r, z);
  p = z;
  double rz = 0;
  for (std::size_t k = 0; k < m; ++k) rz += r[k] * z[k];
  int it = 0;
  for (; it < max_iterations; ++it) {
    multiply(p, q, threads);
    double pq = 0;
    for (std::size_t k = 0; k < m; ++k) pq += p[k] * q[k];
    if (!(pq > 0) || !std::isfinite(pq)) break;  // no descent left: singular in this direction
    const double alpha = rz / pq;
    double norm_r = 0;
    for (std::size_t k = 0; k < m; ++k) {
      x[k] += alpha * p[k];
      r[k] -= alpha * q[k];
      norm_r += r[k] * r[k];
    }
    if (std::sqrt(norm_r) <= tolerance * norm_b) {
      ++it;
      break;
    }
    precondition(r, z);
    double rz_new = 0;
    for (std::size_t k = 0; k < m; ++k) rz_new += r[k] * z[k];
    const double beta = rz_new / rz;
    rz = rz_new;
    for (std::size_t k = 0; k < m; ++k) p[k] = z[k] + beta * p[k];
  }
  return it;
}

}  // namespace relocate
