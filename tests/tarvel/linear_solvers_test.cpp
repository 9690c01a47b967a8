// Linear-system utilities.
#include <gtest/gtest.h>

#include <cmath>

#include "common/error.hpp"
#include "helpers.hpp"
#include "tarvel/linear_solvers.hpp"

namespace kes::tarvel {
namespace {

using test::CapturedConsole;

// A symmetric positive definite 4 x 4 matrix (column-major) and a right-hand side of the
// solution (1, 2, 3, 4).
const std::vector<double> kA = {4, 1, 0, 0.5, 1, 5, 1, 0, 0, 1, 6, 1, 0.5, 0, 1, 7};
const std::vector<double> kX = {1, 2, 3, 4};

// Builds b = A x, with entry (i, j) at index j * 4 + i. The first row gives 4*1 + 1*2 + 0*3 +
// 0.5*4 = 8, and the whole vector is (8, 14, 24, 31.5).
std::vector<double> rhs() {
  std::vector<double> b(4, 0.0);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) b[i] += kA[j * 4 + i] * kX[j];
  return b;
}

TEST(CompressedRows, KeepsOnlyEntriesAboveTheThreshold) {
  const std::vector<double> a = {1, 1e-10, 2e-9, 3};  // (1, 2e-9; 1e-10, 3)
  const CompressedRows c = compress_rows(a, 2);
  EXPECT_EQ(c.values, (std::vector<double>{1, 2e-9, 3}));
  EXPECT_EQ(c.columns, (std::vector<int>{1, 2, 2}));
  // Columns and row starts count from 1. Row 1 holds entries 1 and 2, row 2 holds entry 3, and the
  // last value, 4, is one past the end.
  EXPECT_EQ(c.row_start, (std::vector<int>{1, 3, 4}));
}

TEST(RbfWendlandCg, FarApartPointsGiveTheIdentity) {
  CapturedConsole cc;
  // All x come first, then all y, then all z: three points on the x axis, 5 apart. The compactly
  // supported function is zero between them, so the matrix is the identity and each solution
  // equals its right-hand side.
  const std::vector<double> pts = {0, 5, 10, 0, 0, 0, 0, 0, 0};
  const std::vector<double> b = {1, 2, 3, 4, 5, 6};
  std::vector<double> x;
  solve_rbf_wendland_cg(cc.console, 3, pts, b, x, 1.0, 2);
  EXPECT_EQ(x, b);
  EXPECT_EQ(cc.text(), " MAX (Ax-b) ERROR, DIMENSION 1 0.0\n MAX (Ax-b) ERROR, DIMENSION 2 0.0\n");
}

TEST(RbfWendlandCg, EveryRightHandSideStartsFromZero) {
  CapturedConsole a, b;
  const std::vector<double> pts = {0, 0.3, 0.7, 0, 0.2, 0, 0, 0, 0.1};
  const std::vector<double> two = {1, 0, 2, 5, -1, 3};
  const std::vector<double> second(two.begin() + 3, two.end());
  std::vector<double> x2, x1;
  solve_rbf_wendland_cg(a.console, 3, pts, two, x2, 1.0, 2);
  solve_rbf_wendland_cg(b.console, 3, pts, second, x1, 1.0, 1);
  // Exact equality is meant: starting the second solve from the first solution would take other
  // steps and could change the last digits.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x2[3 + i], x1[i]);
}

TEST(DenseCg, SolvesAndCounts) {
  std::vector<double> x(4, 0.0);
  double res = 0.0;
  int it = -1;
  solve_dense_cg(kA, rhs(), 4, 1e-12, res, 100, x, it);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], kX[i], 1e-10);
  EXPECT_GE(it, 1);
  // Conjugate gradients need at most 4 steps for 4 unknowns in exact arithmetic; one more is
  // allowed for rounding.
  EXPECT_LE(it, 5);
  EXPECT_LT(std::fabs(res), 1e-10);
  // A start vector that already solves the system: one iteration.
  std::vector<double> exact = kX;
  solve_dense_cg(kA, rhs(), 4, 1e-12, res, 100, exact, it);
  EXPECT_EQ(it, 1);
  // No iteration at all for a limit of 0; the count is left as it was.
  std::vector<double> z(4, 0.0);
  // A value that a limit of 0 could not produce, so it shows that the count was not touched.
  it = 42;
  solve_dense_cg(kA, rhs(), 4, 1e-12, res, 0, z, it);
  EXPECT_EQ(it, 42);
  EXPECT_EQ(z, std::vector<double>(4, 0.0));
}

TEST(GaussNoPivot, IdentityAndGeneral) {
  {
    CapturedConsole cc;
    std::vector<double> a = {1, 0, 0, 1, 7, 8};  // identity with right-hand side (7, 8)
    solve_gauss_no_pivot(cc.console, a, 2, 3);
    EXPECT_EQ(a[4], 7.0);
    EXPECT_EQ(a[5], 8.0);
    EXPECT_EQ(cc.text(), " ERROR  1  = 0.0\n ERROR  2  = 0.0\n");
  }
  {
    CapturedConsole cc;
    std::vector<double> a = kA;
    const std::vector<double> b = rhs();
    // The right-hand side becomes the fifth column, and the solution replaces it from index 16 on.
    a.insert(a.end(), b.begin(), b.end());
    solve_gauss_no_pivot(cc.console, a, 4, 5);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[16 + i], kX[i], 1e-12);
  }
  {
    CapturedConsole cc;
    // The matrix (0, 1; 1, 0) can be inverted, but its first pivot is zero and no rows are
    // exchanged, so the solver must stop.
    std::vector<double> a = {0, 1, 1, 0, 1, 1};
    EXPECT_THROW(solve_gauss_no_pivot(cc.console, a, 2, 3), FatalError);
  }
}

TEST(LuSolve, ThroughLapack) {
  std::vector<double> x;
  double res = -1.0;
  // Needs pivoting: a zero in the first diagonal place.
  const std::vector<double> a = {0, 2, 1, 1, 3, 0, 2, 1, 1};
  const std::vector<double> want = {1, -1, 2};
  // The product a * want is (3, 1, 3).
  std::vector<double> b(3, 0.0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) b[i] += a[j * 3 + i] * want[j];
  lu_solve_with_residual(3, a, b, x, res);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], want[i], 1e-14);
  EXPECT_LT(res, 1e-14);
  // The second row is twice the first, so elimination leaves a zero pivot.
  EXPECT_THROW(lu_solve_with_residual(2, {1, 2, 2, 4}, {1, 1}, x, res), FatalError);
}

}  // namespace
}  // namespace kes::tarvel
