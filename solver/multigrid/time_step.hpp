#pragma once
// Local pseudo-time steps: a convective CFL estimate per cell from the spectral radii of its
// faces, capped by the physical step and smoothed in four passes that may only lower it; the
// state at the start of the sweep is saved as the base of every stage.
#include <functional>
#include <vector>

#include "common/console.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/strips.hpp"

namespace kes::solver {

struct TimeStepInputs {
  double gamma = 1.4;
  double cfl_number = 0.0;   // CflNumber of the cycle
  double prolong_cfl = 1.0;  // SOLVER.MULTIGRID.PROLONG_CFL: CFL growth per level
  double physical_step = 10000.0;  // 2D: the step's dt; 3D: the previous table entry dt'
  // 2D: false saves only the ghost cells of the saved state (i = 0, j = 0) and leaves its interior
  // to the first stage of the sweep, which reads the interior from the state itself as it saves
  // it (StageUpdateOptions::save_start): nothing changes the interior in between.
  bool save_interior = true;
};

// Scratch of the local time step, owned by the caller and kept from sweep to sweep: the smoothed
// steps of one block (3D), a flag per row of cells whose step is not positive, and the row
// buffers of the strips that both members work by (face radii around a row, steps of the rows
// beside a strip and of the row in hand).
struct TimeStepWorkspace {
  std::vector<double> smoothed;
  std::vector<char> bad_row;
  StripBuffers strips;
};

// Fills the first ghost layer of a one-variable flat array at the faces linked to another block
// (codes 2 to 4) from the linked block; nothing else.
using LinkImport = std::function<void(FlatArray&)>;

// Two-dimensional member: radii from summed two-cell states (one-cell at walls and symmetry
// planes), dt = V (P^(l-1) CFL) / (half the radius sum), capped at 0.62 dt; smoothing weights
// 4 and 1/8. A non-positive step is reported on the console ("i j 1 b") and kept.
void local_time_step_2d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        Console& console, TimeStepWorkspace& ws);
// The same with scratch of its own.
void local_time_step_2d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        Console& console);

// Three-dimensional member: the largest of the three halved pairwise radius sums,
// dt = min(0.6 dt', CFL P^(l-1) V / D); smoothing weights 6 and 1/12.
void local_time_step_3d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        TimeStepWorkspace& ws);
void local_time_step_3d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links);

// One smoothing pass after the link import: sets the first ghost layer of every face that is not
// a block link to the adjacent interior step, then lowers each step towards its weighted
// neighbour mean. Exposed for tests.
void smooth_local_step_pass(const BlockTable& blocks, int level, bool three_d,
                            FlatArray& local_step, TimeStepWorkspace& ws);
void smooth_local_step_pass(const BlockTable& blocks, int level, bool three_d,
                            FlatArray& local_step);

}  // namespace kes::solver
