/*
 * Checks the flow quantities derived at a node (pressure coefficient, Mach number, entropy
 * measure, limited vorticity and lambda2) and the averaging of cell values to nodes. The node
 * tests build a frame from Mach number, rotation rate and axis, then pass it with position,
 * density, velocity and pressure to one call. That call returns three of the quantities and limits
 * the last two arguments in place. The expected values are closed-form, so tolerances stay near
 * rounding or are exact.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "post/averaging.hpp"
#include "post/derived.hpp"

using namespace kes::post;

namespace {

// The axis counts from 1: 2 turns about y and 3 about z.
PostFrame frame_for(double mach, double omega, int axis) {
  PostSettings s;
  s.mach = mach;
  s.rotation_omega = omega;
  s.rotation_axis = axis;
  PostFrame f = make_post_frame(s);
  set_entropy_reference(f);
  set_block_rotation(f);
  return f;
}

}  // namespace

TEST(NodeQuantities, LimitsOfLambda2AndVorticity) {
  PostFrame f = frame_for(0.5, 0.0, 1);
  struct Case { double l2, vort, l2_out, vort_out; };
  // Lambda2 is held to -9..9, while vorticity is expected to be cut at 9 from above; values
  // inside, such as -4, must come back unchanged.
  for (Case c : {Case{-12, 10, -9, 9}, Case{12, 3, 9, 3}, Case{5, 9.5, 5, 9}, Case{-9, -4, -9, -4}}) {
    double l2 = c.l2, vort = c.vort;
    derive_node_quantities(f, 0, 0, 0, 1, 0.5, 0, 0, 1 / 1.4, vort, l2);
    EXPECT_EQ(l2, c.l2_out);
    EXPECT_EQ(vort, c.vort_out);
  }
}

TEST(NodeQuantities, FixedFrameFreeStream) {
  PostFrame f = frame_for(0.5, 0.0, 1);
  double v = 0, l = 0;
  NodeQuantities q = derive_node_quantities(f, 3, 2, 1, 1.0, 0.5, 0.0, 0.0, kFreeStreamPressure, v, l);
  EXPECT_EQ(q.cp, 0.0);
  EXPECT_NEAR(q.mach, 0.5, 1e-15);
  EXPECT_NEAR(q.ent, 0.0, 1e-15);
  // Low pressure is not limited in the fixed frame.
  q = derive_node_quantities(f, 0, 0, 0, 1.0, 0.5, 0.0, 0.0, 0.1, v, l);
  // The divisor is 0.5 * 0.5^2 = 0.125, giving a Cp of about -4.9, well past the -3 at which the
  // rotating frame stops.
  EXPECT_NEAR(q.cp, (0.1 - kFreeStreamPressure) / 0.125, 1e-14);
  EXPECT_LT(q.cp, -3.0);
}

TEST(NodeQuantities, FrameChoiceAtTheThreshold) {
  EXPECT_TRUE(frame_for(0.5, 1e-4, 3).rotating);
  EXPECT_FALSE(frame_for(0.5, 9.9e-5, 3).rotating);
  // The threshold compares the signed rate, so a negative rotation selects the fixed frame however
  // large it is.
  EXPECT_FALSE(frame_for(0.5, -1.0, 3).rotating);
}

TEST(NodeQuantities, RotatingFrameFreeStreamHasZeroCp) {
  // Free stream of Mach 0.4 at 5 degrees incidence, frame turning about y at 0.3.
  const double M = 0.4, a = 5.0 * 3.141592653589793 / 180.0, om = 0.3;
  PostFrame f = frame_for(M, om, 2);
  for (auto p : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{0.5, 1, 0},
                 std::array<double, 3>{2, -1, 3}}) {
    double v = 0, l = 0;
    const double u = M * std::cos(a), w = M * std::sin(a);
    NodeQuantities q = derive_node_quantities(f, p[0], p[1], p[2], 1.0, u, 0.0, w, kFreeStreamPressure, v, l);
    EXPECT_EQ(q.cp, 0.0);
    EXPECT_NEAR(q.ent, 0.0, 1e-15);
    // Relative to the turning grid: u - omega x r, with omega = (0, om, 0).
    const double gx = om * p[2], gz = -om * p[0];
    EXPECT_NEAR(q.mach, std::sqrt((u - gx) * (u - gx) + (w - gz) * (w - gz)), 1e-14);
  }
  // On the axis the relative Mach number of the free stream is the free-stream Mach number.
  double v = 0, l = 0;
  NodeQuantities q = derive_node_quantities(f, 0, 5, 0, 1.0, M, 0.0, 0.0, kFreeStreamPressure, v, l);
  EXPECT_NEAR(q.mach, M, 1e-15);
}

TEST(NodeQuantities, RotatingFrameDynamicPressureAndLimit) {
  const double U = 0.5, om = 0.2;
  PostFrame f = frame_for(U, om, 2);
  double v = 0, l = 0;
  const double p = kFreeStreamPressure + 0.01;
  // The reference speed is U + om * r with r not less than 1: radius 0.5 still uses 0.7, as radius
  // 1 does, and radius 2 uses 0.9. The 7 along the y axis adds nothing to r.
  EXPECT_NEAR(derive_node_quantities(f, 0.5, 0, 0, 1, 0, 0, 0, p, v, l).cp, 0.01 / (0.5 * (U + om) * (U + om)), 1e-14);
  EXPECT_NEAR(derive_node_quantities(f, 1.0, 7, 0, 1, 0, 0, 0, p, v, l).cp, 0.01 / (0.5 * (U + om) * (U + om)), 1e-14);
  EXPECT_NEAR(derive_node_quantities(f, 2.0, 0, 0, 1, 0, 0, 0, p, v, l).cp, 0.01 / (0.5 * (U + 2 * om) * (U + 2 * om)), 1e-14);
  PostFrame slow = frame_for(0.2, 0.1, 2);
  // Unlimited, this would be about -0.704 / 0.045 = -15.6.
  EXPECT_EQ(derive_node_quantities(slow, 0.5, 0, 0, 1, 0, 0, 0, 0.01, v, l).cp, -3.0);
}

TEST(NodeQuantities, RotatingFrameMovesWithTheGrid) {
  // A node at (1, 0, 0) turning about z at 0.5 moves with (0, 0.5, 0).
  PostFrame f = frame_for(0.3, 0.5, 3);
  double v = 0, l = 0;
  EXPECT_NEAR(derive_node_quantities(f, 1, 0, 0, 1.0, 0, 0.5, 0, kFreeStreamPressure, v, l).mach, 0.0, 1e-15);
}

TEST(NodeQuantities, EntropyMeasure) {
  PostFrame f = frame_for(0.5, 0.0, 1);
  double v = 0, l = 0;
  const double rho = 1.2, p = 0.9;
  EXPECT_NEAR(derive_node_quantities(f, 0, 0, 0, rho, 0.1, 0, 0, p, v, l).ent,
              (p / std::pow(rho, 1.4)) * 1.4 - 1.0, 1e-14);
}

TEST(Averaging, ConstantLinearAndCorner) {
  BlockDims d{4, 3, 3};
  BlockArray c(d), n(d);
  c.fill(2.5);
  average_cells_to_nodes(c, d, n);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(n(i, j, k), 2.5);
  // Cell indices run from 0 to the node count inclusive, one more per direction than the nodes, so
  // that boundary nodes also have cells on both sides.
  for (int k = 0; k <= 3; ++k)
    for (int j = 0; j <= 3; ++j)
      for (int i = 0; i <= 4; ++i) c(i, j, k) = i;
  average_cells_to_nodes(c, d, n);
  // Node i lies between cells i and i + 1, hence the half.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(n(i, 1, 2), i + 0.5);
  c.fill(0.0);
  c(1, 1, 1) = 8.0;
  average_cells_to_nodes(c, d, n);
  // Node (0, 0, 0) takes one eighth from each cell with indices 0 or 1, so the single 8 gives 1.
  EXPECT_EQ(n(0, 0, 0), 1.0);
}
