/*
 * Reduces the flow on one grid level to the few numbers the monitor needs. monitor_cell_sums works
 * in two passes: threads first fill a scratch array with two terms per cell, then each total is
 * added up by one thread in a fixed cell order. normalised_residuals turns those totals into
 * residuals relative to running maxima that the caller owns and must keep between calls.
 * entropy_measure stands apart and makes its own serial pass over the cells. Blocks with an empty
 * box are skipped in each loop over the blocks.
 */
#include "solver/output/monitor_sums.hpp"

#include <algorithm>
#include <cmath>

#include "solver/core/parallel.hpp"

namespace kes::solver::output {

namespace {

constexpr double kEntropyReference = 0.7142857142857143;  // (1/1.4) / 1.0^1.4

}  // namespace

// The result only points into `w`, which must outlive it and keep its arrays in place. An empty
// rho_v becomes null, the mark by which the residual loop leaves out that term.
ReferenceState reference_of(const ConservedArrays& w) {
  return {&w.rho, &w.rho_u, w.rho_v.empty() ? nullptr : &w.rho_v, &w.rho_w, &w.rho_e};
}
ReferenceState reference_of(const FlowState& w) {
  return {&w.rho, &w.rho_u, w.rho_v.empty() ? nullptr : &w.rho_v, &w.rho_w, &w.rho_e};
}

CellSums monitor_cell_sums(const BlockTable& blocks, int level, const FlowState& w,
                           const ReferenceState& ref, const FlatArray& dt, double work_divisor,
                           const TurbulenceSumInputs* turbulence, std::vector<double>& terms) {
  CellSums out;
  // Each cell's terms are formed on the threads, into one array for all the blocks of the level.
  // The sums then run over the cells in their order, each sum on a thread of its own: every sum
  // is the one-thread sum cell by cell, whatever the thread count, and the six (eight with the
  // turbulence) chains of additions run side by side instead of one after another.
  std::vector<std::size_t> first_of_block;
  // An empty block still gets an offset, though it adds no terms, so first_of_block stays aligned
  // with block_order. A first block of 4 x 3 x 2 cells takes 48 entries, and the next one starts
  // at 48.
  std::size_t total = 0;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    first_of_block.push_back(total);
    if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
    total += 2 * static_cast<std::size_t>(box.ni) * box.nj * box.nk;
    out.cells += static_cast<long long>(box.ni) * box.nj * box.nk;
  }
  // Resizing does not clear old values, so the pass below has to write both entries of every cell.
  terms.resize(total);
  for (std::size_t n = 0; n < blocks.block_order.size(); ++n) {
    const LevelBox& box = blocks.level_box(blocks.block_order[n], level);
    if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
    // Start of row (j, k) in the scratch array. In the 4 x 3 x 2 block, row (1, 2) follows three
    // rows of four cells and so starts 24 entries in. No two rows overlap, which lets the threads
    // write without locks.
    auto first_term = [&](int j, int k) {
      const std::size_t row = (j - 1) + static_cast<std::size_t>(box.nj) * (k - 1);
      return first_of_block[n] + 2 * static_cast<std::size_t>(box.ni) * row;
    };
    parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      double* t = terms.data() + first_term(j, k);
      for (int i = 1; i <= box.ni; ++i, t += 2) {
        const Index c = box.index(i, j, k);
        // Scales a change by the local time step and the work divisor; dt of 0.01 and a divisor of
        // 1 turn a change of 1e-4 into 0.01. Both must be nonzero.
        const double f = (1.0 / work_divisor) / dt[c];
        const double r0 = std::abs(w.rho[c] - (*ref.rho)[c]) * f;
        const double r1 = std::abs(w.rho_u[c] - (*ref.rho_u)[c]) * f;
        const double r2 = ref.rho_v ? std::abs(w.rho_v[c] - (*ref.rho_v)[c]) * f : 0.0;
        const double r3 = std::abs(w.rho_w[c] - (*ref.rho_w)[c]) * f;
        const double r4 = std::abs(w.rho_e[c] - (*ref.rho_e)[c]) * f;
        t[0] = r0 * r0 + r1 * r1 + r2 * r2 + r3 * r3 + r4 * r4;
        t[1] = 0.0;
        if (turbulence) {
          const double nut = (*turbulence->eddy_viscosity)[c];
          const double rt = turbulence->residual ? (*turbulence->residual)[c] : 0.0;
          // The lower bound of 1 keeps a small eddy viscosity from inflating the term: 0.2 divides
          // by the cell volume alone, 50 by 50 volumes.
          t[1] = std::abs(rt) / (std::max(1.0, nut) * (*turbulence->cell_volume)[c]);
        }
      }
    });
  }
  // Sum q: 0 the squared residuals, 1-5 the flow variables, 6 the eddy viscosity, 7 the
  // turbulence residuals.
  double chain[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const FlatArray* const flow_sums[5] = {&w.rho, &w.rho_u, &w.rho_v, &w.rho_w, &w.rho_e};
  // Each q writes only its own chain entry. Without turbulence the count stops at 6, so the null
  // pointer is never followed and entries 6 and 7 stay 0.
  parallel::for_each(turbulence ? 8 : 6, static_cast<Index>(out.cells), [&](Index q) {
    double sum = 0.0;
    for (std::size_t n = 0; n < blocks.block_order.size(); ++n) {
      const LevelBox& box = blocks.level_box(blocks.block_order[n], level);
      if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
      if (q == 0 || q == 7) {
        const double* t = terms.data() + first_of_block[n] + (q == 0 ? 0 : 1);
        const std::size_t count = static_cast<std::size_t>(box.ni) * box.nj * box.nk;
        // The terms are interleaved, hence the stride of 2: sum 0 reads the even entries, sum 7
        // the odd ones.
        for (std::size_t c = 0; c < count; ++c) sum += t[2 * c];
        continue;
      }
      const double* v = q <= 5 ? flow_sums[q - 1]->data() : turbulence->eddy_viscosity->data();
      for (int k = 1; k <= box.nk; ++k)
        for (int j = 1; j <= box.nj; ++j) {
          // Relies on the cells of one i-row lying next to each other in the field arrays.
          const double* row = v + box.index(1, j, k);
          for (int i = 0; i < box.ni; ++i) sum += row[i];
        }
    }
    chain[q] = sum;
  });
  out.squared_residual = chain[0];
  for (int c = 0; c < 5; ++c) out.flow[c] = chain[1 + c];
  out.eddy_viscosity = chain[6];
  out.turbulence_residual = chain[7];
  return out;
}

