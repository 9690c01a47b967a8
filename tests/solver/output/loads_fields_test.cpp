// Loads too large for their fixed-width fields: which coefficient overflows first, and which key
// the warning names for it.
#include "solver/output/loads_fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace kes::solver::output {
namespace {

// The baseline leaves Mach as the largest divisor factor: at 0.5 it gives 1/M^2 = 4, while chord
// and span of 1 contribute factors of 1. A case whose edit does not matter for its column
// therefore falls back to FLOW.MACH.
ControlSettings bundled() {
  ControlSettings s;
  s.mach = 0.5;
  s.chord = 1.0;
  s.span = 1.0;
  s.moment_centre_x = 0.25;
  s.rotation_omega = 0.0;
  return s;
}

TEST(LoadsFields, TheKeyNamedIsTheFactorThatDepartsMost) {
  // The edit member is a plain function pointer, so the lambdas in the table must stay free of
  // captures.
  struct Case {
    const char* what;
    void (*edit)(ControlSettings&);
    bool rotor, two_d;
    LoadColumn column;
    const char* key;
  };
  // In the rotor case the small rate wins because the reference divides by Omega^2: 0.01 gives a
  // factor of 1e4, well above the 4 that Mach would give.
  const Case cases[] = {
      {"a tiny Mach number", [](ControlSettings& s) { s.mach = 1e-6; }, false, true, kLoadCl, "FLOW.MACH"},
      {"a tiny chord", [](ControlSettings& s) { s.chord = 1e-6; }, false, true, kLoadCl, "SOLVER.CHORD"},
      {"a tiny chord, the pitching moment", [](ControlSettings& s) { s.chord = 1e-3; s.mach = 1e-2; }, false,
       true, kLoadCmy, "SOLVER.CHORD"},  // 1/chord^2 = 1e6 beats 1/M^2 = 1e4
      {"a far moment centre", [](ControlSettings& s) { s.moment_centre_x = 1e6; }, false, true, kLoadCmy,
       "SOLVER.MOMENT_CENTRE.X"},
      {"a far moment centre in z", [](ControlSettings& s) { s.moment_centre_z = -1e5; }, false, true, kLoadCmx,
       "SOLVER.MOMENT_CENTRE.Z"},
      {"a far centre does not make the lift large", [](ControlSettings& s) { s.moment_centre_x = 1e6; }, false,
       true, kLoadCl, "FLOW.MACH"},
      {"the rotor reference", [](ControlSettings& s) { s.rotation_omega = 0.01; }, true, true, kLoadCl,
       "FLOW.ROTATION.OMEGA"},
      {"a small span, three-dimensional", [](ControlSettings& s) { s.span = 1e-5; }, false, false, kLoadCd,
       "SOLVER.SPAN"},
      {"a two-dimensional grid's span is not the key", [](ControlSettings& s) { s.span = 1e-5; }, false, true,
       kLoadCd, "FLOW.MACH"},
  };
  // Every case edits its own copy of the baseline, so no edit carries over into the next one.
  for (const Case& c : cases) {
    ControlSettings s = bundled();
    c.edit(s);
    EXPECT_EQ(key_of_large_loads(s, c.rotor, c.two_d, c.column).key, c.key) << c.what;
  }
}

TEST(LoadsFields, TheNarrowestFieldHoldsThreePlacesBeforeThePoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both values use nine characters with five decimals, the minus sign taking one of the places
  // before the point. This is why 1000 overflows on the positive side but -100 already does on the
  // negative side.
  EXPECT_EQ(overflowing_load({999.99999, -99.99999, 0.0, 0.0, 0.0}), -1);
  EXPECT_EQ(overflowing_load({0.1, 1000.0, 0.0, 0.0, 0.0}), kLoadCd);
  EXPECT_EQ(overflowing_load({0.1, 0.0, 0.0, -100.0, 0.0}), kLoadCmy);
  EXPECT_EQ(overflowing_load({0.1, 0.0, 1e20, -100.0, 0.0}), kLoadCmx);  // the first in file order
  EXPECT_EQ(overflowing_load({nan, 0.0, 0.0, 0.0, 0.0}), -1);  // a diverged run says so itself
}

TEST(LoadsFields, TheWarningIsWrittenOnceOnTheConsoleAndInTheLog) {
  SolverContext ctx;
  ctx.settings = bundled();
  ctx.settings.mach = 1e-6;
  ctx.settings.run_type = RunType::Steady;
  ctx.sizes.two_d = true;
  std::ostringstream out, log;
  std::istringstream in;
  Console console(out, in, true);  // quiet: warnings are written all the same
  // These loads fit, so this call must write nothing and must also not use up the single warning
  // that the next call has to give.
  note_loads_overflow(ctx, {0.1, 0.01, 0.0, 0.0, 0.0}, false, console, &log);
  EXPECT_EQ(out.str(), "");
  note_loads_overflow(ctx, {87249.35, 0.01, 0.0, 0.0, 0.0}, false, console, &log);
  // CD now overflows as well as CL, yet the earlier warning already covers the run and nothing
  // more may be written.
  note_loads_overflow(ctx, {87249.35, 5000.0, 0.0, 0.0, 0.0}, false, console, &log);
  // The value is shown with four significant digits, so 87249.35 becomes 0.8725E+05. Mach is named
  // because 1e-6 gives 1/M^2 = 1e12 against a chord of 1.
  const std::string line =
      " WARNING: CL = 0.8725E+05 DOES NOT FIT ITS FIXED-WIDTH FIELD IN kestran.out, THE CONVERGENCE "
      "LINES AND finalloads.dat, WHICH SHOW ASTERISKS IN ITS PLACE: FLOW.MACH = 1e-06 MAKES THE "
      "COEFFICIENTS THIS LARGE (THE COEFFICIENTS DIVIDE BY THE DYNAMIC PRESSURE, 0.5 MACH^2)\n";
  EXPECT_EQ(out.str(), line);
  EXPECT_EQ(log.str(), line);
}

}  // namespace
}  // namespace kes::solver::output
