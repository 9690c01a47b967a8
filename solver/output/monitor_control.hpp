#pragma once
// The control factors that the convergence monitor sets for the multigrid cycle, and its
// convergence test.
#include <string>

#include "common/control.hpp"
#include "solver/output/monitor_history.hpp"

namespace kes::solver::output {

// The three factors of the cycle.
struct ControlFactors {
  double prolongation = 0.0;             // ProlongationFactor
  double stage_update = 1.0;             // StageUpdateFactor
  double turbulence_prolongation = 0.0;  // the turbulence model's prolongation factor
};

// The residual band (A, B), log10 values, by MeshQualityGrade; raised by 2 unless "EULR".
struct ResidualBand {
  double a = 0.0, b = 0.0;
};
ResidualBand residual_band(const std::string& grade, MethodKey method);

// The Mach factor of the steady start-up ramp of the prolongation factor.
double start_up_mach_factor(double mach);

// Steady runs: the factors of cycle n with the sample window m, and the load measure that the
// convergence test compares with the tolerance.
struct SteadyControl {
  ControlFactors factors;
  double load_measure = 1e10;  // 10^L of the smallest scatter; 1e10 while it says nothing
};
// Up to cycle 2m a start-up ramp of the prolongation factor; then the factors follow the
// smallest scatter through the residual band `band`, each falling by at most 2% per call from
// `previous`.
SteadyControl steady_control(const ControlSettings& settings, const ResidualBand& band,
                             const ScatterStatistics& scatter, const ControlFactors& previous,
                             int n, int m);

// Unsteady runs: straight lines over the cycles 1..k of one sub-iteration, held at their ends
// past cycle k. FatalError when k is below 2.
ControlFactors unsteady_control(const ControlSettings& settings, int n, int k);

// Whether convergence may be declared in cycle n with the sample window m: the upwind schemes
// with multigrid blend their wall treatment in up to cycle 3m and converge only from then on.
bool wall_blend_complete(SchemeKey scheme, int nmesh, int n, int m);

// The largest range of the lift and of the drag with which a steady run may be declared
// converged. The residual and the scatters measure the flow as a whole: in a limit cycle of a few
// cells the flow sums barely move and their scatter meets the tolerance while the lift swings.
// The loads of every run that settles stay far inside it at their stop.
inline constexpr double kSettledLoadRange = 1.0e-4;

// The span of cycles over which the loads must have settled. The slow swings of the pseudo-time
// iteration seen on C-meshes (one grid level; a long wake) have periods of 240 to 600 cycles, five
// to twelve windows of 50: over a single window such a swing shows a range that depends on where
// the window sits in it, and near its turning points it passes the bound. Over 300 cycles a swing
// of up to 600 shows at least half of its whole range. A run so stops no sooner than 300 cycles
// after its loads have settled (before that, the span takes the rows there are).
inline constexpr int kSettledLoadSpan = 300;

// The span for the sample window m: kSettledLoadSpan cycles, or the window when it is longer.
int settled_load_span(int m);

// Whether the loads have settled over the span: both ranges within kSettledLoadRange. Loads that
// are identically zero (no load surface) have nothing to settle.
bool loads_settled(const LoadRanges& ranges, bool loads_identically_zero);

// The tolerance test of a call on `level` in cycle n: `measure` (the residual or a scatter)
// below SOLVER.RESID_TOLERANCE, on the finest level, with the wall blend complete. The run's
// convergence test is this one after SOLVER.MIN_CYCLES.
bool tolerance_met(const ControlSettings& settings, double measure, int n, int level, int nmesh,
                   int m);

}  // namespace kes::solver::output
