#pragma once
// The frame shared by the two- and three-dimensional drivers.
#include <array>

#include "common/console.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/context.hpp"
#include "solver/drivers/time_level.hpp"
#include "solver/multigrid/cycle_settings.hpp"
#include "solver/multigrid/time_step.hpp"
#include "solver/output/divergence.hpp"
#include "solver/output/monitor.hpp"
#include "solver/turbulence/sa_transfer.hpp"
#include "solver/viscous/gradients.hpp"
#include "solver/viscous/viscous_flux.hpp"

namespace kes::solver {

// Where a monitor call stands in the cycle.
struct MonitorCall {
  int level = 1;
  int cycle = 1;
  double work_divisor = 1.0;  // 1, or the work units since the previous call
  bool final_call = false;
  output::ReferenceState reference;  // the state the residual is measured against
};

class SolutionDriver {
 public:
  SolutionDriver(SolverContext& ctx, Console& console);
  void run();

  // Pieces of the cycle, public for tests.
  void set_boundaries(FlowState& state, int level);
  void exchange_flow(FlowState& state, int level);
  void sweep(int level, bool clear_y_momentum);
  void enter_level(int level);
  void compute_coarse_forcing();
  void coarse_forcing_passes();
  void prolong_correction(int fine_level);
  double work_units() const { return ctx_.driver.work_units; }
  const output::MonitorState& monitor_state() const { return monitor_; }
  // The velocity gradients of the cycle ("LAMR" and "TURB"; empty arrays otherwise).
  const viscous::VelocityGradients& velocity_gradients() const { return gradients_; }
  const CycleSettings& cycle_settings() const { return cycle_; }

  // How the run ended, for the closing summary.
  enum class RunEnd { Converged, MaxCycles, StepsDone, Diverged, WriteFailed, Failed, Interrupted };
  // The closing summary of the run, on the console (whatever OUTPUT.VERBOSE says) and in the run
  // log: how it ended, the last cycle with its residual and loads, and where the files are
  // (which of them are complete). `detail`: the error of a run that failed.
  void report_run_end(RunEnd how, const std::string& detail = "");
  // After a FatalError out of run(): the summary of a run that failed, by its message.
  void report_failure(const std::string& message);
  // Whether the run stopped at an interrupt (Ctrl-C) after finishing its cycle.
  bool interrupted() const { return interrupted_; }
  // The turbulence work arrays of two-dimensional Spalart-Allmaras runs.
  const turbulence::SaWorkArrays& turbulence_work() const { return sa_; }
  void set_cycle(int n);
  // One multigrid cycle n of the current physical step, as the run makes it (monitor calls and
  // steady output included). Returns true when the run's converged exit was taken in it.
  bool run_cycle(int n);
  // Moves the grid for physical time `time` by run type (the first thing of every coupling
  // iteration, with the step's time and coefficients); deforming grids leave their node grid
  // velocities in grid_velocity_.
  void move_grid(double time, const TimeLevelCoefficients& coefficients);
  // The geometry of the moved grid: metrics, centres, ghost centres, face grid speeds (the
  // rotating-frame speeds, plus the node velocities of deforming grids) and the volumes by run
  // type. Fixed grids (run types 0 and 1) keep their start-up geometry.
  void update_geometry(const TimeLevelCoefficients& coefficients);

 private:
  enum class CycleEnd { Normal, ConvergedExit, EndCycles };

