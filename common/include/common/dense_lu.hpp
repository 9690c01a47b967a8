#pragma once
// Dense LU factorisation with partial pivoting through LAPACK (dgetrf/dgetrs). One factorisation
// serves any number of right-hand sides: the radial-basis-function solves of the solver factor
// their interpolation matrix once for the three coordinate directions, and the grid generator's
// smoother solves single systems.
//
//   DenseLu lu(n, a);            // a: n x n, column-major; copied, a is left unchanged
//   if (lu.singular()) ...       // an exactly zero pivot (the solve would divide by it)
//   lu.solve(x);                 // x: b in, the solution out
#include <vector>

namespace kes {

class DenseLu {
 public:
  DenseLu() = default;
  // Factorises a copy of the n x n column-major matrix a (leading dimension n).
  DenseLu(int n, const std::vector<double>& a);

  int size() const { return n_; }
  // The 1-based position of the first exactly zero pivot, 0 when there is none.
  int zero_pivot() const { return zero_pivot_; }
  bool singular() const { return zero_pivot_ != 0; }

  // Solves A x = b in place (x holds b on entry; at least n values). FatalError when the matrix
  // is singular.
  void solve(std::vector<double>& x) const;

 private:
  int n_ = 0;
  int zero_pivot_ = 0;
  std::vector<double> lu_;
  std::vector<int> pivots_;
};

// max_i |(A x)_i - b_i| for the n x n column-major A.
double largest_residual(int n, const std::vector<double>& a, const std::vector<double>& x,
                        const std::vector<double>& b);

}  // namespace kes
