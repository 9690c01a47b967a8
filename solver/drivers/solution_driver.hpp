#pragma once
// The frame shared by the two- and three-dimensional drivers.
#include <csignal>

#include <array>

#include "common/console.hpp"
#include "solver/core/context.hpp"
#include "solver/drivers/time_level.hpp"
#include "solver/multigrid/cycle.hpp"
#include "solver/output/divergence.hpp"
#include "solver/output/monitor.hpp"
#include "solver/output/phase.hpp"
#include "solver/viscous/gradients.hpp"

namespace kes::solver {

class SolutionDriver {
 public:
  SolutionDriver(SolverContext& ctx, Console& console);
  void run();

  // The multigrid cycle of the run (its pieces are public for tests).
  MultigridCycle& multigrid() { return multigrid_; }
  double work_units() const { return ctx_.driver.work_units; }
  const output::MonitorState& monitor_state() const { return monitor_; }
  // The velocity gradients of the cycle ("LAMR" and "TURB"; empty arrays otherwise).
  const viscous::VelocityGradients& velocity_gradients() const {
    return multigrid_.level_residual().gradients();
  }
  const StageSchedule& stage_schedule() const { return multigrid_.schedule(); }

  // How the run ended, for the closing summary.
  enum class RunEnd {
    Converged, MaxCycles, StepsDone, Diverged, WriteFailed, Failed, Interrupted, ConsoleLost
  };
  // The closing summary of the run, on the console (whatever OUTPUT.VERBOSE says) and in the run
  // log: how it ended, the last cycle with its residual and loads, and where the files are
  // (which of them are complete). `detail`: the error of a run that failed. A run that ends
  // early, before its first own output counts, first puts the previous run's files back
  // (RunFiles::restore_previous), so that the summary names only what it leaves.
  void report_run_end(RunEnd how, const std::string& detail = "");
  // After a FatalError out of run(): the summary of a run that failed, by its message.
  void report_failure(const std::string& message);
  // Whether the run stopped at an interrupt (Ctrl-C, SIGTERM, SIGHUP) after finishing its cycle.
  bool interrupted() const { return interrupted_; }
  // A stop signal that came during the start-up: the run ends before its first cycle, as a stop
  // after a cycle ends it (the summary), but with no output of its own.
  void stop_before_first_cycle();
  // Whether that stop came from a console that went away (a write to it failed), not Ctrl-C.
  bool console_lost() const { return console_lost_; }
  // The turbulence work arrays of two-dimensional Spalart-Allmaras runs.
  const turbulence::SaWorkArrays& turbulence_work() const { return multigrid_.turbulence_work(); }
  void set_cycle(int n) { multigrid_.set_cycle(n); }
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
  // Multigrid cycle n, then the cycle's report and a steady run's output.
  CycleEnd cycle(int n);
  output::MonitorReport monitor(const MonitorCall& call);
  // quiet_switch -1: the run's current switch.
  void report_phase(output::RunPhase phase, int n, int quiet_switch = -1);
  void steady_output(int n);
  void unsteady_output(int step);
  void converged_exit(int n);
  // The monitor's call after the cycle loop of a steady run that did not converge by cycle n.
  void final_unconverged_call(int n);
  // A steady run that ends without converging (SOLVER.MAX_CYCLES reached, or an interrupt after
  // cycle n): the force line, the surface loads and a final solution dump, unless the cycle's own
  // output has just written them.
  void final_unconverged_output(int n, const char* why);
  // After each output occasion: the previous run's held files are removed or numbered.
  void first_output_written();
  // An interrupt (Ctrl-C, or a console whose writes fail) asked for at the end of cycle n: the
  // run's end output and summary.
  bool stop_if_interrupted(int n);
  void vorticity_output();

  SolverContext& ctx_;
  Console& console_;
  const bool two_d_;
  const int nmesh_;

  // Viscous runs: the monitor's own gradients of the current flow (skin friction).
  viscous::VelocityGradients monitor_gradients_;

  NodeCoordinates grid_velocity_;  // node grid velocities of deforming grids (run types 3 to 5)
  Centres geometry_centres_;       // scratch of the geometry update of moved grids
  TimeLevelAdvance time_;
  output::MonitorState monitor_;
  // The cycle reads the step's coefficients from time_ and the monitor's factors from monitor_.
  MultigridCycle multigrid_;
  output::DivergenceWatch divergence_;
  int step_ = 1;
  int force_lines_ = 0;
  // Aeroelastic runs: the monitored displacement of the latest structural step (the last field
  // of kestran.out).
  double deflection_ = 0.0;
  // For the closing summary.
  output::MonitorReport last_report_;
  int last_report_cycle_ = 0;
  // A steady run at SOLVER.MAX_CYCLES whose loads held its convergence test back and were still
  // changing: the line that says by how much (summary and kestran.out); empty otherwise.
  std::string loads_note_;
  int last_dump_ = 0;         // name number of the latest dump written (0: none)
  int last_dump_at_ = 0;      // its cycle (steady) or step
  int last_output_cycle_ = 0; // steady: the cycle whose output wrote the latest dump
  int last_loads_ = 0;        // number of the latest surface load files (0: none)
  bool final_loads_written_ = false;
  bool interrupted_ = false;
  bool console_lost_ = false;
  int stopped_by_ = 0;        // the signal that stopped the run (0: none, or the console)
  int run_quiet_switch_ = 0;  // OUTPUT.VERBOSE as the run began (the final calls invert it)
};

// Whether a stop signal has arrived since run_solver installed its handlers; read after every
// cycle.
bool interrupt_requested();

// The handlers of SIGINT, SIGTERM and SIGHUP for the life of the object: the first of them asks
// the run to stop after its cycle (interrupt_requested), and puts the default action back for
// all three, so that a second one ends the run at once. The previous handlers return at the end.
// kestran installs them for the whole run, start-up included; an object made while another
// lives changes nothing (the signal that came first stays received).
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int received() const;  // the first signal that arrived, 0 when none

 private:
  struct sigaction previous_[3];
  bool outermost_ = true;
};

}  // namespace kes::solver
