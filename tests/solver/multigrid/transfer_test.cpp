/*
 * Checks the transfers between a fine and a coarse grid level against sums, ghost values and
 * interpolations worked out in the tests themselves. Both levels of every block lie in the same
 * flat arrays, so a level's cells are reached through its level box. A round trip restricts the
 * fine state, forms a coarse correction from two coarse states, fills the correction's ghost cells
 * by face code and then interpolates onto level 1. The ghost fill has to precede the
 * interpolation, because fine cells beside a face read coarse ghost cells. The parameterised tests
 * run once in two and once in three dimensions.
 */
#include "solver/multigrid/transfer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "blocks_fixture.hpp"
#include "solver/core/parallel.hpp"

namespace {

using namespace kes::solver;
using kes::solver::testing::far_field_blocks;

// Storage for one test. n is the last flat index, not the count, so loops over the whole storage
// run from 0 to n inclusive and arrays hold n + 1 entries. restricted stands beside state because
// the correction compares two coarse states and the prolongation starts from the restricted one.
struct Fields {
  Index n = 0;
  BlockTable blocks;
  FlowState state, restricted;
  FlatArray volume;
  ConservedArrays correction;
  CellMetrics metrics;
};

// In three dimensions the 8 x 6 x 4 and 4 x 4 x 2 blocks halve to 4 x 3 x 2 and 2 x 2 x 1 cells on
// level 2. The block table comes first, since it sets the n that sizes every array.
Fields make(bool two_d, int nmesh = 2) {
  Fields f;
  f.blocks = far_field_blocks({{8, 6, 4}, {4, 4, 2}}, nmesh, two_d, &f.n);
  f.state.allocate(f.n);
  f.restricted.allocate(f.n);
  f.volume.assign(f.n + 1, 0.0);
  f.correction.allocate(f.n);
  f.metrics.allocate(f.n);
  return f;
}

// Visits the interior cells of one level, ghost layers left out, and hands fn the flat index last.
// In two dimensions k stays at 1 whatever nk the box holds. fn is taken by value, so a caller that
// sums must capture its total by reference.
template <class Fn>
void for_interior(const LevelBox& box, Fn fn) {
  const int nk = box.two_d() ? 1 : box.nk;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) fn(i, j, k, box.index(i, j, k));
}

// The parameter is two_d: true for a two-dimensional grid, false for a three-dimensional one.
class TransferTest : public ::testing::TestWithParam<bool> {};

// Conservation is checked block by block: the volume-weighted sum over the fine interior must
// equal the one over the coarse interior. Random volumes make an unweighted mean of the children
// fail.
TEST_P(TransferTest, RestrictionConservesMassMomentumAndEnergy) {
  const bool two_d = GetParam();
  Fields f = make(two_d);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  for (int b : f.blocks.block_order)
    for_interior(f.blocks.level_box(b, 1), [&](int, int, int, Index n) {
      f.volume[n] = u(rng);
      f.state.rho[n] = u(rng);
      f.state.rho_u[n] = u(rng);
      f.state.rho_v[n] = u(rng);
      f.state.rho_w[n] = u(rng);
      f.state.rho_e[n] = 5 + u(rng);
    });
  restrict_state(f.blocks, 2, 1.4, f.volume, f.state);
  // Pointers to members let one loop body check several variables.
  for (auto member : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_w, &FlowState::rho_e}) {
    for (int b : f.blocks.block_order) {
      double fine = 0.0, coarse = 0.0;
      for_interior(f.blocks.level_box(b, 1),
                   [&](int, int, int, Index n) { fine += f.volume[n] * (f.state.*member)[n]; });
      const LevelBox& cb = f.blocks.level_box(b, 2);
      const LevelBox& fb = f.blocks.level_box(b, 1);
      for_interior(cb, [&](int i, int j, int k, Index n) {
        // The coarse volume is summed here from the children: coarse index i covers fine cells 2i
        // - 1 and 2i, so i = 3 takes 5 and 6. Two dimensions have four children, all at k = 1.
        double v = 0.0;
        for (int dk = 0; dk < (two_d ? 1 : 2); ++dk)
          for (int dj = 0; dj < 2; ++dj)
            for (int di = 0; di < 2; ++di)
              v += f.volume[fb.index(2 * i - di, 2 * j - dj, two_d ? 1 : 2 * k - dk)];
        coarse += v * (f.state.*member)[n];
      });
      // The bound is relative because the two sums add different terms in a different order and so
      // round differently.
      EXPECT_NEAR(coarse, fine, 1e-12 * std::fabs(fine));
    }
  }
}

