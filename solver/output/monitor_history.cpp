#include "solver/output/monitor_history.hpp"

#include <algorithm>
#include <cmath>

namespace kes::solver::output {

void ConvergenceHistory::ensure_rows(int rows) {
  const std::size_t size = static_cast<std::size_t>(rows) * kColumns * 2;
  if (data_.size() != size) data_.assign(size, 0.0);
  rows_ = rows;
}

void ConvergenceHistory::record(int n, const double (&flow_sums)[5], double cl, double cd,
                                const WallLoads& loads, double eddy_sum) {
  for (int c = 0; c < 5; ++c) at(n, c + 1, 1) = flow_sums[c];
  at(n, 6, 1) = cl;
  at(n, 7, 1) = cd;
  at(n, 8, 1) = loads.cmx;
  at(n, 9, 1) = loads.cmy;
  at(n, 10, 1) = loads.cmz;
  at(n, 11, 1) = eddy_sum;
}

namespace {

// The standard deviation of column `col` of page `page` over the rows first..first + count - 1.
double standard_deviation(const ConvergenceHistory& hist, int col, int page, int first,
                          int count) {
  double mean = 0.0;
  for (int r = first; r < first + count; ++r) mean += hist.at(r, col, page);
  mean /= count;
  double var = 0.0;
  for (int r = first; r < first + count; ++r) {
    const double d = mean - hist.at(r, col, page);
    var += d * d;
  }
  return std::sqrt(var / count);
}

}  // namespace

ScatterStatistics scatter_statistics(ConvergenceHistory& hist, int n, int m, bool steady) {
  ScatterStatistics sc;
  const int first1 = steady ? n - m + 1 : 1, count1 = steady ? m : n;
  const int first2 = steady ? n - m + 1 : 2, count2 = steady ? m : n - 1;

  // Loads that are zero in every row of the window (no load surface, or a wall pressure of 0):
  // their zero scatter says nothing about convergence.
  sc.loads_identically_zero = true;
  for (int r = std::max(1, first1); r <= n; ++r)
    for (int c = 6; c <= 10; ++c)
      if (hist.at(r, c, 1) != 0.0) sc.loads_identically_zero = false;

  // First-order scatter: relative standard deviation of each column over the window.
  if (n > (steady ? m : 1)) {
    for (int c = 1; c <= 11; ++c)
      hist.at(n, c, 2) = standard_deviation(hist, c, 1, first1, count1) /
                         std::max(0.001, std::abs(hist.at(n, c, 1)));
    sc.turb1 = hist.at(n, 11, 2);
    sc.flow1 = 0.5 * (hist.at(n, 1, 2) + hist.at(n, 5, 2));
    sc.load1 = 0.2 * (hist.at(n, 6, 2) + hist.at(n, 7, 2) + hist.at(n, 8, 2) + hist.at(n, 9, 2) +
                      hist.at(n, 10, 2));
  }
  // Second-order scatter: standard deviation of the first-order values over the window.
  if (n > (steady ? 2 * m : 2)) {
    double sd[12] = {};
    for (int c = 1; c <= 11; ++c) sd[c] = standard_deviation(hist, c, 2, first2, count2);
    sc.turb2 = sd[11];
    sc.flow2 = 0.5 * (sd[1] + sd[5]);
    sc.load2 = 0.2 * (sd[6] + sd[7] + sd[8] + sd[9] + sd[10]);
  }
  if (sc.loads_identically_zero) sc.load1 = sc.load2 = 1.0;
  return sc;
}

LoadRanges load_ranges(const ConvergenceHistory& hist, int n, int m) {
  const int lo = std::max(1, n - m + 1);
  double cl_min = hist.at(n, 6, 1), cl_max = cl_min, cd_min = hist.at(n, 7, 1), cd_max = cd_min;
  for (int r = lo; r <= n; ++r) {
    // Loads that are not numbers have not settled.
    if (!std::isfinite(hist.at(r, 6, 1)) || !std::isfinite(hist.at(r, 7, 1)))
      return {HUGE_VAL, HUGE_VAL};
    cl_min = std::min(cl_min, hist.at(r, 6, 1));
    cl_max = std::max(cl_max, hist.at(r, 6, 1));
    cd_min = std::min(cd_min, hist.at(r, 7, 1));
    cd_max = std::max(cd_max, hist.at(r, 7, 1));
  }
  return {cl_max - cl_min, cd_max - cd_min};
}

void window_load_means(const ConvergenceHistory& hist, int n, int m, double (&means)[5]) {
  const int lo = std::max(1, n - m + 1);
  for (int c = 6; c <= 10; ++c) {
    means[c - 6] = 0.0;
    for (int r = lo; r <= n; ++r) means[c - 6] += hist.at(r, c, 1);
    means[c - 6] /= (n - lo + 1);
  }
}

}  // namespace kes::solver::output
