#pragma once
// Values across non-matching block interfaces (faces with |code| > 99) pass through staging files
// under ./INTERFACE within one exchange, in three steps on one level with one value count and one
// column order:
//   1. write_interface_donors_*: the donor depth's cell layers next to every interface face of
//      the process's blocks go into donor files (one per face in global mode, one per face cell in
//      local mode);
//   2. interpolate_interface_halos_*: the receiving ghost values of the process's interface tasks
//      are formed from the donor files, through one matrix per interface side and level (global
//      mode) or one donor list and coefficient file per receiving cell (local mode), and written
//      to the halo files ./INTERFACE/halosol.{n,p}CCC.BBBB.L;
//   3. the ghost-cell import reads the halo files into the ghost layers.
// The interpolation matrices and the per-cell files come from the outside interface builder.
#include <span>

#include "solver/core/blocks.hpp"
#include "solver/core/context.hpp"
#include "solver/core/flat_array.hpp"

namespace kes::solver::boundary {

struct InterfaceRun {
  int mode = 0;    // InterfaceMode: 0 none, 1 global, 2 local interpolation
  int ndepth = 0;  // donor depth: cell layers staged next to each interface face
  int nlocal = 0;  // point stacks per receiving cell (local mode)
  int process = 0;
  const InterfaceTags* tasks = nullptr;  // the interface tasks of every process (read_interface_tags)
};

// Step 1. `pack` holds the caller's flat arrays in the order of the values in every record.
// direction_set >= 0: pack[direction_set ..] are the grid's 2 (2D) or 3 arrays of a value per
// grid direction (i, j, k); the records of a donor face carry in each of them the value of the
// direction normal to that face, so that every receiving ghost cell finds the value across the
// interface in the entry of its own face's direction.
void write_interface_donors_3d(const BlockTable& blocks, int level, std::span<const FlatArray* const> pack,
                               const InterfaceRun& run, int direction_set = -1);
void write_interface_donors_2d(const BlockTable& blocks, int level, std::span<const FlatArray* const> pack,
                               const InterfaceRun& run, int direction_set = -1);

// Step 2: `nvar` values per record, `depth` ghost layers (2 for the flow variables, else 1).
void interpolate_interface_halos_3d(const BlockTable& blocks, int level, int nvar, int depth,
                                    const InterfaceRun& run);
void interpolate_interface_halos_2d(const BlockTable& blocks, int level, int nvar, int depth,
                                    const InterfaceRun& run);

}  // namespace kes::solver::boundary
