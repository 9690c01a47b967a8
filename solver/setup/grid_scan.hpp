#pragma once
// The grid scan: the split grid's dimensions and face records, the processor table, the control
// file (first reading), and by run type and grid the interface, depth-list, load-mesh and
// interface-tag files; from them every size the allocation and the case input need. On the way
// it opens the run log and kestran.out with the banner, writes the grid report and removes old
// solution dumps.
#include <array>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// Multigrid levels a block supports: while every cell count is even and every halved count is
// at least its direction's minimum coarsest size, one more level (k takes no part in 2D); at
// most 8.
int block_level_count(int ci, int cj, int ck, bool two_d, const std::array<int, 3>& min_size);

// Minimum coarsest sizes of a block next to non-matching interfaces, from its depth-list values
// d1..d6 and the point depth P: per direction max(low, high, 4), the low value replaced by P
// when either value of the pair is positive.
std::array<int, 3> min_coarsest_sizes(const std::array<int, 6>& depth, int point_depth);

// Moving-surface numbers run from 1 to 50; at most 100 distinct interface numbers.
constexpr int kMaxMovingSurfaces = 50;
constexpr int kMaxInterfaces = 100;
// The import tables of the exchanges hold up to 2000 blocks.
constexpr int kMaxBlocks = 2000;

// Before anything is read: a folder without the split grid (grid.dims, gridfile.head) is refused
// with what to run first -- kestranprep, and before it a kestran.conf when that is missing too.
void check_run_folder_prepared();

// The names the run writes: OUTPUT.FILENAME must name a plain file of the run folder that the run
// neither reads nor writes otherwise (kes::check_output_file_name, with the grid file named by
// SIM.MESH_FILENAME, its header and `block_files` as the files read); kestran.out and the
// aeroelastic histories, when they exist, must be regular files.
void check_run_output_names(const ControlSettings& settings, const std::vector<std::string>& block_files);

// Runs the scan on the files of the current folder and fills ctx.settings (first reading),
// ctx.sizes, and the open run files. FatalError with the version message for a grid header that
// cannot be read, and for every malformed or missing file. A gridfile.head whose block file names
// are not those the split of SIM.MESH_FILENAME gives is refused: written for another grid ("RUN
// kestranprep"), or cut short.
void scan_grid_header(SolverContext& ctx, Console& console);

// The removal of old dumps that ends the scan: when "block_out_0001_0001_1" exists in the
// working folder, every file of ./SOLUTION whose name begins with "block" is removed -- except,
// on a restart that reads its dumps from ./SOLUTION, the files that restart reads.
// Returns the number of files removed.
int remove_old_dumps(const ControlSettings& settings, int nblock);

}  // namespace kes::solver::setup
