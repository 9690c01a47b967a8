#include "solver/setup/coordinates.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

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
  for (int q = 1; q <= n2; ++q)
    for (int p = 1; p <= n1; ++p) {
      int i = 0, j = 0, k = 0;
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
        for (double v : {g.x[s], g.y[s], g.z[s]})
          if (!(std::fabs(v) <= kLargestCoordinate))
            fatal("ERROR: " + node_place(file, block, g, i, j, k) + ": COORDINATE " + fmt::real_text(v) +
                  " IS BEYOND 1E150 IN SIZE, WHERE THE CELL SIZES OVERFLOW: IS THE RECORD DAMAGED?");
      }
}

// A folded cell -- two nodes swapped, a node pulled through the opposite face -- has a corner at
// which its edges turn the other way round than in the rest of the block: its volume comes out
// non-positive or one of its faces turns its normal back. Each corner's turn (the cross product
// of its two edges in 2D, the triple product of its three in 3D, signed so that every corner of a
// sound cell agrees) is compared with the block's own sense, the sign of their sum; a block
// turned the other way as a whole is left to the handedness check of the geometry.
void check_folded_cells(const grid::GridBlock& g, const std::string& file, int block, bool two_d) {
  const int ni = g.dims.imax - 1, nj = g.dims.jmax - 1, nk = two_d ? 1 : g.dims.kmax - 1;
  auto px = [&](int i, int j, int k) { return g.x[g.node_index(i, j, k)]; };
  auto py = [&](int i, int j, int k) { return g.y[g.node_index(i, j, k)]; };
  auto pz = [&](int i, int j, int k) { return g.z[g.node_index(i, j, k)]; };
  // turns(i, j, k, corner): the signed turn of one corner of cell (i, j, k).
  auto turn2 = [&](int i, int j, int c) {
    static const int ci[4] = {0, 1, 1, 0}, cj[4] = {0, 0, 1, 1};
    const int a = c, next = (c + 1) % 4, prev = (c + 3) % 4;
    const double x0 = px(i + ci[a], j + cj[a], 1), z0 = pz(i + ci[a], j + cj[a], 1);
    const double ux = px(i + ci[next], j + cj[next], 1) - x0, uz = pz(i + ci[next], j + cj[next], 1) - z0;
    const double vx = px(i + ci[prev], j + cj[prev], 1) - x0, vz = pz(i + ci[prev], j + cj[prev], 1) - z0;
    return ux * vz - uz * vx;
  };
  auto turn3 = [&](int i, int j, int k, int c) {
    const int a = c & 1, b = (c >> 1) & 1, d = (c >> 2) & 1;
    const int i0 = i + a, j0 = j + b, k0 = k + d;
    const int i1 = i + 1 - a, j1 = j + 1 - b, k1 = k + 1 - d;
    const double x0 = px(i0, j0, k0), y0 = py(i0, j0, k0), z0 = pz(i0, j0, k0);
    const double e[3][3] = {{px(i1, j0, k0) - x0, py(i1, j0, k0) - y0, pz(i1, j0, k0) - z0},
                            {px(i0, j1, k0) - x0, py(i0, j1, k0) - y0, pz(i0, j1, k0) - z0},
                            {px(i0, j0, k1) - x0, py(i0, j0, k1) - y0, pz(i0, j0, k1) - z0}};
    const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                       e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    return (a + b + d) % 2 == 0 ? det : -det;
  };
  const int corners = two_d ? 4 : 8;
  auto turn = [&](int i, int j, int k, int c) { return two_d ? turn2(i, j, c) : turn3(i, j, k, c); };
  double sense = 0.0;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        for (int c = 0; c < corners; ++c) sense += turn(i, j, k, c);
  if (!(sense != 0.0) || !std::isfinite(sense)) return;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        for (int c = 0; c < corners; ++c) {
          const double t = turn(i, j, k, c);
          if (!(t * sense < 0.0)) continue;
          std::string cell = std::to_string(i) + ", " + std::to_string(j);
          if (!two_d) cell += ", " + std::to_string(k);
          const int ci = two_d ? (c == 1 || c == 2) : (c & 1);
          const int cj = two_d ? (c >= 2) : ((c >> 1) & 1);
          const int ck = two_d ? 0 : ((c >> 2) & 1);
          fatal("ERROR: " + file + ": BLOCK " + std::to_string(block) + ", CELL (" + cell +
                ") IS FOLDED: AT ITS CORNER " +
                node_place(file, block, g, i + ci, j + cj, k + ck).substr(file.size() + 2) +
                " ITS EDGES TURN THE OTHER WAY FROM THE REST OF THE BLOCK, SO ITS VOLUME IS NOT "
                "POSITIVE OR A FACE TURNS ITS NORMAL BACK (TWO NODES SWAPPED?). CORRECT THE GRID AND "
                "RUN kestranprep AGAIN");
        }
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
        store(cur, n, g.x[s], 0.0, g.z[s]);
        if (keep_reference) store(ref, n, g.x[s], 0.0, g.z[s]);
        if (i >= 2 && j >= 2) {
          for (std::size_t o : {g.node_index(i, j - 1, 1), g.node_index(i - 1, j, 1)}) {
            const double dx = g.x[s] - g.x[o], dz = g.z[s] - g.z[o];
            const double e = std::sqrt(dx * dx + dz * dz);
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
    const double w = std::sqrt(range.smallest * range.largest);
    if (!(w > 0.0) || !std::isfinite(w))
      fatal("ERROR: THE TWO-DIMENSIONAL GRID HAS A CELL WIDTH OF " + fmt::real_text(w) +
            " (SMALLEST EDGE " + fmt::real_text(range.smallest) + ", LARGEST EDGE " +
            fmt::real_text(range.largest) + "): COINCIDENT NODES?" +
            (first_zero_edge.empty() ? std::string() : " " + first_zero_edge));
    ctx.settings.span = w;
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
  inject_coarse_nodes(t, cur);
}

void write_load_surface_files(const SolverContext& ctx) {
  const BlockTable& t = ctx.blocks;
  for (int b : t.block_order)
    for (int f = 1; f <= 6; ++f) {
      const int n = t.load_surface[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(f - 1)];
      if (n > 0) write_load_file(ctx, b, f, n);
    }
  if (ctx.vorticity.present)
    for (int b : t.block_order)
      for (const VorticityPlane& p : ctx.vorticity.planes[static_cast<std::size_t>(b - 1)])
        write_vorticity_header(t.level_box(b, 1), p);
}

}  // namespace kes::solver::setup
