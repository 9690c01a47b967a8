// Radial basis functions, the interpolant and the coefficient solve.
#include "solver/motion/rbf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/error.hpp"

namespace kes::solver::motion {
namespace {

constexpr double kPi = 3.141592653589793;

// The field c is the second argument of rbf_basis_value and its effect depends on the code: with c
// = 3 and r = 4, code 2 gives sqrt(9 + 16) = 5 and code 3 the reciprocal, 0.2.
struct BasisCase {
  int code;
  double c, r, expected;
};

TEST(RbfBasis, ValuesOfTheTable) {
  // Code 0 is compared with a power of the ten-digit base 2.718281828, whose reciprocal lies about
  // 6e-11 from exp(-1). That exceeds the 1e-14 tolerance, so a basis computed with std::exp would
  // fail the r = 0.5 row. Code 1 must be guarded at r = 0, where r * r * log(r) is NaN, and the
  // codes 9 and -1 must yield 0. For code 5 with c = 2 and r = 1 the value is (1 - 0.5)^4 * (4 *
  // 0.5 + 1) = 0.1875.
  const BasisCase cases[] = {
      {0, 2.0, 0.0, 1.0},
      {0, 2.0, 0.5, std::pow(2.718281828, -1.0)},
      {1, 1.0, 0.0, 0.0},
      {1, 1.0, 5e-11, 0.0},
      {1, 1.0, 1.0, 0.0},
      {1, 1.0, 2.0, 4.0 * std::log(2.0)},
      {2, 3.0, 0.0, 3.0},
      {2, 3.0, 4.0, 5.0},
      {3, 3.0, 0.0, 1.0 / 3.0},
      {3, 3.0, 4.0, 0.2},
      {4, 2.0, 0.0, 1.0},
      {4, 2.0, 1.0, 0.25},
      {4, 2.0, 2.0, 0.0},
      {4, 2.0, 2.0000001, 0.0},
      {5, 2.0, 0.0, 1.0},
      {5, 2.0, 1.0, 0.0625 * 3.0},
      {5, 2.0, 2.0, 0.0},
      {6, 1.0, 0.0, 1.0},
      {6, 1.0, 0.5, std::pow(0.5, 6) * (11.666666666666666 * 0.25 + 3.0 + 1.0)},
      {6, 1.0, 1.0, 0.0},
      {7, 1.0, 0.0, 1.0},
      {7, 1.0, 0.5, std::pow(0.5, 8) * (4.0 + 6.25 + 4.0 + 1.0)},
      {7, 1.0, 1.5, 0.0},
      {8, 1.0, 0.0, 4.0 * kPi / 3.0},
      {8, 1.0, 2.0, kPi * (8.0 / 12.0 - 2.0 + 4.0 / 3.0)},
      {8, 1.0, 2.5, 0.0},
      {9, 1.0, 0.5, 0.0},
      {-1, 1.0, 0.5, 0.0},
  };
  for (const BasisCase& c : cases)
    EXPECT_NEAR(rbf_basis_value(c.code, c.c, c.r), c.expected, 1e-14)
        << "code " << c.code << " c " << c.c << " r " << c.r;
  // Euclid's hat is 0 (to round-off) at its support edge r = 2c.
  EXPECT_NEAR(rbf_basis_value(8, 1.0, 2.0), 0.0, 1e-14);
}

TEST(RbfBasis, CorrectionWeightRunsFromOneToZeroForBoundedCodes) {
  for (int code : {0, 3, 4, 5, 6, 7, 8}) {
    EXPECT_TRUE(correction_is_bounded(code)) << code;
    // The basis itself does not start at one for each code: in the table above code 3 starts at 1
    // / c and code 8 at 4 pi / 3, so their weights have to be normalised by the value at zero.
    EXPECT_DOUBLE_EQ(correction_weight(code, 2.0, 0.0), 1.0) << code;
    double previous = 1.0;
    for (double r = 0.1; r < 6.0; r += 0.1) {
      const double w = correction_weight(code, 2.0, r);
      EXPECT_LE(w, previous + 1e-15) << code << " r " << r;
      EXPECT_GE(w, -1e-15) << code << " r " << r;
      previous = w;
    }
  }
  // Codes 1 and 2 grow with distance, so a correction weighted by them could not fade out away
  // from the surface; 9 names no basis.
  EXPECT_FALSE(correction_is_bounded(1));
  EXPECT_FALSE(correction_is_bounded(2));
  EXPECT_FALSE(correction_is_bounded(9));
  // The Wendland codes keep the unnormalised basis (its value at 0 is already 1).
  EXPECT_EQ(correction_weight(5, 2.0, 0.7), rbf_basis_value(5, 2.0, 0.7));
}

TEST(RbfHelpers, PlanarAngleAndWendland) {
  // The angle is measured from the axis of the second argument. A component of size 1e-10 counts
  // as zero, which makes this exactly pi / 2. With both arguments at -1 the result is 5 pi / 4,
  // where std::atan2 would return -3 pi / 4, so callers cannot assume a range of -pi to pi.
  EXPECT_DOUBLE_EQ(planar_angle(0.5, -1e-10), kPi / 2);
  EXPECT_DOUBLE_EQ(planar_angle(-1e-10, -2.0), -kPi);
  EXPECT_DOUBLE_EQ(planar_angle(-1.0, -1.0), 5 * kPi / 4);
  EXPECT_DOUBLE_EQ(planar_angle(-1.0, 1.0), -kPi / 4);
  EXPECT_DOUBLE_EQ(planar_angle(1.0, 1.0), kPi / 4);
  EXPECT_DOUBLE_EQ(planar_angle(1.0, -1.0), 3 * kPi / 4);
  EXPECT_EQ(wendland_c2(0.3, 1.5), rbf_basis_value(5, 1.5, 0.3));
  const double a[3] = {1, 2, 3}, b[3] = {4, 6, 3}, w[3] = {1, 1, 1}, w2[3] = {4, 0, 1};
  EXPECT_DOUBLE_EQ(rbf_distance(3, a, b, w), 5.0);
  // Weights multiply the squared differences: sqrt(4 * 9 + 0 * 16 + 1 * 0) = 6.
  EXPECT_DOUBLE_EQ(rbf_distance(3, a, b, w2), 6.0);
}

// A ring of surface points displaced by a smooth field.
RbfSurfaceSet ring(int n, double scale) {
  RbfSurfaceSet s;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * kPi * k / n;
    const Point p{std::cos(a), 0.0, std::sin(a)};
    // With scale 1 the point (1, 0, 0) at k = 0 goes to (1, 0, 0.02); with scale 0 each target
    // equals its reference point.
    s.add(p, {p[0] + scale * 0.05 * p[2], 0.0, p[2] + scale * 0.02 * std::cos(2 * a)});
  }
  return s;
}

std::vector<int> all_points(int n) {
  std::vector<int> c(static_cast<std::size_t>(n));
  // Centre numbers start at 1, while the arrays of the surface set are indexed from 0.
  for (int k = 0; k < n; ++k) c[static_cast<std::size_t>(k)] = k + 1;
  return c;
}

TEST(RbfSolve, InterpolantReproducesTheDisplacementAtItsCentres) {
  for (int code : {0, 3, 4, 5, 6, 7}) {
    RbfSurfaceSet s = ring(24, 1.0);
    RbfSolveSettings settings;
    settings.code = code;
    settings.radius = code == 0 ? 1.5 : 1.2;
    std::ostringstream console;
    const RbfInterpolant f = rbf_solve_coefficients(s, all_points(24), settings, console);
    // The solve also fills s.interpolated with the positions its interpolant gives the surface
    // points, so this bounds the remaining error.
    for (int p = 0; p < 24; ++p)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(s.interpolated[p][j], s.target[p][j], 1e-3) << "code " << code;
    EXPECT_EQ(console.str().find("Max error in RBF coefficient evaluation:"), 4u);
    EXPECT_EQ(f.count, 24);
  }
}

TEST(RbfSolve, SolvedAtFirstRadiusKeepsRadiusAndPrintsOneLine) {
  RbfSurfaceSet s = ring(12, 1.0);
  RbfSolveSettings settings;
  settings.code = 5;
  settings.radius = 0.5;
  std::ostringstream console;
  const RbfInterpolant f = rbf_solve_coefficients(s, all_points(12), settings, console);
  EXPECT_EQ(f.radius, 0.5);
  EXPECT_EQ(console.str().find("Reducing"), std::string::npos);
  const std::string first = console.str().substr(0, console.str().find('\n'));
  // The label with its four leading blanks takes 44 characters and the error a field of 12.
  EXPECT_EQ(first.size(), 44u + 12u);
}

TEST(RbfSolve, ReductionLoopIsBoundedAndReportsEveryTrial) {
  // Two coincident centres with different targets: no radius can solve the system.
  RbfSurfaceSet s;
  // Both rows of the system are equal because the centres coincide, yet their right-hand sides
  // differ by 0.2 in x, so shrinking the radius cannot help.
  s.add({0, 0, 0}, {0.1, 0, 0});
  s.add({0, 0, 0}, {-0.1, 0, 0});
  RbfSolveSettings settings;
  settings.code = 5;
  settings.radius = 1.0;
  settings.max_reductions = 5;
  std::ostringstream console;
  try {
    rbf_solve_coefficients(s, {1, 2}, settings, console);
    FAIL() << "expected the bounded loop to stop";
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("AFTER 5 REDUCTIONS"), std::string::npos) << e.what();
  }
  // Six trials, five reductions, each radius the previous times the single-precision 0.9.
  std::istringstream lines(console.str());
  std::string line;
  int errors = 0, reductions = 0;
  while (std::getline(lines, line)) {
    // Calling rfind with position 0 tests for a prefix, so the leading blanks count as well.
    if (line.rfind("    Max error in RBF coefficient evaluation:", 0) == 0) ++errors;
    if (line.rfind("                Reducing support radius to:", 0) == 0) ++reductions;
  }
  EXPECT_EQ(errors, 6);
  EXPECT_EQ(reductions, 5);
}

