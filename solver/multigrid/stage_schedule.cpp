/*
 * Turns the run's settings and the cycle number into the numbers that pace one multigrid cycle. A
 * small table keyed by stage count supplies the stage coefficients and CFL factors, while the
 * sweep counts come from powers of the level, then are adjusted at both ends of the hierarchy. The
 * settings check reads the same table as the setter, so a combination it accepts gets both
 * coefficients and a CFL number.
 */
#include "solver/multigrid/stage_schedule.hpp"

#include <algorithm>
#include <cmath>

namespace kes::solver {

namespace {

struct StageSet {
  int stages;
  double alpha[6];
  double factor_central;
  double factor_upwind;
};

constexpr StageSet kStageSets[] = {
    {3, {0.25, 0.5, 1.0}, 1.5, 1.3},
    {4, {0.11, 0.2766, 0.5, 1.0}, 1.9, 1.6},
    {5, {0.059, 0.14, 0.273, 0.5, 1.0}, 2.4, 2.0},
    {6, {0.037, 0.0851, 0.1521, 0.2562, 0.4512, 1.0}, 2.9, 2.5},
};

const StageSet* find_stage_set(int stages) {
  for (const StageSet& s : kStageSets)
    if (s.stages == stages) return &s;
  return nullptr;
}

int int_pow(int base, int exponent) {
  int r = 1;
  for (int e = 0; e < exponent; ++e) r *= base;
  return r;
}

}  // namespace

bool stage_settings_defined(int stages, SchemeKey scheme) {
  return find_stage_set(stages) != nullptr &&
         (scheme == SchemeKey::JAM || scheme == SchemeKey::VAN || scheme == SchemeKey::ROE);
}

void set_stage_coefficients(const StageScheduleInputs& in, StageSchedule& out) {
  // Viscous ramp: a tenth of the Reynolds number for the first m cycles, then linear to the
  // full value at cycle 4m.
  const int n = in.cycle, m = in.ramp_cycles;
  // With m = 0 and cycles counted from 1 both ramp branches are skipped, so 3 * m is never a zero
  // divisor.
  const double re = in.reynolds;
  if (n <= m)
    out.effective_reynolds = 0.1 * re;
  else if (n <= 4 * m)
    out.effective_reynolds = 0.1 * re + (n - m) * 0.9 * re / (3 * m);
  else
    out.effective_reynolds = re;

  // alpha[0] is left alone: the first stage's step scaling divides by it. An unlisted stage count
  // keeps the previous coefficients and CFL number.
  if (const StageSet* set = find_stage_set(in.stages)) {
    for (int s = 1; s <= set->stages; ++s) out.alpha[s] = set->alpha[s - 1];
    if (in.scheme == SchemeKey::VAN || in.scheme == SchemeKey::ROE)
      out.cfl_number = set->factor_upwind * in.cfl_scale;
    else if (in.scheme == SchemeKey::JAM)
      out.cfl_number = set->factor_central * in.cfl_scale;
  }

  // Post-smoothing counts: the central scheme doubles per level under a Mach-dependent cap;
  // the upwind schemes grow by 3 (Euler) or 2 per level.
  const int b = in.coarsest_cells;
  for (int l = 1; l <= kMaxSweepLevels; ++l) {
    if (in.scheme == SchemeKey::JAM) {
      const double mach = in.mach;
      int cap;
      if (mach <= 0.5)
        cap = 2 * b;
      else if (mach <= 1.0)
        cap = 2 * b - static_cast<int>((mach - 0.5) * 2 * b);
      else if (mach < 2.0)
        cap = b - static_cast<int>((mach - 1.0) * (b - 2));
      else
        cap = 2;
      // At Mach 0.8 with b = 4 the cap is 8 - 2 = 6, so level 4 makes 6 sweeps, not 8.
      out.post_sweeps[l] = std::min(int_pow(2, l - 1), cap);
    } else {
      out.post_sweeps[l] = int_pow(in.method == MethodKey::EULR ? 3 : 2, l - 1);
    }
    out.pre_sweeps[l] = 1;
  }
  out.pre_sweeps[1] = 0;
  out.post_sweeps[1] = 1;
  if (in.nmesh >= 2) {
    out.pre_sweeps[in.nmesh] = b;
    // Upwind Euler with b = 4 and five levels: level 4 has 27 sweeps, above 8, and drops to 15.
    int& v = out.post_sweeps[in.nmesh - 1];
    if (v > 2 * b) v = static_cast<int>(static_cast<float>(v + b) / 2.0f);
  }
}

}  // namespace kes::solver