  bool physical_step(int step);            // true when the run has ended
  bool sub_iteration(int step, int sub, int subs);  // true when the run has ended
  // Run types 4 and 5: wall forces, structural step and deformation (node grid velocities in
  // grid_velocity_); update_geometry follows.
  void aeroelastic_move(int step, int sub, int subs);
  CycleEnd cycle(int n);
  CycleEnd up_leg_sweeps(int level, int count, int n);
  // A steady two-dimensional central run has the second pass of its dissipation made row by row
  // by the flux that follows it: dissipation(..., true) leaves the second pass out, and the flux
  // of every block of the level (dissipation_rows) makes it.
  bool dissipation_by_rows() const;
  void dissipation(const FlowState& state, int level, bool by_rows = false);
  // Velocity gradients of `state` on `level` with their halo values (viscous runs only).
  void velocity_gradients(const FlowState& state, int level);
  viscous::ViscousScale viscous_scale() const;
  // Two-dimensional Spalart-Allmaras runs: the model's inputs, and its nu~ derivatives with
  // their halo values on `level`.
  turbulence::SaResidualInputs turbulence_inputs();
  central::CentralSettings central_settings() const;
  upwind::UpwindSettings upwind_settings() const;
  void block_residual(const FlowState& state, int level, int b, bool dissipation_rows = false);
  boundary::ExchangeSettings exchange_settings() const;
  void residual_of_level(const FlowState& state, int level, bool dissipation_rows = false);
  void stage_update(int level, int stage, bool dissipation_rows = false);
  // A steady two-dimensional central run without viscous terms or turbulence updates each row of
  // cells as soon as the flux has formed its residual, and saves the sweep's start in the first
  // stage.
  bool update_by_rows() const;
  // So does a steady three-dimensional central run without viscous terms (its time step saves
  // the sweep's start).
  bool update_by_rows_3d() const;
  void local_time_step(int level);
  void monitor(const MonitorCall& call);
  output::ReferenceState up_leg_reference() const;
  // quiet_switch -1: the run's current switch.
  void report_phase(int phase, int n, int quiet_switch = -1);
  void steady_output(int n);
  void unsteady_output(int step);
  void converged_exit(int n);
  void final_unconverged_call(int n);
  // A steady run that ends without converging (SOLVER.MAX_CYCLES reached, or an interrupt after
  // cycle n): the force line, the surface loads and a final solution dump, unless the cycle's own
  // output has just written them.
  void final_unconverged_output(int n, const char* why);
  // An interrupt asked for at the end of cycle n: the run's end output and summary.
  bool stop_if_interrupted(int n);
  void vorticity_output();

  SolverContext& ctx_;
  Console& console_;
  const bool two_d_;
  const int nmesh_;

  // Work arrays of the run.
  ConservedArrays sweep_start_, stage_residual_, viscous_residual_, forcing_, dissipation_;
  ConservedArrays viscous_forcing_, correction_;
  FlowState restricted_;
  central::CentralFluxWorkspace flux_ws_;
  upwind::UpwindWorkspace upwind_ws_;
  central::DissipationWorkspace dissipation_ws_;
  TimeStepWorkspace time_step_ws_;
  // Viscous runs: the gradients of the cycle, the monitor's own gradients of the current flow
  // (skin friction) and the face-flux workspace.
  viscous::VelocityGradients gradients_, monitor_gradients_;
  viscous::ViscousFluxWorkspace viscous_ws_;
  // Two-dimensional "TURB" runs with the Spalart-Allmaras model.
  bool turbulent_ = false;
  turbulence::SaWorkArrays sa_;

  NodeCoordinates grid_velocity_;  // node grid velocities of deforming grids (run types 3 to 5)
  Centres geometry_centres_;       // scratch of the geometry update of moved grids
  CycleSettings cycle_;
  TimeLevelAdvance time_;
  output::MonitorState monitor_;
  output::DivergenceWatch divergence_;
  std::string divergence_advice_;  // the end of a divergence message: what to lower
  double work_at_last_call_ = 0.0;
  int step_ = 1;
  int cycle_number_ = 1;
  int force_lines_ = 0;
  // Aeroelastic runs: the monitored displacement of the latest structural step (the last field
  // of kestran.out).
  double deflection_ = 0.0;
  // For the closing summary.
  output::MonitorReport last_report_;
  int last_report_cycle_ = 0;
  int last_dump_ = 0;         // name number of the latest dump written (0: none)
  int last_dump_at_ = 0;      // its cycle (steady) or step
  int last_output_cycle_ = 0; // steady: the cycle whose output wrote the latest dump
  int last_loads_ = 0;        // number of the latest surface load files (0: none)
  bool final_loads_written_ = false;
  bool interrupted_ = false;
  int run_quiet_switch_ = 0;  // OUTPUT.VERBOSE as the run began (the final calls invert it)
};

// Set by the SIGINT handler that run_solver installs; read after every cycle.
bool interrupt_requested();

}  // namespace kes::solver
