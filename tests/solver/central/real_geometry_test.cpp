// The central scheme on metrics from the solver's own geometry (face metrics, centres, ghost
// centres and face distances), rather than the tests' analytic metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "cases.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/central/loops.hpp"
#include "solver/exchange/import.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/geometry/ghost_layers.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

// The suite's grids run i, j, k with (a x b) . c < 0: i along x, j along z, k along y.
Mapping left_handed_3d(double shift) {
  // Exchanging y and z mirrors the analytic mapping, which flips the sign of (a x b) . c. The
  // returned lambda holds its own copy of m, because the local one is gone after the return.
  const Mapping m = curved_3d(shift);
  return [m](double xi, double eta, double zeta) {
    const Vec p = m(xi, eta, zeta);
    return Vec{p.x, p.z, p.y};
  };
}

// Replaces the analytic metrics of a case by the geometry computed from its nodes.
void use_solver_geometry(Case& c) {
  // Samples the nodes of each block and level from the mapping, then derives the metrics from them
  // in the order faces, cell centres, ghost centres. Each step uses the arrays filled by those
  // before it.
  NodeCoordinates nodes;
  nodes.allocate(c.nijknb);
  for (int b = 1; b <= c.blocks.nblock; ++b)
    for (int l = 1; l <= c.blocks.nmesh; ++l) {
      const LevelBox& box = c.blocks.level_box(b, l);
      // Number of finest cells per cell of this level. On level 2 it is 2, so node i = 3 lies at
      // xi = 4, the place of node 5 on level 1.
      const int f = 1 << (l - 1);
      const int nk_nodes = c.two_d ? 2 : box.nk + 1;
      for (int k = 1; k <= nk_nodes; ++k)
        for (int j = 1; j <= box.nj + 1; ++j)
          for (int i = 1; i <= box.ni + 1; ++i) {
            // In 2D the two node planes stay at zeta 0 and 1 on every level: the single cell
            // across is not coarsened, so its thickness must not grow with f.
            const double zeta = c.two_d ? double(k - 1) : double(k - 1) * f;
            // Blocks are numbered from 1, the specs from 0.
            const Vec p = c.specs[b - 1].map(double(i - 1) * f, double(j - 1) * f, zeta);
            const Index n = box.node_index(i, j, k);
            nodes.x[n] = p.x;
            nodes.y[n] = p.y;
            nodes.z[n] = p.z;
          }
    }
  // Starting from empty metrics ensures that no analytic value survives where the geometry
  // routines write nothing.
  c.metrics = CellMetrics{};
  c.metrics.allocate(c.nijknb);
  Centres centres;
  centres.allocate(c.nijknb);
  std::ostringstream console;
  geometry::compute_face_metrics(c.blocks, nodes, centres, c.metrics, 0, 0.0, console);
  geometry::compute_cell_centres(c.blocks, nodes, centres, c.metrics);
  exchange::ImportSettings s;
  // Two layers of ghost centres are exchanged over the links. The ghost builders get the exchange
  // as a callback with the level, so they decide when it runs; the 2D one passes only x and z.
  s.depth = 2;
  if (c.two_d)
    geometry::build_ghost_centres_2d(c.blocks, centres, c.metrics, [&](NodeCoordinates& x, int l) {
      exchange::import_halo_vectors_2d(c.blocks, l, x.x, x.z, s);
    });
  else
    geometry::build_ghost_centres_3d(c.blocks, centres, c.metrics, [&](NodeCoordinates& x, int l) {
      exchange::import_halo_vectors_3d(c.blocks, l, x.x, x.y, x.z, s);
    });
  EXPECT_EQ(console.str(), "");  // no collapsed faces, no reports
}

Case linked_pair(bool two_d, const std::array<FaceLink, 6>& outer) {
  BlockSpec a;
  a.ni = 6;
  a.nj = 4;
  a.nk = two_d ? 1 : 4;
  a.faces = outer;
  BlockSpec b = a;
  b.ni = 4;
  a.map = two_d ? curved_2d(0.0) : left_handed_3d(0.0);
  b.map = two_d ? curved_2d(6.0) : left_handed_3d(6.0);
  // Set after outer has been copied into both blocks, so only the joining faces are replaced. Of
  // the i faces in outer, entry 0 survives on block 1 and entry 1 on block 2.
  a.faces[1] = link(2, 2, 1);
  b.faces[0] = link(2, 1, 2);
  Case c = build_case({a, b}, two_d, 2);
  // Needs the finished case, since it reads the level boxes, the specs and the total cell count.
  use_solver_geometry(c);
  return c;
}

TEST(SolverGeometry, FreeStreamGivesZeroResidualAndDissipationOnEveryLevel) {
  for (bool two_d : {true, false}) {
    Case c = linked_pair(two_d, {code(1), code(1), code(1), code(1), code(1), code(1)});
    c.set_flow([&](Vec) { return two_d ? free_stream_2d() : free_stream(); });
    const CentralSettings s{c.gamma, 3};
    for (int level = 1; level <= 2; ++level) {
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " level " << level);
      // The stored normals point towards increasing index.
      const LevelBox& box = c.blocks.level_box(1, level);
      EXPECT_GT(c.metrics.i.normal_x[box.index(2, 2, 1)], 0.5);
      FlowResidual res;
      res.allocate(c.nijknb);
      residual_of_level(c, level, s, res);
      DissipationArrays dis;
      dis.allocate(c.nijknb);
      DissipationWorkspace ws;
      dissipation_with_links(c, level, s, 0, 0, dis, ws);
      // All five equations are scanned in 2D too, so rho_v has to stay at zero there as well.
      double worst_r = 0.0, worst_d = 0.0;
      for (int b : c.blocks.block_order)
        for_cells(c.blocks.level_box(b, level), [&](Index n) {
          for (FlatArray* a : {&res.rho, &res.rho_u, &res.rho_v, &res.rho_w, &res.rho_e})
            worst_r = std::max(worst_r, std::abs((*a)[n]));
          for (FlatArray* a : {&dis.rho, &dis.rho_u, &dis.rho_v, &dis.rho_w, &dis.rho_e})
            worst_d = std::max(worst_d, std::abs((*a)[n]));
        });
      EXPECT_LT(worst_r, 1e-13);
      EXPECT_LT(worst_d, 1e-15);
    }
  }
}