TEST_P(TransferTest, RestrictionFillsFarFieldGhostsFromFineGhosts) {
  const bool two_d = GetParam();
  Fields f = make(two_d);
  const LevelBox& fb = f.blocks.level_box(1, 1);
  const LevelBox& cb = f.blocks.level_box(1, 2);
  // Fine ghost cells of the i-min face hold 2, everything else 1; volumes 1.
  for (Index n = 0; n <= f.n; ++n) {
    f.volume[n] = 1.0;
    f.state.rho[n] = 1.0;
    f.state.rho_e[n] = 3.0;
  }
  const int nk = two_d ? 1 : fb.nk;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= fb.nj; ++j)
      for (int i = -1; i <= 0; ++i) f.state.rho[fb.index(i, j, k)] = 2.0;
  // Taken before the restriction, as the last check wants this entry left exactly as it was.
  const double p_outer_before = f.state.p[cb.index(-1, 1, 1)];
  restrict_state(f.blocks, 2, 1.4, f.volume, f.state);
  EXPECT_EQ(f.state.rho[cb.index(0, 1, 1)], 2.0);
  // By the index rule the outer coarse ghost cell i = -1 would have children -3 and -2, beyond the
  // two ghost layers set above, yet it must hold the ghost value 2 as well.
  EXPECT_EQ(f.state.rho[cb.index(-1, 1, 1)], 2.0);
  EXPECT_EQ(f.state.rho[cb.index(1, 1, 1)], 1.0);
  // With no momentum the pressure is (1.4 - 1) times the energy 3, that is 1.2.
  EXPECT_DOUBLE_EQ(f.state.p[cb.index(0, 1, 1)], 0.4 * 3.0);
  EXPECT_EQ(f.state.p[cb.index(-1, 1, 1)], p_outer_before);  // outer pressure untouched
}

TEST_P(TransferTest, ConstantAndLinearCorrectionsProlongateExactly) {
  const bool two_d = GetParam();
  Fields f = make(two_d);
  const LevelBox& cb = f.blocks.level_box(1, 2);
  const LevelBox& fb = f.blocks.level_box(1, 1);
  // A correction linear in the coarse i index, ghost cells included.
  const int nk = two_d ? 1 : cb.nk;
  // In three dimensions the ghost layers k = 0 and nk + 1 are needed too, since fine cells at the
  // k ends interpolate from them.
  for (int k = two_d ? 1 : 0; k <= (two_d ? 1 : nk + 1); ++k)
    for (int j = 0; j <= cb.nj + 1; ++j)
      for (int i = 0; i <= cb.ni + 1; ++i) {
        const Index n = cb.index(i, j, k);
        f.correction.rho[n] = 3.0;
        f.correction.rho_u[n] = 1.0 + 0.5 * i;
        f.correction.rho_w[n] = -2.0 + 0.25 * j;
        f.correction.rho_v[n] = 0.0;
        f.correction.rho_e[n] = 10.0;
      }
  for (Index n = 0; n <= f.n; ++n) {
    f.restricted.rho[n] = 1.0;
    f.restricted.rho_e[n] = 50.0;
  }
  // With factor 1 the correction is added whole. The restricted momentum was never set, so the
  // fine momentum checked below is the interpolated correction alone.
  interpolate_correction(f.blocks, 1, 1.0, 1.4, f.restricted, f.correction, f.state);
  for_interior(fb, [&](int i, int j, int, Index n) {
    // Fine cell i lies at coarse coordinate (i + 0.5) / 2.
    const double ic = (i + 0.5) / 2.0, jc = (j + 0.5) / 2.0;
    // Density is 1 + 3. For the momentum, fine cell i = 1 sits at coarse coordinate 0.75, a
    // quarter from ghost cell 0 and three quarters from cell 1, which gives 1.375.
    EXPECT_NEAR(f.state.rho[n], 4.0, 1e-14);
    EXPECT_NEAR(f.state.rho_u[n], 1.0 + 0.5 * ic, 1e-14);
    EXPECT_NEAR(f.state.rho_w[n], -2.0 + 0.25 * jc, 1e-14);
    EXPECT_NEAR(f.state.rho_e[n], 60.0, 1e-13);
  });
}

