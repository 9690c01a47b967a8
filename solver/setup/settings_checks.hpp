#pragma once
// Set-up refusals that keep a bad run from destroying anything: every setting is checked for a
// meaning before the first output file is touched, the run's output cannot overwrite one of its
// own inputs, and two runs cannot share one run folder. Each refusal is a FatalError naming the
// key, the file or the value.
#include <array>
#include <string>
#include <vector>

#include "common/control.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// Largest SOLVER.MAX_CYCLES: the cycle history holds 24 reals per cycle (about 190 MB here).
inline constexpr int kMaxCyclesLimit = 1000000;
// Largest SOLVER.NUM_SAMPLES: the monitor's sample window cannot hold more cycles than a run has.
inline constexpr int kNumSamplesLimit = kMaxCyclesLimit;

// Settings outside their meaning, refused by key right after the control file is read:
// SOLVER.CFL_SCALE, SOLVER.CHORD, FLOW.MACH, FLOW.INCIDENCE, SOLVER.MOMENT_CENTRE.X/Y/Z,
// SOLVER.RESID_TOLERANCE and the other reals that must be finite; SOLVER.MAX_CYCLES from 1 to
// kMaxCyclesLimit, SOLVER.MIN_CYCLES from 0 to SOLVER.MAX_CYCLES, SOLVER.NUM_SAMPLES from 1 (2
// in a steady run, whose scatter test needs two samples) to kNumSamplesLimit.
void check_run_settings(const ControlSettings& settings);

// Face codes that name a treatment: 0 and -1 walls, 1 far field, -2 symmetry, 2 to 4 block links,
// -3 to -98 boundary-data faces, magnitudes above 99 non-matching interfaces. Any other code
// (5 to 99, -99) is refused naming the file, the block and the face.
bool face_code_defined(int code);
void check_face_code(const std::string& file, int block, int face, int code);

// OUTPUT.FILENAME must not name one of the run's inputs (kestran.conf, gridfile.head, a block
// file) or kestran.out; the output folders the run writes into must exist (./SOLUTION always,
// ./LOADS when a face carries a load surface, ./VORTICITY when vortplanes.ctr exists).
void check_run_folder(const SolverContext& ctx, const std::vector<std::string>& block_files);

// An advisory lock on the run folder for the life of the run: a second kestran in the same
// folder stops at once; the lock goes with the process, so a killed run leaves none behind.
class RunFolderLock {
 public:
  explicit RunFolderLock(const std::string& folder = ".");
  ~RunFolderLock();
  RunFolderLock(const RunFolderLock&) = delete;
  RunFolderLock& operator=(const RunFolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kes::solver::setup
