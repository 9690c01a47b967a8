#pragma once
// Radial-basis-function interpolation of surface displacements into the volume grid: the basis
// functions, the solved interpolant and its evaluation, the nearest-point correction of a node,
// and the dense coefficient solve.
//
// The interpolant maps a point p to p + sum_k phi(|p - C_k|) A_k: the identity plus a sum of
// basis functions centred on chosen surface points C_k, with no polynomial part. Its coefficients
// A (one column per coordinate direction) make it carry every centre to its target position.
//
// Arrays of points are stored n x 3 with the point index fastest: component j of point k is
// element k + j n (counting from 0).
#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace kes::solver::motion {

using Point = std::array<double, 3>;

// RbfBasis codes.
enum RbfCode : int {
  kExponential = 0,         // 2.718281828^-(c r)
  kThinPlateSpline = 1,     // r^2 ln r
  kMultiquadric = 2,        // sqrt(r^2 + c^2)
  kInverseMultiquadric = 3, // 1 / sqrt(r^2 + c^2)
  kWendlandC0 = 4,          // (1 - x)^2, x = r / c, 0 beyond x = 1
  kWendlandC2 = 5,          // (1 - x)^4 (4x + 1)
  kWendlandC4 = 6,          // (1 - x)^6 (35/3 x^2 + 6x + 1)
  kWendlandC6 = 7,          // (1 - x)^8 (32x^3 + 25x^2 + 8x + 1)
  kEuclidsHat = 8,          // pi (r^3/12 - c^2 r + 4c^3/3), 0 beyond r = 2c
};

// sqrt(sum_j w_j (a_j - b_j)^2) over the first d components.
double rbf_distance(int d, const double* a, const double* b, const double* w);

// The basis value of `code` with support radius c at distance r; 0 for a code outside 0..8.
double rbf_basis_value(int code, double c, double r);

// Whether the nearest-point correction of `code` is bounded: the basis has its largest value at
// distance 0 and decays from there (codes 0 and 3 to 8). The thin-plate spline (1) and the
// multiquadric (2) grow with distance, so a far node would move by a multiple of the surface
// error: the deformation refuses them.
bool correction_is_bounded(int code);

// Weight of the nearest-point correction at distance r with correction radius cc: the basis value
// divided by its value at distance 0, so that it runs from 1 on the surface point down to 0 (for
// codes 0 and 4 to 7 the basis is already 1 at 0 and the weight is the basis value itself).
double correction_weight(int code, double cc, double r);

// The solved interpolant.
struct RbfInterpolant {
  int code = kWendlandC2;
  double radius = 1.0;                     // support radius c (possibly reduced by the solve)
  std::array<double, 3> weights{1, 1, 1};  // distance weights
  int count = 0;                           // centres Nc
  std::vector<double> centres;             // Nc x 3
  std::vector<double> coefficients;        // Nc x 3
};

// The image of p under the interpolant: p + sum over the centres of phi A.
Point rbf_evaluate(const RbfInterpolant& f, const Point& p);

// Nearest-point correction of one node: x the node's reference position, s the reference
// position of its nearest surface point, t that point's target and q its interpolated position;
// adds correction_weight(code, cc, |x - s|) (t - q) to the node's new position y.
void rbf_correct_node(const Point& x, const Point& s, const Point& t, const Point& q, Point& y,
                      int code, double cc);

// Stand-alone helpers: the Wendland C2 weight (code 5) and the polar angle of the plane point
// (x, y) in -pi/2 .. 3pi/2.
double wendland_c2(double r, double radius);
double planar_angle(double y, double x);

// The surface points taking part in one deformation (the present points, numbered 1..Ns): their
// reference positions P, target positions T and interpolated positions Q (point n at n - 1).
struct RbfSurfaceSet {
  std::vector<Point> reference, target, interpolated;

  int count() const { return static_cast<int>(reference.size()); }
  void add(const Point& p, const Point& t) {  // appends one point (reference and target)
    reference.push_back(p);
    target.push_back(t);
    interpolated.push_back(p);
  }
};

// M(i, k) = phi(|C_i - C_k|) for the Nc centres (column-major Nc x Nc).
std::vector<double> rbf_build_matrix(int nc, const std::vector<double>& centres, int code,
                                     double radius, const std::array<double, 3>& weights);

// Settings of the coefficient solve.
struct RbfSolveSettings {
  int code = kWendlandC2;
  double radius = 1.0;                 // starting support radius
  std::array<double, 3> weights{1, 1, 1};
  double tolerance = 0.001;            // largest accepted residual of the three solves
  int max_reductions = 60;             // support-radius reductions before the solve gives up
};

// The centres are the surface points numbered in `centre_numbers` (1..Ns). The interpolation
// matrix is factorised once per trial radius and solved for the three directions; while the
// largest residual exceeds the tolerance (or the matrix is singular) the radius is reduced by the
// single-precision 0.9 and the system rebuilt, each trial reported on `console`
// ("    Max error in RBF coefficient evaluation:" E12.4, then
// "                Reducing support radius to:" F7.3). FatalError when the residual is still too
// large after `max_reductions` reductions, at once for the thin-plate spline (its matrix does not
// depend on the radius), and for a centre number outside 1..Ns. Fills set.interpolated with the
// interpolant's image of every surface point.
RbfInterpolant rbf_solve_coefficients(RbfSurfaceSet& set, const std::vector<int>& centre_numbers,
                                      const RbfSolveSettings& settings, std::ostream& console);

}  // namespace kes::solver::motion
