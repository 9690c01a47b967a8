#include "solver/output/monitor_history.hpp"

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

}  // namespace kes::solver::output
