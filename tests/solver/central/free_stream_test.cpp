/*
 * Checks that a uniform flow on curved grids leaves no residual and no artificial dissipation, in
 * 2D and 3D. The helpers build a two-block case with two levels and reduce a result to its largest
 * absolute interior value, which the tests compare with a limit near round-off. The first test
 * runs the linked blocks level by level; the other two call the dissipation entry points directly
 * on a single block with mixed boundary codes, down to a block one cell wide. Output arrays filled
 * with 7.0 beforehand expose entries that are added to or skipped instead of assigned.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cases.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/central/loops.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

// Two curved blocks linked i-max to i-min, far field on every other face, two levels.
Case two_linked_blocks(bool two_d) {
  BlockSpec a, b;
  a.ni = 6;
  a.nj = 4;
  a.nk = two_d ? 1 : 4;
  b = a;
  b.ni = 4;
  // The shift of 6 equals a.ni, so block 2 starts where block 1 ends and the two share the nodes
  // of the linked face.
  a.map = two_d ? curved_2d(0.0) : curved_3d(0.0);
  b.map = two_d ? curved_2d(6.0) : curved_3d(6.0);
  for (auto* s : {&a, &b})
    for (auto& f : s->faces) f = code(1);
  // The last two arguments name the neighbour's block and face, counted from 1, while faces is
  // indexed from 0: entry 1 is face 2. The two links must point at each other.
  a.faces[1] = link(2, 2, 1);
  b.faces[0] = link(2, 1, 2);
  // Even cell counts along i and j let level 2 halve them: 6 and 4 cells along i become 3 and 2.
  return build_case({a, b}, two_d, 2);
}

double largest_interior(const Case& c, int level, const ConservedArrays& a, int nvar) {
  double worst = 0.0;
  for (int b : c.blocks.block_order)
    for_cells(c.blocks.level_box(b, level), [&](Index n) {
      for (int v = 0; v < nvar; ++v) {
        // The const_cast only gives access to the accessors; nothing is written. The 2D accessor
        // numbers four equations and the 3D one five, so nvar has to match the case.
        const double x = c.two_d ? const_cast<ConservedArrays&>(a).eq2d(v)[n]
                                 : const_cast<ConservedArrays&>(a).eq3d(v)[n];
        worst = std::max(worst, std::abs(x));
      }
    });
  return worst;
}

TEST(FreeStream, CurvedLinkedBlocksGiveZeroResidualAndDissipationOnEveryLevel) {
  for (bool two_d : {true, false}) {
    Case c = two_linked_blocks(two_d);
    c.set_flow([&](Vec) { return two_d ? free_stream_2d() : free_stream(); });
    const CentralSettings s{c.gamma, 3};
    for (int level = 1; level <= 2; ++level) {
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " level " << level);
      FlowResidual res;
      res.allocate(c.nijknb);
      residual_of_level(c, level, s, res);
      DissipationArrays dis;
      dis.allocate(c.nijknb);
      // Non-zero start: every interior entry must be assigned.
      for (double& x : dis.rho) x = 7.0;
      DissipationWorkspace ws;
      ws.allocate(c.blocks, c.nijknb, two_d ? 2 : 3);
      dissipation_with_links(c, level, s, 0, 0, dis, ws);
      const int nvar = two_d ? 4 : 5;
      // The residual is a sum of large face fluxes that cancel, so it keeps some round-off. The
      // dissipation is built from differences of equal values, hence the tighter limit below.
      EXPECT_LT(largest_interior(c, level, res, nvar), 1e-13);
      EXPECT_LT(largest_interior(c, level, dis, nvar), 1e-15);
      // The residual is not zero by accident: the momentum flux through a face is not small.
      EXPECT_GT(std::abs(c.metrics.i.area[c.blocks.level_box(1, level).index(2, 1, 1)]), 1e-3);
    }
  }
}

TEST(FreeStream, WholeDissipationOnAnUnlinkedBlockIsZero) {
  for (bool two_d : {true, false}) {
    BlockSpec a;
    a.ni = 5;
    a.nj = 4;
    a.nk = two_d ? 1 : 3;
    a.map = two_d ? curved_2d() : curved_3d();
    // Far field, boundary-data faces and walls together.
    a.faces = {code(1), code(-5), code(0), code(1), code(-2), code(1)};
    Case c = build_case({a}, two_d);
    c.set_flow([&](Vec) { return two_d ? free_stream_2d() : free_stream(); });
    DissipationArrays dis;
    dis.allocate(c.nijknb);
    // The workspace is handed over without a call to allocate, so the routine has to size what it
    // uses of it.
    DissipationWorkspace ws;
    const CentralSettings s{c.gamma, 1};
    if (two_d)
      artificial_dissipation_2d(kes::SchemeKey::JAM, c.blocks, 1, c.flow, c.metrics, s, {}, dis,
                                ws);
    else
      artificial_dissipation_3d(kes::SchemeKey::JAM, c.blocks, 1, c.flow, c.metrics, s, {}, dis,
                                ws);
    EXPECT_LT(largest_interior(c, 1, dis, two_d ? 4 : 5), 1e-15);
  }
}

TEST(FreeStream, BlockOneCellWideBetweenAWallAndAnOpenFaceGetsItsDissipation) {
  // A single cell along i, closed on one side, both or neither: the cell's balance is assigned in
  // every case (a uniform flow gives zero), whatever the output held before.
  struct Sides {
    int low, high;
  };
  for (bool two_d : {true, false})
    for (Sides sides : {Sides{1, 0}, Sides{0, 1}, Sides{-2, -2}, Sides{1, 1}}) {
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " i faces " << sides.low << " "
                                        << sides.high);
      BlockSpec a;
      // With one cell, both i faces belong to the same cell and there is no interior i face
      // between them.
      a.ni = 1;
      a.nj = 3;
      a.nk = two_d ? 1 : 2;
      a.map = two_d ? curved_2d() : curved_3d();
      a.faces = {code(sides.low), code(sides.high), code(1), code(0), code(1), code(-1)};
      Case c = build_case({a}, two_d);
      c.set_flow([&](Vec) { return two_d ? free_stream_2d() : free_stream(); });
      DissipationArrays dis;
      dis.allocate(c.nijknb);
      // A leftover 7.0 in a checked equation would exceed the 1e-15 limit by far, so the final
      // comparison also proves the assignment.
      for (FlatArray* q : {&dis.rho, &dis.rho_u, &dis.rho_v, &dis.rho_w, &dis.rho_e})
        for (double& x : *q) x = 7.0;
      DissipationWorkspace ws;
      const CentralSettings s{c.gamma, 1};
      if (two_d)
        artificial_dissipation_2d(kes::SchemeKey::JAM, c.blocks, 1, c.flow, c.metrics, s, {},
                                  dis, ws);
      else
        artificial_dissipation_3d(kes::SchemeKey::JAM, c.blocks, 1, c.flow, c.metrics, s, {},
                                  dis, ws);
      EXPECT_LT(largest_interior(c, 1, dis, two_d ? 4 : 5), 1e-15);
    }
}

}  // namespace
