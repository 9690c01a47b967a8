// Dense and compressed linear-system utilities: Wendland RBF fit and dense conjugate gradients,
// Gaussian elimination, and the LAPACK LU solve.
#include "tarvel/linear_solvers.hpp"

#include <algorithm>
#include <cmath>

#include "common/dense_lu.hpp"
#include "common/error.hpp"
#include "common/format.hpp"

namespace kes::tarvel {

namespace {

double dotv(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Storage is by columns: entry (i, j) sits at j * n + i. The outer loop over j therefore walks
// through memory in order.
void dense_multiply(const std::vector<double>& a, int n, const std::vector<double>& x,
                    std::vector<double>& y) {
  y.assign(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) y[i] += a[static_cast<std::size_t>(j) * n + i] * x[j];
}

// One conjugate-gradient iteration; returns r_new . r_new.
double cg_step(const CompressedRows& c, std::vector<double>& x, std::vector<double>& r,
               std::vector<double>& p, std::vector<double>& ap) {
  multiply(c, p, ap);
  const double rr = dotv(r, r);
  const double pap = dotv(p, ap);
  // A zero search direction makes pap zero; a step of 0 then leaves x and r unchanged instead of
  // dividing by zero. The test on rr below guards beta in the same way.
  const double alpha = pap <= 0.0 ? 0.0 : rr / pap;
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] += alpha * p[i];
    r[i] -= alpha * ap[i];
  }
  const double rnew = dotv(r, r);
  const double beta = rr <= 0.0 ? 0.0 : rnew / rr;
  // The new direction needs the updated r and the old p, so this must follow the loop above.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = r[i] + beta * p[i];
  return rnew;
}

}  // namespace

// The nonzeros are counted first with the same threshold, and that count is handed to the
// compression.
CompressedRows compress_rows(const std::vector<double>& a, int n) {
  const double threshold = sparse::kGridThreshold;
  return sparse::compress_matrix_rows(a, n, sparse::count_matrix_nonzeros(a, n, threshold), threshold);
}

// row_start holds one entry more than there are rows, hence the minus 1.
void multiply(const CompressedRows& a, const std::vector<double>& x, std::vector<double>& y) {
  sparse::multiply_compressed_rows(a, static_cast<int>(a.row_start.size()) - 1, x, y);
}

// Finds the n coefficients for each of k right-hand sides, stored one after another in rhs and
// solutions. The points are n x values, then n y, then n z, and c is the radius at which the
// weight reaches zero.
void solve_rbf_wendland_cg(Console& console, int n, const std::vector<double>& points,
                           const std::vector<double>& rhs, std::vector<double>& solutions,
                           double c, int k) {
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double dx = points[i] - points[j], dy = points[n + i] - points[n + j],
                   dz = points[2 * n + i] - points[2 * n + j];
      const double x = std::min(1.0, std::sqrt(dx * dx + dy * dy + dz * dz) / c);
      const double v = 1.0 - x;
      // Same function as wendland_weight. The matrix is symmetric, as conjugate gradients require,
      // with 1 on the diagonal and 0 for pairs at least c apart.
      a[static_cast<std::size_t>(j) * n + i] = (v * v) * (v * v) * (4.0 * x + 1.0);
    }
  solutions.assign(static_cast<std::size_t>(n) * k, 0.0);
  for (int d = 0; d < k; ++d) {
    const CompressedRows cr = compress_rows(a, n);
    std::vector<double> b(rhs.begin() + static_cast<std::ptrdiff_t>(d) * n,
                          rhs.begin() + static_cast<std::ptrdiff_t>(d + 1) * n);
    std::vector<double> x(n, 0.0), ax, r(n), p, ap;
    dense_multiply(a, n, x, ax);
    for (int i = 0; i < n; ++i) r[i] = b[i] - ax[i];
    p = r;
    // The squared residual cannot be negative, so the loop ends early only when it reaches exactly
    // zero.
    for (int it = 0; it < 100000; ++it)
      if (cg_step(cr, x, r, p, ap) <= 0.0) break;
    std::copy(x.begin(), x.end(), solutions.begin() + static_cast<std::ptrdiff_t>(d) * n);
    // The reported error is measured with the full matrix, not the compressed copy used in the
    // iteration.
    dense_multiply(a, n, x, ax);
    double err = -100000.0;
    for (int i = 0; i < n; ++i) err = std::max(err, std::fabs(ax[i] - b[i]));
    console.line((fmt::FreeLine() << "MAX (Ax-b) ERROR, DIMENSION" << (d + 1) << err).str());
  }
}

