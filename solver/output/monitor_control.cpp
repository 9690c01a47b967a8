/*
 * Turns scatter and cycle count into the multigrid cycle's control factors and supplies the
 * conditions of the convergence test. Steady runs ramp the prolongation factor up over the first
 * two sample windows, then lower the factors as the scatter shrinks; unsteady runs follow straight
 * lines over the cycle quota. The functions keep no state: the caller passes in the previous
 * factors and stores the new ones.
 */
#include "solver/output/monitor_control.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"

namespace kes::solver::output {

// Grades are compared with their padding to nine characters, so "GOOD" without trailing blanks
// matches no row and leaves the band at its defaults. For methods other than EULR the band moves
// up two decades: GOOD becomes -5 and -6.
ResidualBand residual_band(const std::string& grade, MethodKey method) {
  struct Row {
    const char* word;
    double a, b;
  };
  static const Row rows[] = {{"VERY BAD ", -5, -5},  {"BAD      ", -5, -5},  {"VERY POOR", -5, -5.5},
                             {"POOR     ", -5.5, -6}, {"AVERAGE  ", -6, -7},  {"GOOD     ", -7, -8},
                             {"VERY GOOD", -8, -9},  {"EXCELLENT", -9, -10}};
  ResidualBand band;
  for (const Row& r : rows)
    if (grade == r.word) band = {r.a, r.b};
  if (method != MethodKey::EULR) {
    band.a += 2.0;
    band.b += 2.0;
  }
  return band;
}

// Falls linearly from 0.5 at Mach 1 to 0.25 at Mach 2.5; Mach 2 gives about 0.333.
double start_up_mach_factor(double m) {
  if (m <= 1.0) return 0.5;
  if (m <= 2.5) return 0.5 - (m - 1.0) * 0.16666666667;
  return 0.25;
}

SteadyControl steady_control(const ControlSettings& set, const ResidualBand& band,
                             const ScatterStatistics& sc, const ControlFactors& previous, int n,
                             int m) {
  const double p0 = previous.prolongation, u0 = previous.stage_update,
               t0 = previous.turbulence_prolongation;
  const double band_a = band.a, band_b = band.b;
  const double pmin = set.prolong_min, pmax = set.prolong_max;
  const double tmin = set.prolong_min_turbmodel, tmax = set.prolong_max_turbmodel;
  double p, u, t = t0, x;
  // At Mach 0.8 with m = 10, cycle 10 gives 0.75 of the maximum and cycle 20 all of it. The
  // measure of 1e10 keeps the scatter from meeting the tolerance, and the turbulence factor stays
  // as it was.
  if (n <= 2 * m) {
    const double fm = start_up_mach_factor(set.mach);
    p = fm * pmax + n * (1.0 - fm) * pmax / (2.0 * m);
    u = 1.0;
    x = 1e10;
  } else {
    double smallest = std::min(sc.flow1, sc.flow2);
    if (!sc.loads_identically_zero) smallest = std::min({smallest, sc.load1, sc.load2});
    const double l = log10_shown(smallest);
    const double ts = std::min(log10_shown(sc.turb1), log10_shown(sc.turb2));
    if (l > -3.0) {
      p = pmax;
      u = 1.0;
    } else {
      // With band_a = -7, l = -5 lands midway between maximum and minimum. A band edge can be
      // exactly -3 (BAD in a viscous run); testing against the edge first then avoids a division
      // by zero.
      p = l <= band_a ? pmin : pmax - (l + 3.0) * (pmin - pmax) / (-3.0 - band_a);
      u = l <= band_b ? 0.333333333 : 1.0 + 0.666666667 * (l + 3.0) / (-3.0 - band_b);
    }
    // After start-up a factor never rises and loses at most 2 percent per call: from 1.0 with a
    // target of 0.5 it goes to 0.98.
    const double limit = static_cast<double>(0.98f);
    p = std::max(std::min(p, p0), limit * p0);
    u = std::max(std::min(u, u0), limit * u0);
    if (ts > -4.0)
      t = tmax;
    else if (ts < -7.0)
      t = tmin;
    else
      t = tmax - (ts + 4.0) * (tmin - tmax) / 3.0;
    t = std::max(std::min(t, t0), limit * t0);
    // With loads that are identically zero the residual alone decides.
    x = sc.loads_identically_zero ? 1e10 : std::pow(10.0, l);
  }
  SteadyControl out;
  out.factors = {p, u, t};
  out.load_measure = x;
  return out;
}

// With k = 11, cycle 6 is halfway, so the stage factor is 0.875 and the other two sit midway
// between their limits.
ControlFactors unsteady_control(const ControlSettings& set, int n, int k) {
  if (k < 2)
    fatal("ERROR: CONVERGENCE MONITOR: " + std::to_string(k) +
          " CYCLES PER SUB-ITERATION: AN UNSTEADY RUN NEEDS AT LEAST 2");
  const double pmin = set.prolong_min, pmax = set.prolong_max;
  const double tmin = set.prolong_min_turbmodel, tmax = set.prolong_max_turbmodel;
  // Straight lines over the cycles of one sub-iteration, held at their ends past cycle K.
  const double frac = std::min(1.0, static_cast<double>(n - 1) / static_cast<double>(k - 1));
  ControlFactors f;
  f.prolongation = pmax + (pmin - pmax) * frac;
  f.turbulence_prolongation = tmax + (tmin - tmax) * frac;
  f.stage_update = 1.0 - 0.25 * frac;
  return f;
}

// The upwind schemes blend their wall treatment in over the multigrid cycles m..3m (m the
// sample window); a residual that falls below the tolerance before cycle 3m belongs to a
// different discretisation, so convergence waits for the blend. Single-grid runs and the
// central scheme have their full discretisation throughout.
bool wall_blend_complete(SchemeKey scheme, int nmesh, int n, int m) {
  // With m = 10 the blend counts as complete from cycle 30; unsteady runs, with m = 1, reach it at
  // cycle 3.
  if (scheme == SchemeKey::JAM || nmesh <= 1) return true;
  return n >= 3 * m;
}

int settled_load_span(int m) { return std::max(m, kSettledLoadSpan); }

// Lift and drag must both be within the range, and a range equal to the limit still counts as
// settled.
bool loads_settled(const LoadRanges& ranges, bool loads_identically_zero) {
  if (loads_identically_zero) return true;
  return ranges.cl <= kSettledLoadRange && ranges.cd <= kSettledLoadRange;
}

bool tolerance_met(const ControlSettings& set, double measure, int n, int level, int nmesh, int m) {
  return measure < set.resid_tolerance && level == 1 &&
         wall_blend_complete(set.scheme, nmesh, n, m);
}

}  // namespace kes::solver::output
