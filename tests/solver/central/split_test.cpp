#include <gtest/gtest.h>

#include <cmath>

#include "cases.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

struct Result {
  FlowResidual residual;
  DissipationArrays dissipation;
};

Result run(const Case& c, int level, int nsym = 0, int axis = 0) {
  Result r;
  r.residual.allocate(c.nijknb);
  r.dissipation.allocate(c.nijknb);
  const CentralSettings s{c.gamma, 2};
  residual_of_level(c, level, s, r.residual);
  DissipationWorkspace ws;
  ws.allocate(c.blocks, c.nijknb, c.two_d ? 2 : 3);
  dissipation_with_links(c, level, s, nsym, axis, r.dissipation, ws);
  return r;
}

// Compares cell (i, j, k) + shift of block `ba` of case a with cell (i, j, k) of block `bb` of
// case b, for every interior cell of bb; returns the largest difference (and the largest value
// of case a in `scale`).
double compare(const Case& a, Result& ra, int ba, std::array<int, 3> shift, const Case& b,
               Result& rb, int bb, int level, double& scale) {
  const LevelBox& xa = a.blocks.level_box(ba, level);
  const LevelBox& xb = b.blocks.level_box(bb, level);
  const int nvar = a.two_d ? 4 : 5;
  double worst = 0.0;
  for (int k = 1; k <= xb.nk; ++k)
    for (int j = 1; j <= xb.nj; ++j)
      for (int i = 1; i <= xb.ni; ++i) {
        const Index na = xa.index(i + shift[0], j + shift[1], k + shift[2]);
        const Index nb = xb.index(i, j, k);
        for (int v = 0; v < nvar; ++v)
          for (auto [x, y] : {std::pair{&ra.residual, &rb.residual},
                              std::pair{&ra.dissipation, &rb.dissipation}}) {
            const double va = a.two_d ? x->eq2d(v)[na] : x->eq3d(v)[na];
            const double vb = b.two_d ? y->eq2d(v)[nb] : y->eq3d(v)[nb];
            worst = std::max(worst, std::abs(va - vb));
            scale = std::max(scale, std::abs(va));
          }
      }
  return worst;
}

TEST(SplitBlocks, OneBlockAndLinkedPiecesAgreeInEveryCell) {
  for (bool two_d : {true, false})
    for (int d = 0; d < (two_d ? 2 : 3); ++d) {
      SplitCases cases = split_block_cases(two_d, d);
      Case& one = cases.one;
      Case& two = cases.two;
      for (int level = 1; level <= 2; ++level) {
        SCOPED_TRACE(::testing::Message() << "2D " << two_d << " split " << d << " level "
                                          << level);
        Result r1 = run(one, level), r2 = run(two, level);
        double scale = 0.0;
        std::array<int, 3> offset{0, 0, 0};
        offset[d] = 8 >> (level - 1);
        const double d1 = compare(one, r1, 1, {0, 0, 0}, two, r2, 1, level, scale);
        const double d2 = compare(one, r1, 1, offset, two, r2, 2, level, scale);
        EXPECT_GT(scale, 1e-4);
        EXPECT_LE(d1, 1e-14 * scale);
        EXPECT_LE(d2, 1e-14 * scale);
      }
    }
}

