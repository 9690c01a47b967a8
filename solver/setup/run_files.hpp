#pragma once
// The run's long-lived text files and their headers: the banner, the grid report, the
// aeroelastic history-file headers and the flow-data header of the run log and kestran.out.
#include <string>
#include <vector>

#include "common/console.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// The twelve banner lines (46 characters wide, empty lines 2 and 11).
const std::vector<std::string>& banner_lines();
// The three lines shown on the console of a quiet run (45 characters wide, but for line 2).
const std::vector<std::string>& quiet_banner_lines();

// Opens the run log (OUTPUT.FILENAME) and kestran.out, writes the banner to both and the
// console (the short banner when quiet). FatalError when a file cannot be opened.
void open_run_files(SolverContext& ctx, Console& console);

// Puts the run log and kestran.out, written so far under temporary names, in place of the
// previous run's files; called once the start-up has succeeded. FatalError naming the file
// when anything written did not reach it (a full disk).
void commit_run_files(SolverContext& ctx);

// The previous run's outputs, once the start-up has succeeded and before the first cycle, so
// that the folder never holds the outputs of two runs side by side:
// - the solution dumps of ./SOLUTION (files block_out_BBBB_NNNN_1 and _2) are removed, except in
//   a restart that reads its dump from ./SOLUTION itself: there every dump stays (the one the run
//   starts from and all others), and the run names its own dumps after the highest number
//   present (ctx.motion.dump_name_offset). A restart whose dump numbers follow its physical time
//   (run types 1 to 3, whose counters start at SIM.RESTART_THETA) cannot be renumbered; it is
//   refused when its first dump number is already taken;
// - finalloads.dat and the numbered surface load files ./LOADS/loads_SSS_NNNN[.dat] are removed.
// Writes one line on what was kept or removed to the console and the run log. Returns the names
// of the dumps kept. FatalError (before anything is removed) for the refused restart.
struct PreviousOutputs {
  bool dumps_kept = false;   // a restart from ./SOLUTION: the dumps there stay
  int highest_kept = 0;      // the highest dump number kept (0: none)
  int removed_dumps = 0, removed_loads = 0, removed_vorticity = 0;
  bool removed_final_loads = false;
};
PreviousOutputs replace_previous_outputs(SolverContext& ctx, Console& console);

// The grid report: the fixed-width lines of the two files, and the console's free-form lines.
struct GridReport {
  std::vector<std::string> file_lines;
  std::vector<std::string> console_lines;
};
GridReport grid_report(const RunSizes& sizes, RunType run_type);
// Writes the report (console when verbose; both files always).
void write_grid_report(SolverContext& ctx, Console& console);

// Opens the four ./AEROELAST history files and writes their two header lines each.
void open_aeroelastic_history(SolverContext& ctx);

// Writes a line to the run log and then to kestran.out.
void write_both(SolverContext& ctx, const std::string& line);

}  // namespace kes::solver::setup
