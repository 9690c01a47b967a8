#pragma once
// What a run that has diverged should change, for the message that ends it.
//
// The central scheme's multistage sweep computes its dissipation in the first stage and keeps it
// for the later ones. A one-dimensional Fourier analysis of the sweep with that frozen
// dissipation (bench/stage_fourier.py) bounds the Courant number for which no wave grows: 1.13
// with three stages, 1.30 with four, 0.97 with five, on cells whose spectral-radius sum is
// dominated by one direction (the thin cells at a wall, the long cells of a stretched far field).
// With the CFL factors 1.5, 1.9 and 2.4 of those stage counts that is a CFL_SCALE of 0.75, 0.68
// and 0.40. Grids of nearly square cells allow a little more (0.86, 0.79, 0.51), which is why a
// larger scale may run on one grid and blow up in the first cycles on the next. The six-stage
// coefficients (their fifth is 0.4512, not 0.5) amplify waves of four to eight cells per
// wavelength at every Courant number against the central scheme's weak fourth difference, so
// they have no such bound.
#include <string>

#include "common/control.hpp"

namespace kes::solver::output {

// The largest CFL_SCALE of the central scheme's stage count at which no wave of the
// one-dimensional analysis grows on stretched cells; 0 where none is stable (six stages) or the
// count has no coefficients.
double stable_central_cfl_scale(int stages);

// The CFL_SCALE a run of this stage count is advised to take: the bound above rounded down to
// 0.05 (0.7, 0.65 and 0.35 for three, four and five stages).
double advised_central_cfl_scale(int stages);

// The PROLONG_CFL a multigrid run is advised to take when it blows up within the CFL bound.
inline constexpr double kAdvisedProlongCfl = 0.8;

// The free-stream Mach numbers the suite is made for: subsonic, transonic and supersonic flow of
// a perfect gas (the examples and the documented figures run from Mach 0.05 to 0.8, the shock
// tests at Mach 2; run types 0 to 3 fix gamma at 1.4). Far beyond, in hypersonic flow, air is no
// such gas; a value there is most often a speed written in FLOW.MACH (68 m/s, 250 knots).
inline constexpr double kHighestSuiteMach = 5.0;

// The advice that ends the divergence message of a run on `levels` multigrid levels, naming the
// setting to lower and the value to lower it to:
//   - central scheme above its stage count's bound: the CFL_SCALE, with the bound;
//   - central scheme with six stages: four stages at their advised scale;
//   - central scheme within its bound, multigrid with PROLONG_CFL above 0.8: PROLONG_CFL to 0.8;
//   - central scheme within its bound otherwise: the prolongation factors, to two thirds;
//   - upwind schemes: the CFL_SCALE to two thirds, or the prolongation factors.
// A FLOW.MACH above kHighestSuiteMach is named first: "FLOW.MACH = <M> IS FAR OUTSIDE THE MACH
// NUMBERS THIS SOLVER IS MADE FOR (0 TO 5) ...; IF IT IS MEANT, " and the advice above.
std::string divergence_advice(const ControlSettings& s, int levels = 1);

}  // namespace kes::solver::output
