// Free stream, restart readers, motion schedule and time levels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "common/error.hpp"
#include "solver/core/layout.hpp"
#include "solver/setup/initial_state.hpp"
#include "solver/setup/motion_schedule.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::setup {
namespace {

using kes::testing::TempDir;

constexpr double kPi = 3.141592653589793;

// The stream is scaled to unit density with p = 1 / gamma, so 1 / 1.4 = 0.714286. The energy is p
// / (gamma - 1) + 0.5 * 0.5^2 = 1.785714 + 0.125 = 1.910714, compared exactly to pin the order of
// the arithmetic.
TEST(FreeStream, WorkedValues) {
  const FreeStream a = free_stream(0.5, 0.0, 1.4);
  EXPECT_EQ(a.u, 0.5);
  EXPECT_EQ(a.w, 0.0);
  EXPECT_EQ(a.p, 0.7142857142857143);
  FlowState f;
  f.allocate(10);
  init_free_stream_flow(a, 1.4, f);
  // The argument of allocate is the last index, not a count: allocate(10) gives entries 0 to 10,
  // and entry 0 must hold the free stream too.
  for (Index n = 0; n <= 10; ++n) {
    EXPECT_EQ(f.rho_e[n], 1.9107142857142863);
    EXPECT_EQ(f.rho[n], 1.0);
    EXPECT_EQ(f.rho_v[n], 0.0);
  }
  // The angle is in radians and turns the stream from u towards w. The cosine of the rounded pi /
  // 2 is about 6e-17 rather than 0, so u needs a tolerance while w is exact.
  const FreeStream b = free_stream(0.5, kPi / 2.0, 1.4);
  EXPECT_EQ(b.w, 0.5);
  EXPECT_NEAR(b.u, 0.0, 1e-16);
  // With no speed the angle must not matter, and the energy reduces to the pressure part. The call
  // reuses f, so it also shows that earlier values are overwritten.
  const FreeStream rest = free_stream(0.0, 0.3, 1.4);
  init_free_stream_flow(rest, 1.4, f);
  EXPECT_EQ(f.rho_u[3], 0.0);
  EXPECT_EQ(f.rho_e[3], (1.0 / 1.4) / (1.4 - 1.0));
}

// With the block table: every entry of every box that holds cells, on every level, and entry 0;
// the node plane of a two-dimensional box stays as allocated.
TEST(FreeStream, TableFillsTheCellEntriesOfEveryBox) {
  // A nonzero angle makes w nonzero. At angle 0 the rho_w check below could not tell a filled
  // entry from one left as allocated.
  const FreeStream f = free_stream(0.5, 0.3, 1.4);
  for (const bool two_d : {true, false}) {
    BlockTable t;
    t.nblock = 2;
    t.nmesh = 2;
    t.two_d = two_d;
    t.faces.resize(2);
    t.levels = {level_slots(9, 5, two_d ? 2 : 5, two_d), level_slots(5, 9, two_d ? 2 : 3, two_d)};
    // Block 2 is placed first in the flat arrays, so a routine that assumes ascending block order
    // would address the wrong boxes.
    t.block_order = {2, 1};
    const Index nijknb = assign_box_offsets(t);
    FlowState flow;
    flow.allocate(nijknb);
    init_free_stream_flow(f, 1.4, t, flow);
    // Marks the entries that must be filled, built from each box's local_base and local_size. What
    // stays unmarked must still hold the zero of the allocation.
    std::vector<int> cell(static_cast<std::size_t>(nijknb + 1), 0);
    cell[0] = 1;
    for (int b = 1; b <= 2; ++b)
      for (int l = 1; l <= 2; ++l) {
        const LevelBox& box = t.level_box(b, l);
        for (Index n = box.local_base(); n < box.local_base() + box.local_size(); ++n)
          cell[static_cast<std::size_t>(n)] = 1;
        EXPECT_EQ(flow.rho_e[box.index(-1, -1, 1)], flow.rho_e[0]);  // a ghost corner
      }
    Index cells = 0;
    for (Index n = 0; n <= nijknb; ++n) {
      const bool is_cell = cell[static_cast<std::size_t>(n)] == 1;
      cells += is_cell;
      EXPECT_EQ(flow.rho[n], is_cell ? 1.0 : 0.0) << n;
      EXPECT_EQ(flow.p[n], is_cell ? f.p : 0.0) << n;
      EXPECT_EQ(flow.rho_w[n], is_cell ? f.w : 0.0) << n;
    }
    // Two planes per two-dimensional box, one of them cells.
    EXPECT_EQ(cells, two_d ? 1 + nijknb / 2 : nijknb + 1);
  }
}

// A context with one block of 2 x 2 x 1 cells on one level.
SolverContext small_context(int run_type) {
  SolverContext ctx;
  BlockTable& t = ctx.blocks;
  t.nblock = 1;
  t.nmesh = 1;
  t.faces.resize(1);
  t.levels.resize(1);
  t.levels[0] = level_slots(3, 3, 2, false);
  t.block_order = {1};
  ctx.sizes.nijknb = assign_box_offsets(t);
  ctx.allocate_fields();
  ctx.settings.gamma = 1.4;
  ctx.settings.restart_switch = 1;
  ctx.settings.restart_path = "old run";  // cut at the blank
  ctx.settings.restart_output_num = 12;
  ctx.settings.run_type = static_cast<RunType>(run_type);
  return ctx;
}

// The first dump fills the current flow and the second fills time level n. The trailing 7s and 8s
// would show up in a later cell if the reader did not drop the rest of the line after the fifth
// value.
TEST(Restart, RigidReadsTheFirstFiveValuesOfPairDumps) {
  TempDir dir;
  SolverContext ctx = small_context(2);
  std::ostringstream one, two;
  for (int c = 1; c <= 4; ++c) {
    one << c << " 0.1 0.2 0.3 2.5 7 7 7 7\n";
    // Blanks and commas both separate values. The density is c + 10, so record 2 holds 12, which
    // no record of the first dump has.
    two << c + 10 << ",0.4,0.5\n0.6 3.5 8 8 8 8\n";  // a record continued on the next line
  }
  dir.write("old/block_out_0001_0012_1", one.str());
  dir.write("old/block_out_0001_0012_2", two.str());
  read_restart_rigid(ctx);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  const Index n = box.index(2, 1, 1);  // the second record
  EXPECT_EQ(ctx.flow.rho[n], 2.0);
  EXPECT_EQ(ctx.flow.rho_w[n], 0.3);
  // Pressure is not in the dump but is derived from the conserved values: 0.4 * (2.5 - 0.5 * 0.14
  // / 2) = 0.986, the momentum square being divided by the density 2.
  EXPECT_DOUBLE_EQ(ctx.flow.p[n], 0.4 * (2.5 - 0.5 * (0.01 + 0.04 + 0.09) / 2.0));
  EXPECT_EQ(ctx.time_levels.n.rho[n], 12.0);
  EXPECT_EQ(ctx.time_levels.n.rho_w[n], 0.6);
  EXPECT_EQ(ctx.time_levels.n.rho_e[n], 3.5);
}

// Nine values per record are used here: five flow values, the three node coordinates and the cell
// volume. The second dump's coordinates go to grid level n - 1, although its flow and volume go to
// time level n.
TEST(Restart, DeformingReadsGridsAndVolumes) {
  TempDir dir;
  SolverContext ctx = small_context(3);
  std::ostringstream one, two;
  for (int c = 1; c <= 4; ++c) {
    one << "1 0 0 0 2.5 " << c << ".5 0.25 0.75 " << c * 0.1 << "\n";
    two << "1 0 0 0 2.0 " << c << ".25 0.5 0.5 " << c * 0.2 << "\n";
  }
  dir.write("old/block_out_0001_0012_1", one.str());
  dir.write("old/block_out_0001_0012_2", two.str());
  read_restart_deforming(ctx);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  // Records run with i fastest, and there are two cells along i, so record 3 is cell (1, 2, 1).
  const Index n = box.index(1, 2, 1);  // the third record
  EXPECT_EQ(ctx.grid.level_n.x[n], 3.5);          // the node at the cell's high corner
  // A cell shares its flat index with the node one higher in each direction, which is why the
  // record's coordinates can be stored under the cell's own index.
  EXPECT_EQ(n, box.node_index(2, 3, 2));
  EXPECT_EQ(ctx.grid.level_n_minus_1.x[n], 3.25);
  EXPECT_DOUBLE_EQ(ctx.metrics.cell_volume[n], 0.3);
  EXPECT_DOUBLE_EQ(ctx.time_levels.n.volume[n], 0.6);
  EXPECT_EQ(ctx.time_levels.n.rho_e[n], 2.0);
}

TEST(Restart, BadDumpsStopWithAMessage) {
  TempDir dir;
  SolverContext ctx = small_context(0);
  dir.write("old/block_out_0001_0012_1", "  1.00000000000000  0.50000000000000\n");
  EXPECT_THROW(read_restart_steady(ctx), FatalError);  // a short record
  dir.write("old/block_out_0001_0012_1",
            "  1.00000000000000  0.50000000000000  0.00000000000000  0.10000000000000  2.00000000000000\n");
  try {
    read_restart_steady(ctx);  // one record for four cells
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("FEWER RECORDS"), std::string::npos);
  }
  ctx.settings.restart_path = "";
  EXPECT_THROW(read_restart_steady(ctx), FatalError);  // never the file-system root
}

