/*
 * Builds a complete set of solver inputs in memory, so that a test can call the gradient kernels
 * without reading a case. A test describes its blocks, has make_grid number them, place their
 * nodes and derive metrics and ghost centres, then calls set_flow, which samples the chosen field
 * at those centres. The kernels then read the resulting tables, metrics and flow directly. Blocks,
 * faces, levels and cells count from 1 in the solver's calls, while the vectors and arrays holding
 * them count from 0.
 */
#pragma once
// Small grids for the viscous kernels: blocks given by a node mapping, geometry from the
// solver's own geometry routines (ghost centres included, kept for the tests), and flow fields
// set from a function of the cell centre in every interior and face-ghost cell.
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/layout.hpp"
#include "solver/exchange/import.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/geometry/ghost_layers.hpp"
#include "solver/geometry/vec3.hpp"
#include "solver/viscous/gradients.hpp"

namespace kes::solver::viscous::testing {

using geometry::Vec3;

struct BlockDef {
  std::array<int, 3> cells{1, 1, 1};              // finest-level cells (k ignored in 2D)
  std::function<Vec3(int i, int j, int k)> node;  // finest-level node (1-based); 2D: k = 1
  // Entry f - 1 describes face f, in the order i-min, i-max, j-min, j-max, k-min, k-max, so
  // faces[2] is j-min. The default code 0 is a wall.
  std::array<FaceLink, 6> faces{};                // walls unless set
};

inline FaceLink code(int c) { return FaceLink{c, 0, 0}; }
inline FaceLink link(int c, int block, int face) { return FaceLink{c, block, face}; }

// Velocity field and density at a point.
struct Field {
  std::function<Vec3(const Vec3&)> velocity;
  std::function<double(const Vec3&)> density = [](const Vec3&) { return 1.0; };
};

struct Grid {
  BlockTable blocks;
  NodeCoordinates nodes;
  Centres centres;
  CellMetrics metrics;
  FlowState flow;
  Index nijknb = 0;
  bool two_d = false;
  int nsym = 1, axis = 1;
  double span = 0.1;

  // Carries the same sector count and axis that make_grid used for the ghost centres, so gradients
  // crossing a periodic link turn by the same angle as the geometry.
  boundary::ExchangeSettings exchange() const {
    boundary::ExchangeSettings s;
    s.nsym = nsym;
    s.rotation_axis = axis;
    return s;
  }

  Vec3 centre(Index n) const { return geometry::load(centres.cell, n); }

  // Interior cells and the two ghost layers of every face (edges and corners excepted) of every
  // block and level.
  template <class Fn>
  void for_cells(int level, Fn&& fn) const {
    for (int b : blocks.block_order) {
      const LevelBox& box = blocks.level_box(b, level);
      const int k0 = two_d ? 1 : -1, k1 = two_d ? 1 : box.nk + 2;
      for (int k = k0; k <= k1; ++k)
        for (int j = -1; j <= box.nj + 2; ++j)
          for (int i = -1; i <= box.ni + 2; ++i) {
            // Counts the directions in which the cell lies outside the box. With 6 x 5 cells, (0,
            // 3) gives 1 and is visited, while (0, 0) gives 2 and is skipped as a corner.
            const int out = (i < 1 || i > box.ni) + (j < 1 || j > box.nj) +
                            (!two_d && (k < 1 || k > box.nk));
            if (out <= 1) fn(b, i, j, k, box.index(i, j, k));
          }
    }
  }

