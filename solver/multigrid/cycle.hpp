#pragma once
// The FAS multigrid cycle of a physical step: the V-cycle over the levels with the sweeps of each
// level, the stages of a sweep, the local time step, the coarse-level forcing and the prolonged
// correction, and the work arrays they keep from cycle to cycle. The drivers around it make the
// physical steps, the coupling sub-iterations, the grid motion, the run's exits and its output;
// the cycle reaches them only through its monitor call.
#include <functional>
#include <string>

#include "common/console.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/context.hpp"
#include "solver/core/time_levels.hpp"
#include "solver/multigrid/stage_schedule.hpp"
#include "solver/multigrid/time_step.hpp"
#include "solver/output/monitor.hpp"
#include "solver/residual/level_residual.hpp"
#include "solver/turbulence/sa_transfer.hpp"

namespace kes::solver {

// Where a monitor call stands in the cycle.
struct MonitorCall {
  int level = 1;
  int cycle = 1;
  double work_divisor = 1.0;  // 1, or the work units since the previous call
  bool final_call = false;
  output::ReferenceState reference;  // the state the residual is measured against
};

// A monitor call of the cycle, made after the sweeps that measure the residual.
using MonitorHook = std::function<void(const MonitorCall&)>;

class MultigridCycle {
 public:
  // `coefficients`: the backward-difference coefficients of the current physical step (all zero
  // in a steady run), as the driver keeps them for the step. `monitor`: the state that the
  // monitor calls leave (the prolongation and stage-update factors, the converged flag), read as
  // the latest call left it.
  MultigridCycle(SolverContext& ctx, Console& console, const TimeLevelCoefficients& coefficients,
                 const output::MonitorState& monitor, MonitorHook monitor_call);

  enum class End { Completed, Converged };
  // Multigrid cycle n of the current physical step. A converged monitor call ends the cycle at
  // once in steady runs and in run type 2 (Converged); the exit that follows is the driver's.
  End run(int n);
  // The stage schedule of cycle n.
  void set_cycle(int n);
  // The physical step the cycles belong to (from 1): its entry of the step table caps the local
  // time step.
  void set_physical_step(int step) { step_ = step; }

  // Pieces of the cycle, public for tests.
  void set_boundaries(FlowState& state, int level);
  void exchange_flow(FlowState& state, int level);
  void sweep(int level, bool clear_y_momentum);
  void enter_level(int level);
  void compute_coarse_forcing();
  void coarse_forcing_passes();
  void prolong_correction(int fine_level);

  // The state an up-leg monitor call measures the change against: 3D the state the cycle's
  // correction began from, 2D the sweep's start.
  output::ReferenceState up_leg_reference() const;
  const StageSchedule& schedule() const { return schedule_; }
  // The residual of the levels, with the velocity gradients of the cycle.
  const residual::LevelResidual& level_residual() const { return residual_; }
  residual::LevelResidual& level_residual() { return residual_; }
  // Two-dimensional Spalart-Allmaras runs: whether the cycle updates the model, and its work
  // arrays.
  bool turbulent() const { return turbulent_; }
  const turbulence::SaWorkArrays& turbulence_work() const { return sa_; }

 private:
  End up_leg_sweeps(int level, int count, int n);
  // A monitor call; the residual then takes the sample window the call leaves.
  void monitor(const MonitorCall& call) {
    monitor_call_(call);
    residual_.set_sample_window(monitor_.sample_window());
  }
  boundary::ExchangeSettings exchange_settings() const {
    return residual::exchange_settings(ctx_);
  }
  void stage_update(int level, int stage, bool dissipation_rows = false);
  // A steady two-dimensional central run without viscous terms or turbulence updates each row of
  // cells as soon as the flux has formed its residual, and saves the sweep's start in the first
  // stage.
  bool update_by_rows() const;
  // So does a steady three-dimensional central run without viscous terms (its time step saves
  // the sweep's start).
  bool update_by_rows_3d() const;
  void local_time_step(int level);

  SolverContext& ctx_;
  Console& console_;
  const TimeLevelCoefficients& coefficients_;
  const output::MonitorState& monitor_;
  MonitorHook monitor_call_;
  const bool two_d_;
  const int nmesh_;

  residual::LevelResidual residual_;
  // Work arrays of the cycle: the state at the start of the sweep, the forcing of the coarse
  // levels (2D viscous runs: with the forcing of the viscous terms), the coarse correction and
  // the restricted state it is formed against, the time step's scratch.
  ConservedArrays sweep_start_, forcing_, viscous_forcing_, correction_;
  FlowState restricted_;
  TimeStepWorkspace time_step_ws_;
  // Two-dimensional "TURB" runs with the Spalart-Allmaras model.
  bool turbulent_ = false;
  turbulence::SaWorkArrays sa_;

  StageSchedule schedule_;
  std::string divergence_advice_;  // the end of a divergence message: what to lower
  double work_at_last_call_ = 0.0;
  int step_ = 1;
};

}  // namespace kes::solver
