#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "post/geometry.hpp"
#include "post/vortex.hpp"

using namespace kes::post;
using kes::post::testing::TestConsole;
using kes::post::testing::cartesian_nodes;

TEST(Cardano, DistinctRoots) {
  auto r = solve_cubic_cardano(-6.0, 11.0, -6.0);  // roots 1, 2, 3
  EXPECT_NEAR(r[0], 3.0, 1e-5);
  EXPECT_NEAR(r[1], 2.0, 1e-5);
  EXPECT_NEAR(r[2], 1.0, 1e-5);
}

TEST(Cardano, NegativeRootsAndMixedSigns) {
  struct Case { double r1, r2, r3; };
  for (Case c : {Case{3, 1, -2}, Case{-1, -2, -5}, Case{7, 0.5, 0.25}, Case{2, -1, -1.5}}) {
    const double a2 = -(c.r1 + c.r2 + c.r3);
    const double a1 = c.r1 * c.r2 + c.r1 * c.r3 + c.r2 * c.r3;
    const double a0 = -(c.r1 * c.r2 * c.r3);
    auto r = solve_cubic_cardano(a2, a1, a0);
    EXPECT_NEAR(r[0], c.r1, 2e-5 * (1 + std::fabs(c.r1)));
    EXPECT_NEAR(r[1], c.r2, 2e-5 * (1 + std::fabs(c.r1)));
    EXPECT_NEAR(r[2], c.r3, 2e-5 * (1 + std::fabs(c.r1)));
  }
}

TEST(Cardano, RepeatedRootWithNegativeBaseTakesTheRealCubeRoot) {
  // Eigenvalues 4, 4, 0: D = 0 and h < 0; the principal cube root would give 4, 2, 2.
  auto r = solve_cubic_cardano(-8.0, 16.0, 0.0);
  EXPECT_NEAR(r[0], 4.0, 1e-5);
  EXPECT_NEAR(r[1], 4.0, 1e-5);
  EXPECT_NEAR(r[2], 0.0, 1e-5);
  // Eigenvalues 1, 1, 4 (h > 0) and a triple root.
  r = solve_cubic_cardano(-6.0, 9.0, -4.0);
  EXPECT_NEAR(r[0], 4.0, 1e-5);
  EXPECT_NEAR(r[1], 1.0, 1e-5);
  EXPECT_NEAR(r[2], 1.0, 1e-5);
  r = solve_cubic_cardano(-6.0, 12.0, -8.0);
  for (double x : r) EXPECT_NEAR(x, 2.0, 1e-5);
}

TEST(Cardano, ZeroCubicGivesZeroRoots) {
  auto r = solve_cubic_cardano(0.0, 0.0, 0.0);
  for (double x : r) EXPECT_EQ(x, 0.0);
}

TEST(Lambda2, DiagonalTensor) {
  // G symmetric diag(a, b, c): M = S*S = 4 diag(a^2, b^2, c^2). For M = diag(3, 1, -2) no real
  // G exists, so check the cubic directly: lambda^3 - 2 lambda^2 - 5 lambda + 6.
  auto r = solve_cubic_cardano(-2.0, -5.0, 6.0);
  EXPECT_NEAR(r[1], 1.0, 1e-5);
  std::array<std::array<double, 3>, 3> g{{{1.0, 0, 0}, {0, 2.0, 0}, {0, 0, 3.0}}};
  EXPECT_NEAR(lambda2_of_gradient(g), 16.0, 1e-4);  // eigenvalues 4, 16, 36
}

TEST(Lambda2, PureRotationIsNegative) {
  // u = (-w y, w x, 0): G = [[0,-w,0],[w,0,0],[0,0,0]]; S = 0, W*W = -4 w^2 on the x-y block.
  const double w = 0.5;
  std::array<std::array<double, 3>, 3> g{{{0, -w, 0}, {w, 0, 0}, {0, 0, 0}}};
  EXPECT_NEAR(lambda2_of_gradient(g), -4.0 * w * w, 1e-6);
}

namespace {

// A uniform Cartesian block whose every cell, ghosts included, follows `field`.
struct FieldBlock {
  BlockDims d;
  BlockNodes nodes;
  CellGeometry geom;
  BlockCells cells;
  template <class F>
  FieldBlock(BlockDims dims, double h, F field) : d(dims), nodes(cartesian_nodes(dims, h, h, h)), geom(dims), cells(dims) {
    compute_post_cell_geometry(d, nodes, geom);
    TestConsole tc;
    compute_post_volumes(1, d, nodes, geom, cells.vol, tc.console);
    for (int k = 0; k <= d.kmax; ++k)
      for (int j = 0; j <= d.jmax; ++j)
        for (int i = 0; i <= d.imax; ++i) {
          // Cell centre at ((i - 0.5) h, ...).
          auto v = field((i - 0.5) * h, (j - 0.5) * h, (k - 0.5) * h);
          cells.rho(i, j, k) = v[0];
          cells.mx(i, j, k) = v[1];
          cells.my(i, j, k) = v[2];
          cells.mz(i, j, k) = v[3];
        }
    compute_vortex_measures(d, geom, cells);
  }
};

}  // namespace

TEST(VortexMeasures, UniformFlowHasNoVorticity) {
  FieldBlock b(BlockDims{4, 5, 3}, 0.25, [](double, double, double) {
    return std::array<double, 4>{1.2, 0.6, -0.1, 0.3};
  });
  for (int k = 1; k < 3; ++k)
    for (int j = 1; j < 5; ++j)
      for (int i = 1; i < 4; ++i) {
        EXPECT_NEAR(b.cells.vort(i, j, k), 0.0, 1e-12);
        EXPECT_NEAR(b.cells.lambda2(i, j, k), 0.0, 1e-7);
      }
}

TEST(VortexMeasures, SolidBodyRotationGivesTwiceOmega) {
  const double omega = 0.35;
  for (double h : {1.0, 0.1}) {
    FieldBlock b(BlockDims{5, 4, 3}, h, [omega](double x, double y, double) {
      const double rho = 1.3;
      return std::array<double, 4>{rho, -rho * omega * y, rho * omega * x, 0.0};
    });
    for (int k = 1; k < 3; ++k)
      for (int j = 1; j < 4; ++j)
        for (int i = 1; i < 5; ++i) {
          EXPECT_NEAR(b.cells.vort(i, j, k), 2.0 * omega, 1e-12);
          EXPECT_NEAR(b.cells.lambda2(i, j, k), -4.0 * omega * omega, 1e-6);
        }
  }
}

TEST(VortexMeasures, GhostCellsAreNotWritten) {
  FieldBlock b(BlockDims{3, 3, 3}, 1.0, [](double, double y, double) {
    return std::array<double, 4>{1.0, y, 0.0, 0.0};
  });
  EXPECT_EQ(b.cells.vort(0, 1, 1), 0.0);
  EXPECT_EQ(b.cells.lambda2(3, 1, 1), 0.0);
  EXPECT_NEAR(b.cells.vort(1, 1, 1), 1.0, 1e-12);  // shear du/dy = 1
}
