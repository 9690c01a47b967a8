#include "solver/output/advice.hpp"

#include <cmath>

#include "common/format.hpp"

namespace kes::solver::output {

namespace {

std::string two_decimals(double v) { return fmt::trimmed(fmt::F(v, 8, 2)); }

// Two thirds of a value, rounded down to 0.05 (and at least 0.05).
double two_thirds(double v) {
  const double r = std::floor(v * 2.0 / 3.0 * 20.0 + 1e-9) / 20.0;
  return r < 0.05 ? 0.05 : r;
}

}  // namespace

double stable_central_cfl_scale(int stages) {
  switch (stages) {
    case 3: return 0.75;
    case 4: return 0.68;
    case 5: return 0.40;
    default: return 0.0;
  }
}

double advised_central_cfl_scale(int stages) {
  const double bound = stable_central_cfl_scale(stages);
  return std::floor(bound * 20.0 - 1e-9) / 20.0;
}

namespace {

std::string advice_on_the_settings(const ControlSettings& s, int levels);

}  // namespace

std::string divergence_advice(const ControlSettings& s, int levels) {
  const std::string advice = advice_on_the_settings(s, levels);
  // A Mach number far beyond the flows the suite computes diverges in the first cycles whatever
  // the factors: name it before them (the run was not refused, since it may be meant).
  if (s.mach > kHighestSuiteMach)
    return "FLOW.MACH = " + fmt::real_text(s.mach) +
           " IS FAR OUTSIDE THE MACH NUMBERS THIS SOLVER IS MADE FOR (0 TO " +
           std::to_string(static_cast<int>(kHighestSuiteMach)) +
           ", SUBSONIC TO SUPERSONIC FLOW OF A PERFECT GAS): FLOW.MACH IS THE FREE-STREAM MACH NUMBER, "
           "NOT A SPEED. IF IT IS MEANT, " + advice;
  return advice;
}

namespace {

std::string advice_on_the_settings(const ControlSettings& s, int levels) {
  // The settings hold the scale times the method's pseudo-time factor: the advice names the
  // value of the control file.
  const double file_scale = 1.0 / pseudo_time_cfl_factor(s.method);
  const std::string cfl = "SOLVER.CFL_SCALE FROM " + two_decimals(s.cfl_scale * file_scale);
  const std::string prolong =
      "SOLVER.MULTIGRID.PROLONG_MAX FROM " + two_decimals(s.prolong_max) + " TO " +
      two_decimals(two_thirds(s.prolong_max)) + " (AND PROLONG_MIN TO AT MOST THAT)";
  if (s.scheme == SchemeKey::JAM) {
    if (s.stages == 6)
      return "USE SOLVER.STAGES = 4 WITH SOLVER.CFL_SCALE = " +
             two_decimals(advised_central_cfl_scale(4) * file_scale) +
             ": WITH THE CENTRAL SCHEME'S DISSIPATION THE SIX-STAGE COEFFICIENTS AMPLIFY SOME"
             " WAVES AT EVERY CFL SCALE";
    const double bound = stable_central_cfl_scale(s.stages);
    if (bound > 0.0 && s.cfl_scale > bound)
      return "LOWER " + cfl + " TO " +
             two_decimals(advised_central_cfl_scale(s.stages) * file_scale) +
             ": WITH " + std::to_string(s.stages) +
             " STAGES THE CENTRAL SCHEME IS STABLE UP TO A CFL SCALE OF ABOUT " +
             two_decimals(bound * file_scale) + " ON STRETCHED CELLS";
    // Within the bound, a multigrid run most often blows up on its coarse levels: they are
    // coarser grids whose thin cells (at a wall, along a wake cut) are strongly stretched (a
    // ratio r of the fine grid becomes r^2, r^4, ... level by level), and as grids of their own,
    // with the dissipation kept from the first stage, they run only at a lower scale (the
    // 200-chord O-mesh of the grid family, first cell 1E-4: its third and fourth levels diverge
    // alone above 0.5 and 0.3). PROLONG_CFL lowers their CFL number level by level; the
    // prolongation factor does not.
    // A turbulent run's wall cells (a y+ of 1) are a thousand and more times longer than high:
    // there the run converges to about 1E-4 and then grows, as the coarse levels over-correct a
    // smooth mode that the finest level's stages leave alone. The prolongation factor bounds that
    // growth; the coarse levels' CFL number does not.
    if (levels > 1 && s.method == MethodKey::TURB)
      return "LOWER " + prolong +
             ", KEEPING PROLONG_CFL: ON WALL CELLS MUCH LONGER THAN HIGH THE COARSE LEVELS"
             " OVER-CORRECT A SMOOTH MODE THAT THE FINEST LEVEL LEAVES ALONE";
    if (levels > 1 && s.prolong_cfl > kAdvisedProlongCfl + 1e-9)
      return "LOWER SOLVER.MULTIGRID.PROLONG_CFL FROM " + two_decimals(s.prolong_cfl) + " TO " +
             two_decimals(kAdvisedProlongCfl) +
             ": THE COARSE LEVELS OF A GRID WITH THIN, STRETCHED CELLS NEED A LOWER CFL"
             " NUMBER THAN THE FINEST; IF IT STILL DIVERGES, LOWER " + prolong;
    return "LOWER " + prolong + ", OR " + cfl + " TO " +
           two_decimals(two_thirds(s.cfl_scale * file_scale));
  }
  return "LOWER " + cfl + " TO " + two_decimals(two_thirds(s.cfl_scale * file_scale)) + ", OR " +
         prolong;
}

}  // namespace

}  // namespace kes::solver::output