// x is both the starting guess and the answer, so it must hold n values on entry. iterations is
// set only when the tolerance is met within limit steps; otherwise it keeps the caller's value.
void solve_dense_cg(const std::vector<double>& a, const std::vector<double>& b, int n, double tol,
                    double& largest_residual, int limit, std::vector<double>& x, int& iterations) {
  const CompressedRows cr = compress_rows(a, n);
  std::vector<double> ax, r(n), p, ap;
  multiply(cr, x, ax);
  for (int i = 0; i < n; ++i) r[i] = b[i] - ax[i];
  p = r;
  const double r0 = dotv(r, r);
  for (int it = 1; it <= limit; ++it) {
    const double rnew = cg_step(cr, x, r, p, ap);
    // Both sides are squared lengths, so tol is relative to the starting residual: 1e-3 asks for a
    // squared drop of 1e-6.
    if (rnew <= tol * tol * r0) {
      iterations = it;
      break;
    }
  }
  multiply(cr, x, ax);
  // Recomputed from x rather than taken from the updated r, which can drift by rounding. The sign
  // of the largest entry is kept.
  largest_residual = 0.0;
  for (int i = 0; i < n; ++i) {
    const double res = b[i] - ax[i];
    if (std::fabs(res) > std::fabs(largest_residual)) largest_residual = res;
  }
}

// Column k of a is the right-hand side on entry and the solution on return; the first n columns
// are overwritten by the elimination. For rows (2, 1 | 3) and (4, 5 | 9), the factor 2 leaves (3 |
// 3), so the second unknown is 1 and the first is (3 - 1) / 2 = 1.
void solve_gauss_no_pivot(Console& console, std::vector<double>& a, int n, int k) {
  auto el = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(j - 1) * n + (i - 1)]; };
  // The check at the end needs the matrix as it was, which the elimination destroys.
  std::vector<double> saved(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n) * n);
  std::vector<double> rhs(n);
  for (int i = 1; i <= n; ++i) rhs[i - 1] = el(i, k);
  for (int j = 1; j <= n - 1; ++j) {
    if (el(j, j) == 0.0)
      fatal("ERROR: tarvel: zero pivot in row " + std::to_string(j) + " of the elimination");
    for (int i = j + 1; i <= n; ++i) {
      const double f = el(i, j) / el(j, j);
      // Starts at j + 1, so entries below the diagonal keep stale values that are not read again.
      for (int c = j + 1; c <= k; ++c) el(i, c) -= f * el(j, c);
    }
  }
  // Works from the last row upwards, since each row needs the unknowns after it.
  for (int i = n; i >= 1; --i) {
    if (el(i, i) == 0.0)
      fatal("ERROR: tarvel: zero pivot in row " + std::to_string(i) + " of the elimination");
    double s = el(i, k);
    for (int l = i + 1; l <= n; ++l) s -= el(i, l) * el(l, k);
    el(i, k) = s / el(i, i);
  }
  for (int j = 1; j <= n; ++j) {
    double s = 0.0;
    for (int i = 1; i <= n; ++i) s += saved[static_cast<std::size_t>(i - 1) * n + (j - 1)] * el(i, k);
    console.line((fmt::FreeLine() << "ERROR " << j << " =" << std::fabs(s - rhs[j - 1])).str());
  }
}

void lu_solve_with_residual(int n, const std::vector<double>& a, const std::vector<double>& b,
                            std::vector<double>& x, double& largest_residual) {
  const DenseLu lu(n, a);
  if (lu.singular())
    fatal("ERROR: tarvel: the matrix of the LU solve is singular (zero pivot " +
          std::to_string(lu.zero_pivot()) + ")");
  x.assign(b.begin(), b.begin() + n);
  lu.solve(x);
  // Qualified with kes:: because the parameter of the same name hides the function.
  largest_residual = kes::largest_residual(n, a, x, b);
}

}  // namespace kes::tarvel
