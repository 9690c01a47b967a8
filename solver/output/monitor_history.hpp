#pragma once
// The convergence history of the monitor.
//
// The history holds rows 1..MAX_CYCLES + 1, 12 columns, 2 pages, row fastest. Its row is the
// cycle number n of a monitor call, counted from 1 in every physical step and coupling
// sub-iteration; the final call of a steady run that did not converge uses n = MAX_CYCLES + 1.
// Page 1 holds what the call measured (columns 1-5 the sums of the five conserved variables,
// 6 and 7 lift and drag, 8-10 the three moments, 11 the eddy-viscosity sum), page 2 the
// first-order scatter of each column. Rows are never cleared: a step overwrites the rows of
// the previous one as its cycles reach them.
#include <cstddef>
#include <vector>

#include "solver/output/loads.hpp"

namespace kes::solver::output {

class ConvergenceHistory {
 public:
  static constexpr int kColumns = 12;

  // (Re)sizes the history to `rows` rows, all zero, when it does not have that size.
  void ensure_rows(int rows);

  double& at(int row, int col, int page) { return data_[offset(row, col, page)]; }
  double at(int row, int col, int page) const { return data_[offset(row, col, page)]; }

  // Page 1 of row n: the five conserved sums, the lift and drag turned by the incidence, the
  // moments and the eddy-viscosity sum.
  void record(int n, const double (&flow_sums)[5], double cl, double cd, const WallLoads& loads,
              double eddy_sum);

  // All entries in storage order (rows fastest, then columns, then pages).
  const std::vector<double>& data() const { return data_; }

 private:
  std::size_t offset(int row, int col, int page) const {
    return static_cast<std::size_t>((row - 1) + rows_ * (col - 1) + rows_ * kColumns * (page - 1));
  }
  std::vector<double> data_;
  int rows_ = 0;
};

}  // namespace kes::solver::output
