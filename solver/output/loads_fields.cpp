/*
 * Finds load coefficients too wide for their fixed-width fields and names the setting that
 * enlarges them most. note_loads_overflow takes the first offending column from overflowing_load,
 * hands it to key_of_large_loads and writes one warning line to the console and, when given, the
 * log. The flag loads_overflow_noted in the context's files limits this to one warning per run, so
 * a caller may test several sets of coefficients in a row.
 */
#include "solver/output/loads_fields.hpp"

#include <cmath>
#include <vector>

#include "common/format.hpp"

namespace kes::solver::output {

namespace {

// The order has to follow LoadColumn, because the index from overflowing_load is both a subscript
// here and the enum value.
constexpr const char* kColumnNames[5] = {"CL", "CD", "CMX", "CMY", "CMZ"};

struct Candidate {
  const char* key;
  double value;
  double magnification;  // how many times the coefficient grows through this factor
  const char* why;
};

}  // namespace

// Each factor of the reference becomes a candidate with the growth it causes, and the largest
// growth wins. On a two-dimensional grid in a free stream with MACH 0.5 and CHORD 0.1, the lift
// compares 4 with 10 and names the chord; for the pitching moment the chord counts 100.
LoadsScaleKey key_of_large_loads(const ControlSettings& s, bool rotor, bool two_d,
                                 LoadColumn column) {
  const bool moment = column >= kLoadCmx;
  const bool pitching = column == kLoadCmy;
  const bool span_moment = column == kLoadCmx || column == kLoadCmz;
  // A zero setting yields 0 instead of infinity, so it cannot outgrow another candidate.
  auto inverse = [](double x, int power) {
    return x != 0.0 ? std::pow(std::fabs(x), -power) : 0.0;
  };
  std::vector<Candidate> c;
  if (rotor)
    c.push_back({"FLOW.ROTATION.OMEGA", s.rotation_omega, inverse(s.rotation_omega, 2),
                 two_d ? "WITH A ROTATION RATE THE COEFFICIENTS DIVIDE BY OMEGA^2 SPAN^3 CHORD, "
                         "NOT BY THE DYNAMIC PRESSURE; THE SPAN OF A TWO-DIMENSIONAL GRID IS ITS "
                         "CELL WIDTH"
                       : "WITH A ROTATION RATE THE COEFFICIENTS DIVIDE BY OMEGA^2 SPAN^3 CHORD, "
                         "NOT BY THE DYNAMIC PRESSURE"});
  else
    c.push_back({"FLOW.MACH", s.mach, inverse(s.mach, 2),
                 "THE COEFFICIENTS DIVIDE BY THE DYNAMIC PRESSURE, 0.5 MACH^2"});
  c.push_back({"SOLVER.CHORD", s.chord, inverse(s.chord, pitching ? 2 : 1),
               "THE COEFFICIENTS DIVIDE BY THE CHORD, THE PITCHING MOMENT BY ITS SQUARE"});
  if (!two_d)
    c.push_back({"SOLVER.SPAN", s.span, inverse(s.span, span_moment ? 2 : 1),
                 "THE COEFFICIENTS DIVIDE BY THE SPAN, THE ROLLING AND YAWING MOMENTS BY ITS "
                 "SQUARE"});
  if (moment) {
    const char* keys[3] = {"SOLVER.MOMENT_CENTRE.X", "SOLVER.MOMENT_CENTRE.Y",
                           "SOLVER.MOMENT_CENTRE.Z"};
    const double xyz[3] = {s.moment_centre_x, s.moment_centre_y, s.moment_centre_z};
    for (int d = 0; d < 3; ++d)
      c.push_back({keys[d], xyz[d], std::fabs(xyz[d]),
                   "THE MOMENTS ARE TAKEN ABOUT THE MOMENT CENTRE, THEIR ARMS GROW WITH ITS "
                   "DISTANCE"});
  }
  // The comparison is strict, so a tie keeps the earlier candidate: rotation rate or Mach number,
  // then chord, span and moment centre.
  const Candidate* best = &c.front();
  for (const Candidate& k : c)
    if (k.magnification > best->magnification) best = &k;
  return {best->key, best->value, best->why};
}

int overflowing_load(const std::array<double, 5>& v) {
  for (int k = 0; k < 5; ++k) {
    if (!std::isfinite(v[static_cast<std::size_t>(k)])) continue;  // a diverged run says so itself
    // In F9.5 the values 999.5 and -99.5 still fit, while 1000 and -100 come back as asterisks.
    if (fmt::F(v[static_cast<std::size_t>(k)], 9, 5).find('*') != std::string::npos) return k;
  }
  return -1;
}

void note_loads_overflow(const SolverContext& ctx, const std::array<double, 5>& v, bool rotor,
                         Console& console, std::ostream* log) {
  // The flag lives in the files object; without one, no warning is given.
  if (!ctx.files || ctx.files->loads_overflow_noted) return;
  const int k = overflowing_load(v);
  if (k < 0) return;
  ctx.files->loads_overflow_noted = true;
  const LoadsScaleKey key =
      key_of_large_loads(ctx.settings, rotor, ctx.sizes.two_d, static_cast<LoadColumn>(k));
  // A steady value of 1500 overflows kestran.out but fits finalloads.dat, which the warning then
  // leaves out; 10000 overflows both.
  const double value = v[static_cast<std::size_t>(k)];
  // finalloads.dat (steady runs) has one place more.
  const bool final_loads = ctx.run_type() == RunType::Steady &&
                           fmt::F(value, 12, 7).find('*') != std::string::npos;
  const std::string shown = fmt::trimmed(fmt::E(value, 12, 4));
  const std::string line =
      " WARNING: " + std::string(kColumnNames[k]) + " = " + shown +
      " DOES NOT FIT ITS FIXED-WIDTH FIELD IN kestran.out" +
      (final_loads ? ", THE CONVERGENCE LINES AND finalloads.dat" : " AND THE CONVERGENCE LINES") +
      ", WHICH SHOW ASTERISKS IN ITS PLACE: " + key.key + " = " + fmt::real_text(key.value) +
      " MAKES THE COEFFICIENTS THIS LARGE (" + key.why + ")";
  console.line(line);
  if (log) *log << line << '\n';
}

}  // namespace kes::solver::output
