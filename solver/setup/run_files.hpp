#pragma once
// The run's long-lived text files and their headers: the banner, the grid report, the
// aeroelastic history-file headers and the flow-data header of the run log and kestran.out.
#include <string>
#include <utility>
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
// - the solution dumps of ./SOLUTION (files block_out_BBBB_NNNN_1 and _2) go, except in a
//   restart that reads its dump from ./SOLUTION itself: there every dump stays (the one the run
//   starts from and all others), and the run names its own dumps after the highest number
//   present (ctx.motion.dump_name_offset). A restart whose dump numbers follow its physical time
//   (run types 1 to 3, whose counters start at SIM.RESTART_THETA) cannot be renumbered; it is
//   refused when its first dump number is already taken;
// - finalloads.dat, the numbered surface load files ./LOADS/loads_SSS_NNNN[.dat], the run log,
//   kestran.out and the ./AEROELAST histories go in a fresh run, together with the numbered
//   copies that earlier restarts kept (below), and the vorticity planes unless the dumps stay.
//   A restart keeps them as the history of the run it continues: each under its own name with
//   ".N" appended (N = 1 for the first run of the chain, 2 for the first restart, ...).
// Nothing is removed here: the files are moved aside under hidden names in their own folders
// (".<name>.previous-run"), and RunFiles::settle_previous() removes or numbers them once this run
// has written its first own output; restore_previous() puts them back when the run ends
// before that. Every file is planned first and the plan recorded before the first one moves
// (common/held_files.hpp), so that a run stopped at any point is finished by the next kestran or
// kestranpost. Writes one line on what goes or is kept to the console and the run log. The run
// log, kestran.out and the aeroelastic histories themselves are moved aside by
// commit_run_files(). FatalError (before anything is moved) for the refused restart, and for a
// hidden or numbered name that is taken already.
struct PreviousOutputs {
  bool dumps_kept = false;   // a restart from ./SOLUTION: the dumps there stay
  int highest_kept = 0;      // the highest dump number kept (0: none)
  int removed_dumps = 0, removed_loads = 0, removed_vorticity = 0;
  bool removed_final_loads = false;
  int history_files = 0;     // a restart: the files kept as the previous run's history
};
PreviousOutputs replace_previous_outputs(SolverContext& ctx, Console& console);

// What a run that was stopped left of the hand-back is finished before this run looks at the
// folder (common/held_files.hpp: the held files go back, or, once the stopped run had written its
// first output, are removed or numbered); says so on the console and in the run log. Returns how
// many files went back. FatalError naming the file and what to do when a step cannot be done:
// nothing else is changed then.
int recover_held_outputs(const SolverContext& ctx, Console& console);

// The temporary files of kestran's own outputs that an earlier run left behind when it was stopped
// (".<name>.part-XXXXXX" of the run log, kestran.out, the block tables, finalloads.dat, the dumps,
// load files, vorticity planes and aeroelastic histories, and the room check's
// ".kestran-room-XXXXXX", and the temporary file of the record of held files) are removed, unless a running program holds them. Returns how many.
int remove_own_leftovers(const SolverContext& ctx);

// Whether the run can write its outputs, found before anything of the previous run is moved: in
// each folder it writes to (the run folder, the run log's folder, ./SOLUTION, ./LOADS,
// ./VORTICITY, ./AEROELAST) room is taken for its first output (a solution dump, one set of load
// files, the head of the run log and kestran.out) beside the previous run's files, and given
// back. FatalError naming the folder and the reason (a read-only file system, no room).
void check_outputs_writable(const SolverContext& ctx);
// The bytes of the first output in each of those folders, by folder ("." for the run folder).
std::vector<std::pair<std::string, long long>> first_output_sizes(const SolverContext& ctx);

// The file the start-up reads the block-to-process table from: blockproc.dat, or the temporary
// file the balancing wrote it to while the run has not been accepted.
std::string block_table_file(const SolverContext& ctx);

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
