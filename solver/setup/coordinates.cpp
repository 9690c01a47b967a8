/*
 * Fills the flat node arrays from the block files of the split grid and later writes geometry
 * files for the load surfaces and vorticity planes from those arrays. Each block is read, compared
 * with its level 1 box, tested for oversized coordinates and folded cells, and then stored at the
 * offsets the box gives. A two-dimensional grid needs a second pass, because its cell width
 * depends on the edges of the whole grid. The writing half reads the current coordinates, so
 * open_load_files must have run before write_load_surface_files.
 */
#include "solver/setup/coordinates.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

#include "common/cell_folds.hpp"
#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/gridfile.hpp"
#include "common/whole_file.hpp"
#include "solver/core/layout.hpp"

namespace kes::solver::setup {

namespace {

void store(NodeCoordinates& c, Index n, double x, double y, double z) {
  c.x[n] = x;
  c.y[n] = y;
  c.z[n] = z;
}

// The second line of the file gives the node counts n1 and n2 of the two directions lying in the
// face. With 8 x 4 x 2 cells, face 3 (j = 1) gives 9 and 3, followed by 27 coordinate lines.
void write_load_file(const SolverContext& ctx, int b, int f, int number) {
  const LevelBox& box = ctx.blocks.level_box(b, 1);
  const std::string name = loads_file_name(number);
  WholeFile file(name);
  std::ofstream& out = file.out();
  const int ni = box.ni, nj = box.nj, nk = box.nk;
  int n1 = 0, n2 = 0;
  if (f <= 2) {
    n1 = nj + 1;
    n2 = nk + 1;
  } else if (f <= 4) {
    n1 = ni + 1;
    n2 = nk + 1;
  } else {
    n1 = ni + 1;
    n2 = nj + 1;
  }
  out << (fmt::FreeLine() << b << f).str() << '\n';
  out << (fmt::FreeLine() << n1 << n2).str() << '\n';
  const NodeCoordinates& c = ctx.grid.current;
  // The direction counted by n1 runs fastest, matching the order in which the counts were written.
  for (int q = 1; q <= n2; ++q)
    for (int p = 1; p <= n1; ++p) {
      int i = 0, j = 0, k = 0;
      // Odd faces lie at index 1 and even faces at the last node, which is one past the cell
      // count.
      switch (f) {
        case 1: i = 1, j = p, k = q; break;
        case 2: i = ni + 1, j = p, k = q; break;
        case 3: i = p, j = 1, k = q; break;
        case 4: i = p, j = nj + 1, k = q; break;
        case 5: i = p, j = q, k = 1; break;
        default: i = p, j = q, k = nk + 1; break;
      }
      const Index n = box.node_index(i, j, k);
      out << fmt::F(c.x[n], 13, 8) << fmt::F(c.y[n], 13, 8) << fmt::F(c.z[n], 13, 8) << '\n';
    }
  file.commit();
}

void write_vorticity_header(const LevelBox& box, const VorticityPlane& plane) {
  const std::string name = vorticity_header_file_name(plane.number);
  WholeFile file(name);
  std::ofstream& out = file.out();
  int a = 0, b = 0;
  if (plane.direction == 1) {
    a = box.nj + 1;
    b = box.nk + 1;
  } else if (plane.direction == 2) {
    a = box.ni + 1;
    b = box.nk + 1;
  } else {
    a = box.ni + 1;
    b = box.nj + 1;
  }
  out << "VARIABLES= \"X\" \"Y\" \"Z\" \"Vort\" \"Lambda2\"\n";
  out << "ZONE I=" << fmt::I(a, 5) << " J=" << fmt::I(b, 5) << " K=1      F=POINT\n";
  file.commit();
}

// Coordinates beyond this size overflow the squared distances of the geometry.
constexpr double kLargestCoordinate = 1.0e150;

// The text begins with the file name and a colon; check_folded_cells relies on that when it cuts
// them off. A node index of 0 is reported as record 2.
std::string node_place(const std::string& file, int block, const grid::GridBlock& g, int i, int j, int k) {
  const long long record = 2 + static_cast<long long>(g.node_index(i, j, k));
  std::string s = file + ": RECORD " + std::to_string(record) + " (BLOCK " + std::to_string(block) +
                  ", NODE " + std::to_string(i) + " " + std::to_string(j);
  if (g.dims.kmax > 1) s += " " + std::to_string(k);
  return s + ")";
}

void check_coordinate_sizes(const grid::GridBlock& g, const std::string& file, int block) {
  for (int k = 1; k <= g.dims.kmax; ++k)
    for (int j = 1; j <= g.dims.jmax; ++j)
      for (int i = 1; i <= g.dims.imax; ++i) {
        const std::size_t s = g.node_index(i, j, k);
        // The negated comparison also refuses NaN, which would pass a plain test for being greater
        // than the limit.
        for (double v : {g.x[s], g.y[s], g.z[s]})
          if (!(std::fabs(v) <= kLargestCoordinate))
            fatal("ERROR: " + node_place(file, block, g, i, j, k) + ": COORDINATE " + fmt::real_text(v) +
                  " IS BEYOND 1E150 IN SIZE, WHERE THE CELL SIZES OVERFLOW: IS THE RECORD DAMAGED?");
      }
}

// A folded block file is refused before the geometry is built from it.
void check_folded_cells(const grid::GridBlock& g, const std::string& file, int block, bool two_d) {
  const std::optional<grid::FoldedCorner> f = grid::find_folded_corner(g, two_d);
  if (!f) return;
  std::string cell = std::to_string(f->i) + ", " + std::to_string(f->j);
  if (!two_d) cell += ", " + std::to_string(f->k);
  // The message already names the file, so the substr drops the name and the two characters after
  // it from the node's place.
  fatal("ERROR: " + file + ": BLOCK " + std::to_string(block) + ", CELL (" + cell +
        ") IS FOLDED: AT ITS CORNER " +
        node_place(file, block, g, f->ni, f->nj, f->nk).substr(file.size() + 2) +
        " ITS EDGES TURN THE OTHER WAY FROM THE REST OF THE BLOCK, SO ITS VOLUME IS NOT "
        "POSITIVE OR A FACE TURNS ITS NORMAL BACK (TWO NODES SWAPPED?). CORRECT THE GRID AND "
        "RUN kestranprep AGAIN");
}

}  // namespace

void open_load_files(SolverContext& ctx) {
  const grid::SplitHeader head = grid::read_gridfile_head("gridfile.head");
  ctx.case_values.nsym = head.header.nsym;
  BlockTable& t = ctx.blocks;
  NodeCoordinates& cur = ctx.grid.current;
  NodeCoordinates& ref = ctx.grid.reference;
  // Grids that never move hold no copy of the grid as read.
  const bool keep_reference = !ref.x.empty();
  EdgeRange range;
  std::string first_zero_edge;  // where the first edge of zero length lies, for the message
  for (int b : t.block_order) {
    const std::string& name = head.block_files[static_cast<std::size_t>(b - 1)];
    const grid::GridBlock g = grid::read_block_file(name, head.header.version);
    const LevelBox& box = t.level_box(b, 1);
    // Boxes count cells and files count nodes, hence the added 1. This must hold before anything
    // is stored, since the box's offsets are valid for its own dimensions alone.
    const bool fits = g.dims.imax == box.ni + 1 && g.dims.jmax == box.nj + 1 &&
                      (t.two_d ? g.dims.kmax == 1 : g.dims.kmax == box.nk + 1);
    if (!fits) fatal("ERROR: " + name + ": THE BLOCK FILE CHANGED SINCE THE GRID SCAN");
    check_coordinate_sizes(g, name, b);
    check_folded_cells(g, name, b, t.two_d);
    if (!t.two_d) {
      for (int k = 1; k <= g.dims.kmax; ++k)
        for (int j = 1; j <= g.dims.jmax; ++j)
          for (int i = 1; i <= g.dims.imax; ++i) {
            const std::size_t s = g.node_index(i, j, k);
            // The file block and the flat arrays number the same node differently, so s must be
            // used for reading and n for storing.
            const Index n = box.node_index(i, j, k);
            store(cur, n, g.x[s], g.y[s], g.z[s]);
            if (keep_reference) store(ref, n, g.x[s], g.y[s], g.z[s]);
          }
      continue;
    }
    // Two-dimensional: the x-z plane at y = 0; edge lengths for the cell width.
    EdgeRange block;
    block.smallest = 1.0e9;
    block.largest = -1.0e9;
    for (int j = 1; j <= g.dims.jmax; ++j)
      for (int i = 1; i <= g.dims.imax; ++i) {
        const std::size_t s = g.node_index(i, j, 1);
        const Index n = box.node_index(i, j, 1);
        // The y value of the file is dropped: the plane is placed at y = 0, and edge lengths use x
        // and z alone.
        store(cur, n, g.x[s], 0.0, g.z[s]);
        if (keep_reference) store(ref, n, g.x[s], 0.0, g.z[s]);
        // Looking back to j - 1 and i - 1 needs both indices to be at least 2. A block of 3 x 3
        // nodes gives 8 lengths this way.
        if (i >= 2 && j >= 2) {
          for (std::size_t o : {g.node_index(i, j - 1, 1), g.node_index(i - 1, j, 1)}) {
            const double dx = g.x[s] - g.x[o], dz = g.z[s] - g.z[o];
            const double e = std::sqrt(dx * dx + dz * dz);
            // A zero length is not refused here; its place is kept for the width test after the
            // loop, which fails because the product becomes zero.
            if (e == 0.0 && first_zero_edge.empty()) {
              const bool along_j = o == g.node_index(i, j - 1, 1);
              first_zero_edge = node_place(name, b, g, i, j, 1) + " AND NODE " +
                                std::to_string(along_j ? i : i - 1) + " " +
                                std::to_string(along_j ? j - 1 : j) + " COINCIDE";
            }
            block.smallest = std::min(block.smallest, e);
            block.largest = std::max(block.largest, e);
          }
        }
      }
    range.smallest = std::min(range.smallest, block.smallest);
    range.largest = std::max(range.largest, block.largest);
  }
  if (t.two_d) {
    // The geometric mean lies between the extremes: edges from 0.01 to 1 give a width of 0.1.
    const double w = std::sqrt(range.smallest * range.largest);
    if (!(w > 0.0) || !std::isfinite(w))
      fatal("ERROR: THE TWO-DIMENSIONAL GRID HAS A CELL WIDTH OF " + fmt::real_text(w) +
            " (SMALLEST EDGE " + fmt::real_text(range.smallest) + ", LARGEST EDGE " +
            fmt::real_text(range.largest) + "): COINCIDENT NODES?" +
            (first_zero_edge.empty() ? std::string() : " " + first_zero_edge));
    ctx.settings.span = w;
    // The second node plane repeats x and z of the first at y = w. It has to wait for the loop
    // above, which settles w and fills plane 1 of each block.
    for (int b : t.block_order) {
      const LevelBox& box = t.level_box(b, 1);
      for (int j = 1; j <= box.nj + 1; ++j)
        for (int i = 1; i <= box.ni + 1; ++i) {
          const Index from = box.node_index(i, j, 1), to = box.node_index(i, j, 2);
          store(cur, to, cur.x[from], w, cur.z[from]);
          if (keep_reference) store(ref, to, ref.x[from], w, ref.z[from]);
        }
    }
  }
  // Comes last because the loops above fill level 1 alone, and its second plane has just been
  // completed. The reference coordinates are not passed, so this call gives them no coarse levels.
  inject_coarse_nodes(t, cur);
}

void write_load_surface_files(const SolverContext& ctx) {
  const BlockTable& t = ctx.blocks;
  for (int b : t.block_order)
    for (int f = 1; f <= 6; ++f) {
      const int n = t.load_surface[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(f - 1)];
      // A surface number of zero or less means the face gets no file.
      if (n > 0) write_load_file(ctx, b, f, n);
    }
  if (ctx.vorticity.present)
    for (int b : t.block_order)
      for (const VorticityPlane& p : ctx.vorticity.planes[static_cast<std::size_t>(b - 1)])
        write_vorticity_header(t.level_box(b, 1), p);
}

}  // namespace kes::solver::setup
