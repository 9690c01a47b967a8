#include "solver/output/cubic.hpp"

#include <cmath>
#include <complex>

#include "common/error.hpp"

namespace kes::solver::output {
namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;

cf narrow(cd z) { return {static_cast<float>(z.real()), static_cast<float>(z.imag())}; }
cd widen(cf z) { return {static_cast<double>(z.real()), static_cast<double>(z.imag())}; }

// Cube root of one Cardano base. A real base (imaginary part zero) takes the real cube root, so
// that a negative base gives a negative root; a complex base takes the principal value.
cd cube_root(cd base) {
  if (base.imag() == 0.0) return {std::cbrt(base.real()), 0.0};
  return std::pow(base, cd(1.0 / 3.0, 0.0));
}

}  // namespace

std::array<double, 3> solve_cubic_roots(double a, double b, double c, double d) {
  if (a == 0.0) fatal("ERROR: CUBIC ROOTS: LEADING COEFFICIENT IS ZERO");
  if (a != 1.0) {
    b /= a;
    c /= a;
    d /= a;
    a = 1.0;
  }
  // Shift x = t - s removes the square term.
  const double s = b / (a * 3.0);
  const double e = 0.0 - s;
  const double q = (e * b + c) / 3.0;
  const double r = 0.5 * (((0.0 - (e * e) * ((2.0 * b) / 3.0)) - d) - c * e);
  const float delta = static_cast<float>(r * r + (q * q) * q);
  const cf sigma = std::sqrt(cf(delta, 0.0f));
  const cd sw = widen(sigma);
  const cd plus(r + sw.real(), 0.0 + sw.imag());
  const cd minus(r - sw.real(), 0.0 - sw.imag());
  const cf su = narrow(cube_root(plus));
  const cf tv = narrow(cube_root(minus));
  const cf u = su + tv;
  const cf v = su - tv;
  constexpr double k = 0.8660254037844386;
  const cd vw = widen(v), uw = widen(u);
  const cd p(-k * vw.imag(), k * vw.real());
  const cf z2 = narrow(-0.5 * uw + p);
  const cf z3 = narrow(-0.5 * uw - p);
  double x1 = static_cast<double>(u.real()) - s;
  double x2 = static_cast<double>(z2.real()) - s;
  const double x3 = static_cast<double>(z3.real()) - s;

  // Sort largest first by strict comparisons.
  if (x2 > x1) std::swap(x1, x2);  // (larger, smaller)
  double first, candidate;
  if (x3 > x1) {
    first = x3;
    candidate = x1;
  } else {
    first = x1;
    candidate = x3;
  }
  if (candidate > x2) return {first, candidate, x2};
  return {first, x2, candidate};
}

}  // namespace kes::solver::output
