/*
 * Factorises a dense square matrix once with LAPACK and keeps the factors for repeated solves. The
 * constructor leaves the packed factors and pivots in members, and solve replaces its vector with
 * the solution. A singular matrix is only recorded at construction; the error comes when solve is
 * called. The residual check needs the unfactored matrix, stored column by column.
 */
#include "common/dense_lu.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/error.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info);
}

namespace kes {

DenseLu::DenseLu(int n, const std::vector<double>& a) : n_(n) {
  if (n < 0) fatal("ERROR: LU FACTORISATION OF A MATRIX OF NEGATIVE ORDER " + std::to_string(n));
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  if (a.size() < nn) fatal("ERROR: LU FACTORISATION: THE MATRIX HOLDS FEWER THAN N x N VALUES");
  lu_.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(nn));
  pivots_.assign(static_cast<std::size_t>(std::max(n, 1)), 0);
  if (n == 0) return;
  int info = 0;
  const int lda = n;
  dgetrf_(&n, &n, lu_.data(), &lda, pivots_.data(), &info);
  if (info < 0) fatal("ERROR: DGETRF ARGUMENT " + std::to_string(-info) + " IS INVALID");
  // A positive info is the 1-based index of an exactly zero diagonal entry of U, where a solve
  // would divide by zero.
  zero_pivot_ = info;
}

void DenseLu::solve(std::vector<double>& x) const {
  if (zero_pivot_ != 0)
    fatal("ERROR: THE MATRIX OF THE LU SOLVE IS SINGULAR (ZERO PIVOT " +
          std::to_string(zero_pivot_) + ")");
  // Only the first n_ entries are read and overwritten, so a longer vector is accepted.
  if (static_cast<int>(x.size()) < n_) fatal("ERROR: LU SOLVE: THE RIGHT-HAND SIDE IS TOO SHORT");
  if (n_ == 0) return;
  const char trans = 'N';
  const int one = 1;
  int info = 0;
  dgetrs_(&trans, &n_, &one, lu_.data(), &n_, pivots_.data(), x.data(), &n_, &info);
  if (info < 0) fatal("ERROR: DGETRS ARGUMENT " + std::to_string(-info) + " IS INVALID");
}

double largest_residual(int n, const std::vector<double>& a, const std::vector<double>& x,
                        const std::vector<double>& b) {
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    // Row i steps through the columns: with n = 3, i = 1, j = 2 the entry is a[7].
    for (int j = 0; j < n; ++j)
      s += a[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] *
           x[static_cast<std::size_t>(j)];
    largest = std::max(largest, std::fabs(s - b[static_cast<std::size_t>(i)]));
  }
  return largest;
}

}  // namespace kes
