#pragma once
// Run-phase messages of the drivers and the convergence-table headers.
//
//   MeshMoved:        every coupling sub-iteration, after the mesh moved: the mesh line (run
//                     types 2 to 5), the console header and the run-log header
//   SteadyCycle:      after every cycle of a steady run: announcements of the steady output due
//   SubIterationEnd:  end of a sub-iteration of an unsteady run: announcements of the unsteady
//                     output
//   Converged:        converged end of a steady run: the converged message and the final output
//                     lines
// Nothing is written on a process other than 0 or when the quiet switch is set (the run-log
// header included).
#include <iosfwd>

#include "common/console.hpp"
#include "common/control.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::output {

// The point of the run a report is made at (the list above).
enum class RunPhase { None = 0, MeshMoved = 1, SteadyCycle = 2, SubIterationEnd = 3, Converged = 4 };

struct RunPhaseCall {
  RunPhase phase = RunPhase::None;  // None (or any other value) writes nothing
  double time = 0.0;             // PhysicalTime t
  double motion_period = 0.0;    // MotionPeriod T
  int step = 1;                  // physical step number
  int cycle = 0;                 // n, the cycle just finished (SteadyCycle)
  int vorticity_dump_count = 1;  // DumpCounters, as they stand before the output is written
  int state_dump_count = 1;
  int dump_number = 1;
  int dump_name_offset = 0;  // added to the dump number in the announcements (the files' names)
  int quiet_switch = 0;          // 1 when OUTPUT.VERBOSE is NO
};

// Reads from ctx: the run type, FLOW.ROTATION.OMEGA (the mesh rate in run types 2 to 5),
// MethodKey, the OUTPUT.STEADY frequencies and OUTPUT.UNSTEADY periods, the vorticity switch
// (ctx.vorticity.present), the process number; the run-log header goes to ctx.files->run_log
// when it is open. SubIterationEnd makes its dump announcements in run types 2 to 5, and in run type 1
// too on two-dimensional grids (whose driver writes those dumps).
void report_run_phase(const SolverContext& ctx, const RunPhaseCall& call, Console& console);

// The console header of the convergence table (4 lines, "TURB" 5 lines).
void write_convergence_header(std::ostream& out, MethodKey method);

// The output tests of the schedule, shared by the drivers and the announcements so that an
// announcement is written exactly when its output is:
//   steady:   frequency x counter == cycle (a frequency of 0 is never due)
//   unsteady: t >= 0.9999 x period x counter x T
bool steady_output_due(int cycle, int frequency, int counter);
bool unsteady_output_due(double time, double period, int counter, double motion_period);

}  // namespace kes::solver::output