TEST(SolverGeometry, SplitBlocksAgreeWithOneBlock) {
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "2D " << two_d);
    // Walls on the low j and low k faces run across the join, so the comparison also covers wall
    // faces of cells next to the split.
    const std::array<FaceLink, 6> outer{code(1), code(1), code(0), code(1), code(-2), code(1)};
    Case two = linked_pair(two_d, outer);
    BlockSpec whole;
    // 10 cells are the 6 and 4 of the linked pair, over the same range of the mapping.
    whole.ni = 10;
    whole.nj = 4;
    whole.nk = two_d ? 1 : 4;
    whole.faces = outer;
    whole.map = two_d ? curved_2d(0.0) : left_handed_3d(0.0);
    Case one = build_case({whole}, two_d, 2);
    use_solver_geometry(one);
    auto field = two_d ? smooth_flow_2d : smooth_flow;
    one.set_flow(field);
    two.set_flow(field);
    const CentralSettings s{one.gamma, 3};
    const int nvar = two_d ? 4 : 5;
    for (int level = 1; level <= 2; ++level) {
      // Only the split case has a link, so only its ghost cells at the join must be filled from
      // the neighbour before the residual is taken.
      exchange_flow(two, level, 0, 0);
      FlowResidual r1, r2;
      DissipationArrays d1, d2;
      r1.allocate(one.nijknb);
      d1.allocate(one.nijknb);
      r2.allocate(two.nijknb);
      d2.allocate(two.nijknb);
      residual_of_level(one, level, s, r1);
      residual_of_level(two, level, s, r2);
      DissipationWorkspace w1, w2;
      dissipation_with_links(one, level, s, 0, 0, d1, w1);
      dissipation_with_links(two, level, s, 0, 0, d2, w2);
      const LevelBox& b1 = one.blocks.level_box(1, level);
      // Last i of block 1 on this level: 6, then 3. On level 2, i = 4 of the single block is
      // therefore cell 1 of block 2.
      const int split = 6 >> (level - 1);
      double worst = 0.0, scale = 0.0;
      for (int k = 1; k <= b1.nk; ++k)
        for (int j = 1; j <= b1.nj; ++j)
          for (int i = 1; i <= b1.ni; ++i) {
            const int blk = i <= split ? 1 : 2;
            const Index n1 = b1.index(i, j, k);
            const Index n2 =
                two.blocks.level_box(blk, level).index(blk == 1 ? i : i - split, j, k);
            for (int v = 0; v < nvar; ++v)
              for (auto [x, y] : {std::pair{&r1, &r2}, std::pair{&d1, &d2}}) {
                const double a = two_d ? x->eq2d(v)[n1] : x->eq3d(v)[n1];
                const double bb = two_d ? y->eq2d(v)[n2] : y->eq3d(v)[n2];
                worst = std::max(worst, std::abs(a - bb));
                // The scale is taken from the single block over all equations and both results,
                // which makes the limit below relative.
                scale = std::max(scale, std::abs(a));
              }
          }
      // Without this floor, two results that are both zero would pass as agreement.
      EXPECT_GT(scale, 1e-4);
      // Round-off is allowed, because the blocks reach the same nodes through different shifts.
      EXPECT_LE(worst, 1e-13 * scale) << "level " << level;
    }
  }
}

TEST(SolverGeometry, BlocksThinnerThanTheWallStencilStayFinite) {
  // One and two cells between two walls: the extrapolation reaches ghost cells whose inverse
  // spacings the geometry leaves at 0.
  for (bool two_d : {true, false})
    for (int ni : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " ni " << ni);
      BlockSpec s;
      s.ni = ni;
      s.nj = 3;
      s.nk = two_d ? 1 : 2;
      s.map = two_d ? curved_2d(0.0) : left_handed_3d(0.0);
      s.faces = {code(0), code(-1), code(1), code(1), code(1), code(1)};
      Case c = build_case({s}, two_d);
      use_solver_geometry(c);
      c.set_flow(two_d ? smooth_flow_2d : smooth_flow);
      // Order 0 takes the first cell's value alone; the higher orders bring in the further cells
      // and the inverse spacings.
      for (int order = 0; order <= 3; ++order) {
        const CentralSettings cs{c.gamma, order};
        FlowResidual res;
        res.allocate(c.nijknb);
        residual_of_level(c, 1, cs, res);
        DissipationArrays dis;
        dis.allocate(c.nijknb);
        DissipationWorkspace ws;
        dissipation_with_links(c, 1, cs, 0, 0, dis, ws);
        for_cells(c.blocks.level_box(1, 1), [&](Index n) {
          // Dividing by a zero spacing or a zero difference of spacings would leave an infinity or
          // NaN in these sums, and isfinite rejects both.
          for (FlatArray* a : {&res.rho, &res.rho_u, &res.rho_w, &res.rho_e, &dis.rho,
                               &dis.rho_u, &dis.rho_w, &dis.rho_e})
            EXPECT_TRUE(std::isfinite((*a)[n])) << order;
        });
      }
    }
}

}  // namespace
