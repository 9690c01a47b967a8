/*
 * Works out ahead of the run how high the numbers in output file names can climb and whether
 * blocks are thick enough for the wall extrapolation. check_output_settings hands over to the
 * monitor and vorticity checks first, then walks the faces of every block, then combines counters,
 * frequencies and cycle limits according to the run type. The first breach ends in fatal; the
 * context is only read.
 */
#include "solver/output/checks.hpp"

#include <string>

#include "common/error.hpp"
#include "solver/output/monitor.hpp"
#include "solver/output/vorticity.hpp"

namespace kes::solver::output {

int coupling_count(const SolverContext& ctx) {
  return ctx.run_type() == RunType::AeroelasticDynamic ? ctx.aeroelastic.coupling_subiterations : 1;
}

void check_output_settings(const SolverContext& ctx) {
  const ControlSettings& s = ctx.settings;
  check_monitor_settings(s, coupling_count(ctx));
  const BlockTable& blocks = ctx.blocks;
  if (ctx.vorticity.present) check_vorticity_planes(blocks, ctx.vorticity);

  if (blocks.nblock > 9999)
    fatal("ERROR: " + std::to_string(blocks.nblock) +
          " BLOCKS: SOLUTION DUMP NAMES HOLD BLOCK NUMBERS UP TO 9999");

  // Load surfaces: numbers for the file names, cells for the wall extrapolation.
  const int order = s.wall_pressure_type;
  // Has to stay in step with the cells wall_value reads for the same order. A block 2 cells across
  // passes with order 1 and is refused with order 2.
  const int needed = order == 0 ? 1 : order == 1 ? 2 : order <= 3 ? 3 : 1;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    for (int f = 1; f <= 6; ++f) {
      // Tested before the wall test below, so an oversized number is refused even on a face that
      // carries no load. An empty table counts as 0.
      const int surface = blocks.load_surface.empty() ? 0 : blocks.load_surface[b - 1][f - 1];
      if (surface > 999)
        fatal("ERROR: LOAD SURFACE " + std::to_string(surface) +
              ": LOAD FILE NAMES HOLD SURFACE NUMBERS UP TO 999");
      if (blocks.face(b, f).code != -1 || (box.two_d() && f >= 5)) continue;
      // Halving turns a face into its direction: faces 1 and 2 give 0, 3 and 4 give 1, 5 and 6
      // give 2.
      const int across = box.cells((f - 1) / 2);
      if (across < needed)
        fatal("ERROR: LOAD SURFACE ON FACE " + std::to_string(f) + " OF BLOCK " +
              std::to_string(b) + ": " + std::to_string(across) +
              " CELLS ACROSS, THE WALL PRESSURE EXTRAPOLATION READS " + std::to_string(needed));
    }
  }

  const RunType run_type = ctx.run_type();
  if (runs_in_steps(run_type)) {
    if (ctx.motion.step_count > 9999)
      fatal("ERROR: " + std::to_string(ctx.motion.step_count) +
            " PHYSICAL STEPS: LOAD FILE NAMES HOLD STEP NUMBERS UP TO 9999");
  } else if (run_type == RunType::Steady) {
    // The test for a positive frequency must come first, as it guards the division. A
    // state_counter of 9990 with 1000 cycles and a frequency of 100 reaches 10000 and is refused.
    if (s.steady_state_freq > 0 &&
        ctx.motion.state_counter + s.max_cycles / s.steady_state_freq > 9999)
      fatal("ERROR: OUTPUT.STEADY.STATE_FREQ = " + std::to_string(s.steady_state_freq) +
            " WITH SOLVER.MAX_CYCLES = " + std::to_string(s.max_cycles) +
            ": LOAD FILE NAMES HOLD STATE-DUMP NUMBERS UP TO 9999");
    // Solution and state dumps share one dump number: each due dump of either frequency adds
    // one, and the converged or final dump one more.
    const long long dumps = static_cast<long long>(ctx.motion.soln_counter) +
                            (s.steady_soln_freq > 0 ? s.max_cycles / s.steady_soln_freq : 0) +
                            (s.steady_state_freq > 0 ? s.max_cycles / s.steady_state_freq : 0);
    // From a zero counter, 20000 cycles with both frequencies at 4 give 5000 + 5000 = 10000 and
    // are refused, though either frequency alone would pass.
    if (dumps > 9999)
      fatal("ERROR: OUTPUT.STEADY.SOLN_FREQ = " + std::to_string(s.steady_soln_freq) +
            " AND OUTPUT.STEADY.STATE_FREQ = " + std::to_string(s.steady_state_freq) +
            " WITH SOLVER.MAX_CYCLES = " + std::to_string(s.max_cycles) +
            ": SOLUTION DUMP NAMES HOLD DUMP NUMBERS UP TO 9999");
    if (ctx.vorticity.present && s.steady_vort_freq > 0 &&
        ctx.motion.vort_counter + s.max_cycles / s.steady_vort_freq > 999)
      fatal("ERROR: OUTPUT.STEADY.VORT_FREQ = " + std::to_string(s.steady_vort_freq) +
            " WITH SOLVER.MAX_CYCLES = " + std::to_string(s.max_cycles) +
            ": VORTICITY FILE NAMES HOLD DUMP NUMBERS UP TO 999");
  }
}

}  // namespace kes::solver::output
