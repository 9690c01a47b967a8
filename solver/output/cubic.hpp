#pragma once
// Real parts of the three roots of a cubic by Cardano's formula in complex arithmetic, with the
// fixed mix of single and double precision of the Lambda2 vortex criterion.
#include <array>

namespace kes::solver::output {

// The roots of a x^3 + b x^2 + c x + d, largest first (real parts; a complex pair gives its real
// part twice). A real base of the cube roots takes its real cube root, so a negative real base
// gives the negative real root (x^3 - 3x + 2 gives 1, 1, -2). a != 1 divides b, c and d by a;
// a = 0 is refused (FatalError).
std::array<double, 3> solve_cubic_roots(double a, double b, double c, double d);

}  // namespace kes::solver::output
