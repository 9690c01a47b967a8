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

// The grid report: the fixed-width lines of the two files, and the console's free-form lines.
struct GridReport {
  std::vector<std::string> file_lines;
  std::vector<std::string> console_lines;
};
GridReport grid_report(const RunSizes& sizes, int run_type);
// Writes the report (console when verbose; both files always).
void write_grid_report(SolverContext& ctx, Console& console);

// Opens the four ./AEROELAST history files and writes their two header lines each.
void open_aeroelastic_history(SolverContext& ctx);

// Writes a line to the run log and then to kestran.out.
void write_both(SolverContext& ctx, const std::string& line);

}  // namespace kes::solver::setup
