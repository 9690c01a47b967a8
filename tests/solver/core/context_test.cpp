/*
 * Checks that the solver's arrays are sized from the run's sizes and start at zero, and that the
 * derived sizes follow from the grid extents.
 */
#include <gtest/gtest.h>

#include "solver/core/context.hpp"

using kes::solver::SolverContext;

// Field arrays hold nijknb + 1 entries, 59520 + 1 = 59521.
TEST(SolverContext, AllocatesEveryFieldFromTheSizes) {
  SolverContext ctx;
  ctx.sizes.nijknb = 59520;
  ctx.sizes.nvisc = 1;
  ctx.sizes.nloadpts = 1;
  ctx.sizes.ntag = 3;
  ctx.allocate_fields();
  EXPECT_EQ(ctx.flow.rho.size(), 59521u);
  EXPECT_EQ(ctx.metrics.k.inverse_spacing.size(), 59521u);
  EXPECT_EQ(ctx.time_levels.n_minus_1.volume.size(), 59521u);
  EXPECT_EQ(ctx.grid.level_n.z.size(), 59521u);
  EXPECT_EQ(ctx.viscous.wall_distance.size(), 2u);  // Euler: two entries
  EXPECT_EQ(ctx.interface_tags.number[0].size(), 3u);
  for (double v : ctx.flow.p) ASSERT_EQ(v, 0.0);
}

// Each extent is padded by three: 65 + 3 = 68, 33 + 3 = 36, 1 + 3 = 4.
TEST(RunSizes, FaceLayersAndPlaneShift) {
  kes::solver::RunSizes s;
  s.imax = 65;
  s.jmax = 33;
  s.kmax = 1;
  s.two_d = true;
  s.nblockmax = 3;
  EXPECT_EQ(s.kmax_p3(), 4);
  EXPECT_EQ(s.k_face_layer(), 2LL * 68 * 36);
  EXPECT_EQ(s.i_face_layer(), 2LL * 4 * 36);
  EXPECT_EQ(s.halo_buffer(), 1500);
  EXPECT_EQ(s.plane_shift(), -1);
}