  // Ghost cells get the field's own values at their centres, not a boundary condition's, and
  // coarse levels are sampled directly rather than restricted from finer ones. The default
  // pressure makes the speed of sound 1 at unit density, with gamma 1.4.
  void set_flow(const Field& f, double pressure = 1.0 / 1.4) {
    for (int level = 1; level <= blocks.nmesh; ++level)
      for_cells(level, [&](int, int, int, int, Index n) {
        const Vec3 c = centre(n);
        const double rho = f.density(c);
        const Vec3 v = f.velocity(c);
        flow.rho[n] = rho;
        flow.rho_u[n] = rho * v.x;
        flow.rho_v[n] = two_d ? 0.0 : rho * v.y;
        flow.rho_w[n] = rho * v.z;
        flow.p[n] = pressure;
        flow.rho_e[n] = pressure / 0.4 + 0.5 * rho * (v.x * v.x + v.y * v.y + v.z * v.z);
      });
  }
};

inline Grid make_grid(const std::vector<BlockDef>& defs, bool two_d, int nmesh = 1, int nsym = 1,
                      int axis = 1) {
  Grid g;
  g.two_d = two_d;
  g.nsym = nsym;
  g.axis = axis;
  BlockTable& t = g.blocks;
  t.nblock = static_cast<int>(defs.size());
  t.nmesh = nmesh;
  t.two_d = two_d;
  t.faces.resize(defs.size());
  t.levels.resize(defs.size());
  t.dump_flag.assign(defs.size(), 1);
  t.load_surface.resize(defs.size());
  for (std::size_t b = 0; b < defs.size(); ++b) {
    t.faces[b] = defs[b].faces;
    const auto& c = defs[b].cells;
    // Takes node counts, one more than the cells in each direction: 6 cells along i pass 7.
    t.levels[b] = level_slots(c[0] + 1, c[1] + 1, two_d ? 1 : c[2] + 1, two_d);
    t.block_order.push_back(static_cast<int>(b) + 1);
  }
  // Must precede the allocations, which are sized by the total it returns.
  g.nijknb = assign_box_offsets(t);
  g.nodes.allocate(g.nijknb);
  g.centres.allocate(g.nijknb);
  g.metrics.allocate(g.nijknb);
  g.flow.allocate(g.nijknb);
  for (std::size_t b = 0; b < defs.size(); ++b) {
    const LevelBox& box = t.levels[b][0];
    const int kn = two_d ? 1 : box.nk + 1;
    for (int k = 1; k <= kn; ++k)
      for (int j = 1; j <= box.nj + 1; ++j)
        for (int i = 1; i <= box.ni + 1; ++i) {
          Vec3 p = defs[b].node(i, j, k);
          if (two_d) {
            // A 2D block is one cell thick: each mapped node is stored twice, at y = 0 and y =
            // span, and the mapping's own y is dropped.
            p.y = 0.0;
            geometry::store(g.nodes, box.node_index(i, j, 1), p);
            p.y = g.span;
            geometry::store(g.nodes, box.node_index(i, j, 2), p);
          } else {
            geometry::store(g.nodes, box.node_index(i, j, k), p);
          }
        }
  }
  // Only the finest level has nodes so far; the coarse ones must be filled before metrics are
  // computed for them.
  inject_coarse_nodes(t, g.nodes);
  std::ostringstream sink;
  geometry::compute_face_metrics(t, g.nodes, g.centres, g.metrics, 0, 0.0, sink);
  geometry::compute_cell_centres(t, g.nodes, g.centres, g.metrics);
  exchange::ImportSettings s;
  s.depth = 2;
  s.nsym = nsym;
  s.rotation_axis = axis;
  if (two_d) {
    geometry::build_ghost_centres_2d(t, g.centres, g.metrics, [&](NodeCoordinates& c, int level) {
      exchange::import_halo_vectors_2d(t, level, c.x, c.z, s);
    });
    geometry::compute_cell_volumes_2d(t, g.centres, g.metrics, g.span, sink);
  } else {
    geometry::build_ghost_centres_3d(t, g.centres, g.metrics, [&](NodeCoordinates& c, int level) {
      exchange::import_halo_vectors_3d(t, level, c.x, c.y, c.z, s);
    });
    geometry::compute_cell_volumes_3d(t, g.centres, g.metrics, sink);
  }
  return g;
}

// Suite handedness: i along x, j along z, k along y.
inline Vec3 xzy(double x, double z, double y) { return {x, y, z}; }

}  // namespace kes::solver::viscous::testing
