// One block against the same grid split into linked blocks: the upwind residual agrees in every
// cell, for splits in every direction (with walls, symmetry planes, far field and boundary-data
// faces across) and across a periodic sector.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/core/interior_cells.hpp"
#include "solver/upwind/upwind_residual.hpp"
#include "upwind_cases.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::upwind;
using namespace kes::solver::upwind::testing;
namespace t = kes::solver::central::testing;

// Computes the residual of all blocks in block_order on one grid level with a single set of
// settings, so two cases run through here differ only in their grids and flows. The blocks share
// one result array and one workspace; compare later picks a block's cells out of the array through
// that block's LevelBox.
ConservedArrays run(const Case& c, int level, UpwindFlux kind) {
  ConservedArrays res;
  res.allocate(c.nijknb);
  UpwindSettings s;
  s.gamma = c.gamma;
  s.mach = 0.6;
  s.wall_face_type = kFaceUpwind;
  s.wall_pressure_type = 3;
  s.nmesh = c.blocks.nmesh;
  s.cycle = 3;
  s.num_samples = 2;
  UpwindWorkspace ws;
  ws.allocate(c.blocks);
  for (int b : c.blocks.block_order) upwind_residual(kind, c.blocks, b, level, c.flow, c.metrics, s, res, ws);
  return res;
}

// Walks the interior cells of block bb and looks up each one's counterpart in block ba by adding
// shift to its indices, so ba must cover the shifted range. Returns the largest absolute
// difference over the equations. The scale is only ever raised, by the values of case a, so the
// caller sets it to zero first and successive calls accumulate one common scale.
double compare(const Case& a, ConservedArrays& ra, int ba, std::array<int, 3> shift, const Case& b,
               ConservedArrays& rb, int bb, int level, double& scale) {
  const LevelBox& xa = a.blocks.level_box(ba, level);
  const LevelBox& xb = b.blocks.level_box(bb, level);
  double worst = 0.0;
  for_interior_cells(xb, [&](int i, int j, int k, Index nb) {
    const Index na = xa.index(i + shift[0], j + shift[1], k + shift[2]);
    // Two-dimensional cases carry four equations, three-dimensional ones five, each with its own
    // accessor.
    for (int v = 0; v < (a.two_d ? 4 : 5); ++v) {
      const double va = a.two_d ? ra.eq2d(v)[na] : ra.eq3d(v)[na];
      const double vb = b.two_d ? rb.eq2d(v)[nb] : rb.eq3d(v)[nb];
      worst = std::max(worst, std::abs(va - vb));
      scale = std::max(scale, std::abs(va));
    }
  });
  return worst;
}

TEST(UpwindSplit, OneBlockAndLinkedPiecesAgreeInEveryCell) {
  for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe})
    for (bool two_d : {true, false})
      for (int d = 0; d < (two_d ? 2 : 3); ++d) {
        t::SplitCases cases = t::split_block_cases(two_d, d);
        Case& one = cases.one;
        Case& two = cases.two;
        for (int level = 1; level <= 2; ++level) {
          SCOPED_TRACE(::testing::Message() << "Roe " << (kind == UpwindFlux::Roe) << " 2D "
                                            << two_d << " split " << d << " level " << level);
          ConservedArrays r1 = run(one, level, kind), r2 = run(two, level, kind);
          double scale = 0.0;
          std::array<int, 3> offset{0, 0, 0};
          // The second piece starts 8 fine cells along d, and each coarser level halves that: its
          // cell 1 is cell 9 of the single block on level 1 and cell 5 on level 2.
          offset[d] = 8 >> (level - 1);
          const double d1 = compare(one, r1, 1, {0, 0, 0}, two, r2, 1, level, scale);
          const double d2 = compare(one, r1, 1, offset, two, r2, 2, level, scale);
          // Without a residual clearly above zero, two all-zero results would pass the relative
          // bounds below.
          EXPECT_GT(scale, 1e-4);
          EXPECT_LE(d1, 1e-14 * scale);
          EXPECT_LE(d2, 1e-14 * scale);
        }
      }
}

TEST(UpwindSplit, PeriodicSectorAgreesWithTheUnrolledGrid) {
  const int nsym = 12, n = 6;
  for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe})
    for (bool two_d : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "Roe " << (kind == UpwindFlux::Roe) << " 2D " << two_d);
      t::SectorCases cases = t::periodic_sector_cases(two_d, nsym, n);
      Case& c_big = cases.big;
      Case& c_sector = cases.sector;
      Case& c_split = cases.split;
      ConservedArrays r_big = run(c_big, 1, kind), r_sector = run(c_sector, 1, kind),
                      r_split = run(c_split, 1, kind);
      double scale = 0.0;
      // Cell 1 of the sector is cell n + 1 = 7 of the big grid, and cell 1 of the second split
      // piece, four cells further on, is cell 11.
      const std::array<int, 3> middle{n, 0, 0}, past_split{n + 4, 0, 0};
      const double d_sector = compare(c_big, r_big, 1, middle, c_sector, r_sector, 1, 1, scale);
      const double d_a = compare(c_big, r_big, 1, middle, c_split, r_split, 1, 1, scale);
      const double d_b = compare(c_big, r_big, 1, past_split, c_split, r_split, 2, 1, scale);
      // The bounds come after all three comparisons, so they share the final scale.
      EXPECT_LE(d_sector, 1e-12 * scale);
      EXPECT_LE(d_a, 1e-12 * scale);
      EXPECT_LE(d_b, 1e-12 * scale);
      EXPECT_GT(scale, 1e-3);
    }
}

}  // namespace
