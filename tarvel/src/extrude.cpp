/*
 * Turns a flat grid in the x-z plane into a three-dimensional one by repeating its node plane at
 * equal steps in y. The command entry checks its arguments and file names before reading anything,
 * then passes the grid to extrude_grid, which builds a new grid block by block and leaves its
 * input alone. Writing starts only after every block has been built, so a block that is not flat
 * stops the run before any output.
 */
#include "tarvel/extrude.hpp"

#include <cmath>
#include <string>
#include <system_error>

#include "common/error.hpp"
#include "common/listread.hpp"

namespace kes::tarvel {

using kes::grid::GridBlock;
using kes::grid::MultiblockGrid;
using kes::grid::Patch;

namespace {

constexpr const char* kUsage =
    "USAGE: gridextrude <2D grid file> <span cells> <span width> <3D grid file>";

}  // namespace

MultiblockGrid extrude_grid(const MultiblockGrid& grid, int cells, double width) {
  if (cells < 1) fatal("ERROR: gridextrude: THE SPAN NEEDS AT LEAST ONE CELL");
  // Written as a negated comparison so that a NaN width is refused too.
  if (!(width > 0.0) || !std::isfinite(width)) fatal("ERROR: gridextrude: THE SPAN WIDTH MUST BE POSITIVE");
  MultiblockGrid out;
  out.header = grid.header;
  for (std::size_t nb = 0; nb < grid.blocks.size(); ++nb) {
    const GridBlock& b = grid.blocks[nb];
    if (b.dims.kmax != 1)
      fatal("ERROR: gridextrude: BLOCK " + std::to_string(nb + 1) +
            " IS NOT TWO-DIMENSIONAL (" + std::to_string(b.dims.kmax) + " NODE PLANES)");
    GridBlock e;
    e.dims = {b.dims.imax, b.dims.jmax, cells + 1};
    const std::size_t plane = static_cast<std::size_t>(b.dims.imax) * b.dims.jmax;
    e.x.resize(plane * (cells + 1));
    e.y.resize(plane * (cells + 1));
    e.z.resize(plane * (cells + 1));
    for (int k = 1; k <= cells + 1; ++k) {
      // Each plane is computed from k directly, so rounding does not build up across the span.
      // Width 2 with 4 cells gives 0, 0.5, 1, 1.5 and 2.
      const double y = width * (k - 1) / cells;
      for (int j = 1; j <= b.dims.jmax; ++j)
        for (int i = 1; i <= b.dims.imax; ++i) {
          const std::size_t from = b.node_index(i, j, 1), to = e.node_index(i, j, k);
          e.x[to] = b.x[from];
          e.y[to] = y;
          e.z[to] = b.z[from];
        }
    }
    // The side faces keep the patches of the flat grid; the copy must come before the two span
    // ends are replaced.
    e.faces = b.faces;
    // Face code -2: a symmetry plane on each end of the span.
    e.faces[kes::grid::KMin] = {Patch{-2, 0, 0}};
    e.faces[kes::grid::KMax] = {Patch{-2, 0, 0}};
    out.blocks.push_back(std::move(e));
  }
  return out;
}

void extrude_main(const std::vector<std::string>& args, Console& console) {
  if (args.size() != 4) fatal(kUsage);
  const std::filesystem::path in = args[0], out = args[3];
  std::int64_t cells = 0;
  double width = 0.0;
  // The upper limit also guarantees that the later cast of cells to int loses nothing.
  if (!parse_int(args[1], cells) || cells < 1 || cells > 100000)
    fatal("ERROR: gridextrude: SPAN CELLS \"" + args[1] + "\" IS NOT A WHOLE NUMBER FROM 1 TO 100000\n" + kUsage);
  if (!parse_real(args[2], width) || !(width > 0.0))
    fatal("ERROR: gridextrude: SPAN WIDTH \"" + args[2] + "\" IS NOT A POSITIVE NUMBER\n" + kUsage);
  // An empty argument ('') names no file: said as such, not as a file that cannot be read or written.
  if (args[0].empty()) fatal(std::string("ERROR: gridextrude: THE 2D GRID FILE NAME IS EMPTY\n") + kUsage);
  if (args[3].empty()) fatal(std::string("ERROR: gridextrude: THE 3D GRID FILE NAME IS EMPTY\n") + kUsage);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(in, ec)) fatal("ERROR: gridextrude: CANNOT OPEN GRID FILE " + in.string());
  // equivalent compares the files themselves, so another spelling of the same path is caught as
  // well. The output may not exist yet, hence the exists test first.
  if (std::filesystem::exists(out, ec) && std::filesystem::equivalent(in, out, ec))
    fatal("ERROR: gridextrude: THE 3D GRID FILE MUST NOT BE THE 2D GRID FILE " + in.string());
  const MultiblockGrid grid = kes::grid::read_raw_grid(in, kes::grid::CoordinatePrecision::Double);
  const MultiblockGrid e = extrude_grid(grid, static_cast<int>(cells), width);
  kes::grid::write_raw_grid(out, e);
  console.line(" GRID " + in.string() + " EXTRUDED OVER " + std::to_string(cells) +
               " CELLS IN SPAN (Y FROM 0 TO " + args[2] + ", SYMMETRY PLANES AT BOTH ENDS)");
  console.line(" " + std::to_string(e.blocks.size()) + " BLOCKS WRITTEN TO " + out.string());
}

}  // namespace kes::tarvel