TEST_P(TransferTest, RestrictThenProlongWithoutCoarseChangeKeepsTheFineState) {
  const bool two_d = GetParam();
  Fields f = make(two_d);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  for (int b : f.blocks.block_order)
    for_interior(f.blocks.level_box(b, 1), [&](int, int, int, Index n) {
      f.volume[n] = u(rng);
      f.state.rho[n] = u(rng);
      f.state.rho_u[n] = u(rng) - 1;
      f.state.rho_v[n] = two_d ? 0.0 : u(rng) - 1;
      f.state.rho_w[n] = u(rng) - 1;
      f.state.rho_e[n] = 5 + u(rng);
      // The pressure must fit the other variables from the start, because the prolongation
      // recomputes it. Momentum components are at most 1 in size and density is at least 0.5, so
      // the kinetic energy stays below 3 against an energy of at least 5.5, and the pressure is
      // positive.
      f.state.p[n] = 0.4 * (f.state.rho_e[n] -
                            0.5 *
                                (f.state.rho_u[n] * f.state.rho_u[n] +
                                 f.state.rho_v[n] * f.state.rho_v[n] +
                                 f.state.rho_w[n] * f.state.rho_w[n]) /
                                f.state.rho[n]);
    });
  // A copy is needed because the interpolation writes its result into f.state.
  const FlowState before = f.state;
  copy_level1_state(f.blocks, f.state, f.restricted);
  restrict_state(f.blocks, 2, 1.4, f.volume, f.restricted);
  // Level 2 enters with the same restricted state and its sweeps change nothing.
  restrict_state(f.blocks, 2, 1.4, f.volume, f.state);
  // Both coarse states come from the same restriction of the same data, so their difference is
  // exactly zero. That is why the conserved variables are compared for equality below, whatever
  // the factor 0.8 does.
  form_coarse_correction(f.blocks, 1, f.state, f.restricted, f.correction);
  fill_correction_face_rules(f.blocks, 1, f.metrics, true, false, f.correction);
  interpolate_correction(f.blocks, 1, 0.8, 1.4, f.restricted, f.correction, f.state);
  for (int b : f.blocks.block_order)
    for_interior(f.blocks.level_box(b, 1), [&](int, int, int, Index n) {
      EXPECT_EQ(f.state.rho[n], before.rho[n]);
      EXPECT_EQ(f.state.rho_u[n], before.rho_u[n]);
      EXPECT_EQ(f.state.rho_w[n], before.rho_w[n]);
      EXPECT_EQ(f.state.rho_e[n], before.rho_e[n]);
      // The pressure is computed anew from the updated variables, so it may differ by rounding.
      EXPECT_NEAR(f.state.p[n], before.p[n], 1e-14);
    });
}

