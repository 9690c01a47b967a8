#include <gtest/gtest.h>

#include <cmath>

#include "common/error.hpp"
#include "solver/central/face_states.hpp"
#include "solver/central/loops.hpp"
#include "test_grid.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

// Uneven cell centres 0, h1, h1 + h2 (cell 1 nearest the wall), wall at distance d from cell 1.
struct Line {
  double d, h1, h2;
};
const Line kLines[] = {{0.5, 1.0, 1.0}, {0.3, 0.7, 1.6}, {0.05, 0.2, 0.11}, {1.2, 2.5, 0.4}};

TEST(WallExtrapolation, ReproducesLinearAndQuadraticData) {
  for (const Line& l : kLines) {
    const double x1 = 0.0, x2 = l.h1, x3 = l.h1 + l.h2, xw = -l.d;
    auto lin = [](double x) { return 2.0 - 0.7 * x; };
    auto quad = [](double x) { return 1.5 + 0.4 * x - 0.9 * x * x; };
    for (int order = 1; order <= 3; ++order) {
      SCOPED_TRACE(order);
      EXPECT_NEAR(wall_extrapolation(order, lin(x1), lin(x2), lin(x3), l.d, 1 / l.h1, 1 / l.h2),
                  lin(xw), 1e-13);
    }
    EXPECT_NEAR(wall_extrapolation(3, quad(x1), quad(x2), quad(x3), l.d, 1 / l.h1, 1 / l.h2),
                quad(xw), 1e-13);
    // Order 2 follows the parabola's tangent at cell 1: exact only for linear data.
    const double tangent = quad(x1) + (0.4 - 1.8 * x1) * (xw - x1);
    EXPECT_NEAR(wall_extrapolation(2, quad(x1), quad(x2), quad(x3), l.d, 1 / l.h1, 1 / l.h2),
                tangent, 1e-13);
    EXPECT_EQ(wall_extrapolation(0, 3.0, 5.0, 9.0, l.d, 1 / l.h1, 1 / l.h2), 3.0);
  }
}

TEST(WallExtrapolation, FallsBackToTheFirstCellWhereNotPositive) {
  // A steep fall towards the wall extrapolates below zero: the first cell's value is used.
  EXPECT_EQ(positive_wall_extrapolation(1, 0.1, 2.0, 4.0, 0.5, 1.0, 1.0), 0.1);
  EXPECT_EQ(positive_wall_extrapolation(3, 0.1, 2.0, 4.0, 0.5, 1.0, 1.0), 0.1);
  // Positive results are the plain extrapolation, bit for bit.
  EXPECT_EQ(positive_wall_extrapolation(2, 1.0, 0.9, 0.7, 0.5, 2.0, 1.0),
            wall_extrapolation(2, 1.0, 0.9, 0.7, 0.5, 2.0, 1.0));
  EXPECT_THROW(wall_extrapolation(4, 1.0, 1.0, 1.0, 0.5, 1.0, 1.0), kes::FatalError);
}

// A straight block stretched in i (cell widths growing by 1.3), walls on both i faces.
Case stretched_block(bool two_d, int ni) {
  BlockSpec s;
  s.ni = ni;
  s.nj = 2;
  s.nk = two_d ? 1 : 2;
  s.map = [](double xi, double eta, double zeta) {
    const double x = (std::pow(1.3, xi) - 1.0) / 0.3 * 0.1;
    return Vec{x, 0.1 * zeta, 0.1 * eta};
  };
  s.faces = {code(0), code(-2), code(1), code(1), code(1), code(1)};
  return build_case({s}, two_d);
}

