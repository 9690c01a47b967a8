/*
 * Turns the monitor's numbers into text. A convergence row is first built as a console string and
 * a run-log string, and a separate step sends each to its stream, so the formatting itself writes
 * nothing. The log table's header and its rows repeat the same column widths in two functions and
 * must be changed together. The sentences that explain why a steady run did not stop share one
 * helper for the load ranges and are returned to the caller, not printed. No state is kept between
 * calls.
 */
#include "solver/output/monitor_report.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "common/format.hpp"
#include "solver/output/monitor_control.hpp"
#include "solver/output/text_file.hpp"

namespace kes::solver::output {

ConvergenceLines convergence_lines(MethodKey method, const LineValues& v) {
  const ScatterStatistics& sc = v.scatter;
  const int n = v.cycle;
  // Each measure shows the smaller of its first- and second-order scatter: 1e-3 and 1e-5 show as
  // -5.00. While the second-order window is not yet full its value is 1, whose logarithm 0 leaves
  // any first-order value below 1 in charge.
  const double load = std::min(log10_shown(sc.load1), log10_shown(sc.load2));
  const double flow = std::min(log10_shown(sc.flow1), log10_shown(sc.flow2));
  const double turb = std::min(log10_shown(sc.turb1), log10_shown(sc.turb2));
  const double ls = log10_shown(v.s), lst = log10_shown(v.st);
  ConvergenceLines out;
  if (method == MethodKey::TURB) {
    out.console = fmt::I(n, 5) + " " + fmt::F(ls, 6, 2) + fmt::F(lst, 6, 2) + " ";
    for (double x : {v.cl, v.cd, v.cmx, v.cmy, v.cmz}) out.console += fmt::F(x, 8, 4);
    out.console += " " + fmt::F(load, 6, 2) + fmt::F(flow, 6, 2) + fmt::F(turb, 6, 2);
    // These widths add up to the 102 columns of the header's rule: 6 + 9 + 2*7 + 2*11 + 3*10 +
    // 3*7. The other method's row gives 93 in the same way.
    out.log = fmt::I(n, 6) + fmt::F(v.time, 9, 2) + fmt::F(ls, 7, 2) + fmt::F(lst, 7, 2) +
              fmt::F(v.cl, 11, 7) + fmt::F(v.cd, 11, 7) + fmt::F(v.cmx, 10, 6) +
              fmt::F(v.cmy, 10, 6) + fmt::F(v.cmz, 10, 6) + fmt::F(load, 7, 2) +
              fmt::F(flow, 7, 2) + fmt::F(turb, 7, 2);
  } else {
    out.console = fmt::I(n, 6) + "  " + fmt::F(ls, 7, 2) + " ";
    for (double x : {v.cl, v.cd, v.cmx, v.cmy, v.cmz}) out.console += fmt::F(x, 9, 4);
    out.console += fmt::F(load, 8, 2) + fmt::F(flow, 8, 2);
    out.log = fmt::I(n, 6) + fmt::F(v.time, 10, 2) + fmt::F(ls, 8, 2) + " " +
              fmt::F(v.cl, 11, 7) + fmt::F(v.cd, 11, 7) + fmt::F(v.cmx, 10, 6) +
              fmt::F(v.cmy, 10, 6) + fmt::F(v.cmz, 10, 6) + fmt::F(load, 8, 2) +
              fmt::F(flow, 8, 2);
  }
  return out;
}

void write_convergence_lines(const ConvergenceLines& lines, int quiet_switch, Console& console,
                             std::ostream* log) {
  // The quiet switch silences the console only; the log row depends on nothing but the pointer.
  if (quiet_switch == 0) console.out() << lines.console << '\n';
  if (log) *log << lines.log << '\n';
}

void write_log_convergence_header(std::ostream& log, MethodKey method) {
  if (method == MethodKey::TURB) {
    log << std::string(102, '-') << '\n'
        << "               Log10(RES/RESmax)                              "
        << "                        Log10(STANDEV)" << '\n'
        << "MGcycle   Time  Flow,Turbmodel     Cl/t       Cd        Cmx "
        << "      Cmy       Cmz " << "    Load   Flow   Turb" << '\n'
        << std::string(102, '-') << '\n';
  } else {
    log << std::string(93, '-') << '\n'
        << "                 Log10(RES                                     "
        << "                Log10(STANDEV)" << '\n'
        << "MGcycle     Time  /RESmax)    Cl/t        Cd        Cmx    "
        << "   Cmy       Cmz      Load    Flow" << '\n'
        << std::string(93, '-') << '\n';
  }
}

std::string coefficient_text(double v) {
  // Infinite ranges do arrive here: load_ranges returns HUGE_VAL when a lift or drag in the span
  // is not finite.
  if (!std::isfinite(v)) return fmt::real_text(v);
  return fmt::trimmed(fmt::F(v, 12, 7));
}

namespace {

// The bound is printed from kSettledLoadRange itself, so the sentence follows the test if the
// constant changes. Seven decimals show 1.0e-4 as 0.0001000, while a range below 0.5e-7 reads as
// zero.
std::string ranges_text(const LoadRanges& ranges, int rows) {
  return "OVER THE LAST " + std::to_string(rows) + (rows == 1 ? " CYCLE" : " CYCLES") +
         " CL MOVED BY " + coefficient_text(ranges.cl) + " AND CD BY " +
         coefficient_text(ranges.cd) + " (CONVERGED NEEDS BOTH WITHIN " +
         coefficient_text(kSettledLoadRange) + ")";
}

}  // namespace

std::string loads_still_changing_line(const LoadRanges& ranges, int rows, int held_from) {
  return " LOADS STILL CHANGING: " + ranges_text(ranges, rows) +
         "; THE RESIDUAL OR A SCATTER HAD FIRST MET THE TOLERANCE AT CYCLE " +
         std::to_string(held_from);
}

std::string no_cycle_to_stop_at_line(int min_cycles, bool tolerance_met, const LoadRanges& ranges,
                                     int rows, bool loads_identically_zero) {
  // Inside this function tolerance_met is the bool parameter, which hides the function of that
  // name from monitor_control.hpp. Identically zero loads are handled first, which is why
  // loads_settled can be given false below.
  std::string loads;
  if (loads_identically_zero)
    loads = "THE LOADS ARE IDENTICALLY ZERO";
  else
    loads = std::string(loads_settled(ranges, false) ? "THE LOADS HAD SETTLED: "
                                                     : "THE LOADS HAD NOT SETTLED: ") +
            ranges_text(ranges, rows);
  return " SOLVER.MIN_CYCLES = " + std::to_string(min_cycles) +
         " LEFT NO CYCLE TO STOP AT. AT THE LAST CYCLE THE RESIDUAL OR A SCATTER " +
         (tolerance_met ? "MET" : "HAD NOT MET") + " THE TOLERANCE AND " + loads;
}

void write_final_loads(const double (&means)[5], double entropy) {
  const std::string name = kFinalLoadsFile;
  std::string text;
  // The order is that of window_load_means: lift, drag, then the three moments. With the entropy
  // this makes one row of six 12-column fields.
  for (int c = 0; c < 5; ++c) text += fmt::F(means[c], 12, 7);
  text += fmt::F(entropy, 12, 7) + '\n';
  detail::write_text_file(name, text);
}

}  // namespace kes::solver::output