TEST(RbfSolve, ThinPlateSplineThatFailsStopsAtOnce) {
  RbfSurfaceSet s;
  s.add({0, 0, 0}, {0.1, 0, 0});
  s.add({0, 0, 0}, {-0.1, 0, 0});
  RbfSolveSettings settings;
  settings.code = 1;
  std::ostringstream console;
  // A thin plate spline has no support radius to shrink, so the first failure has to be final.
  EXPECT_THROW(rbf_solve_coefficients(s, {1, 2}, settings, console), FatalError);
  EXPECT_EQ(console.str().find("Reducing"), std::string::npos);
}

TEST(RbfSolve, CentreNumberOutsideTheSetIsRefused) {
  RbfSurfaceSet s = ring(4, 1.0);
  std::ostringstream console;
  // Four points allow the numbers 1 to 4; 5 and 0 are the nearest values outside.
  EXPECT_THROW(rbf_solve_coefficients(s, {1, 5}, RbfSolveSettings{}, console), FatalError);
  EXPECT_THROW(rbf_solve_coefficients(s, {0}, RbfSolveSettings{}, console), FatalError);
}

TEST(RbfSolve, CompactBasisLeavesFarPointsStill) {
  RbfSurfaceSet s = ring(16, 1.0);
  RbfSolveSettings settings;
  settings.code = 6;
  settings.radius = 0.8;
  std::ostringstream console;
  const RbfInterpolant f = rbf_solve_coefficients(s, all_points(16), settings, console);
  // Farther than the support radius from every centre (the ring has radius 1).
  for (const Point& p : {Point{0, 0, 0}, Point{2.0, 0.3, 0.1}, Point{-1.9, 0, 0}}) {
    // The evaluation returns the moved position, not the displacement. The nearest centre to
    // (-1.9, 0, 0) is 0.9 away, beyond 0.8, so the sum is exactly zero and the comparison needs no
    // tolerance.
    const Point q = rbf_evaluate(f, p);
    EXPECT_EQ(q, p);
  }
  // Inside the support it moves.
  const Point near{1.1, 0, 0.1};
  EXPECT_NE(rbf_evaluate(f, near), near);
}