TEST(CentralFaceStates, WallFacesExtrapolatePressureAlongTheCentres) {
  for (bool two_d : {true, false}) {
    Case c = stretched_block(two_d, 5);
    // Pressure and density quadratic in x; a velocity so that the face momentum must be cleared.
    c.set_flow([](Vec x) {
      return Primitive{1.0 + 0.2 * x.x - 0.3 * x.x * x.x, 0.3, 0.1, 0.2,
                       0.7 - 0.1 * x.x + 0.25 * x.x * x.x};
    });
    const LevelBox& box = c.blocks.level_box(1, 1);
    const double x_min = 0.0, x_max = (std::pow(1.3, 5) - 1.0) / 0.3 * 0.1;
    for (int order = 0; order <= 3; ++order) {
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " order " << order);
      FaceStates st;
      st.allocate(box.size());
      if (two_d)
        central_face_states_2d(0, c.flow, c.metrics.i, c.gamma, box, true, true, order, st);
      else
        central_face_states_3d(0, c.flow, c.metrics.i, c.gamma, box, true, true, order, st);
      const Index lo = box.index(1, 1, 1) - local_base(box);
      const Index hi = box.index(box.ni + 1, 1, 1) - local_base(box);
      for (Index f : {lo, hi}) {
        EXPECT_EQ(st.rho_u[f], 0.0);
        EXPECT_EQ(st.rho_v[f], 0.0);
        EXPECT_EQ(st.rho_w[f], 0.0);
      }
      const double p_exact_lo = 0.7 - 0.1 * x_min + 0.25 * x_min * x_min;
      const double p_exact_hi = 0.7 - 0.1 * x_max + 0.25 * x_max * x_max;
      if (order == 3) {
        EXPECT_NEAR(st.p[lo], p_exact_lo, 1e-12);
        EXPECT_NEAR(st.p[hi], p_exact_hi, 1e-12);
        EXPECT_NEAR(st.rho[lo], 1.0, 1e-12);
      } else if (order == 0) {
        EXPECT_EQ(st.p[lo], c.flow.p[box.index(1, 1, 1)]);
        EXPECT_EQ(st.p[hi], c.flow.p[box.index(box.ni, 1, 1)]);
      } else {
        EXPECT_GT(std::abs(st.p[hi] - p_exact_hi), 1e-9);  // not exact for a parabola
      }
    }
    // Linear pressure: orders 1 to 3 exact at both walls.
    c.set_flow([](Vec x) { return Primitive{1.0 + 0.5 * x.x, 0.0, 0.0, 0.0, 0.8 - 0.3 * x.x}; });
    for (int order = 1; order <= 3; ++order) {
      FaceStates st;
      st.allocate(box.size());
      if (two_d)
        central_face_states_2d(0, c.flow, c.metrics.i, c.gamma, box, true, true, order, st);
      else
        central_face_states_3d(0, c.flow, c.metrics.i, c.gamma, box, true, true, order, st);
      EXPECT_NEAR(st.p[box.index(1, 2, 1) - local_base(box)], 0.8, 1e-12);
      EXPECT_NEAR(st.p[box.index(box.ni + 1, 2, 1) - local_base(box)], 0.8 - 0.3 * x_max, 1e-12);
      EXPECT_NEAR(st.rho[box.index(box.ni + 1, 2, 1) - local_base(box)], 1.0 + 0.5 * x_max,
                  1e-12);
    }
  }
}

TEST(CentralFaceStates, OpenFacesTakeTheMeanOnStretchedCells) {
  for (bool two_d : {true, false}) {
    Case c = stretched_block(two_d, 4);
    c.set_flow([](Vec x) { return Primitive{1.0 + x.x, 0.2 + x.x, 0.0, -0.1, 0.7 + 2 * x.x}; });
    const LevelBox& box = c.blocks.level_box(1, 1);
    FaceStates st;
    st.allocate(box.size());
    if (two_d)
      central_face_states_2d(0, c.flow, c.metrics.i, c.gamma, box, false, false, 3, st);
    else
      central_face_states_3d(0, c.flow, c.metrics.i, c.gamma, box, false, false, 3, st);
    for (int f = 1; f <= box.ni + 1; ++f) {
      const Index l = box.index(f - 1, 1, 1), r = box.index(f, 1, 1);
      // The plain mean in 2D and 3D alike, though the cells are stretched.
      const double w = 0.5;
      const double rho = c.flow.rho[r] - (c.flow.rho[r] - c.flow.rho[l]) * w;
      const double mx = c.flow.rho_u[r] - (c.flow.rho_u[r] - c.flow.rho_u[l]) * w;
      const double mz = c.flow.rho_w[r] - (c.flow.rho_w[r] - c.flow.rho_w[l]) * w;
      const double e = c.flow.rho_e[r] - (c.flow.rho_e[r] - c.flow.rho_e[l]) * w;
      const Index fl = r - local_base(box);
      EXPECT_DOUBLE_EQ(st.rho[fl], rho);
      EXPECT_DOUBLE_EQ(st.rho_u[fl], mx);
      EXPECT_DOUBLE_EQ(st.rho_w[fl], mz);
      // The face pressure is that of the mean state, not a mean of cell pressures.
      EXPECT_DOUBLE_EQ(st.p[fl], (c.gamma - 1.0) * (e - 0.5 * (mx * mx + mz * mz) / rho));
    }
    if (two_d) {  // stretched cells: a distance weight would not be one half
      const Index r = box.index(3, 1, 1);
      EXPECT_GT(std::abs(c.metrics.i.low_face_distance[r] * c.metrics.i.inverse_spacing[r] - 0.5),
                0.01);
    }
  }
}

TEST(CentralFaceStates, NonPositiveWallExtrapolationKeepsTheFirstCell) {
  Case c = stretched_block(false, 4);
  // Pressure falling steeply towards the i-min wall: linear extrapolation goes negative.
  c.set_flow([](Vec x) { return Primitive{-0.02 + 3 * x.x, 0.0, 0.0, 0.0, -0.05 + 5 * x.x}; });
  const LevelBox& box = c.blocks.level_box(1, 1);
  FaceStates st;
  st.allocate(box.size());
  central_face_states_3d(0, c.flow, c.metrics.i, c.gamma, box, true, false, 1, st);
  const Index n1 = box.index(1, 1, 1);
  const double raw = wall_extrapolation(1, c.flow.p[n1], c.flow.p[n1 + 1], c.flow.p[n1 + 2],
                                        c.metrics.i.low_face_distance[n1],
                                        c.metrics.i.inverse_spacing[n1 + 1],
                                        c.metrics.i.inverse_spacing[n1 + 2]);
  ASSERT_LT(raw, 0.0);
  EXPECT_EQ(st.p[n1 - local_base(box)], c.flow.p[n1]);
  EXPECT_EQ(st.rho[n1 - local_base(box)], c.flow.rho[n1]);
}

}  // namespace
