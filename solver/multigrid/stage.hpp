#pragma once
// The cell update of one multistage stage: every stage starts again from the state saved at the
// start of the sweep, W = W0 - alpha(s) dt / V (R + forcing), and recomputes the pressure.
#include <array>

#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/strips.hpp"

namespace kes::solver {

// dt <- dt alpha(s) / alpha(s-1) on the interior of block b (product first, then quotient).
void scale_local_step(const BlockTable& blocks, int level, int block, int stage,
                      const std::array<double, 7>& alpha, FlatArray& local_step);

// What the stage update does besides the update, in the same pass over the cells:
//   scale_step    the local step is scaled first, dt <- dt a / b exactly as scale_local_step
//                 scales it (a = alpha(s), b = alpha(s - 1)), and the update takes the scaled step;
//   zero_forcing  the forcing is zero in every interior cell (on the finest level, where it is
//                 cleared on entering the level): it is not read, and its zero enters each sum as
//                 a constant in the same place, so that the result is the one the zero arrays give.
//   save_start    (2D) the state at the start of the sweep is the state itself, whose interior
//                 the time step left unsaved (TimeStepInputs::save_interior): each cell reads it
//                 from `w` and saves it into `saved` before the update replaces it (the first
//                 stage of the sweep).
struct StageUpdateOptions {
  bool scale_step = false;
  double a = 1.0, b = 1.0;
  bool zero_forcing = false;
  bool save_start = false;
  // The weight of a row's cells in the thread threshold: that of the loops that formed the
  // residual (parallel.hpp). Counted as plain cells, the update of a level whose upwind residual
  // had run on sixteen threads ran on one and took three to five times as long as in a run on
  // one thread alone.
  Index row_weight = 1;
};

// 2D cell update of block b: rho from R + F; momenta and energy from R + G + F + H, with
// f = dt / V times the update factor; then the pressure.
void update_cells_2d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, FlatArray& local_step, const FlatArray& volume,
                     ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& viscous, const ConservedArrays& forcing,
                     const ConservedArrays& viscous_forcing, FlowState& w,
                     const StageUpdateOptions& options = {});

// The cell update row by row, from each row's residual as the pass that forms it hands it over
// (sink(): a RowSink; values rho, rho_u, rho_w, rho_e in two dimensions, rho, rho_u, rho_v,
// rho_w, rho_e in three) instead of from residual arrays: the values update_cells_2d or
// update_cells_3d give when the residual arrays hold that balance, in a run without viscous terms
// (their zeros enter the 2D sums as update_cells_2d adds them). The arrays named here must
// outlive the sink; `w` is written row by row as the rows come (and, 2D with save_start, `saved`).
template <int D>
class StageRowUpdate {
 public:
  StageRowUpdate(double gamma, double update_factor, FlatArray& local_step,
                 const FlatArray& volume, ConservedArrays& saved, const ConservedArrays& forcing,
                 FlowState& w, const StageUpdateOptions& options = {});
  RowSink sink() const { return RowSink{update_fn_, this}; }

 private:
  template <bool kForcing, bool kScale, bool kSave>
  static void update(const void* self, Index n0, Index count, const double* const* r);
  void (*update_fn_)(const void*, Index, Index, const double* const*);
  double gamma_, update_factor_;
  StageUpdateOptions options_;
  FlatArray& local_step_;
  const FlatArray& volume_;
  ConservedArrays& saved_;
  const ConservedArrays& forcing_;
  FlowState& w_;
};
using StageRowUpdate2d = StageRowUpdate<2>;
using StageRowUpdate3d = StageRowUpdate<3>;

// 3D cell update of block b: W = W0 - (R + F) dt / V f for the five variables; then the
// pressure. The viscous balance is already part of R in three dimensions.
void update_cells_3d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& forcing, FlowState& w,
                     const StageUpdateOptions& options = {});

}  // namespace kes::solver
