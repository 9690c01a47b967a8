#pragma once
// The loads in their fixed-width fields. kestran.out (F9.5), the convergence lines of the run log
// (F11.7, F10.6) and of the console (F9.4; F8.4 in turbulent runs) and finalloads.dat (F12.7)
// keep their formats: a coefficient too large for its field fills it with asterisks. The run
// then says once, on the console and in the run log, which key makes the coefficients that
// large.
#include <array>
#include <ostream>
#include <string>

#include "common/console.hpp"
#include "common/control.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::output {

// The five coefficients in the order of the files: lift (or CFz), drag, the three moments.
enum LoadColumn { kLoadCl = 0, kLoadCd, kLoadCmx, kLoadCmy, kLoadCmz };

// The key whose value makes the coefficient of `column` large: the factor of the coefficient's
// reference that departs most from its usual size. Free stream: FLOW.MACH (1/M^2), SOLVER.CHORD
// (1/chord, the pitching moment 1/chord^2), on three-dimensional grids SOLVER.SPAN (1/span, the
// rolling and yawing moments 1/span^2); the rotor reference: FLOW.ROTATION.OMEGA (1/omega^2) and
// the chord; the moments: the moment centre's largest coordinate.
struct LoadsScaleKey {
  std::string key;    // e.g. "FLOW.MACH"
  double value = 0;   // its value
  std::string why;    // how it enters the coefficients
};
LoadsScaleKey key_of_large_loads(const ControlSettings& settings, bool rotor_reference, bool two_d,
                                 LoadColumn column);

// The first coefficient that does not fit the narrowest field it is written in (F9.5 of
// kestran.out and F10.6 of the run log hold 3 places before the point, sign included), or -1.
int overflowing_load(const std::array<double, 5>& coefficients);

// The warning, once per run: when one of the coefficients does not fit its field and the run has
// not said so yet, one line on the console (always written) and in the run log (when open).
void note_loads_overflow(const SolverContext& ctx, const std::array<double, 5>& coefficients,
                         bool rotor_reference, Console& console, std::ostream* log);

}  // namespace kes::solver::output
