/*
 * Moves points with a sum of radial basis functions fitted to known surface displacements. The
 * coefficient solve gathers centres and displacements, then builds, factorises and checks the
 * matrix at one trial radius after another. The accepted radius and coefficients stay together in
 * the interpolant, which the solve then evaluates at every surface point. The gap left between
 * those images and the targets is what the node correction spreads into nearby nodes, so the solve
 * has to come first.
 */
#include "solver/motion/rbf.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "common/dense_lu.hpp"
#include "common/error.hpp"
#include "common/format.hpp"
#include "solver/core/parallel.hpp"

namespace kes::solver::motion {

namespace {
constexpr double kPi = 3.141592653589793;
// The radius reduction factor: the single-precision value of 0.9.
constexpr double kRadiusReduction = static_cast<double>(0.9f);

// Repeated multiplication; n = 0 gives 1. The Wendland cases return 0 beyond x = 1 before calling
// it, so for r >= 0 and c > 0 their base stays within 0 to 1.
double pow_int(double v, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= v;
  return r;
}
}  // namespace

double rbf_distance(int d, const double* a, const double* b, const double* w) {
  double s = 0.0;
  for (int j = 0; j < d; ++j) s += w[j] * (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(s);
}

double rbf_basis_value(int code, double c, double r) {
  const double x = r / c;
  switch (code) {
    case kExponential:
      // Here c multiplies the distance, so a larger c makes the decay faster, whereas in the
      // compact bases a larger c widens the reach.
      return std::pow(2.718281828, -(c * r));
    case kThinPlateSpline: {
      // At r = 0 the logarithm is minus infinity and the product would be NaN, so the limit 0 is
      // set directly.
      double v = r > 0.0 ? r * r * std::log(r) : 0.0;
      if (std::fabs(r) < 1e-10) v = 0.0;
      return v;
    }
    case kMultiquadric:
      return std::sqrt(r * r + c * c);
    case kInverseMultiquadric:
      return 1.0 / std::sqrt(r * r + c * c);
    case kWendlandC0:
      return x > 1.0 ? 0.0 : pow_int(1.0 - x, 2);
    case kWendlandC2:
      // With c = 2 and r = 1, x = 0.5 and the value is 0.0625 * 3 = 0.1875.
      return x > 1.0 ? 0.0 : pow_int(1.0 - x, 4) * (4.0 * x + 1.0);
    case kWendlandC4:
      return x > 1.0 ? 0.0 : pow_int(1.0 - x, 6) * (11.666666666666666 * x * x + 6.0 * x + 1.0);
    case kWendlandC6:
      return x > 1.0 ? 0.0
                     : pow_int(1.0 - x, 8) * (32.0 * x * x * x + 25.0 * x * x + 8.0 * x + 1.0);
    case kEuclidsHat:
      // The cubic reaches 0 at r = 2c (2/3 - 2 + 4/3 in units of c^3), so the cut-off leaves no
      // jump.
      return x > 2.0 ? 0.0
                     : kPi * (0.08333333333333333 * r * r * r - c * c * r +
                              1.3333333333333333 * c * c * c);
    default:
      return 0.0;
  }
}

bool correction_is_bounded(int code) {
  // The range test relies on the codes 3 to 8 being consecutive.
  return code == kExponential || (code >= kInverseMultiquadric && code <= kEuclidsHat);
}

double correction_weight(int code, double cc, double r) {
  const double at_zero = rbf_basis_value(code, cc, 0.0);
  const double v = rbf_basis_value(code, cc, r);
  if (at_zero == 1.0) return v;  // codes 0 and 4 to 7: the basis itself
  // For code 3 with cc = 2 and r = 2 this is 0.3536 / 0.5 = 0.707. A basis that is 0 at distance
  // 0, such as the thin-plate spline, gets weight 0 instead of a division by zero.
  return at_zero != 0.0 ? v / at_zero : 0.0;
}

Point rbf_evaluate(const RbfInterpolant& f, const Point& p) {
  double s[3] = {0.0, 0.0, 0.0};
  const std::size_t nc = static_cast<std::size_t>(f.count);
  for (std::size_t k = 0; k < nc; ++k) {
    const double c[3] = {f.centres[k], f.centres[k + nc], f.centres[k + 2 * nc]};
    const double phi = rbf_basis_value(f.code, f.radius, rbf_distance(3, p.data(), c, f.weights.data()));
    for (std::size_t j = 0; j < 3; ++j) s[j] += phi * f.coefficients[k + j * nc];
  }
  // The sum is a displacement, so a point outside the support of every centre of a compact basis
  // keeps its position.
  return {p[0] + s[0], p[1] + s[1], p[2] + s[2]};
}

void rbf_correct_node(const Point& x, const Point& s, const Point& t, const Point& q, Point& y,
                      int code, double cc) {
  // Unit weights: the correction uses the plain distance, whatever weights the interpolant has.
  const double w[3] = {1.0, 1.0, 1.0};
  const double phi = correction_weight(code, cc, rbf_distance(3, x.data(), s.data(), w));
  // Adds to y, which must already hold the node's interpolated position. A node lying on its
  // surface point has y = q and weight 1, and so lands on t.
  for (int j = 0; j < 3; ++j) y[j] = y[j] + phi * (t[j] - q[j]);
}

double wendland_c2(double r, double radius) {
  const double x = r / radius;
  return x > 1.0 ? 0.0 : pow_int(1.0 - x, 4) * (4.0 * x + 1.0);
}

double planar_angle(double y, double x) {
  // Tested first, because the arctangent below divides by |x|.
  if (std::fabs(x) < 1e-9) return y > 0.0 ? kPi / 2.0 : -kPi / 2.0;
  if (std::fabs(y) < 1e-9) return x < 0.0 ? -kPi : 0.0;
  const double a = std::atan(std::fabs(y) / std::fabs(x));
  if (y > 0.0 && x < 0.0) return kPi - a;
  // The third quadrant continues past pi: y = -1, x = -1 gives 5 pi / 4, where atan2 would give -3
  // pi / 4.
  if (y < 0.0 && x < 0.0) return kPi + a;
  if (y < 0.0 && x > 0.0) return -a;
  return a;
}

std::vector<double> rbf_build_matrix(int nc, const std::vector<double>& centres, int code,
                                     double radius, const std::array<double, 3>& weights) {
  const std::size_t n = static_cast<std::size_t>(nc);
  std::vector<double> m(n * n, 0.0);
  // Each column on its own.
  parallel::for_each(static_cast<Index>(n), static_cast<Index>(n), [&](Index col) {
    const std::size_t k = static_cast<std::size_t>(col);
    for (std::size_t i = 0; i < n; ++i) {
      const double a[3] = {centres[i], centres[i + n], centres[i + 2 * n]};
      const double b[3] = {centres[k], centres[k + n], centres[k + 2 * n]};
      // Each task writes only its own column, so the threads need no locking.
      m[i + k * n] = rbf_basis_value(code, radius, rbf_distance(3, a, b, weights.data()));
    }
  });
  return m;
}

RbfInterpolant rbf_solve_coefficients(RbfSurfaceSet& set, const std::vector<int>& centre_numbers,
                                      const RbfSolveSettings& settings, std::ostream& console) {
  RbfInterpolant f;
  f.code = settings.code;
  f.radius = settings.radius;
  f.weights = settings.weights;
  f.count = static_cast<int>(centre_numbers.size());
  const std::size_t nc = centre_numbers.size();
  f.centres.assign(3 * nc, 0.0);
  f.coefficients.assign(3 * nc, 0.0);
  for (std::size_t k = 0; k < nc; ++k) {
    const int n = centre_numbers[k];
    // Checked before the number is used as an index, here and in the right-hand side loop below. A
    // number listed twice passes, but gives two equal matrix rows at every radius.
    if (n < 1 || n > set.count())
      fatal("ERROR: ./MOTION/surfpoints.dat: CENTRE " + std::to_string(k + 1) + " NAMES SURFACE POINT " +
            std::to_string(n) + ", OUTSIDE 1 TO " + std::to_string(set.count()));
    const Point& p = set.reference[static_cast<std::size_t>(n - 1)];
    for (std::size_t j = 0; j < 3; ++j) f.centres[k + j * nc] = p[j];
  }
  // Right-hand sides: the target displacement of every centre, one column per direction.
  std::vector<std::vector<double>> rhs(3, std::vector<double>(nc, 0.0));
  for (std::size_t k = 0; k < nc; ++k) {
    const std::size_t c = static_cast<std::size_t>(centre_numbers[k] - 1);
    const Point& p = set.reference[c];
    const Point& t = set.target[c];
    for (std::size_t j = 0; j < 3; ++j) rhs[j][k] = t[j] - p[j];
  }
  const int n = static_cast<int>(nc);
  // Left only by the break on an accepted residual or by a fatal error. Centres and right-hand
  // sides do not depend on the radius and serve every trial.
  for (int reductions = 0;; ++reductions) {
    const std::vector<double> m = rbf_build_matrix(n, f.centres, f.code, f.radius, f.weights);
    // One factorisation serves the three directions.
    const DenseLu lu(n, m);
    double error = 0.0;
    if (lu.singular()) {
      // An infinite error fails any finite tolerance, so a singular matrix takes the same path as
      // a poor solution.
      error = INFINITY;
    } else {
      for (std::size_t j = 0; j < 3; ++j) {
        // Solved in a copy, since the residual check and later trials still need the right-hand
        // side.
        std::vector<double> x = rhs[j];
        lu.solve(x);
        const double e = largest_residual(n, m, x, rhs[j]);
        // std::max(error, NaN) would return error and hide a failed solve, so NaN is turned into
        // infinity first.
        error = std::max(error, std::isnan(e) ? INFINITY : e);
        for (std::size_t k = 0; k < nc; ++k) f.coefficients[k + j * nc] = x[k];
      }
    }
    console << "    Max error in RBF coefficient evaluation:" << fmt::E(error, 12, 4) << '\n';
    if (error <= settings.tolerance) break;
    if (f.code == kThinPlateSpline)
      fatal("ERROR: RBF COEFFICIENT SOLVE: LARGEST RESIDUAL " + fmt::E(error, 12, 4) +
            " ABOVE " + fmt::real_text(settings.tolerance) +
            " WITH THE THIN-PLATE SPLINE (BASIS CODE 1 OF rbfmesh.ctr), WHOSE MATRIX DOES NOT "
            "DEPEND ON THE SUPPORT RADIUS: CHOOSE OTHER CENTRES OR ANOTHER BASIS");
    // Counted from 0, so a limit of 60 allows 61 trials; a radius of 1 would then be down to about
    // 0.0018.
    if (reductions >= settings.max_reductions)
      fatal("ERROR: RBF COEFFICIENT SOLVE: LARGEST RESIDUAL " + fmt::E(error, 12, 4) +
            " STILL ABOVE " + fmt::real_text(settings.tolerance) + " AFTER " +
            std::to_string(settings.max_reductions) +
            " REDUCTIONS OF THE SUPPORT RADIUS (NOW " + fmt::real_text(f.radius) +
            ", BASIS CODE " + std::to_string(f.code) +
            "): CHECK THE BASIS AND RADIUS OF rbfmesh.ctr AND THE CENTRES OF "
            "./MOTION/surfpoints.dat");
    // Changed in the interpolant itself, so that later evaluations use the radius its coefficients
    // were solved for.
    f.radius = f.radius * kRadiusReduction;
    console << "                Reducing support radius to:" << fmt::F(f.radius, 7, 3) << '\n';
  }
  // Every surface point on its own; an evaluation costs one basis value per centre.
  parallel::for_each(static_cast<Index>(set.reference.size()), f.count,
                     [&](Index p) {
                       const std::size_t q = static_cast<std::size_t>(p);
                       // Runs only after a radius is accepted. Centres reach their targets to
                       // within the solve's error, while other surface points may keep a gap for
                       // rbf_correct_node.
                       set.interpolated[q] = rbf_evaluate(f, set.reference[q]);
                     });
  return f;
}

}  // namespace kes::solver::motion
