/*
 * Pins down the exact text that the solver's phase report prints and the limits that the output
 * settings check enforces. Phase tests fill a context and a call record, run the report against a
 * string stream and compare whole strings or fixed-width prefixes, so a changed space or a
 * reordered line fails. Check tests start from settings that pass, change a few of them and look
 * for a FatalError or its absence. The two halves meet at the four-digit number field: the report
 * prints asterisks when a number overflows it, and the check refuses runs whose numbers would get
 * that far.
 */
#include "solver/output/phase.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/error.hpp"
#include "fixture.hpp"
#include "solver/output/checks.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::output {
namespace {

struct PhaseCase {
  SolverContext ctx;
  std::ostringstream out;
  std::istringstream in;
  // Built from the two streams above; members initialise in declaration order, so both must stay
  // declared before it.
  Console console{out, in};
  PhaseCase() {
    ctx.settings.run_type = RunType::Steady;
    ctx.settings.method = MethodKey::EULR;
  }
  // Emptying the stream first makes the result the text of this call alone. The context is not
  // reset, so settings changed between calls in one test accumulate.
  std::string run(const RunPhaseCall& c) {
    out.str("");
    report_run_phase(ctx, c, console);
    return out.str();
  }
};

const std::string kHeader =
    " " + std::string(76, '-') + "\n" +
    "        Log10(RES                                              Log10(STANDEV)\n"
    " MGcycle  /RESmax)  Cl/t      Cd       Cmx      Cmy      Cmz     Load    Flow\n" + " " +
    std::string(76, '-') + "\n";

TEST(RunPhase, ConsoleHeaders) {
  std::ostringstream e, t;
  write_convergence_header(e, MethodKey::LAMR);
  EXPECT_EQ(e.str(), kHeader);
  write_convergence_header(t, MethodKey::TURB);
  std::istringstream lines(t.str());
  std::string l;
  int n = 0;
  while (std::getline(lines, l)) {
    ++n;
    if (n == 1 || n == 5) { EXPECT_EQ(l, " " + std::string(77, '-')); }
  }
  EXPECT_EQ(n, 5);
}

TEST(RunPhase, PhaseOneWritesMeshLineAndBothHeaders) {
  // Declared before the context so that it is destroyed after it, when the log file held there is
  // already gone.
  kes::testing::TempDir dir;
  PhaseCase t;
  t.ctx.files->run_log.open("run.log");
  RunPhaseCall c;
  c.phase = RunPhase::MeshMoved;
  EXPECT_EQ(t.run(c), kHeader);  // steady: no mesh line
  t.ctx.settings.run_type = RunType::UnsteadyRigid;
  EXPECT_EQ(t.run(c), "     --> MESH ROTATED\n" + kHeader);
  t.ctx.settings.run_type = RunType::UnsteadyDeforming;
  EXPECT_EQ(t.run(c).substr(0, 25), "       --> MESH DEFORMED\n");
  // A tiny negative rate already counts as rotation, so neither a test for positive values nor a
  // coarse tolerance would pass here.
  t.ctx.settings.rotation_omega = -1e-9;
  EXPECT_EQ(t.run(c).substr(0, 35), "     --> MESH ROTATED AND DEFORMED\n");
  // The rotation rate is still set, yet this run type reports deformation only.
  t.ctx.settings.run_type = RunType::AeroelasticStatic;
  EXPECT_EQ(t.run(c).substr(0, 25), "       --> MESH DEFORMED\n");
  t.ctx.files->run_log.close();
  // Closing first flushes the log. Each of the five runs above added one header, and 94 characters
  // per line include the newline: 5 x 4 x 94 = 1880.
  EXPECT_EQ(dir.read("run.log").size(), 5u * 4u * 94u);  // five log headers of four lines
  // Quiet runs: nothing, the log header included.
  t.ctx.files->run_log.open("quiet.log");
  c.quiet_switch = 1;
  EXPECT_EQ(t.run(c), "");
  t.ctx.files->run_log.close();
  EXPECT_EQ(dir.read("quiet.log"), "");
}

TEST(RunPhase, SteadyAnnouncementsFollowTheOutputSchedule) {
  PhaseCase t;
  t.ctx.settings.steady_state_freq = 3;
  t.ctx.settings.steady_soln_freq = 2;
  t.ctx.settings.steady_vort_freq = 4;
  t.ctx.vorticity.present = true;
  RunPhaseCall c;
  c.phase = RunPhase::SteadyCycle;
  c.cycle = 1;
  EXPECT_EQ(t.run(c), "");
  c.cycle = 2;  // solution dump 1
  EXPECT_EQ(t.run(c), "   WRITING SOLUTION DUMP FILES,    NUMBER   1\n" + kHeader);
  c.cycle = 3;  // state dump: restart announcement with the dump number, loads with the count
  c.dump_number = 2;
  EXPECT_EQ(t.run(c), "   WRITING RESTART DUMP FILES,     NUMBER   2\n"
                      "   WRITING LOAD SURFACE FILES,     NUMBER   1\n" + kHeader);
  c.cycle = 4;
  c.dump_number = 3;
  c.state_dump_count = 2;
  // Cycle 4 is a multiple of the solution frequency 2 as well, but the exact match admits only the
  // vorticity text between its short rules, with no column header after it.
  EXPECT_EQ(t.run(c), " " + std::string(44, '-') + "\n   WRITING VORTICITY PLANE FILES,  NUMBER   1\n " +
                          std::string(44, '-') + "\n");
  // Numbers past four digits print as asterisks; frequency 0 is never due.
  c.cycle = 30000;
  c.dump_number = 15000;
  t.ctx.settings.steady_state_freq = 0;
  t.ctx.settings.steady_vort_freq = 0;
  // The number field is four wide and directly follows NUMBER, so 15000 fills it with asterisks
  // and leaves no blank. The text up to there is 41 + 4 = 45 characters.
  EXPECT_EQ(t.run(c).substr(0, 45), "   WRITING SOLUTION DUMP FILES,    NUMBER****");
}

TEST(RunPhase, UnsteadyAnnouncements) {
  PhaseCase t;
  t.ctx.settings.run_type = RunType::UnsteadyRigid;
  t.ctx.settings.unsteady_soln_period = 1.0;
  t.ctx.settings.unsteady_state_period = 2.0;
  t.ctx.settings.unsteady_vort_period = 0.5;
  t.ctx.vorticity.present = true;
  RunPhaseCall c;
  c.phase = RunPhase::SubIterationEnd;
  c.motion_period = 2.0;
  c.step = 17;
  c.time = 1.9999;  // 0.9999 x 1 x 1 x 2 = 1.9998: the solution dump is due, the state not
  // Vorticity is due from 0.9999 x 0.5 x 1 x 2 = 0.9999, while the state waits until 0.9999 x 2 x
  // 1 x 2 = 3.9996. The load line carries the step, 17, rather than a dump count.
  EXPECT_EQ(t.run(c), "   WRITING VORTICITY PLANE FILES,  NUMBER   1\n"
                      "   WRITING SOLUTION DUMP FILES,    NUMBER   1\n"
                      "   WRITING LOAD SURFACE FILES,     NUMBER  17\n");
  c.time = 4.0;
  // Each announcement is 45 characters plus a newline, so offset 46 selects the second line. At
  // time 4.0 the state is due and the restart text stands where the solution text was.
  EXPECT_EQ(t.run(c).substr(46, 46), "   WRITING RESTART DUMP FILES,     NUMBER   1\n");
  // Run type 1: only the loads in 3D; the 2D driver also writes (and announces) its dumps.
  t.ctx.settings.run_type = RunType::UnsteadyFixed;
  EXPECT_EQ(t.run(c), "   WRITING LOAD SURFACE FILES,     NUMBER  17\n");
  t.ctx.blocks.two_d = true;
  EXPECT_EQ(t.run(c).substr(0, 45), "   WRITING VORTICITY PLANE FILES,  NUMBER   1");
  // The limit is inclusive: doubling is exact in binary, so 0.9999 x 2 equals the literal 1.9998.
  EXPECT_TRUE(unsteady_output_due(1.9998, 1.0, 1, 2.0));
  EXPECT_FALSE(unsteady_output_due(1.9997, 1.0, 1, 2.0));
  EXPECT_TRUE(steady_output_due(6, 3, 2));
  // Frequency 0 needs its own test, because cycle 5 is already past a plain product of 0 x 5.
  EXPECT_FALSE(steady_output_due(5, 0, 5));
}

TEST(RunPhase, ConvergedEnd) {
  PhaseCase t;
  RunPhaseCall c;
  c.phase = RunPhase::Converged;
  c.dump_number = 4;
  c.state_dump_count = 2;
  c.vorticity_dump_count = 3;
  const std::string dashes = " --------------------------------------------------\n";
  EXPECT_EQ(t.run(c), dashes + " SOLUTION CONVERGED. CONVERGENCE CRITERION REACHED.\n" + dashes +
                          "   WRITING FINAL SOLUTION DUMP FILES,   NUMBER   4\n"
                          "   WRITING FINAL LOAD SURFACE FILES,    NUMBER   2\n" + dashes);
  t.ctx.vorticity.present = true;
  EXPECT_NE(t.run(c).find("   WRITING FINAL VORTICITY PLANE FILES, NUMBER   3\n"), std::string::npos);
  c.phase = static_cast<RunPhase>(5);
  EXPECT_EQ(t.run(c), "");
  // The phase goes back to Converged, which printed above, so the silence that follows is due to
  // the process number.
  t.ctx.sizes.process = 1;
  c.phase = RunPhase::Converged;
  EXPECT_EQ(t.run(c), "");
}

// ---- set-up checks ---------------------------------------------------------------------------

struct CheckCase {
  SolverContext ctx;
  // The defaults form a steady run that passes the check, so a test can trace a refusal to what it
  // changed. The argument sets the cell count across the load surface; three is the least that
  // wall pressure type 3 accepts.
  explicit CheckCase(int across = 3) {
    testing::CartesianBlock b;
    b.ni = across;
    b.nj = 2;
    b.nk = 2;
    b.faces[0] = FaceLink{-1, 0, 0};
    testing::build_context(ctx, {b}, false);
    ControlSettings& s = ctx.settings;
    s.run_type = RunType::Steady;
    s.num_samples = 2;
    s.max_cycles = 100;
    s.wall_pressure_type = 3;
    s.steady_state_freq = 10;
  }
};

TEST(OutputChecks, AcceptsAPlainSteadyRun) {
  CheckCase t;
  EXPECT_NO_THROW(check_output_settings(t.ctx));
}

// Solution and state dumps share the dump number: every frequency counts against its four
// digits over SOLVER.MAX_CYCLES, OUTPUT.STEADY.SOLN_FREQ included.
TEST(OutputChecks, DumpNumbersOfEveryFrequencyFitTheirDigits) {
  struct Case {
    int max_cycles, soln_freq, state_freq;
    bool accepted;
  };
  // The highest number is 1 + max_cycles / soln_freq + max_cycles / state_freq in integer
  // division, where a frequency of 0 adds nothing. For 20000, 9999, 9999 that is 1 + 2 + 2 = 5.
  const Case cases[] = {{9998, 1, 0, true},        // dumps 1 .. 9999
                        {9999, 1, 0, false},       // the 10000th dump
                        {100000, 11, 0, true},     // 1 + 9090
                        {100000, 10, 0, false},    // 1 + 10000
                        {20000, 4, 4, false},      // 1 + 5000 + 5000
                        {20000, 9999, 9999, true},
                        {1000000, 0, 0, true}};    // no scheduled dumps: the final one only
  for (const Case& c : cases) {
    CheckCase t;
    t.ctx.settings.max_cycles = c.max_cycles;
    t.ctx.settings.steady_soln_freq = c.soln_freq;
    t.ctx.settings.steady_state_freq = c.state_freq;
    if (c.accepted) {
      EXPECT_NO_THROW(check_output_settings(t.ctx)) << c.max_cycles << " " << c.soln_freq;
    } else {
      // A plain try is used because the message matters too: another refusal would also throw
      // FatalError. The failure recorded after the call is non-fatal, so the remaining rows still
      // run.
      try {
        check_output_settings(t.ctx);
        ADD_FAILURE() << c.max_cycles << " " << c.soln_freq << " accepted";
      } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("DUMP NUMBERS UP TO 9999"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(OutputChecks, RefusalsWithMessages) {
  {
    CheckCase t(2);  // "3RD" reads three cells across the load surface
    EXPECT_THROW(check_output_settings(t.ctx), FatalError);
    // The same two cells are enough for type 1, which shows that the limit belongs to the pressure
    // type and not to the block.
    t.ctx.settings.wall_pressure_type = 1;
    EXPECT_NO_THROW(check_output_settings(t.ctx));
  }
  {
    CheckCase t;
    t.ctx.settings.num_samples = 0;
    EXPECT_THROW(check_output_settings(t.ctx), FatalError);
  }
  {
    CheckCase t;
    t.ctx.settings.run_type = RunType::AeroelasticDynamic;
    t.ctx.aeroelastic.coupling_subiterations = 60;  // 100 / 60 = 1 cycle per sub-iteration
    EXPECT_EQ(coupling_count(t.ctx), 60);
    EXPECT_THROW(check_output_settings(t.ctx), FatalError);
  }
  {
    CheckCase t;
    t.ctx.settings.run_type = RunType::UnsteadyFixed;
    // The step is the number printed for load surface files in unsteady runs, so 9999 is the last
    // one that fits four digits.
    t.ctx.motion.step_count = 10000;
    EXPECT_THROW(check_output_settings(t.ctx), FatalError);
    t.ctx.motion.step_count = 9999;
    EXPECT_NO_THROW(check_output_settings(t.ctx));
  }
  {
    CheckCase t;
    // With the default state frequency of 10 this gives 100000 / 10 = 10000 scheduled state dumps.
    t.ctx.settings.max_cycles = 100000;
    EXPECT_THROW(check_output_settings(t.ctx), FatalError);  // state count 1 + 10000
  }
  {
    CheckCase t;
    t.ctx.blocks.load_surface[0][0] = 1000;
    EXPECT_THROW(check_output_settings(t.ctx), FatalError);
  }
  {
    CheckCase t;
    t.ctx.vorticity.present = true;
    t.ctx.vorticity.planes = {{VorticityPlane{2, 7, 1}}};
    EXPECT_THROW(check_output_settings(t.ctx), FatalError);
  }
  try {
    CheckCase t;
    t.ctx.settings.num_samples = 0;
    check_output_settings(t.ctx);
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("SOLVER.NUM_SAMPLES"), std::string::npos);
  }
}

}  // namespace
}  // namespace kes::solver::output
