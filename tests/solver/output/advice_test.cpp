#include "solver/output/advice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "solver/multigrid/stage_schedule.hpp"

namespace kes::solver::output {
namespace {

// The largest growth over the wave numbers of one sweep of the stage coefficients the stage
// schedule gives, for linear advection with the central flux and the two-dimensional fourth
// difference frozen at the sweep's start, on a cell dominated by one direction (the model of
// bench/stage_fourier.py).
double sweep_growth(int stages, double cfl_scale) {
  StageScheduleInputs in;
  in.stages = stages;
  in.cfl_scale = cfl_scale;
  StageSchedule out;
  set_stage_coefficients(in, out);
  const double e4 = 0.5625 * 0.0125, nu = out.cfl_number;
  double worst = 0.0;
  for (int k = 1; k <= 720; ++k) {
    const double theta = 3.141592653589793 * k / 720.0;
    const std::complex<double> zc(0.0, -nu * std::sin(theta));
    const double zd = -nu * e4 * 16.0 * std::pow(std::sin(0.5 * theta), 4);
    std::complex<double> g = 1.0;
    for (int s = 1; s <= stages; ++s) g = 1.0 + out.alpha[s] * (zc * g + zd);
    worst = std::max(worst, std::abs(g));
  }
  return worst;
}

// The bounds the advice quotes are those of the coefficients the cycle runs with: no wave grows
// at the advised scale or at the bound, and waves grow just above it.
TEST(DivergenceAdvice, BoundsAreTheStabilityLimitsOfTheStageCoefficients) {
  for (int stages : {3, 4, 5}) {
    SCOPED_TRACE(std::to_string(stages) + " stages");
    const double bound = stable_central_cfl_scale(stages);
    EXPECT_LE(sweep_growth(stages, advised_central_cfl_scale(stages)), 1.0 + 1e-9);
    EXPECT_LE(sweep_growth(stages, bound), 1.0 + 1e-9);
    EXPECT_GT(sweep_growth(stages, bound + 0.02), 1.0 + 1e-6);
  }
  EXPECT_DOUBLE_EQ(advised_central_cfl_scale(4), 0.65);
  EXPECT_DOUBLE_EQ(advised_central_cfl_scale(3), 0.70);
  // Six stages amplify some waves at every scale.
  EXPECT_GT(sweep_growth(6, 0.1), 1.0 + 1e-6);
  EXPECT_EQ(stable_central_cfl_scale(6), 0.0);
}

TEST(DivergenceAdvice, NamesTheSettingAndTheValue) {
  struct Row {
    SchemeKey scheme;
    MethodKey method;
    int stages;
    double cfl_scale;  // as the reader leaves it (times pseudo_time_cfl_factor: halved for viscous runs)
    double prolong_max;
    const char* expected;
    int levels = 1;
    double prolong_cfl = 1.0;
  };
  const Row rows[] = {
      {SchemeKey::JAM, MethodKey::EULR, 4, 1.0, 0.6,
       "LOWER SOLVER.CFL_SCALE FROM 1.00 TO 0.65: WITH 4 STAGES THE CENTRAL SCHEME IS STABLE UP TO "
       "A CFL SCALE OF ABOUT 0.68 ON STRETCHED CELLS"},
      {SchemeKey::JAM, MethodKey::EULR, 3, 0.8, 0.6, "LOWER SOLVER.CFL_SCALE FROM 0.80 TO 0.70"},
      {SchemeKey::JAM, MethodKey::EULR, 5, 0.5, 0.6, "LOWER SOLVER.CFL_SCALE FROM 0.50 TO 0.35"},
      {SchemeKey::JAM, MethodKey::EULR, 4, 0.65, 0.6,
       "LOWER SOLVER.MULTIGRID.PROLONG_MAX FROM 0.60 TO 0.40 (AND PROLONG_MIN TO AT MOST THAT), OR "
       "SOLVER.CFL_SCALE FROM 0.65 TO 0.40"},
      {SchemeKey::JAM, MethodKey::EULR, 6, 0.5, 0.6,
       "USE SOLVER.STAGES = 4 WITH SOLVER.CFL_SCALE = 0.65"},
      // A laminar run's scale is quoted as the control file holds it (twice the reader's).
      {SchemeKey::JAM, MethodKey::LAMR, 4, 0.75, 0.6,
       "LOWER SOLVER.CFL_SCALE FROM 1.50 TO 1.30"},
      // Within the bound on several levels: the coarse levels' CFL first (the 200-chord O-mesh
      // of the grid family, first cell 1E-4, blows up on its coarse levels at 0.65 with
      // PROLONG_CFL 1 and runs with 0.8), then the prolongation factor.
      {SchemeKey::JAM, MethodKey::EULR, 4, 0.65, 0.6,
       "LOWER SOLVER.MULTIGRID.PROLONG_CFL FROM 1.00 TO 0.80: THE COARSE LEVELS OF A GRID WITH "
       "THIN, STRETCHED CELLS NEED A LOWER CFL NUMBER THAN THE FINEST; IF IT STILL DIVERGES, "
       "LOWER SOLVER.MULTIGRID.PROLONG_MAX FROM 0.60 TO 0.40",
       4, 1.0},
      // A turbulent run on several levels: the prolongation factor, not the coarse levels' CFL
      // (wall cells of 1E-6 chords diverge at 0.8 and converge at 0.5 whatever PROLONG_CFL).
      {SchemeKey::JAM, MethodKey::TURB, 4, 0.325, 0.8,
       "LOWER SOLVER.MULTIGRID.PROLONG_MAX FROM 0.80 TO 0.50 (AND PROLONG_MIN TO AT MOST THAT), "
       "KEEPING PROLONG_CFL",
       6, 1.0},
      // At 0.8 already, or on one level, PROLONG_CFL is not named.
      {SchemeKey::JAM, MethodKey::EULR, 4, 0.65, 0.6,
       "LOWER SOLVER.MULTIGRID.PROLONG_MAX FROM 0.60 TO 0.40 (AND PROLONG_MIN TO AT MOST THAT), OR "
       "SOLVER.CFL_SCALE FROM 0.65 TO 0.40",
       4, 0.8},
      {SchemeKey::JAM, MethodKey::EULR, 4, 0.65, 0.6,
       "LOWER SOLVER.MULTIGRID.PROLONG_MAX FROM 0.60 TO 0.40 (AND PROLONG_MIN TO AT MOST THAT), OR "
       "SOLVER.CFL_SCALE FROM 0.65 TO 0.40",
       1, 1.0},
      // Beyond the bound the CFL scale comes first on any number of levels.
      {SchemeKey::JAM, MethodKey::EULR, 4, 1.0, 0.6, "LOWER SOLVER.CFL_SCALE FROM 1.00 TO 0.65:", 4,
       1.0},
      {SchemeKey::ROE, MethodKey::EULR, 5, 1.0, 0.6,
       "LOWER SOLVER.CFL_SCALE FROM 1.00 TO 0.65, OR SOLVER.MULTIGRID.PROLONG_MAX FROM 0.60 TO "
       "0.40"},
  };
  for (const Row& r : rows) {
    ControlSettings s;
    s.scheme = r.scheme;
    s.method = r.method;
    s.stages = r.stages;
    s.cfl_scale = r.cfl_scale;
    s.prolong_max = r.prolong_max;
    s.prolong_cfl = r.prolong_cfl;
    const std::string advice = divergence_advice(s, r.levels);
    EXPECT_NE(advice.find(r.expected), std::string::npos) << advice;
  }
}

// A Mach number far outside the flows the suite computes (a speed written in FLOW.MACH) is named
// before the advice on the factors, which still follows; within the range only the factors are.
TEST(DivergenceAdvice, NamesAMachNumberFarOutsideTheSuitesRange) {
  struct Row {
    double mach;
    SchemeKey scheme;
    const char* expected;  // the start of the advice
  };
  const Row rows[] = {
      {68.0, SchemeKey::JAM,
       "FLOW.MACH = 68.0 IS FAR OUTSIDE THE MACH NUMBERS THIS SOLVER IS MADE FOR (0 TO 5, SUBSONIC TO "
       "SUPERSONIC FLOW OF A PERFECT GAS): FLOW.MACH IS THE FREE-STREAM MACH NUMBER, NOT A SPEED. IF IT IS "
       "MEANT, LOWER SOLVER.MULTIGRID.PROLONG_CFL FROM 1.00 TO 0.80"},
      {340.0, SchemeKey::ROE, "FLOW.MACH = 340.0 IS FAR OUTSIDE THE MACH NUMBERS"},
      {5.5, SchemeKey::JAM, "FLOW.MACH = 5.5 IS FAR OUTSIDE"},
      {5.0, SchemeKey::JAM, "LOWER SOLVER.MULTIGRID.PROLONG_CFL FROM 1.00 TO 0.80"},
      {2.0, SchemeKey::ROE, "LOWER SOLVER.CFL_SCALE FROM 1.00 TO 0.65"},
      {0.8, SchemeKey::JAM, "LOWER SOLVER.MULTIGRID.PROLONG_CFL FROM 1.00 TO 0.80"},
      {0.05, SchemeKey::JAM, "LOWER SOLVER.MULTIGRID.PROLONG_CFL FROM 1.00 TO 0.80"},
  };
  for (const Row& r : rows) {
    ControlSettings s;
    s.mach = r.mach;
    s.scheme = r.scheme;
    s.method = MethodKey::EULR;
    s.stages = r.scheme == SchemeKey::JAM ? 4 : 5;
    s.cfl_scale = r.scheme == SchemeKey::JAM ? 0.65 : 1.0;
    s.prolong_max = 0.6;
    s.prolong_cfl = 1.0;
    const std::string advice = divergence_advice(s, 4);
    EXPECT_EQ(advice.rfind(r.expected, 0), 0u) << r.mach << ": " << advice;
    // The factors' advice follows the Mach number's.
    EXPECT_NE(advice.find("LOWER SOLVER."), std::string::npos) << advice;
  }
}

}  // namespace
}  // namespace kes::solver::output