TEST_P(TransferTest, ForcingOfAZeroResidualIsZeroAndSumsChildren) {
  const bool two_d = GetParam();
  Fields f = make(two_d);
  ConservedArrays r, force;
  r.allocate(f.n);
  force.allocate(f.n);
  // r still holds what allocate gave it, and the forcing is then checked over the whole array,
  // ghost entries included.
  form_coarse_forcing(f.blocks, 2, r, force);
  for (double x : force.rho) EXPECT_EQ(x, 0.0);
  // Residual 1 on every fine cell, 0.5 on coarse cells: forcing = children - 0.5.
  const int children = two_d ? 4 : 8;
  for (int b : f.blocks.block_order) {
    for_interior(f.blocks.level_box(b, 1), [&](int, int, int, Index n) { r.rho_e[n] = 1.0; });
    for_interior(f.blocks.level_box(b, 2), [&](int, int, int, Index n) { r.rho_e[n] = 0.5; });
  }
  // Residuals are summed over the children, not averaged: the forcing is 4 - 0.5 = 3.5 in two
  // dimensions and 8 - 0.5 = 7.5 in three.
  form_coarse_forcing(f.blocks, 2, r, force);
  for_interior(f.blocks.level_box(2, 2),
               [&](int, int, int, Index n) { EXPECT_EQ(force.rho_e[n], children - 0.5); });
}

TEST_P(TransferTest, CorrectionGhostRulesByFaceCode) {
  const bool two_d = GetParam();
  Fields f = make(two_d);
  // A reference, so the face codes set below change the table in f. Block 2 keeps its far-field
  // faces.
  BlockTable& t = f.blocks;
  t.face(1, IMin).code = 0;   // wall
  t.face(1, IMax).code = 1;   // far field
  t.face(1, JMin).code = -2;  // symmetry
  t.face(1, JMax).code = -5;  // boundary data
  const LevelBox& cb = t.level_box(1, 2);
  for (Index n = 0; n <= f.n; ++n) {
    // Ghost entries start with the interior values, so a zero or a changed sign found there later
    // was written by the face rules.
    f.correction.rho[n] = 7.0;
    f.correction.rho_u[n] = 1.0;
    f.correction.rho_v[n] = two_d ? 0.0 : 0.5;
    f.correction.rho_w[n] = 2.0;
    f.correction.rho_e[n] = 9.0;
    // Unit normals along x for i faces and z for j faces (the 2D plane is x-z).
    f.metrics.i.normal_x[n] = 1.0;
    f.metrics.j.normal_z[n] = 1.0;
  }
  // No-slip wall reverses the momentum correction; a slip wall mirrors it.
  fill_correction_face_rules(t, 1, f.metrics, false, false, f.correction);
  const Index wall = cb.index(0, 2, 1), far = cb.index(cb.ni + 1, 2, 1);
  const Index sym = cb.index(2, 0, 1), data = cb.index(2, cb.nj + 1, 1);
  EXPECT_EQ(f.correction.rho_u[wall], -1.0);
  EXPECT_EQ(f.correction.rho_w[wall], -2.0);
  EXPECT_EQ(f.correction.rho[wall], 7.0);
  EXPECT_EQ(f.correction.rho[far], 0.0);
  EXPECT_EQ(f.correction.rho_u[far], 0.0);
  EXPECT_EQ(f.correction.rho_w[sym], -2.0);  // normal part reversed
  EXPECT_EQ(f.correction.rho_u[sym], 1.0);   // tangential part kept
  EXPECT_EQ(f.correction.rho[data], 0.0);
  fill_correction_face_rules(t, 1, f.metrics, true, false, f.correction);
  // The mirror takes away twice the normal part. With the normal along x, the interior momentum
  // (1, 2) in x and z becomes (-1, 2), where the no-slip wall gave (-1, -2).
  EXPECT_EQ(f.correction.rho_u[wall], -1.0);
  EXPECT_EQ(f.correction.rho_w[wall], 2.0);
  // The corner (0, 0) (in 3D the edge along k) beyond the wall and the symmetry plane: the wall's
  // ghost cell mirrored in the plane, whose normal is along z.
  const Index corner = cb.index(0, 0, 1), wall_ghost = cb.index(0, 1, 1);
  EXPECT_EQ(f.correction.rho[corner], f.correction.rho[wall_ghost]);
  EXPECT_EQ(f.correction.rho_u[corner], f.correction.rho_u[wall_ghost]);
  EXPECT_EQ(f.correction.rho_w[corner], -f.correction.rho_w[wall_ghost]);
  // The corner (I + 1, J + 1) beyond the far field and the boundary-data face: the mean of its
  // two neighbours in the face layers.
  const Index far_corner = cb.index(cb.ni + 1, cb.nj + 1, 1);
  EXPECT_DOUBLE_EQ(f.correction.rho_w[far_corner],
                   0.5 * (f.correction.rho_w[cb.index(cb.ni, cb.nj + 1, 1)] +
                          f.correction.rho_w[cb.index(cb.ni + 1, cb.nj, 1)]));
}

