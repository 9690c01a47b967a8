#pragma once
// The convergence history of the monitor and the scatter statistics over its sample window.
//
// The history holds rows 1..MAX_CYCLES + 1, 12 columns, 2 pages, row fastest. Its row is the
// cycle number n of a monitor call, counted from 1 in every physical step and coupling
// sub-iteration; the final call of a steady run that did not converge uses n = MAX_CYCLES + 1.
// Page 1 holds what the call measured (columns 1-5 the sums of the five conserved variables,
// 6 and 7 lift and drag, 8-10 the three moments, 11 the eddy-viscosity sum), page 2 the
// first-order scatter of each column. Rows are never cleared: a step overwrites the rows of
// the previous one as its cycles reach them.
#include <algorithm>
#include <cmath>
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

// The scatter of one monitor call: first-order (relative standard deviation of each column over
// the window) and second-order (standard deviation of the first-order values), averaged into
// the load, flow and turbulence measures. 1 where the window is not yet full.
struct ScatterStatistics {
  double load1 = 1.0, flow1 = 1.0, turb1 = 1.0;
  double load2 = 1.0, flow2 = 1.0, turb2 = 1.0;
  bool loads_identically_zero = false;  // no load ever seen in the window: load scatter set to 1
};

// A printable logarithm: a zero scatter or residual shows as -99.
inline double log10_shown(double x) { return std::log10(std::max(x, 1e-99)); }

// The scatter of row n with the sample window m: steady runs take the last m rows, other runs
// every row of the step (rows 1..n, and 2..n for the second order). Writes page 2 of row n.
ScatterStatistics scatter_statistics(ConvergenceHistory& history, int n, int m, bool steady);

// How far the lift and the drag moved over the window of row n: the largest less the smallest
// value of each over the last m rows up to n (the rows present when fewer than m). Absolute
// ranges of the coefficients: a lift swinging through zero is not inflated by its small value.
struct LoadRanges {
  double cl = 0.0, cd = 0.0;
};
LoadRanges load_ranges(const ConvergenceHistory& history, int n, int m);

// The means of the five load columns over the last m rows up to n (the rows present when fewer
// than m), for finalloads.dat.
void window_load_means(const ConvergenceHistory& history, int n, int m, double (&means)[5]);

}  // namespace kes::solver::output
