#pragma once
// A started-up run built by hand: blocks of a given size on a smoothly curved grid, all faces
// far field unless changed, geometry computed on every level, free stream everywhere.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "solver/core/context.hpp"
#include "solver/core/grid_lines.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/core/layout.hpp"
#include "solver/core/level_box.hpp"
#include "solver/exchange/import.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/geometry/ghost_layers.hpp"

namespace kes::solver::testing {

struct NodeMap {
  // Node (i, j, k) (1-based) of block b to x, y, z.
  std::function<void(int b, int i, int j, int k, double& x, double& y, double& z)> position;
};

struct RunSpec {
  std::vector<std::array<int, 3>> cells;  // finest cell counts per block (nk ignored in 2D)
  bool two_d = false;
  int nmesh = 1;
  double mach = 0.5, incidence_degrees = 1.25;
  int max_cycles = 3;
};

// The geometry of the blocks as their faces stand, and the coarsest level's cell count of the
// sweeps, which follows their links.
inline void compute_geometry(SolverContext& ctx) {
  ctx.sizes.ncoarse = fewest_line_cells(ctx.blocks, ctx.blocks.nmesh);
  Centres centres;
  centres.allocate(ctx.sizes.nijknb);
  std::ostringstream sink;
  geometry::compute_face_metrics(ctx.blocks, ctx.grid.current, centres, ctx.metrics, 0, 0.0, sink);
  geometry::compute_cell_centres(ctx.blocks, ctx.grid.current, centres, ctx.metrics);
  exchange::ImportSettings s;
  s.depth = 2;
  if (ctx.sizes.two_d) {
    geometry::build_ghost_centres_2d(ctx.blocks, centres, ctx.metrics,
                                     [&](NodeCoordinates& c, int level) {
                                       exchange::import_halo_vectors_2d(ctx.blocks, level, c.x,
                                                                        c.z, s);
                                     });
    geometry::compute_cell_volumes_2d(ctx.blocks, centres, ctx.metrics, ctx.settings.span, sink);
  } else {
    geometry::build_ghost_centres_3d(ctx.blocks, centres, ctx.metrics,
                                     [&](NodeCoordinates& c, int level) {
                                       exchange::import_halo_vectors_3d(ctx.blocks, level, c.x,
                                                                        c.y, c.z, s);
                                     });
    geometry::compute_cell_volumes_3d(ctx.blocks, centres, ctx.metrics, sink);
  }
}

inline void fill_free_stream(SolverContext& ctx) {
  const FreeStream& f = ctx.free_stream;
  const double e = f.p / (ctx.settings.gamma - 1.0) + 0.5 * f.rho * (f.u * f.u + f.w * f.w);
  for (Index n = 0; n <= ctx.sizes.nijknb; ++n) {
    ctx.flow.rho[n] = f.rho;
    ctx.flow.rho_u[n] = f.rho * f.u;
    ctx.flow.rho_v[n] = 0.0;
    ctx.flow.rho_w[n] = f.rho * f.w;
    ctx.flow.rho_e[n] = e;
    ctx.flow.p[n] = f.p;
    ctx.time_levels.n.rho[n] = ctx.time_levels.n_minus_1.rho[n] = f.rho;
    ctx.time_levels.n.volume[n] = ctx.time_levels.n_minus_1.volume[n] = ctx.metrics.cell_volume[n];
  }
}

inline void make_run(SolverContext& ctx, const RunSpec& spec, const NodeMap& map) {
  ControlSettings& s = ctx.settings;
  s.run_type = RunType::Steady;
  s.sim_type = SimType::Steady;
  s.gamma = 1.4;
  s.mach = spec.mach;
  s.incidence = spec.incidence_degrees * 3.14159265358979323846 / 180.0;
  s.method = MethodKey::EULR;
  s.scheme = SchemeKey::JAM;
  s.stages = 4;
  s.cfl_scale = 1.0;
  s.max_cycles = spec.max_cycles;
  s.min_cycles = 0;
  s.num_samples = 10;
  s.resid_tolerance = 1e-12;
  s.multigrid_start = 1;
  s.multigrid_finish = 1;
  s.prolong_min = 0.5;
  s.prolong_max = 1.0;
  s.prolong_cfl = 1.0;
  s.wall_pressure_type = 1;
  s.span = 1.0;
  s.rotation_axis = 1;
  s.quiet_switch = 1;
  ctx.case_values.incidence_in_radians = true;
  ctx.case_values.nsym = 1;

  BlockTable& t = ctx.blocks;
  const int nb = static_cast<int>(spec.cells.size());
  t.nblock = nb;
  t.nmesh = spec.nmesh;
  t.two_d = spec.two_d;
  t.faces.resize(nb);
  t.levels.resize(nb);
  t.dump_flag.assign(nb, 1);
  t.load_surface.resize(nb);
  t.block_order.clear();
  for (int b = 1; b <= nb; ++b) {
    t.block_order.push_back(b);
    for (int f = 1; f <= 6; ++f) t.face(b, f) = FaceLink{1, 0, 0};
    const auto& c = spec.cells[b - 1];
    t.levels[b - 1] = level_slots(c[0] + 1, c[1] + 1, spec.two_d ? 1 : c[2] + 1, spec.two_d);
  }
  ctx.sizes.nblock = nb;
  ctx.sizes.nblockmax = nb;
  ctx.sizes.nmesh = spec.nmesh;
  ctx.sizes.two_d = spec.two_d;
  ctx.sizes.nijknb = assign_box_offsets(t);
  ctx.allocate_fields();
  // The tests turn a steady run into a moving or unsteady one after the set-up, so the fixture
  // holds the time levels and the reference grid that a steady run goes without.
  ctx.grid.allocate(ctx.sizes.nijknb);
  ctx.time_levels.allocate(ctx.sizes.nijknb);

  for (int b = 1; b <= nb; ++b) {
    const LevelBox& box = t.level_box(b, 1);
    const int kn = spec.two_d ? 1 : box.nk + 1;
    for (int k = 1; k <= kn; ++k)
      for (int j = 1; j <= box.nj + 1; ++j)
        for (int i = 1; i <= box.ni + 1; ++i) {
          double x, y, z;
          map.position(b, i, j, k, x, y, z);
          const Index n = box.node_index(i, j, k);
          ctx.grid.current.x[n] = x;
          ctx.grid.current.y[n] = spec.two_d ? 0.0 : y;
          ctx.grid.current.z[n] = z;
          if (spec.two_d) {
            const Index n2 = box.node_index(i, j, 2);
            ctx.grid.current.x[n2] = x;
            ctx.grid.current.y[n2] = s.span;
            ctx.grid.current.z[n2] = z;
          }
        }
  }
  inject_coarse_nodes(t, ctx.grid.current);
  compute_geometry(ctx);

  FreeStream& f = ctx.free_stream;
  f.rho = 1.0;
  f.p = 1.0 / s.gamma;
  f.u = s.mach * std::cos(s.incidence);
  f.w = s.mach * std::sin(s.incidence);
  fill_free_stream(ctx);

  ctx.motion.step_count = 1;
  ctx.motion.step_table.assign(1001, 10000.0);
}

// The run made an unsteady run on a fixed grid of `steps` physical steps (step 0.05), both earlier
// time levels holding the start's flow.
inline void make_unsteady_fixed(SolverContext& ctx, int steps) {
  ctx.settings.run_type = kes::RunType::UnsteadyFixed;
  ctx.settings.sim_type = kes::SimType::Unsteady;
  ctx.motion.step_count = steps;
  ctx.motion.step_table.assign(1001, 0.05);
  for (auto* level : {&ctx.time_levels.n, &ctx.time_levels.n_minus_1}) {
    level->rho_u = ctx.flow.rho_u;
    level->rho_v = ctx.flow.rho_v;
    level->rho_w = ctx.flow.rho_w;
    level->rho_e = ctx.flow.rho_e;
  }
}

// Two blocks in place of the one block of `one`, its cells halved in i.
inline RunSpec split_across_i(const RunSpec& one) {
  RunSpec two = one;
  const std::array<int, 3> c = one.cells.at(0);
  two.cells = {{c[0] / 2, c[1], c[2]}, {c[0] / 2, c[1], c[2]}};
  return two;
}

// Joins the i-max face of block 1 to the i-min face of block 2, by a plain link or by the two
// sides of the non-matching interface coded 101, and computes the geometry and the free stream
// again so that the ghost cells of the joined faces follow.
inline void join_blocks_across_i(SolverContext& ctx, bool interface = false) {
  if (interface) {
    ctx.blocks.face(1, IMax) = FaceLink{-101, 0, 0};
    ctx.blocks.face(2, IMin) = FaceLink{101, 0, 0};
  } else {
    ctx.blocks.face(1, IMax) = FaceLink{2, 2, IMin};
    ctx.blocks.face(2, IMin) = FaceLink{2, 1, IMax};
  }
  compute_geometry(ctx);
  fill_free_stream(ctx);
}

// The largest departure of density, x- and z-momentum and pressure from the free stream over the
// interior cells of every block and level.
inline double max_deviation(const SolverContext& ctx) {
  const FreeStream& f = ctx.free_stream;
  double dev = 0.0;
  for (int b : ctx.blocks.block_order)
    for (int level = 1; level <= ctx.sizes.nmesh; ++level)
      for_interior_cells(ctx.blocks.level_box(b, level), [&](int, int, int, Index n) {
        dev = std::max({dev, std::fabs(ctx.flow.rho[n] - f.rho),
                        std::fabs(ctx.flow.rho_u[n] - f.rho * f.u),
                        std::fabs(ctx.flow.rho_w[n] - f.rho * f.w),
                        std::fabs(ctx.flow.p[n] - f.p)});
      });
  return dev;
}

}  // namespace kes::solver::testing