// A correction that does not vary along k, on a block between two symmetry planes k = const
// (normals along y) with a wall, a far field and boundary data across: its ghost layer, edges and
// corners included, and so the fine correction, do not vary along k either, and the momentum
// along y stays zero. So a two-dimensional flow extruded between symmetry planes stays
// two-dimensional through the coarse levels.
TEST(CorrectionGhosts, SymmetryPlanesKeepAnExtrudedCorrectionTwoDimensional) {
  Fields f = make(false);
  BlockTable& t = f.blocks;
  for (int b : t.block_order) {
    t.face(b, IMin).code = 0;
    t.face(b, IMax).code = 1;
    t.face(b, JMin).code = -5;
    t.face(b, JMax).code = 0;
    t.face(b, KMin).code = -2;
    t.face(b, KMax).code = -2;
  }
  for (Index n = 0; n <= f.n; ++n) {
    f.metrics.i.normal_x[n] = 1.0;
    f.metrics.j.normal_z[n] = 1.0;
    f.metrics.k.normal_y[n] = 1.0;
    f.correction.rho_v[n] = 0.0;
    f.restricted.rho[n] = 1.0;
    f.restricted.rho_e[n] = 3.0;
  }
  for (int b : t.block_order)
    for_interior(t.level_box(b, 2), [&](int i, int j, int, Index n) {
      // Only interior coarse cells are set, with values that depend on i and j alone; the ghost
      // values compared below come from the face rules.
      f.correction.rho[n] = 0.1 * i + 0.01 * j * j;
      f.correction.rho_u[n] = 0.2 * j - 0.03 * i;
      f.correction.rho_w[n] = 0.05 * i * j;
      f.correction.rho_e[n] = 1.0 + 0.1 * i - 0.2 * j;
    });
  // Edges and corners count as well as faces: fine cell (1, 1, 1) takes 27/64 of its correction
  // from coarse cell (1, 1, 1) and 1/64 from the corner (0, 0, 0).
  fill_correction_face_rules(t, 1, f.metrics, true, false, f.correction);
  interpolate_correction(t, 1, 1.0, 1.4, f.restricted, f.correction, f.state);
  for (int b : t.block_order) {
    for (int level : {1, 2}) {
      const LevelBox& box = t.level_box(b, level);
      const int ghost = level == 2 ? 1 : 0;  // the coarse ghost layer, or the fine interior
      for (int k = 1 - ghost; k <= box.nk + ghost; ++k)
        for (int j = 1 - ghost; j <= box.nj + ghost; ++j)
          for (int i = 1 - ghost; i <= box.ni + ghost; ++i) {
            // The interior layer k = 1 is the reference that every other k, ghost layers included,
            // is held against.
            const Index n = box.index(i, j, k), mid = box.index(i, j, 1);
            if (level == 2) {
              for (auto v : {&ConservedArrays::rho, &ConservedArrays::rho_u,
                             &ConservedArrays::rho_w, &ConservedArrays::rho_e})
                EXPECT_EQ((f.correction.*v)[n], (f.correction.*v)[mid])
                    << "coarse " << b << " " << i << " " << j << " " << k;
              EXPECT_EQ(f.correction.rho_v[n], 0.0);
            } else {
              for (auto v : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_w,
                             &FlowState::rho_e})
                EXPECT_DOUBLE_EQ((f.state.*v)[n], (f.state.*v)[mid])
                    << "fine " << b << " " << i << " " << j << " " << k;
              EXPECT_EQ(f.state.rho_v[n], 0.0);
            }
          }
    }
  }
}

