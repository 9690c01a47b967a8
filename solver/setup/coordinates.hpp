#pragma once
// Block coordinates: the node coordinates of every block on every level, two-dimensional grids
// made one cell wide, and the load-surface geometry files and vorticity-plane headers.
#include "common/console.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// The cell width of a two-dimensional grid: sqrt(smallest * largest in-plane edge length).
struct EdgeRange {
  double smallest = 100000.0;
  double largest = -100000.0;
};

// Reads the coordinates into ctx.grid.current and ctx.grid.reference, fills the coarse levels,
// sets ctx.case_values.nsym and, on 2D grids, ctx.settings.span to the cell width. FatalError
// for a 2D grid whose cell width is zero.
void open_load_files(SolverContext& ctx);

// Writes ./LOADS/loads_SSS.dat and ./VORTICITY/vorthead_PPP from the coordinates; the start-up
// calls it once every check has passed, so that a refused run leaves the previous files. Each
// file is written whole or not at all; FatalError naming a file that cannot be written.
void write_load_surface_files(const SolverContext& ctx);

}  // namespace kes::solver::setup