NormalisedResiduals normalised_residuals(const CellSums& sums, double& res_max,
                                         double& res_max_turb) {
  NormalisedResiduals r;
  const double count = sums.cells > 0 ? static_cast<double>(sums.cells) : 1.0;
  // The cell count divides outside the root: a sum of 5 over 100 cells gives sqrt(1) / 100 = 0.01.
  // A level without cells divides by 1.
  r.res = std::sqrt(0.2 * sums.squared_residual) / count;
  r.res_turb = std::sqrt(sums.turbulence_residual) / count;
  // The maxima must be raised before the division, so that a new peak gives a ratio of 1. With a
  // maximum of 0.04, a residual of 0.01 gives 0.25, while 0.05 becomes the maximum and gives 1.
  // The floor of 1e-20 keeps a zero residual from giving a zero ratio.
  res_max = std::max(res_max, r.res);
  res_max_turb = std::max(res_max_turb, r.res_turb);
  r.s = std::max(r.res, 1e-20) / res_max;
  r.st = std::max(r.res_turb, 1e-20) / res_max_turb;
  return r;
}

double entropy_measure(const BlockTable& blocks, int level, const FlowState& w,
                       const FlatArray& vol) {
  double weighted = 0.0, volume = 0.0;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index c = box.index(i, j, k);
          // At density 1 a pressure of 0.75 gives about 0.05. Values under the reference count as
          // 0 and cannot cancel positive ones, but their volume still enters the mean.
          const double e =
              std::max(0.0, (w.p[c] / std::pow(w.rho[c], 1.4)) / kEntropyReference - 1.0);
          weighted += e * vol[c];
          volume += vol[c];
        }
  }
  return volume != 0.0 ? weighted / volume : 0.0;
}

}  // namespace kes::solver::output