// The prolongation forms the fine correction a row at a time and applies it at once: the bits of
// the interpolation into a whole fine correction followed by the update, for every thread count,
// on blocks with odd fine counts (whose last fine cells take coarse ghost cells).
TEST_P(TransferTest, ProlongationByRowsGivesTheInterpolationThenTheUpdate) {
  const bool two_d = GetParam();
  Fields f;
  f.blocks = far_field_blocks({{9, 7, 5}, {4, 6, 2}}, 2, two_d, &f.n);
  f.state.allocate(f.n);
  f.restricted.allocate(f.n);
  f.correction.allocate(f.n);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Ghost cells get random values too, so no face rules are needed here. Density stays positive:
  // at least 1 restricted, less at most 0.8 x 0.1.
  for (Index n = 0; n <= f.n; ++n) {
    f.restricted.rho[n] = 2.0 + u(rng);
    f.restricted.rho_u[n] = u(rng);
    f.restricted.rho_v[n] = two_d ? 0.0 : u(rng);
    f.restricted.rho_w[n] = u(rng);
    f.restricted.rho_e[n] = 6.0 + u(rng);
    f.correction.rho[n] = 0.1 * u(rng);
    f.correction.rho_u[n] = 0.1 * u(rng);
    f.correction.rho_v[n] = two_d ? 0.0 : 0.1 * u(rng);
    f.correction.rho_w[n] = 0.1 * u(rng);
    f.correction.rho_e[n] = 0.1 * u(rng);
  }
  const double factor = 0.8, gamma = 1.4;
  // The two steps apart: the whole fine correction, then the update.
  ConservedArrays fine = f.correction;
  // Starting from a copy keeps the entries that the update does not touch, such as ghost cells and
  // level 2, so whole arrays can be compared at the end.
  FlowState expected = f.state;
  using Set = FlatArray ConservedArrays::*;
  const std::vector<Set> vars =
      two_d ? std::vector<Set>{&ConservedArrays::rho, &ConservedArrays::rho_u,
                               &ConservedArrays::rho_w, &ConservedArrays::rho_e}
            : std::vector<Set>{&ConservedArrays::rho, &ConservedArrays::rho_u,
                               &ConservedArrays::rho_v, &ConservedArrays::rho_w,
                               &ConservedArrays::rho_e};
  for (int b : f.blocks.block_order) {
    const LevelBox& cb = f.blocks.level_box(b, 2);
    const LevelBox& fb = f.blocks.level_box(b, 1);
    for_interior(fb, [&](int i, int j, int k, Index n) {
      // The coarse cells around fine cell (i, j, k): the nearest one first along each direction.
      const int ic = i / 2, ai = i % 2, jc = j / 2, aj = j % 2, kc = k / 2, ak = k % 2;
      // A 0 picks the nearer coarse cell and a 1 the farther. Fine i = 4 gives cells 2 and 3, and
      // i = 5 gives 3 and 2. On the block with nine cells, i = 9 gives 5 and 4, where 5 is the
      // ghost cell.
      auto c = [&](int di, int dj, int dk) {
        return cb.index(ic + (di ? 1 - ai : ai), jc + (dj ? 1 - aj : aj),
                        two_d ? 1 : kc + (dk ? 1 - ak : ak));
      };
      for (Set v : vars) {
        // Weights are products of 3/4 and 1/4 per direction, over 64 in all. The two-dimensional
        // sum is the three-dimensional one with both k layers equal: the nearest cell gets 27 + 9
        // = 36, its two neighbours 12 each and the diagonal 4. The order of the additions matters,
        // since the results are compared bit for bit.
        const FlatArray& x = f.correction.*v;
        (fine.*v)[n] =
            two_d ? (27 * x[c(0, 0, 0)] + 9 * (x[c(0, 0, 0)] + x[c(1, 0, 0)] + x[c(0, 1, 0)]) +
                     3 * (x[c(1, 0, 0)] + x[c(0, 1, 0)] + x[c(1, 1, 0)]) + x[c(1, 1, 0)]) *
                        0.015625
                  : (27 * x[c(0, 0, 0)] + 9 * (x[c(1, 0, 0)] + x[c(0, 1, 0)] + x[c(0, 0, 1)]) +
                     3 * (x[c(1, 1, 0)] + x[c(1, 0, 1)] + x[c(0, 1, 1)]) + x[c(1, 1, 1)]) *
                        0.015625;
      }
      const FlowState& r = f.restricted;
      const double rho = r.rho[n] + factor * fine.rho[n];
      const double ru = r.rho_u[n] + factor * fine.rho_u[n];
      const double rw = r.rho_w[n] + factor * fine.rho_w[n];
      const double re = r.rho_e[n] + factor * fine.rho_e[n];
      // The squares are added in the order x, y, z, one at a time; another order could change the
      // last bit of the pressure.
      double m2 = ru * ru;
      if (!two_d) {
        const double rv = r.rho_v[n] + factor * fine.rho_v[n];
        expected.rho_v[n] = rv;
        m2 = m2 + rv * rv;
      }
      m2 = m2 + rw * rw;
      expected.rho[n] = rho;
      expected.rho_u[n] = ru;
      expected.rho_w[n] = rw;
      expected.rho_e[n] = re;
      expected.p[n] = (gamma - 1.0) * (re - 0.5 * m2 / rho);
    });
  }
#ifdef _OPENMP
  // The thread count is a setting that outlasts this test, so it is kept here and put back at the
  // end.
  const int saved_threads = omp_get_max_threads();
#endif
  for (int threads : {1, 2, 5}) {
#ifdef _OPENMP
    omp_set_num_threads(threads);
#endif
    // One cell per thread lets even these short loops be shared out. The default returns right
    // after the call so that later code does not inherit the setting.
    parallel::set_cells_per_thread(1);
    // Each thread count starts from its own copy of the same state, so no pass sees the result of
    // the one before.
    FlowState state = f.state;
    const ConservedArrays before = f.correction;
    interpolate_correction(f.blocks, 1, factor, gamma, f.restricted, f.correction, state);
    parallel::set_cells_per_thread(parallel::kCellsPerThread);
    // Comparing bytes is stricter than comparing numbers: it tells 0.0 from -0.0. In two
    // dimensions rho_v must come out untouched.
    for (auto m : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_v, &FlowState::rho_w,
                   &FlowState::rho_e, &FlowState::p})
      EXPECT_EQ(std::memcmp((state.*m).data(), (expected.*m).data(),
                            (state.*m).size() * sizeof(double)),
                0)
          << threads;
    // The correction arrays are only read.
    EXPECT_EQ(std::memcmp(f.correction.rho.data(), before.rho.data(),
                          before.rho.size() * sizeof(double)),
              0);
  }
#ifdef _OPENMP
  omp_set_num_threads(saved_threads);
#endif
}

// Runs every TEST_P above twice and ends the test names with TwoD or ThreeD instead of a bare
// index.
INSTANTIATE_TEST_SUITE_P(Dimensions, TransferTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TwoD" : "ThreeD"; });

}  // namespace
