/*
 * Exercises set_stage_coefficients, which turns the flow, grid and cycle inputs into sweep counts
 * per level, stage factors, a CFL number and an effective Reynolds number. Levels and stages are
 * indexed from 1, with alpha[0] as the factor before the first stage. Several tests reuse one
 * input and one output object, so each call has to overwrite what the previous one left.
 */
#include "solver/multigrid/stage_schedule.hpp"

#include <gtest/gtest.h>

using kes::MethodKey;
using kes::SchemeKey;
using kes::solver::StageSchedule;
using kes::solver::StageScheduleInputs;
using kes::solver::set_stage_coefficients;

TEST(StageSchedule, CentralWorkedExample) {
  StageScheduleInputs in;
  in.mach = 0.8;
  in.coarsest_cells = 4;
  in.nmesh = 4;
  in.stages = 4;
  in.cfl_scale = 1.0;
  StageSchedule out;
  set_stage_coefficients(in, out);
  EXPECT_EQ(out.post_sweeps[1], 1);
  EXPECT_EQ(out.post_sweeps[2], 2);
  EXPECT_EQ(out.post_sweeps[3], 4);
  EXPECT_EQ(out.pre_sweeps[1], 0);
  EXPECT_EQ(out.pre_sweeps[2], 1);
  EXPECT_EQ(out.pre_sweeps[3], 1);
  EXPECT_EQ(out.pre_sweeps[4], 4);
  EXPECT_DOUBLE_EQ(out.cfl_number, 1.9);
  EXPECT_EQ(out.alpha[0], 1.0);
  EXPECT_EQ(out.alpha[2], 0.2766);
  EXPECT_EQ(out.alpha[4], 1.0);
}

struct CapCase {
  double mach;
  int b;
  int level;
  int expected;
};

TEST(StageSchedule, CentralCapByMachNumber) {
  // Level 6 asks for 32 sweeps, so the cap shows.
  const CapCase cases[] = {{0.5, 4, 6, 8}, {1.0, 4, 6, 4}, {2.0, 4, 6, 2},
                           {1.5, 1, 6, 1}, {1.2, 1, 6, 1}, {0.3, 3, 2, 2}};
  // The expected caps follow coarsest_cells / mach with a floor of one: 4 / 0.5 = 8, 4 / 2 = 2,
  // and 1 / 1.5 is raised to 1. In the last case level 2 asks for 2, below 3 / 0.3 = 10.
  for (const CapCase& c : cases) {
    StageScheduleInputs in;
    in.mach = c.mach;
    in.coarsest_cells = c.b;
    in.nmesh = 1;
    StageSchedule out;
    set_stage_coefficients(in, out);
    EXPECT_EQ(out.post_sweeps[c.level], c.expected) << "M=" << c.mach << " b=" << c.b;
  }
}

TEST(StageSchedule, UpwindCountsAndCoarseReduction) {
  StageScheduleInputs in;
  in.scheme = SchemeKey::VAN;
  in.method = MethodKey::EULR;
  in.nmesh = 1;
  StageSchedule out;
  set_stage_coefficients(in, out);
  // Counts triple per level for EULR, and double for LAMR: 2^3 = 8 on level 4.
  EXPECT_EQ(out.post_sweeps[2], 3);
  EXPECT_EQ(out.post_sweeps[3], 9);
  EXPECT_EQ(out.post_sweeps[4], 27);
  in.method = MethodKey::LAMR;
  set_stage_coefficients(in, out);
  EXPECT_EQ(out.post_sweeps[4], 8);

  in.method = MethodKey::EULR;
  in.nmesh = 3;
  in.coarsest_cells = 2;
  set_stage_coefficients(in, out);
  EXPECT_EQ(out.post_sweeps[2], 3);
  in.coarsest_cells = 1;
  set_stage_coefficients(in, out);
  EXPECT_EQ(out.post_sweeps[2], 2);
  EXPECT_EQ(out.pre_sweeps[3], 1);
}

TEST(StageSchedule, ReynoldsRamp) {
  StageScheduleInputs in;
  in.reynolds = 1.0e6;
  in.ramp_cycles = 10;
  StageSchedule out;
  in.cycle = 1;
  set_stage_coefficients(in, out);
  EXPECT_DOUBLE_EQ(out.effective_reynolds, 1.0e5);
  in.cycle = 11;
  set_stage_coefficients(in, out);
  // The ramp adds 0.3 * Re / ramp_cycles = 3.0e4 per cycle beyond cycle 10, so cycle 40 reaches
  // 1.0e5 + 30 * 3.0e4 = 1.0e6 up to round-off.
  EXPECT_DOUBLE_EQ(out.effective_reynolds, 1.0e5 + 0.3e6 / 10);
  in.cycle = 40;
  set_stage_coefficients(in, out);
  EXPECT_NEAR(out.effective_reynolds, 1.0e6, 1e-6);
  in.cycle = 41;
  set_stage_coefficients(in, out);
  EXPECT_EQ(out.effective_reynolds, 1.0e6);
  // Zero ramp cycles switch the ramp off, which also avoids dividing by zero.
  in.ramp_cycles = 0;
  in.cycle = 1;
  set_stage_coefficients(in, out);
  EXPECT_EQ(out.effective_reynolds, 1.0e6);
}

TEST(StageSchedule, UndefinedStageCountsAndSchemesAreDetected) {
  EXPECT_TRUE(kes::solver::stage_settings_defined(3, SchemeKey::JAM));
  EXPECT_TRUE(kes::solver::stage_settings_defined(6, SchemeKey::ROE));
  EXPECT_FALSE(kes::solver::stage_settings_defined(2, SchemeKey::JAM));
  EXPECT_FALSE(kes::solver::stage_settings_defined(7, SchemeKey::VAN));
  EXPECT_FALSE(kes::solver::stage_settings_defined(4, SchemeKey::None));
}