TEST(RbfSolve, ZeroDisplacementGivesTheIdentityBitForBit) {
  for (int code : {0, 3, 5, 8}) {
    RbfSurfaceSet s = ring(10, 0.0);
    RbfSolveSettings settings;
    settings.code = code;
    settings.radius = 1.3;
    std::ostringstream console;
    const RbfInterpolant f = rbf_solve_coefficients(s, all_points(10), settings, console);
    for (const Point& p : {Point{0.3, 0.1, -0.2}, Point{1.0, 0.0, 0.0}, Point{-0.7, 2.0, 0.4}}) {
      Point y = rbf_evaluate(f, p);
      EXPECT_EQ(y, p);
      // Target and interpolated position agree here, so the correction adds a zero difference
      // whatever its weight.
      rbf_correct_node(p, s.reference[3], s.target[3], s.interpolated[3], y, code, 0.5);
      EXPECT_EQ(y, p);
    }
  }
}

TEST(RbfCorrection, NodeOnItsSurfacePointEndsOnTheTarget) {
  const Point x{1, 2, 3}, t{1.5, 2, 2.5}, q{1.2, 2.1, 2.9};
  for (int code : {0, 3, 4, 5, 6, 7, 8}) {
    Point y = q;
    // At distance 0 the weight is 1, so y gains the whole gap t - q: in x, 1.2 + 0.3 = 1.5.
    rbf_correct_node(x, x, t, q, y, code, 0.7);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(y[j], t[j], 1e-15) << code;
  }
  // Beyond the correction radius a compact code adds nothing.
  Point y{0, 0, 0};
  rbf_correct_node({0, 0, 0}, {2, 0, 0}, t, q, y, 5, 1.0);
  EXPECT_EQ(y, (Point{0, 0, 0}));
}

}  // namespace
}  // namespace kes::solver::motion