// The whole block of split_block_cases(two_d, 0) cut at i = 8, the second piece with its
// directions turned: its i runs down the whole block's j, its j along the whole block's i, and its
// j-min face is linked to the first piece's i-max face. A cell's faces of one direction there are
// the neighbour's faces of the other, so the dissipation's radii by direction must be taken across
// the link by the direction normal to the shared face.
TEST(SplitBlocks, TurnedPieceAgreesWithOneBlock) {
  for (bool two_d : {true, false}) {
    SplitCases cases = split_block_cases(two_d, 0);
    BlockSpec a = cases.one.specs[0], b = a;
    a.ni = 8;
    b.ni = 4;
    b.nj = 4;
    const Mapping whole = cases.one.specs[0].map;
    const int nj = cases.one.specs[0].nj;
    b.map = [=](double xi, double eta, double zeta) { return whole(8.0 + eta, nj - xi, zeta); };
    const std::array<FaceLink, 6> w = cases.one.specs[0].faces;
    a.faces[1] = link(2, 2, 3);
    b.faces = {w[3], w[2], link(2, 1, 2), w[1], w[4], w[5]};
    Case turned = build_case({a, b}, two_d, 2);
    turned.set_flow(two_d ? smooth_flow_2d : smooth_flow);
    for (int level = 1; level <= 2; ++level) exchange_flow(turned, level, 0, 0);
    for (int level = 1; level <= 2; ++level) {
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " level " << level);
      Result r1 = run(cases.one, level), r2 = run(turned, level);
      double scale = 0.0;
      const double d1 = compare(cases.one, r1, 1, {0, 0, 0}, turned, r2, 1, level, scale);
      // Cell (i, j, k) of the turned piece is cell (na + j, nj + 1 - i, k) of the whole block.
      const LevelBox& x1 = cases.one.blocks.level_box(1, level);
      const LevelBox& xb = turned.blocks.level_box(2, level);
      const int na = 8 >> (level - 1);
      double d2 = 0.0;
      for (int k = 1; k <= xb.nk; ++k)
        for (int j = 1; j <= xb.nj; ++j)
          for (int i = 1; i <= xb.ni; ++i) {
            const Index n1 = x1.index(na + j, x1.nj + 1 - i, k), n2 = xb.index(i, j, k);
            for (int v = 0; v < (two_d ? 4 : 5); ++v) {
              const double v1 = two_d ? r1.dissipation.eq2d(v)[n1] : r1.dissipation.eq3d(v)[n1];
              const double v2 = two_d ? r2.dissipation.eq2d(v)[n2] : r2.dissipation.eq3d(v)[n2];
              d2 = std::max(d2, std::abs(v1 - v2));
            }
          }
      EXPECT_GT(scale, 1e-4);
      EXPECT_LE(d1, 1e-14 * scale);
      EXPECT_LE(d2, 1e-14 * scale);
    }
  }
}

TEST(SplitBlocks, PeriodicSectorAgreesWithTheUnrolledGrid) {
  const int nsym = 12, n = 6;
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "2D " << two_d);
    SectorCases cases = periodic_sector_cases(two_d, nsym, n);
    const int axis = cases.axis;
    Case& c_big = cases.big;
    Case& c_sector = cases.sector;
    Case& c_split = cases.split;
    Result r_big = run(c_big, 1), r_sector = run(c_sector, 1, nsym, axis),
           r_split = run(c_split, 1, nsym, axis);
    double scale = 0.0;
    const std::array<int, 3> middle{n, 0, 0}, past_split{n + 4, 0, 0};
    const double d_sector = compare(c_big, r_big, 1, middle, c_sector, r_sector, 1, 1, scale);
    const double d_split_a = compare(c_big, r_big, 1, middle, c_split, r_split, 1, 1, scale);
    const double d_split_b = compare(c_big, r_big, 1, past_split, c_split, r_split, 2, 1, scale);
    EXPECT_GT(scale, 1e-3);
    EXPECT_LE(d_sector, 1e-12 * scale);
    EXPECT_LE(d_split_a, 1e-12 * scale);
    EXPECT_LE(d_split_b, 1e-12 * scale);

    // Momentum Laplacians copied unturned across the period give a different dissipation.
    Result r_unturned;
    r_unturned.residual = r_sector.residual;
    r_unturned.dissipation.allocate(c_sector.nijknb);
    {
      DissipationWorkspace ws;
      dissipation_unturned(c_sector, 1, CentralSettings{c_sector.gamma, 2}, nsym, axis,
                           r_unturned.dissipation, ws);
    }
    double unused = 0.0;
    EXPECT_GT(compare(c_big, r_big, 1, middle, c_sector, r_unturned, 1, 1, unused),
              1e-6 * scale);
  }
}

}  // namespace