// A steady restart takes exactly the block's records: a dump cut in its last record, a dump
// written twice or junk after the last record is refused, naming the file.
TEST(Restart, DumpWithMoreOrLessThanItsRecordsIsRefused) {
  const std::string rec =
      "  1.00000000000000  0.50000000000000  0.00000000000000  0.10000000000000  2.00000000000000\n";
  const std::string four = rec + rec + rec + rec;
  struct Case {
    std::string what, text, message;
  };
  // The first case loses only the end of its last field, which still reads as the number 2.
  // Parsing alone would accept it, so the reader has to notice the missing characters.
  const Case cases[] = {{"cut in the last field", rec + rec + rec + rec.substr(0, 85), "CUT SHORT"},
                        {"cut before the last record", rec + rec + rec, "FEWER RECORDS"},
                        {"written twice", four + four, "FOLLOWS THE RECORD OF THE BLOCK'S LAST CELL"},
                        {"junk after the last record", four + "1 2 3\n", "RECORD 5 FOLLOWS"}};
  for (const Case& c : cases) {
    TempDir dir;
    SolverContext ctx = small_context(0);
    dir.write("old/block_out_0001_0012_1", c.text);
    try {
      read_restart_steady(ctx);
      // A non-fatal failure, so the remaining cases still run when one dump is wrongly accepted.
      ADD_FAILURE() << c.what;
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find("old/block_out_0001_0012_1"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // The counterpart of the refusals: exactly four records must load, or the cases above could pass
  // because every dump is refused.
  TempDir dir;
  SolverContext ctx = small_context(0);
  dir.write("old/block_out_0001_0012_1", four);
  EXPECT_NO_THROW(read_restart_steady(ctx));
}

TEST(MotionSchedule, SteadyRun) {
  SolverContext ctx = small_context(0);
  read_grid_motion(ctx);
  EXPECT_EQ(ctx.motion.step_count, 1);
  EXPECT_EQ(ctx.motion.time_step, 1.0);
  EXPECT_EQ(ctx.motion.step_table.size(), 1001u);
  EXPECT_EQ(ctx.motion.step_table[1000], 10000.0);
}

// The period is 2 pi / 0.5 = 4 pi and the full step dt = 4 pi / 10 = 0.4 pi. The count 26 is 10 *
// 2 steps plus 6, and the table has one entry more. The early entries are fractions of dt: 0.12 pi
// is 0.3 dt, 0.16 pi is 0.4 dt and 0.24 pi is 0.6 dt.
TEST(MotionSchedule, RigidRotationAndItsRestart) {
  SolverContext ctx = small_context(2);
  ctx.settings.restart_switch = 0;
  ctx.settings.rotation_omega = 0.5;
  ctx.case_values.grid_rotation_rate = 0.5;
  ctx.settings.period_timesteps = 10;
  ctx.settings.num_periods = 2;
  ctx.settings.unsteady_soln_period = 0.25;
  read_grid_motion(ctx);
  const MotionSchedule& m = ctx.motion;
  EXPECT_DOUBLE_EQ(m.motion_period, 4.0 * kPi);
  EXPECT_EQ(m.step_count, 26);
  ASSERT_EQ(m.step_table.size(), 27u);
  EXPECT_DOUBLE_EQ(m.step_table[0], 0.12 * kPi);
  EXPECT_DOUBLE_EQ(m.step_table[4], 0.16 * kPi);
  EXPECT_DOUBLE_EQ(m.step_table[5], 0.24 * kPi);
  EXPECT_DOUBLE_EQ(m.step_table[26], 0.4 * kPi);
  ctx.settings.restart_switch = 1;
  ctx.settings.restart_theta = 90.0;
  read_grid_motion(ctx);
  // 90 degrees at rate 0.5 is reached at (pi / 2) / 0.5 = pi, a quarter of the period. With a
  // solution every 0.25 period one is already past, so the counter stands at 2. The time is 2.5
  // dt, beyond the short first steps, so the table opens with the full step.
  EXPECT_DOUBLE_EQ(ctx.motion.start_time, kPi);
  EXPECT_EQ(ctx.motion.soln_counter, 2);
  EXPECT_DOUBLE_EQ(ctx.motion.step_table[0], 0.4 * kPi);
  // A restart at the end of fresh step 4 (t = 1.4 dt) continues the fresh table from step 5.
  ctx.settings.restart_theta = 1.4 * 0.4 * kPi * 0.5 * 180.0 / kPi;
  read_grid_motion(ctx);
  EXPECT_DOUBLE_EQ(ctx.motion.start_time, 0.56 * kPi);
  // Entry 0 repeats fresh entry 4, the step just finished, and entry 1 is fresh entry 5, the first
  // one still to run.
  EXPECT_DOUBLE_EQ(ctx.motion.step_table[0], 0.16 * kPi);
  EXPECT_DOUBLE_EQ(ctx.motion.step_table[1], 0.24 * kPi);
  EXPECT_DOUBLE_EQ(ctx.motion.step_table[2], 0.4 * kPi);
}

TEST(MotionSchedule, StaticAeroelasticRamp) {
  SolverContext ctx = small_context(4);
  ctx.settings.restart_switch = 0;
  ctx.settings.period_timesteps = 2;
  ctx.settings.num_periods = 5;
  ctx.settings.rotation_omega = 0.0;
  ctx.settings.gamma = 1.4;
  ctx.settings.gas_constant = 287.0;
  ctx.settings.scale_temperature = 300.0;
  ctx.aeroelastic.frequency = 2.0;
  // gridmotion.ctr: one surface whose largest reduced frequency is 0.2.
  TempDir dir;
  // The seven-value records carry 0.2, 0.1 and 0.05 in sixth place, the second being split over
  // two lines. The largest sets the period: 2 pi / 0.2 = 10 pi.
  dir.write("gridmotion.ctr", "1\n0 0 0\n0 0 0 1 0 0.2 0\n0 0 0\n1 0 0.1 0\n0 0 0 1 0 0.05 0\n");
  read_grid_motion(ctx);
  const MotionSchedule& m = ctx.motion;
  EXPECT_EQ(m.step_count, 16);
  ASSERT_EQ(m.step_table.size(), 22u);
  EXPECT_DOUBLE_EQ(m.motion_period, 10.0 * kPi);
  // The structural step divides the period of frequency 2 by the 2 steps per period. Multiplying
  // by the speed of sound sqrt(gamma R T), about 347, gives the flow solver's step.
  EXPECT_DOUBLE_EQ(m.structural_time_step, 2.0 * kPi / 4.0);
  EXPECT_DOUBLE_EQ(m.time_step, m.structural_time_step * std::sqrt(1.4 * 287.0 * 300.0));
  // The table has 22 entries for 16 steps, and its last one is reduced to 0.2 of the time step.
  EXPECT_EQ(m.step_table[21], (1.0 - 0.05 * 16) * m.time_step);
  EXPECT_EQ(m.step_table[2], 0.33333 * m.time_step);
}

TEST(MotionSchedule, DeformingRestartWithoutRotationStartsAtThePhaseOfTheMotion) {
  SolverContext ctx = small_context(3);
  ctx.settings.restart_switch = 1;
  ctx.settings.restart_theta = 90.0;
  ctx.settings.rotation_omega = 0.0;
  ctx.case_values.grid_rotation_rate = 0.0;
  ctx.settings.period_timesteps = 8;
  ctx.settings.num_periods = 1;
  ctx.settings.unsteady_soln_period = 0.125;
  TempDir dir;
  // The largest frequency in magnitude is 0.25 (a negative frequency turns the other way).
  dir.write("gridmotion.ctr", "1\n0 0 0\n0 0 0 0 0 0 0\n0 0 0 1 0 -0.25 0\n0 0 0 0 0 0.1 0\n");
  read_grid_motion(ctx);
  // The period is 2 pi / 0.25 = 8 pi, and 90 degrees of phase is (pi / 2) / 0.25 = 2 pi. That is
  // 0.25 of the period, or two solution intervals of 0.125, so the counter is 3.
  EXPECT_DOUBLE_EQ(ctx.motion.motion_period, 8.0 * kPi);
  EXPECT_DOUBLE_EQ(ctx.motion.start_time, 2.0 * kPi);
  EXPECT_EQ(ctx.motion.soln_counter, 3);
}

// With neither a rotation rate nor a motion file there is no period to divide into steps, so the
// setup must stop.
TEST(MotionSchedule, UnsteadyRunWithoutFrequencyIsRefused) {
  SolverContext ctx = small_context(1);
  ctx.settings.restart_switch = 0;
  ctx.settings.period_timesteps = 4;
  ctx.settings.num_periods = 1;
  EXPECT_THROW(read_grid_motion(ctx), FatalError);
}

TEST(TimeLevels, CoarseLevelsTakeVolumeWeightedAverages) {
  SolverContext ctx;
  BlockTable& t = ctx.blocks;
  t.nblock = 1;
  t.nmesh = 2;
  t.two_d = true;
  t.faces.resize(1);
  t.levels.resize(1);
  t.levels[0] = level_slots(5, 5, 2, true);
  t.block_order = {1};
  ctx.sizes.nijknb = assign_box_offsets(t);
  ctx.allocate_fields();
  ctx.settings.gamma = 1.4;
  ctx.settings.run_type = RunType::UnsteadyFixed;
  const LevelBox& fine = t.level_box(1, 1);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 4; ++i) {
      const Index n = fine.index(i, j, 1);
      ctx.metrics.cell_volume[n] = i;  // weights 1 and 2 in the first coarse cell
      ctx.flow.rho[n] = 1.0;
      ctx.flow.rho_u[n] = i == 1 ? 0.3 : 0.6;
      ctx.flow.rho_e[n] = 2.0;
    }
  ctx.grid.current.x[fine.node_index(5, 5, 2)] = 4.0;
  init_grid_time_levels(ctx);
  const Index c = t.level_box(1, 2).index(1, 1, 1);
  // The first coarse cell covers fine cells i = 1, 2 and j = 1, 2 with volumes 1, 2, 1, 2. The
  // weighted mean is (0.6 + 2.4) / 6 = 0.5, where a plain mean would give 0.45.
  EXPECT_DOUBLE_EQ(ctx.flow.rho_u[c], (2 * 0.3 + 4 * 0.6) / 6.0);
  // Coarse pressure follows from the averaged conserved values, 0.4 * (2 - 0.125) = 0.75. The fine
  // pressures were not set here, so averaging them could not give this.
  EXPECT_DOUBLE_EQ(ctx.flow.p[c], 0.4 * (2.0 - 0.5 * 0.25));
  // The older time level must receive the coarse averages as well, so the copy has to come after
  // the averaging.
  EXPECT_EQ(ctx.time_levels.n_minus_1.rho_u[c], ctx.flow.rho_u[c]);
  EXPECT_EQ(ctx.grid.level_n_minus_1.x[fine.node_index(5, 5, 2)], 4.0);
}

}  // namespace
}  // namespace kes::solver::setup
