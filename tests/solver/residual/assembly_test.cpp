/*
 * Checks what the residual assembly adds to a residual. Each test lets the block fixture build a
 * one-block table and report the array size, allocates its arrays with that size, calls the 2D or
 * 3D assembly and reads the residual back. One test looks at the time source, the other at
 * balances that are passed without being allocated.
 */
#include "solver/residual/assembly.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "../multigrid/blocks_fixture.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::residual;
using kes::solver::testing::far_field_blocks;

TEST(ResidualAssembly, TimeSourceVanishesForAStateConstantInTime) {
  Index n = 0;
  // The fixture reports the array size through n, so this call has to come before the allocations.
  // Entries run from 0 to n inclusive, hence the n + 1 of vol.
  BlockTable t = far_field_blocks({{3, 3, 1}}, 1, true, &n);
  FlowState w;
  w.allocate(n);
  TimeLevelState tl;
  tl.allocate(n);
  ConservedArrays r, d;
  r.allocate(n);
  d.allocate(n);
  FlatArray vol(n + 1, 0.3);
  for (Index q = 0; q <= n; ++q) {
    w.rho[q] = tl.n.rho[q] = tl.n_minus_1.rho[q] = 1.2;
    tl.n.volume[q] = tl.n_minus_1.volume[q] = 0.3;
    d.rho[q] = 0.25;
  }
  const double dtn = 0.1, dtm = 0.13;
  // The weights of a second-order backward difference with unequal steps add up to zero, here
  // 14.348 - 17.692 + 3.344. With equal density and volume at all three time levels the source
  // cancels, and only the 0.25 held in d is left.
  TimeLevelCoefficients c{(2 * dtn + dtm) / ((dtn + dtm) * dtn), -(dtn + dtm) / (dtn * dtm),
                          dtn / (dtm * (dtn + dtm))};
  assemble_residual_2d(w, vol, tl, r, d, t, c, 1, 1);
  const LevelBox& box = t.level_box(1, 1);
  EXPECT_NEAR(r.rho[box.index(2, 2, 1)], 0.25, 1e-14);
  EXPECT_EQ(r.rho[box.index(0, 2, 1)], 0.0);  // ghost untouched
}

// Runs that hold no viscous balance (inviscid) or no dissipation (upwind schemes) add those
// zeros as constants: the result must keep every bit of a run that holds zero-filled arrays,
// down to the sign of a zero residual (-0 + 0 is +0).
TEST(ResidualAssembly, ArraysARunDoesNotHoldAddAsZeroArraysWould) {
  for (const bool two_d : {true, false})
    for (const bool steady : {true, false}) {
      Index n = 0;
      BlockTable t = far_field_blocks({{3, 2, two_d ? 1 : 2}}, 1, two_d, &n);
      FlowState w;
      w.allocate(n);
      TimeLevelState tl;
      tl.allocate(n);
      FlatArray vol(n + 1, 0.3);
      ConservedArrays start, zeros;
      start.allocate(n);
      zeros.allocate(n);
      const double values[4] = {-0.0, 0.0, -1.5e-3, 2.0};
      for (Index q = 0; q <= n; ++q)
        for (FlatArray* a : {&start.rho, &start.rho_u, &start.rho_v, &start.rho_w, &start.rho_e})
          (*a)[q] = values[(q + (a - &start.rho)) % 4];
      for (Index q = 0; q <= n; ++q) w.rho[q] = tl.n.rho[q] = tl.n_minus_1.rho[q] = 1.2;
      // 1.5, -2 and 0.5 are what the formula in the test above gives for dtn = dtm = 1.
      const TimeLevelCoefficients c =
          steady ? TimeLevelCoefficients{} : TimeLevelCoefficients{1.5, -2.0, 0.5};
      const ConservedArrays none;
      // (viscous, dissipation) held as zeros, or not held.
      const std::pair<const ConservedArrays*, const ConservedArrays*> cases[3] = {
          {&none, &zeros}, {&zeros, &none}, {&none, &none}};
      for (const auto& [viscous, dissipation] : cases) {
        // Both copies start from the same bits, so a difference can only come from the assembly.
        ConservedArrays held = start, missing = start;
        if (two_d) {
          assemble_residual_2d(w, vol, tl, held, zeros, t, c, 1, 1);
          assemble_residual_2d(w, vol, tl, missing, *dissipation, t, c, 1, 1);
        } else {
          assemble_residual_3d(w, vol, tl, held, zeros, zeros, t, c, 1, 1);
          assemble_residual_3d(w, vol, tl, missing, *viscous, *dissipation, t, c, 1, 1);
        }
        for (Index q = 0; q <= n; ++q)
          for (auto m : {&ConservedArrays::rho, &ConservedArrays::rho_u, &ConservedArrays::rho_v,
                         &ConservedArrays::rho_w, &ConservedArrays::rho_e}) {
            ASSERT_EQ((held.*m)[q], (missing.*m)[q]) << two_d << steady << q;
            // ASSERT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own comparison.
            ASSERT_EQ(std::signbit((held.*m)[q]), std::signbit((missing.*m)[q]))
                << two_d << steady << q;
          }
      }
    }
}

}  // namespace
