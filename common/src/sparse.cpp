/*
 * Stores a square dense matrix as compressed rows and solves linear systems with it by conjugate
 * gradients. The dense table is column-major with indices from 0, while row starts and column
 * numbers in the compressed form count from 1, so each use of them subtracts 1. The solver counts
 * the entries above a threshold, compresses them with that same threshold, and then multiplies by
 * the compressed form in each iteration.
 */
#include "common/sparse.hpp"

#include <cmath>
#include <cstddef>

namespace kes::sparse {

namespace {

double entry(const std::vector<double>& a, int n, int i, int j) {
  return a[static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * static_cast<std::size_t>(j)];
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

// An entry counts only when its magnitude is strictly above the threshold, so with threshold 0
// exact zeros are left out.
int count_matrix_nonzeros(const std::vector<double>& a, int n, double threshold) {
  int count = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (std::fabs(entry(a, n, i, j)) > threshold) ++count;
  return count;
}

// nnz must come from count_matrix_nonzeros with the same table and threshold, because it sets the
// last row start. For the rows (4, 1) and (0, 3) with threshold 0, values are 4, 1, 3, columns 1,
// 2, 2 and row starts 1, 3, 4.
CompressedRows compress_matrix_rows(const std::vector<double>& a, int n, int nnz, double threshold) {
  CompressedRows c;
  if (n < 1) {
    c.row_start.assign(1, nnz + 1);
    return c;
  }
  c.values.reserve(static_cast<std::size_t>(nnz > 0 ? nnz : 0));
  c.columns.reserve(static_cast<std::size_t>(nnz > 0 ? nnz : 0));
  c.row_start.assign(static_cast<std::size_t>(n) + 1, 0);
  c.row_start[0] = 1;
  int p = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double v = entry(a, n, i, j);
      if (std::fabs(v) > threshold) {
        ++p;
        c.values.push_back(v);
        c.columns.push_back(j + 1);
      }
    }
    // The end of row i is also the start of row i+1, so an empty row shows as two equal starts.
    c.row_start[static_cast<std::size_t>(i) + 1] = p + 1;
  }
  c.row_start[static_cast<std::size_t>(n)] = nnz + 1;
  return c;
}

void multiply_compressed_rows(const CompressedRows& c, int n, const std::vector<double>& x,
                              std::vector<double>& y) {
  // y is sized and zeroed first, so rows without entries keep 0. It must not be the same vector as
  // x, which is still to be read.
  y.assign(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
  for (int i = 0; i < n; ++i) {
    const int first = c.row_start[static_cast<std::size_t>(i)] - 1;
    const int last = c.row_start[static_cast<std::size_t>(i) + 1] - 1;
    if (last <= first) continue;
    double s = 0.0;
    for (int p = first; p < last; ++p)
      s += c.values[static_cast<std::size_t>(p)] * x[static_cast<std::size_t>(c.columns[static_cast<std::size_t>(p)] - 1)];
    y[static_cast<std::size_t>(i)] = s;
  }
}

// Writes only the stored entries; the other elements of a keep what they held, so the caller sizes
// and clears the table.
void expand_compressed_rows(std::vector<double>& a, int n, const CompressedRows& c) {
  for (int i = 0; i < n; ++i)
    for (int p = c.row_start[static_cast<std::size_t>(i)] - 1; p < c.row_start[static_cast<std::size_t>(i) + 1] - 1; ++p)
      a[static_cast<std::size_t>(i) + static_cast<std::size_t>(n) *
                                          static_cast<std::size_t>(c.columns[static_cast<std::size_t>(p)] - 1)] =
          c.values[static_cast<std::size_t>(p)];
}

// x holds the starting guess on entry and the solution on return. The method suits symmetric
// positive definite matrices.
void solve_conjugate_gradient_compressed(const std::vector<double>& a, const std::vector<double>& b,
                                         int n, double tolerance, double& largest_residual,
                                         int limit, std::vector<double>& x, int& iterations,
                                         double threshold) {
  const int nnz = count_matrix_nonzeros(a, n, threshold);
  const CompressedRows c = compress_matrix_rows(a, n, nnz, threshold);
  const std::size_t m = static_cast<std::size_t>(n > 0 ? n : 0);
  std::vector<double> r(m), p, q;
  // The initial residual from the dense table, every entry included.
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += entry(a, n, i, j) * x[static_cast<std::size_t>(j)];
    r[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)] - s;
  }
  p = r;
  if (limit > 0) {
    double rho0 = 0.0;
    for (int k = 0;;) {
      const double rho = dot(r, r);
      if (k == 0) rho0 = rho;
      multiply_compressed_rows(c, n, p, q);
      const double pq = dot(p, q);
      // A direction with no positive curvature gives a zero step, which also avoids dividing by
      // zero when the residual is already zero.
      const double alpha = pq > 0.0 ? rho / pq : 0.0;
      for (std::size_t i = 0; i < m; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * q[i];
      }
      const double rho_new = dot(r, r);
      const double beta = rho > 0.0 ? rho_new / rho : 0.0;
      for (std::size_t i = 0; i < m; ++i) p[i] = r[i] + beta * p[i];
      // Compares squared norms, hence the squared tolerance: with tolerance 0.001 and a starting
      // norm of 2, it stops at a norm of 0.002. iterations is set only here; when the limit ends
      // the loop, the caller's value stays.
      if (rho_new <= tolerance * tolerance * rho0) {
        iterations = k + 1;
        break;
      }
      if (++k >= limit) break;
    }
  }
  std::vector<double> y;
  // The residual is computed afresh from x, since the updated r gathers rounding error.
  multiply_compressed_rows(c, n, x, y);
  largest_residual = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double res = b[i] - y[i];
    // Magnitudes are compared but the signed value is kept, so the result may be negative.
    if (std::fabs(res) > std::fabs(largest_residual)) largest_residual = res;
  }
}

}  // namespace kes::sparse
