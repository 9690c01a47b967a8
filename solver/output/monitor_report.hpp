#pragma once
// What the convergence monitor writes: the convergence line in its console and run-log forms,
// the header of the run log's convergence table, and finalloads.dat.
#include <iosfwd>
#include <string>

#include "common/console.hpp"
#include "common/control.hpp"
#include "solver/output/monitor_history.hpp"

namespace kes::solver::output {

inline constexpr const char* kFinalLoadsFile = "finalloads.dat";

// What one convergence line shows.
struct LineValues {
  int cycle = 1;       // n
  double time = 0.0;   // PhysicalTime (run log only)
  double s = 1.0, st = 1.0;  // normalised flow and turbulence residuals
  double cl = 0.0, cd = 0.0, cmx = 0.0, cmy = 0.0, cmz = 0.0;  // as shown
  ScatterStatistics scatter;
};

struct ConvergenceLines {
  std::string console, log;
};

// The line in both forms: "TURB" shows the turbulence residual and scatter too (102 log
// columns), the other methods 93 log columns.
ConvergenceLines convergence_lines(MethodKey method, const LineValues& v);

// The console line goes to console.out() when quiet_switch is 0; the log line to `log` when it
// is given.
void write_convergence_lines(const ConvergenceLines& lines, int quiet_switch, Console& console,
                             std::ostream* log);

// The four header lines of the run log's convergence table (93 or, for "TURB", 102 columns).
void write_log_convergence_header(std::ostream& log, MethodKey method);

// A load coefficient as a sentence gives it: seven decimals (the log's F12.7) without the leading
// blanks; a value that is not a number as its shortest text.
std::string coefficient_text(double v);

// The one line of a steady run that reached SOLVER.MAX_CYCLES with its loads still changing
// after they alone had held its convergence test back (first at cycle held_from): how far the
// lift and the drag moved over the last `rows` cycles (the settled-load span, or the rows the run
// had), against the bound of a converged run.
std::string loads_still_changing_line(const LoadRanges& ranges, int rows, int held_from);

// The line of a steady run that SOLVER.MIN_CYCLES (min_cycles, not below SOLVER.MAX_CYCLES) left
// no cycle to stop at: whether, at its last cycle, the residual or a scatter met the tolerance and
// whether the loads had settled over the last `rows` cycles (their ranges, or "IDENTICALLY ZERO").
std::string no_cycle_to_stop_at_line(int min_cycles, bool tolerance_met, const LoadRanges& ranges,
                                     int rows, bool loads_identically_zero);

// finalloads.dat: the five window means of the loads and the entropy measure.
void write_final_loads(const double (&means)[5], double entropy);

}  // namespace kes::solver::output
