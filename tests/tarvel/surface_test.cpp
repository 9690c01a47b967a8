// Reference profile, spline fit and placement, C-mesh surface files, nozzle walls.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "common/error.hpp"
#include "helpers.hpp"
#include "tarvel/surface.hpp"

namespace kes::tarvel {
namespace {

using test::CapturedConsole;

// With n = 129 the middle index m is 64. Index 0 and index 128 are both the trailing edge at x =
// 1, and index 64 is the leading edge at x = 0. The points run along the lower surface first,
// which the sign test on ys below fixes.
TEST(MapCircleToProfile, SymmetricSharpProfile) {
  const int n = 129, m = (n - 1) / 2;
  std::vector<double> s, xs, ys;
  map_circle_to_profile(n, s, xs, ys, 1.0, 0.1, 0.0, 0.5);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(s[n - 1], 1.0);
  EXPECT_NEAR(xs[m], 0.0, 1e-14);
  EXPECT_NEAR(xs[0], 1.0, 1e-14);
  // The closing point must equal the first one bit for bit, so these two compare exactly while the
  // positions above are given roundoff slack.
  EXPECT_EQ(xs[0], xs[n - 1]);
  EXPECT_EQ(ys[0], ys[n - 1]);
  // Index i on the lower surface is paired with n - 1 - i on the upper, for example 1 with 127.
  // The loop stops short of m, which is its own mirror image and has no negative y.
  for (int i = 1; i < m; ++i) {
    EXPECT_LT(ys[i], 0.0) << i;
    EXPECT_NEAR(ys[n - 1 - i], -ys[i], 1e-14) << i;
    EXPECT_NEAR(xs[n - 1 - i], xs[i], 1e-14) << i;
    EXPECT_GT(s[i + 1], s[i]);
  }
}

// The fourth and fifth arguments are both 0.05 here, where the symmetric case passes 0.1 and 0.0.
// The angles must still pair up around pi, while the heights of the mapped points must not.
TEST(MapCircleToProfile, CamberBreaksThePointSymmetryOnly) {
  const int n = 41;
  std::vector<double> s, xs, ys;
  map_circle_to_profile(n, s, xs, ys, 1.05, 0.05, 0.05, 0.5);
  const SurfaceAngles ang = surface_angles(n, 1.05, 0.05, 0.05, 0.5);
  // Paired angles add up to 2 pi: theta starts at 2 pi for j = 0, so the last one has to be 0.
  for (int j = 0; j < n; ++j) EXPECT_NEAR(ang.theta[j], 2.0 * kPi - ang.theta[n - 1 - j], 1e-14);
  // Indices 5 and 35 are a mirrored pair for n = 41. On a symmetric profile their heights would
  // cancel, so a sum clearly away from zero shows that the profile is cambered.
  EXPECT_GT(std::fabs(ys[5] + ys[n - 6]), 1e-3);
}

TEST(MapCircleToProfile, FirstSegmentLongerThanTheTarget) {
  // The trailing-edge step is the first 1.1^k multiple of the uniform step whose first segment
  // exceeds ratio x the last segment before the leading edge of the uniform pass.
  const int n = 65, u = (n - 1) / 2;
  // surface_angles takes b before a, whereas circle_to_profile takes a before b. Swapping them in
  // one call would compare two different profiles.
  const double a = 0.08, b = 1.1, ratio = 2.0;
  const SurfaceAngles ang = surface_angles(n, b, a, 0.0, ratio);
  const double dtheta = 2.0 * kPi / (n - 1);
  // Straight distance between the profile points that two circle angles map to, used to rebuild
  // the lengths that the search inside surface_angles compares.
  auto seg = [&](double t0, double t1) {
    const Point2 p = circle_to_profile(1.0, t0, a, b, 0.0), q = circle_to_profile(1.0, t1, a, b, 0.0);
    return std::hypot(q.x - p.x, q.y - p.y);
  };
  // The uniform step is 2 pi / 64, about 0.098, and the segment measured is the one that ends at
  // the leading edge, theta = pi.
  const double target = ratio * seg(kPi + dtheta, kPi);
  // Theta falls from 2 pi at index 0, so the first step is recovered as 2 pi minus theta[1].
  const double step = 2.0 * kPi - ang.theta[1];
  EXPECT_GT(seg(2.0 * kPi, 2.0 * kPi - step), target);
  // One factor of 1.1 less must still miss the target, which shows that the search stopped at the
  // first multiple that passed. The 1e-12 slack covers roundoff from dividing the factor back out.
  EXPECT_LE(seg(2.0 * kPi, 2.0 * kPi - step / 1.1), target * (1.0 + 1e-12));
  EXPECT_EQ(ang.theta[u], kPi);
  EXPECT_EQ(ang.theta[0], 2.0 * kPi);
}

// Five points is an odd count like the accepted 41, 65 and 129, so the refusal concerns the number
// of points and not their parity.
TEST(MapCircleToProfile, TooFewPointsRefused) {
  std::vector<double> s, xs, ys;
  EXPECT_THROW(map_circle_to_profile(5, s, xs, ys, 1.0, 0.1, 0.0, 0.5), FatalError);
}

struct AngleCase {
  double dy, dx, angle;
};

// Arguments come as dy, dx, in the order of std::atan2, but the results differ from it. The third
// quadrant continues past pi, so (-1, -1) gives 5 pi / 4 and not -3 pi / 4. The negative x axis
// gives -pi and the origin -pi / 2. Code that subtracts or compares these angles depends on where
// the jumps lie.
class PolarAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P(PolarAngle, Table) {
  const AngleCase& c = GetParam();
  EXPECT_NEAR(polar_angle(c.dy, c.dx), c.angle, 1e-15) << c.dy << " " << c.dx;
}

INSTANTIATE_TEST_SUITE_P(Quadrants, PolarAngle,
                         ::testing::Values(AngleCase{1.0, 0.0, kPi / 2}, AngleCase{-1.0, 0.0, -kPi / 2},
                                           AngleCase{0.0, 0.0, -kPi / 2}, AngleCase{0.0, -2.0, -kPi},
                                           AngleCase{0.0, 2.0, 0.0}, AngleCase{1.0, 1.0, kPi / 4},
                                           AngleCase{1.0, -1.0, 3 * kPi / 4},
                                           AngleCase{-1.0, -1.0, 5 * kPi / 4},
                                           AngleCase{-1.0, 1.0, -kPi / 4}));

TEST(PolarAngle, PositivePiVariantOnTheNegativeAxis) {
  // This is the one direction tested where the variants part: polar_angle gives -pi on the
  // negative x axis, as the table above shows. Off the axis the two must agree exactly.
  EXPECT_EQ(polar_angle_positive_pi(0.0, -1.0), kPi);
  EXPECT_EQ(polar_angle_positive_pi(1.0, 1.0), polar_angle(1.0, 1.0));
}

TEST(RotatePoints, TurnsClockwiseAboutTheCentre) {
  std::vector<Point2> p = {{0.25, 0.0}, {1.25, 0.0}, {0.25, 1.0}};
  // The points are changed in place. Relative to the centre, (1, 0) goes to (0, -1) and (0, 1)
  // goes to (1, 0), so a positive angle turns clockwise.
  rotate_points_about(kPi / 2, 0.25, 0.0, p);
  EXPECT_EQ(p[0].x, 0.25);  // the centre stays
  EXPECT_EQ(p[0].y, 0.0);
  EXPECT_NEAR(p[1].x, 0.25, 1e-15);
  EXPECT_NEAR(p[1].y, -1.0, 1e-15);
  EXPECT_NEAR(p[2].x, 1.25, 1e-15);
  EXPECT_NEAR(p[2].y, 0.0, 1e-15);
}

TEST(Tridiagonal, SolvesAndPausesOnASingularPivot) {
  {
    CapturedConsole cc;
    // The arguments are the sub-diagonal, diagonal, super-diagonal and right-hand side. The first
    // sub-diagonal and last super-diagonal entries lie outside the matrix and are zero here. All
    // ones is the solution: 4 + 1 = 5, 1 + 4 + 1 = 6, 1 + 4 = 5.
    const std::vector<double> u = solve_tridiagonal(cc.console, {0, 1, 1}, {4, 4, 4}, {1, 1, 0},
                                                    {5, 6, 5});
    EXPECT_NEAR(u[0], 1.0, 1e-15);
    EXPECT_NEAR(u[1], 1.0, 1e-15);
    EXPECT_NEAR(u[2], 1.0, 1e-15);
    EXPECT_EQ(cc.text(), "");
  }
  {
    // The message, a wait for Enter (one line read), then on with the same values; also when
    // the input has ended.
    CapturedConsole cc("\n");
    // Both rows are (1, 1), so elimination leaves 1 - 1 * 1 = 0 as the second pivot. The leading
    // entry is fine, which is why this message differs from the one below.
    solve_tridiagonal(cc.console, {0, 1}, {1, 1}, {1, 0}, {1, 1});
    EXPECT_EQ(cc.text(), "tridiag failed\n");
    CapturedConsole eof;
    // Here the leading diagonal entry itself is zero, so the first division is already impossible.
    // The console has no input to read, and the call must still return.
    solve_tridiagonal(eof.console, {0, 0}, {0, 1}, {0, 0}, {1, 1});
    EXPECT_EQ(eof.text(), "tridiag: rewrite equations\n");
  }
}

TEST(SplineControlPoints, FourPointsGiveTheTwoEquations) {
  CapturedConsole cc;
  const std::vector<Point2> p = {{0, 0}, {1, 2}, {3, 1}, {4, 0}};
  const std::vector<Point2> c = solve_spline_control_points(cc.console, p);
  ASSERT_EQ(c.size(), 8u);
  // An interpolating uniform cubic B-spline needs neighbouring control points weighted 1, 4, 1 to
  // add up to six times the data point. The control points sit two slots above the data: c[2],
  // c[3] and c[4] belong to p[1].
  EXPECT_NEAR(c[2].x + 4 * c[3].x + c[4].x, 6 * p[1].x, 1e-13);
  EXPECT_NEAR(c[3].x + 4 * c[4].x + c[5].x, 6 * p[2].x, 1e-13);
  EXPECT_NEAR(c[2].y + 4 * c[3].y + c[4].y, 6 * p[1].y, 1e-13);
  EXPECT_NEAR(c[3].y + 4 * c[4].y + c[5].y, 6 * p[2].y, 1e-13);
  // The curve passes through P(2) and P(3) at the starts of segments 2 and 3.
  const Point2 q2 = evaluate_bspline_point(0.0, 2, c), q3 = evaluate_bspline_point(0.0, 3, c);
  EXPECT_NEAR(q2.x, 1.0, 1e-13);
  EXPECT_NEAR(q2.y, 2.0, 1e-13);
  EXPECT_NEAR(q3.x, 3.0, 1e-13);
  EXPECT_NEAR(q3.y, 1.0, 1e-13);
}

TEST(LocateInterval, RisingTable) {
  const std::vector<double> l = {0.0, 0.0, 1.0, 2.0, 3.0, 4.0};  // l[0] unused
  // The result is the 1-based lower index j. A value equal to an entry belongs to the interval
  // below it, so 1.0 gives 1, and the last entry, 4.0, gives 4, which keeps j + 1 inside the
  // table.
  EXPECT_EQ(locate_interval(l, 5, 0.5), 1);
  EXPECT_EQ(locate_interval(l, 5, 1.0), 1);  // l(j) < value <= l(j+1)
  EXPECT_EQ(locate_interval(l, 5, 1.5), 2);
  EXPECT_EQ(locate_interval(l, 5, 4.0), 4);
}

// Writes a title line, the point count, then one point a line separated by a comma. std::to_string
// keeps six decimals, so coordinates finer than 1e-6 would be rounded. The returned name is
// relative, and dir has to stay alive while it is used.
std::string write_points(kes::testing::TempDir& dir, const std::vector<Point2>& pts) {
  std::string text = "test surface\n" + std::to_string(pts.size()) + "\n";
  for (const Point2& p : pts) text += std::to_string(p.x) + ", " + std::to_string(p.y) + "\n";
  dir.write("surf.dat", text);
  return "surf.dat";
}

TEST(FitSurfaceSpline, StraightLineIsReproduced) {
  kes::testing::TempDir dir;
  std::vector<Point2> pts;
  for (int k = 0; k <= 10; ++k) pts.push_back({0.1 * k, 0.05 * k});
  const std::string name = write_points(dir, pts);
  const int ni = 7;
  const std::vector<double> s = {0.0, 0.1, 0.2, 0.5, 0.7, 0.9, 1.0};
  const std::vector<double> zero(ni, 0.0);
  std::vector<Point2> placed;
  std::vector<double> dxs, dys;
  CapturedConsole cc;
  // s holds the wanted fractions of the arc length, unevenly spaced on purpose. The fitted points
  // come back twice, as Point2 values in placed and as separate coordinates in dxs and dys.
  fit_surface_spline(cc.console, 11, name, ni, 0.0, placed, s, zero, zero, dxs, dys);
  // The dense samples stop just short of the last point, so the fractions are taken of a
  // length a little below the line's.
  const double len = std::hypot(1.0, 0.5);
  for (int k = 0; k < ni; ++k) {
    EXPECT_NEAR(placed[k].y, 0.5 * placed[k].x, 1e-12) << k;  // on the line
    // For k = 3 the fraction 0.5 of a length of about 1.118 should lie about 0.559 from the
    // origin. The two ends are left out because they are checked against the file's own end points
    // below.
    if (k > 0 && k < ni - 1) { EXPECT_NEAR(std::hypot(placed[k].x, placed[k].y), s[k] * len, 2e-5) << k; }
    EXPECT_EQ(dxs[k], placed[k].x);
    EXPECT_EQ(dys[k], placed[k].y);
  }
  // Ends are the file's end points.
  EXPECT_NEAR(placed[0].x, 0.0, 1e-15);
  EXPECT_NEAR(placed[ni - 1].x, 1.0, 1e-15);
  EXPECT_NEAR(placed[ni - 1].y, 0.5, 1e-15);
}

TEST(FitSurfaceSpline, RotationTurnsTheEndPointsAboutTheQuarterChord) {
  kes::testing::TempDir dir;
  std::vector<Point2> pts = {{1, 0}, {0.5, -0.05}, {0, 0}, {0.5, 0.05}, {1, 0}};
  const std::string name = write_points(dir, pts);
  const std::vector<double> s = {0.0, 0.25, 0.5, 0.75, 1.0}, zero(5, 0.0);
  std::vector<Point2> placed;
  std::vector<double> dxs, dys;
  CapturedConsole cc;
  const double rot = 10.0 * kPi / 180.0;
  fit_surface_spline(cc.console, 5, name, 5, rot, placed, s, zero, zero, dxs, dys);
  // The trailing edge is 0.75 from the quarter-chord point (0.25, 0), so 10 degrees takes it to
  // about (0.989, -0.130).
  EXPECT_NEAR(placed[0].x, 0.25 + 0.75 * std::cos(rot), 1e-14);
  EXPECT_NEAR(placed[0].y, -0.75 * std::sin(rot), 1e-14);  // trailing edge down, nose up
  EXPECT_NEAR(placed[4].x, placed[0].x, 1e-15);
}

TEST(SurfaceFile, BadFilesStopWithAMessage) {
  kes::testing::TempDir dir;
  dir.write("few.dat", "title\n3\n0 0\n1 0\n2 0\n");
  dir.write("short.dat", "title\n5\n0 0\n1 0\n");
  dir.write("text.dat", "title\n4\n0 0\n1 zero\n");
  // In turn: a complete file of only 3 points, a file that ends before its stated count, a word
  // where a number belongs, and no file at all. Any non-empty FatalError message passes; the exact
  // wording is tested further down.
  for (const char* name : {"few.dat", "short.dat", "text.dat", "missing.dat"}) {
    try {
      read_surface_point_file(name);
      ADD_FAILURE() << name;
    } catch (const FatalError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

TEST(FitSurfaceSpline, TooManyPointsRefused) {
  kes::testing::TempDir dir;
  std::vector<Point2> pts;
  // The spacing of 1e-4 survives the six decimals of write_points. Anything below 1e-6 would make
  // neighbours coincide in the file, and coinciding points are refused with a different message.
  for (int k = 0; k < 5000; ++k) pts.push_back({k * 1e-4, 0.0});
  const std::string name = write_points(dir, pts);
  const std::vector<double> s = {0.0, 0.5, 1.0}, zero(3, 0.0);
  std::vector<Point2> placed;
  std::vector<double> dxs, dys;
  CapturedConsole cc;
  try {
    fit_surface_spline(cc.console, 5000, name, 3, 0.0, placed, s, zero, zero, dxs, dys);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("too many"), std::string::npos) << e.what();
  }
}

TEST(GenerateCSurface, WritesBothFilesAndRenamesTheStem) {
  kes::testing::TempDir dir;
  std::vector<Point2> pts = {{1, 0}, {0.5, -0.05}, {0, 0}, {0.5, 0.05}, {1, 0}};
  write_points(dir, pts);
  const int ni = 9;
  std::vector<double> s(ni), xs(ni, 0.0), ys(ni, 0.0), dxs, dys;
  for (int k = 0; k < ni; ++k) s[k] = k / 8.0;
  std::string stem = "wing";
  CapturedConsole cc;
  // The stem is passed by reference and comes back with .srf added; the Tecplot file then adds
  // .plt to that new name. Callers that go on using stem get the changed one.
  generate_c_surface(cc.console, ni, 0.0, "surf.dat", stem, s, xs, ys, dxs, dys);
  EXPECT_EQ(stem, "wing.srf");
  EXPECT_EQ(cc.text(), "Writing surface grid to data file: wing.srf\n"
                       "Writing surface grid to Tecplot file: wing.srf.plt\n");
  const std::string srf = dir.read("wing.srf");
  // The title is padded with blanks to 80 characters: 12 of text and 68 blanks, with the line end
  // as character 81.
  EXPECT_EQ(srf.substr(0, 81), "test surface" + std::string(68, ' ') + "\n");
  EXPECT_NE(srf.find("\n 9\n"), std::string::npos);
  EXPECT_NE(srf.find("\n  1.0000000000000000  0.0000000000000000\n"), std::string::npos);
  const std::string plt = dir.read("wing.srf.plt");
  // The inner find locates the end of the first line and the outer one the end of the second, so
  // the comparison covers exactly the two header lines.
  EXPECT_EQ(plt.substr(0, plt.find('\n', plt.find('\n') + 1) + 1),
            " variables = \"x\" \"y\"\nzone i=   9 f=point\n");
}

TEST(NozzleWall, WorkedExample) {
  const int im = 120;
  EdgeLine inner(im), outer(im);
  generate_nozzle_wall(im, inner, outer, 2.0);
  // For im = 120 the shaped part runs from index im / 6 = 20 at x = -1 to 2 im / 3 = 80 at x = 1,
  // with the throat halfway at 50.
  EXPECT_NEAR(inner.x[20], -1.0, 1e-15);
  EXPECT_NEAR(inner.x[50], 0.0, 1e-15);
  EXPECT_NEAR(inner.x[80], 1.0, 1e-15);
  // The outer ends are reached by a search for a growth ratio, so they are held only to 1e-7,
  // unlike the points above.
  EXPECT_NEAR(inner.x[0], -5.0, 1e-7);
  EXPECT_NEAR(inner.x[120], 5.0, 1e-7);
  // The throat gap is 1 / area ratio of the full height: with ratio 2 the inner wall rises to 1 -
  // 1/2 = 0.5 below the outer wall at 1.
  EXPECT_NEAR(inner.y[50], 0.5, 1e-15);
  for (int i = 0; i <= im; ++i) {
    if (i < 20 || i > 80) { EXPECT_EQ(inner.y[i], 0.0) << i; }
    EXPECT_EQ(outer.y[i], 1.0);
    EXPECT_EQ(inner.z[i], 0.0);
    EXPECT_EQ(outer.z[i], 0.0);
    if (i > 0) {
      // The x values must rise strictly on both walls, including across the joins at 20 and 80
      // where the spacing rule changes.
      EXPECT_GT(inner.x[i], inner.x[i - 1]) << i;
      EXPECT_GT(outer.x[i], outer.x[i - 1]) << i;
    }
  }
}

TEST(NozzleWall, GrowthSearchThatCannotReachTheEndStops) {
  // With im = 6 the inlet is one point: no growth ratio moves it to x = -5.
  EdgeLine inner(6), outer(6);
  EXPECT_THROW(generate_nozzle_wall(6, inner, outer, 2.0), FatalError);
}

TEST(MapCircleToProfile, TrailingEdgeSearchIsBounded) {
  // A target longer than any first segment can be.
  EXPECT_THROW(surface_angles(41, 1.0, 0.1, 0.0, 1.0e9), FatalError);
}

TEST(NozzleWall, AreaRatioOneIsAStraightChannel) {
  const int im = 60;
  EdgeLine inner(im), outer(im);
  // With ratio 1 the rise 1 - 1/1 is exactly zero, so the inner wall can be compared without a
  // tolerance.
  generate_nozzle_wall(im, inner, outer, 1.0);
  for (int i = 0; i <= im; ++i) {
    EXPECT_EQ(inner.y[i], 0.0);
    EXPECT_EQ(outer.y[i], 1.0);
  }
}

}  // namespace
}  // namespace kes::tarvel

namespace kes::tarvel {
namespace {

// A small closed aerofoil-like polygon, lower surface first.
const char* const kDiamond = "diamond\n5\n1.0 0.0\n0.5 -0.1\n0.0 0.0\n0.5 0.1\n1.0 0.0\n";

TEST(SurfacePointFile, DamagedFilesAreRefusedByLine) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"diamond\n5\n1.0 0.0\n0.5 -0.1\n0.0 0.0\n0.5 0.1\n1.0 0.", "line 7: the last line has no line end"},
      {std::string(kDiamond) + kDiamond, "line 8: \"diamond\" follows the 5 points"},
      {std::string(kDiamond) + "junk\n", "line 8: \"junk\" follows the 5 points"},
      {std::string(kDiamond) + "\n\n", ""},  // blank lines at the end are harmless
      {"diamond\n5\n1.0 0.0\n0.5 -0.1 7\n0.0 0.0\n0.5 0.1\n1.0 0.0\n", "line 4: point 2 should be two numbers x y"},
      {"diamond\n5\n1.0 0.0\n0.5\n0.0 0.0\n0.5 0.1\n1.0 0.0\n", "line 4: point 2 should be two numbers"},
      {"diamond\n6\n1.0 0.0\n0.5 -0.1\n0.0 0.0\n0.5 0.1\n1.0 0.0\n", "the file ends after 5 of the 6 points"},
      {std::string("diamond\n5\n1.0 0.0\n0.5 \x01\x02\n0.0 0.0\n0.5 0.1\n1.0 0.0\n"), "found binary data"},
  };
  for (const Case& c : cases) {
    kes::testing::TempDir dir;
    dir.write("s.dat", c.text);
    try {
      read_surface_point_file("s.dat");
      // An empty message marks a file that must be taken. This check fails if a bad file is read,
      // and the one in the handler fails if a good file is refused.
      EXPECT_EQ(c.message, "") << "taken: " << c.text;
    } catch (const FatalError& e) {
      const std::string m = e.what();
      EXPECT_NE(c.message, "") << m;
      EXPECT_EQ(m.rfind("ERROR: surface-point file s.dat: line ", 0), 0u) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
  }
}

// Points that coincide with their neighbour, or all of them, and a surface that crosses itself:
// refused naming the lines of the points.
TEST(SurfacePointFile, CoincidingPointsAndCrossingsAreRefusedByLine) {
  // In the swapped case the segment from (1, 0) to (0.3, -0.08) meets the one from (0.6, -0.1) to
  // (0, 0) near x = 0.41, y = -0.07. Equal first and last points are a closed trailing edge, not a
  // coincidence to refuse.
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"diamond\n6\n1.0 0.0\n0.5 -0.1\n0.5 -0.1\n0.0 0.0\n0.5 0.1\n1.0 0.0\n",
       "lines 4 and 5: points 2 and 3 coincide (x = 0.5, y = -0.1)"},
      {"dot\n5\n0.3 0.2\n0.3 0.2\n0.3 0.2\n0.3 0.2\n0.3 0.2\n", "all 5 points coincide (x = 0.3, y = 0.2)"},
      // Two points swapped: the lower surface doubles back.
      {"diamond\n6\n1.0 0.0\n0.3 -0.08\n0.6 -0.1\n0.0 0.0\n0.5 0.1\n1.0 0.0\n",
       "the segment from line 3 to line 4 crosses the segment from line 5 to line 6"},
      // The upper surface first is no crossing (the points are then taken in reverse).
      {"eight\n5\n1.0 0.0\n0.5 0.1\n0.0 0.0\n0.5 -0.1\n1.0 0.0\n", ""},
      {"bow tie\n7\n1.0 0.0\n0.7 -0.1\n0.3 0.1\n0.0 0.0\n0.3 -0.1\n0.7 0.1\n1.0 0.0\n",
       "crosses itself"},  // a bow tie: the lower surface crosses over to the upper side
  };
  for (const Case& c : cases) {
    kes::testing::TempDir dir;
    dir.write("s.dat", c.text);
    try {
      read_surface_point_file("s.dat");
      EXPECT_EQ(c.message, "") << "taken: " << c.text;
    } catch (const FatalError& e) {
      const std::string m = e.what();
      EXPECT_NE(c.message, "") << m;
      // The prefix stops before any line number, because a fault of the whole file, such as all
      // points coinciding, names no single line.
      EXPECT_EQ(m.rfind("ERROR: surface-point file s.dat: ", 0), 0u) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
  }
}

TEST(SurfacePointFile, UpperSurfaceFirstIsReversedWithANote) {
  kes::testing::TempDir dir;
  dir.write("lower.dat", kDiamond);
  dir.write("upper.dat", "diamond\n5\n1.0 0.0\n0.5 0.1\n0.0 0.0\n0.5 -0.1\n1.0 0.0\n");
  const SurfacePointFile lower = read_surface_point_file("lower.dat");
  const SurfacePointFile upper = read_surface_point_file("upper.dat");
  EXPECT_FALSE(lower.reversed);
  // The reader takes no console, so it records the reversal in this flag; the note for the user
  // comes from report_surface_point_file below.
  EXPECT_TRUE(upper.reversed);
  ASSERT_EQ(upper.points.size(), lower.points.size());
  // Read backwards, upper.dat lists the same points as kDiamond, so the comparison can be exact.
  for (std::size_t k = 0; k < lower.points.size(); ++k) {
    EXPECT_EQ(upper.points[k].x, lower.points[k].x) << k;
    EXPECT_EQ(upper.points[k].y, lower.points[k].y) << k;
  }
  CapturedConsole a, b;
  report_surface_point_file(a.console, "lower.dat");
  report_surface_point_file(b.console, "upper.dat");
  EXPECT_EQ(a.text(), "");
  EXPECT_NE(b.text().find("they are taken in reverse order"), std::string::npos) << b.text();
}

TEST(SurfacePointFile, OpenTrailingEdgeWarnsWhatItCostsAndHowToClose) {
  kes::testing::TempDir dir;
  dir.write("open.dat", "open\n5\n1.0 -0.002\n0.5 -0.1\n0.0 0.0\n0.5 0.1\n1.0 0.002\n");
  CapturedConsole c;
  // The first and last points are 0.004 apart at x = 1. That brings a warning and no refusal: an
  // exception here would fail the test.
  report_surface_point_file(c.console, "open.dat");
  EXPECT_NE(c.text().find("the trailing edge is left open as given"), std::string::npos) << c.text();
  EXPECT_NE(c.text().find("changes the computed lift and drag"), std::string::npos) << c.text();
  EXPECT_NE(c.text().find("give the first and last points the same coordinates"), std::string::npos) << c.text();
}

TEST(SurfacePointFile, PointsThatDoNotStartAtTheTrailingEdgeAreRefused) {
  kes::testing::TempDir dir;
  // Leading edge first (two surfaces from the leading edge, one after the other).
  dir.write("le.dat", "le\n5\n0.0 0.0\n0.5 0.1\n1.0 0.0\n0.5 -0.1\n0.0 0.0\n");
  CapturedConsole c;
  try {
    report_surface_point_file(c.console, "le.dat");
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("is not at the trailing edge"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kes::tarvel
