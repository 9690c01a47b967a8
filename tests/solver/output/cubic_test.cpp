#include "solver/output/cubic.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"

namespace kes::solver::output {
namespace {

struct CubicCase {
  double b, c, d;
  double r1, r2, r3;
  double tolerance;
};

class CubicRoots : public ::testing::TestWithParam<CubicCase> {};

TEST_P(CubicRoots, GivesTheRootsLargestFirst) {
  const CubicCase& t = GetParam();
  const auto r = solve_cubic_roots(1.0, t.b, t.c, t.d);
  EXPECT_NEAR(r[0], t.r1, t.tolerance);
  EXPECT_NEAR(r[1], t.r2, t.tolerance);
  EXPECT_NEAR(r[2], t.r3, t.tolerance);
  EXPECT_GE(r[0], r[1]);
  EXPECT_GE(r[1], r[2]);
}

INSTANTIATE_TEST_SUITE_P(
    KnownRoots, CubicRoots,
    ::testing::Values(CubicCase{-6, 11, -6, 3, 2, 1, 1e-5},        // three real roots
                      CubicCase{0, -1, 0, 1, 0, -1, 1e-6},         // x^3 - x
                      CubicCase{0, 0, 0, 0, 0, 0, 0},              // x^3: zero bases
                      CubicCase{-4, 5, -2, 2, 1, 1, 1e-5},         // double root 1
                      CubicCase{0, -3, -2, 2, -1, -1, 1e-6},       // positive real base
                      CubicCase{0, -3, 2, 1, 1, -2, 1e-6},         // negative real base
                      CubicCase{0, 0, -1, 1, -0.5, -0.5, 1e-6},    // one real root, complex pair
                      CubicCase{0, 0, 1, 0.5, 0.5, -1, 1e-6},      // x^3 + 1: negative base
                      CubicCase{-2, -5, 6, 3, 1, -2, 1e-5},        // (x-3)(x-1)(x+2)
                      CubicCase{6, 12, 8, -2, -2, -2, 1e-5}));     // (x+2)^3: negative base

TEST(CubicRoots, NegativeRealBaseTakesTheRealCubeRoot) {
  // x^3 - 3x + 2 = (x - 1)^2 (x + 2): both Cardano bases are the real number -1.
  const auto r = solve_cubic_roots(1.0, 0.0, -3.0, 2.0);
  EXPECT_DOUBLE_EQ(r[0], 1.0);
  EXPECT_DOUBLE_EQ(r[1], 1.0);
  EXPECT_DOUBLE_EQ(r[2], -2.0);
}

TEST(CubicRoots, LeadingCoefficientOtherThanOneIsDividedOut) {
  const auto r = solve_cubic_roots(2.0, -12.0, 22.0, -12.0);  // 2 (x-1)(x-2)(x-3)
  EXPECT_NEAR(r[0], 3.0, 1e-5);
  EXPECT_NEAR(r[1], 2.0, 1e-5);
  EXPECT_NEAR(r[2], 1.0, 1e-5);
}

TEST(CubicRoots, ZeroLeadingCoefficientIsRefused) {
  EXPECT_THROW(solve_cubic_roots(0.0, 1.0, 2.0, 3.0), FatalError);
}

TEST(CubicRoots, Lambda2OfSolidBodyRotationIsTheMedianEigenvalue) {
  // M = diag(-4, -4, 0) (solid-body rotation of rate 1 about z): roots 0, -4, -4.
  const auto r = solve_cubic_roots(1.0, 8.0, 16.0, 0.0);
  EXPECT_NEAR(r[0], 0.0, 1e-5);
  EXPECT_NEAR(r[1], -4.0, 1e-5);
  EXPECT_NEAR(r[2], -4.0, 1e-5);
}

}  // namespace
}  // namespace kes::solver::output
