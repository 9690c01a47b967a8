#pragma once
// Set-up refusals that keep a bad run from destroying anything: every setting is checked for a
// meaning before the first output file is touched, the run's output cannot overwrite one of its
// own inputs, and two runs cannot share one run folder. Each refusal is a FatalError naming the
// key, the file or the value.
#include <array>
#include <string>
#include <vector>

#include "common/control.hpp"
#include "common/held_files.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// The settings of kestran.conf are checked for a meaning by the reader itself
// (check_control_values in common/control.hpp), the same in every program that reads them; those
// that serve three-dimensional grids only once the grid scan knows the grid
// (check_three_dimensional_values).

// What SOLVER.MULTIGRID.NUM_LEVELS does when its value is not the grid's level count: the value
// is a switch (2 or more: multigrid on, on every level the grid allows), so a NOTE says so and
// names the levels the run uses; a WARNING when the grid allows one level only. When the grid
// allows fewer levels than the value, the first block that limits the count, its cell counts,
// and the nearest cell counts that would allow that many levels follow. `cells` holds each
// block's cell counts (i, j, k), `min_size` its smallest coarsest counts, `block_levels` its own
// level count. No lines when the value (at most 8) is the grid's count, or when multigrid is off.
std::vector<std::string> multigrid_level_warning(int requested, int grid_levels, bool two_d,
                                                 const std::vector<std::array<int, 3>>& cells,
                                                 const std::vector<std::array<int, 3>>& min_size,
                                                 const std::vector<int>& block_levels);

// Face codes that name a treatment: 0 and -1 walls, 1 far field, -2 symmetry, 2 to 4 block links,
// -3 to -98 boundary-data faces, magnitudes above 99 non-matching interfaces. Any other code
// (5 to 99, -99) is refused naming the file, the block and the face.
bool face_code_defined(int code);
void check_face_code(const std::string& file, int block, int face, int code);

// OUTPUT.FILENAME must not name one of the run's inputs (kestran.conf, gridfile.head, a block
// file), kestran.out or a numbered copy that restarts keep (numbered_copy_of);
// the output folders the run writes into must exist (./SOLUTION always, ./LOADS when a face
// carries a load surface, ./VORTICITY when vortplanes.ctr exists).
void check_run_folder(const SolverContext& ctx, const std::vector<std::string>& block_files);
// The file whose numbered copy "<name>.N", kept by restarts, `path` names (kestran.out.2 or
// finalloads.dat.2 of the run folder name kestran.out and finalloads.dat; kestran.log.1 names the
// run log kestran.log of an earlier run when that log, or another of its numbered copies, is
// there), or "" when it names none. OUTPUT.FILENAME may not be one.
std::string numbered_copy_of(const std::string& path);

// An advisory lock on the run folder for the life of the run: a second kestran in the same
// folder stops at once; the lock goes with the process, so a killed run leaves none behind.
// It is the claim that kestranpost tests before it touches held files, and that kestranprep
// holds while it splits the grid.
class RunFolderLock {
 public:
  explicit RunFolderLock(const std::string& folder = ".");

 private:
  RunFolderClaim claim_;
};

}  // namespace kes::solver::setup
