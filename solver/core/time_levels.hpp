#pragma once
// The backward-difference coefficients of dual time stepping.

namespace kes::solver {

// Second-order backward-difference coefficients c(n+1), c(n), c(n-1) of the physical step, for
// steps of unequal length; all zero in steady and static aeroelastic runs, so that the
// physical-time terms vanish there.
struct TimeLevelCoefficients {
  double c_np1 = 0.0, c_n = 0.0, c_nm1 = 0.0;
};

}  // namespace kes::solver
