// The shared LAPACK LU solve: one factorisation, several right-hand sides.
#include "common/dense_lu.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"

namespace kes {
namespace {

TEST(DenseLu, OneFactorisationSolvesSeveralRightHandSides) {
  // Column-major 3 x 3 that needs pivoting (zero in the first diagonal place).
  const std::vector<double> a = {0, 2, 1, 1, 1, 3, 2, 0, 1};
  const DenseLu lu(3, a);
  ASSERT_FALSE(lu.singular());
  const std::vector<std::vector<double>> solutions = {{1, 2, 3}, {-1, 0.5, 4}, {0, 0, 0}};
  for (const auto& s : solutions) {
    std::vector<double> b(3, 0.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) b[i] += a[j * 3 + i] * s[j];
    std::vector<double> x = b;
    lu.solve(x);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], s[i], 1e-14);
    EXPECT_LT(largest_residual(3, a, x, b), 1e-14);
  }
}

TEST(DenseLu, SingularMatrixIsReportedAndRefusesToSolve) {
  const DenseLu lu(2, {1, 2, 2, 4});
  EXPECT_TRUE(lu.singular());
  EXPECT_EQ(lu.zero_pivot(), 2);
  std::vector<double> x = {1, 1};
  EXPECT_THROW(lu.solve(x), FatalError);
}

TEST(DenseLu, EmptySystemIsTrivial) {
  const DenseLu lu(0, {});
  std::vector<double> x;
  lu.solve(x);
  EXPECT_FALSE(lu.singular());
}

}  // namespace
}  // namespace kes
