#pragma once
// Small run contexts for the output tests: uniform Cartesian blocks in the suite's orientation
// (i along x, j along z, k along y, so that every face normal points towards increasing index),
// with their node coordinates and hand-made metrics, and flat fields filled from functions.
#include <array>
#include <functional>
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/context.hpp"
#include "solver/core/layout.hpp"

namespace kes::solver::testing {

struct CartesianBlock {
  int ni = 1, nj = 1, nk = 1;
  double x0 = 0.0, y0 = 0.0, z0 = 0.0;  // node (1, 1, 1)
  double dx = 1.0, dy = 1.0, dz = 1.0;  // cell sizes along i (x), k (y), j (z)
  std::array<FaceLink, 6> faces{FaceLink{1, 0, 0}, FaceLink{1, 0, 0}, FaceLink{1, 0, 0},
                                FaceLink{1, 0, 0}, FaceLink{1, 0, 0}, FaceLink{1, 0, 0}};
};

// Fills ctx with the blocks (one process, block order 1..n, finest level only), sizes, zeroed
// field arrays, node coordinates (current and both time levels) and metrics. On two-dimensional
// grids nk is taken as 1 and the second node plane lies at y = y0 + dy.
inline void build_context(SolverContext& ctx, const std::vector<CartesianBlock>& in, bool two_d) {
  BlockTable& t = ctx.blocks;
  t = BlockTable{};
  t.nblock = static_cast<int>(in.size());
  t.nmesh = 1;
  t.two_d = two_d;
  t.faces.resize(in.size());
  t.levels.resize(in.size());
  t.dump_flag.assign(in.size(), 1);
  t.load_surface.assign(in.size(), std::array<int, 6>{});
  int surface = 0;
  for (std::size_t b = 0; b < in.size(); ++b) {
    t.faces[b] = in[b].faces;
    t.levels[b] = level_slots(in[b].ni + 1, in[b].nj + 1, two_d ? 1 : in[b].nk + 1, two_d);
    t.block_order.push_back(static_cast<int>(b) + 1);
    for (int f = 0; f < 6; ++f)
      if (in[b].faces[f].code == -1) t.load_surface[b][f] = ++surface;
  }
  ctx.case_values.surface_count = surface;
  ctx.sizes.nblock = t.nblock;
  ctx.sizes.nblockmax = t.nblock;
  ctx.sizes.two_d = two_d;
  ctx.sizes.nijknb = assign_box_offsets(t);
  ctx.sizes.nvisc = ctx.sizes.nijknb;
  ctx.allocate_fields();
  ctx.vorticity.planes.assign(in.size(), {});
  for (std::size_t b = 0; b < in.size(); ++b) {
    const CartesianBlock& cb = in[b];
    const LevelBox& box = t.levels[b][0];
    for (int k = 1; k <= box.nk + 1; ++k)
      for (int j = 1; j <= box.nj + 1; ++j)
        for (int i = 1; i <= box.ni + 1; ++i) {
          const Index n = box.node_index(i, j, k);
          const double x = cb.x0 + (i - 1) * cb.dx, z = cb.z0 + (j - 1) * cb.dz,
                       y = cb.y0 + (k - 1) * cb.dy;
          for (NodeCoordinates* c : {&ctx.grid.current, &ctx.grid.reference, &ctx.grid.level_n,
                                     &ctx.grid.level_n_minus_1}) {
            c->x[n] = x;
            c->y[n] = y;
            c->z[n] = z;
          }
        }
    // Uniform metrics over the whole box: i faces normal +x, j faces +z, k faces +y.
    CellMetrics& m = ctx.metrics;
    for (Index e = box.begin(); e < box.end(); ++e) {
      m.i.area[e] = cb.dy * cb.dz;
      m.i.normal_x[e] = 1.0;
      m.j.area[e] = cb.dx * cb.dy;
      m.j.normal_z[e] = 1.0;
      m.k.area[e] = cb.dx * cb.dz;
      m.k.normal_y[e] = 1.0;
      m.i.low_face_distance[e] = m.i.high_face_distance[e] = 0.5 * cb.dx;
      m.j.low_face_distance[e] = m.j.high_face_distance[e] = 0.5 * cb.dz;
      m.i.inverse_spacing[e] = 1.0 / cb.dx;
      m.j.inverse_spacing[e] = 1.0 / cb.dz;
      // Two-dimensional runs hold no spacings or face distances across their cell layer.
      if (!two_d) {
        m.k.low_face_distance[e] = m.k.high_face_distance[e] = 0.5 * cb.dy;
        m.k.inverse_spacing[e] = 1.0 / cb.dy;
      }
      m.cell_volume[e] = cb.dx * cb.dy * cb.dz;
    }
  }
}

// Cell centre of cell (i, j, k) of a block (x, y, z).
inline std::array<double, 3> cell_centre(const CartesianBlock& b, int i, int j, int k) {
  return {b.x0 + (i - 0.5) * b.dx, b.y0 + (k - 0.5) * b.dy, b.z0 + (j - 0.5) * b.dz};
}

// Sets every cell of the box of block b (ghosts included) from f(x, y, z) at the cell centre.
inline void fill_cells(const SolverContext& ctx, const CartesianBlock& cb, int b, FlatArray& a,
                       const std::function<double(double, double, double)>& f) {
  const LevelBox& box = ctx.blocks.level_box(b, 1);
  const int klo = box.two_d() ? 0 : -1, khi = box.two_d() ? 1 : box.nk + 2;
  for (int k = klo; k <= khi; ++k)
    for (int j = -1; j <= box.nj + 2; ++j)
      for (int i = -1; i <= box.ni + 2; ++i) {
        const auto c = cell_centre(cb, i, j, k);
        a[box.index(i, j, k)] = f(c[0], c[1], c[2]);
      }
}

}  // namespace kes::solver::testing
