/*
 * Runs the stage updates and the local time step on small hand-built blocks and compares the
 * arrays with hand-worked values or with a second route to the same result. A stage rescales the
 * step from the previous stage's factor to its own, then subtracts step / volume times the balance
 * from the saved state and writes the result to the flow state. The saved state must therefore
 * hold the sweep's start before a stage reads it, unless save_start has the first stage record it.
 * The value n from far_field_blocks is the last flat index, so plain arrays take n + 1 entries.
 */
#include "solver/multigrid/stage.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <utility>

#include "blocks_fixture.hpp"
#include "common/console.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/multigrid/stage_schedule.hpp"
#include "solver/multigrid/time_step.hpp"

namespace {

using namespace kes::solver;
using kes::solver::testing::far_field_blocks;

TEST(StageUpdate, RescalingReturnsTheStepAfterTheLastStage) {
  Index n = 0;
  BlockTable t = far_field_blocks({{4, 3, 2}}, 1, false, &n);
  for (int stages = 3; stages <= 6; ++stages) {
    StageScheduleInputs in;
    in.stages = stages;
    StageSchedule cs;
    set_stage_coefficients(in, cs);
    FlatArray dt(n + 1, 0.37);
    // Each call replaces the factor alpha[s - 1] in the step by alpha[s], so the product
    // telescopes to alpha[stages] / alpha[0]. Both ends are 1, which brings 0.37 back up to
    // round-off. A skipped or repeated stage would leave a wrong factor in the step.
    for (int s = 1; s <= stages; ++s) scale_local_step(t, 1, 1, s, cs.alpha, dt);
    EXPECT_NEAR(dt[t.level_box(1, 1).index(2, 2, 1)], 0.37, 1e-15) << stages;
  }
}

TEST(StageUpdate, EachStageStartsFromTheSavedState) {
  Index n = 0;
  BlockTable t = far_field_blocks({{2, 2, 2}}, 1, false, &n);
  FlowState w;
  w.allocate(n);
  ConservedArrays saved, r, f;
  saved.allocate(n);
  r.allocate(n);
  f.allocate(n);
  FlatArray dt(n + 1, 0.5), vol(n + 1, 2.0);
  const Index c = t.level_box(1, 1).index(1, 1, 1);
  saved.rho[c] = 1.0;
  saved.rho_e[c] = 2.5;
  r.rho[c] = 0.4;
  f.rho[c] = 0.1;
  // A stale value that must not enter the result: the update reads the saved density 1.0 and
  // overwrites this one.
  w.rho[c] = 123.0;
  update_cells_3d(t, 1, 1, 1.4, 1.0, dt, vol, saved, r, f, w);
  // The balance (0.4 + 0.1) / 2.0 = 0.25 is multiplied by the step 0.5, giving 0.875.
  EXPECT_DOUBLE_EQ(w.rho[c], 1.0 - 0.5 * 0.25);
  // Momentum is zero, so the pressure is (1.4 - 1) * 2.5 = 1.
  EXPECT_DOUBLE_EQ(w.p[c], 0.4 * 2.5);
}

TEST(StageUpdate, ViscousArraysARunDoesNotHoldAddAsZeroArraysWould) {
  Index n = 0;
  BlockTable t = far_field_blocks({{3, 2, 1}}, 1, true, &n);
  ConservedArrays saved, r, f, zeros;
  for (ConservedArrays* a : {&saved, &r, &f, &zeros}) a->allocate(n);
  // Negative zero is included because -0.0 + 0.0 is +0.0: leaving out a zero term can change the
  // sign of a result without changing its value. The shifted indices below pair different entries
  // in one cell; at q = 4, r.rho_u is -0.0 and f.rho_u is 0.0.
  const double values[5] = {-0.0, 0.0, 1.0, -2.5e-3, 0.75};
  for (Index q = 0; q <= n; ++q) {
    saved.rho[q] = 1.0 + 0.01 * static_cast<double>(q % 7);
    saved.rho_e[q] = 2.5;
    saved.rho_u[q] = values[q % 5];
    r.rho_u[q] = values[(q + 1) % 5];
    f.rho_u[q] = values[(q + 2) % 5];
    r.rho_w[q] = values[(q + 3) % 5];
    f.rho_e[q] = values[(q + 4) % 5];
  }
  FlatArray dt(n + 1, 0.5), vol(n + 1, 2.0);
  FlowState held, missing;
  held.allocate(n);
  missing.allocate(n);
  // Left unallocated, so the update has to recognise missing arrays and must not index into them.
  const ConservedArrays none;
  update_cells_2d(t, 1, 1, 1.4, 0.9, dt, vol, saved, r, zeros, f, zeros, held);
  update_cells_2d(t, 1, 1, 1.4, 0.9, dt, vol, saved, r, none, f, none, missing);
  for (Index q = 0; q <= n; ++q)
    for (auto m : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_w, &FlowState::rho_e,
                   &FlowState::p}) {
      ASSERT_EQ((held.*m)[q], (missing.*m)[q]) << q;
      // The comparison above treats -0.0 and 0.0 as equal, so the sign needs its own check.
      ASSERT_EQ(std::signbit((held.*m)[q]), std::signbit((missing.*m)[q])) << q;
    }
}

// The update's own step scaling and its constant zero forcing give, bit for bit, what a separate
// scaling pass and zero forcing arrays give; the step is left scaled either way.
TEST(StageUpdate, ScalingAndZeroForcingInThePassMatchTheSeparateSteps) {
  for (const bool two_d : {true, false})
    for (const bool viscous : {false, true}) {
      if (!two_d && viscous) continue;  // 3D carries its viscous balance in R
      Index n = 0;
      BlockTable t = far_field_blocks({{5, 3, two_d ? 1 : 2}}, 1, two_d, &n);
      ConservedArrays saved, r, zeros, g, h;
      for (ConservedArrays* a : {&saved, &r, &zeros, &g, &h}) a->allocate(n);
      const double values[5] = {-0.0, 0.0, 1.0, -2.5e-3, 0.75};
      FlatArray dt(n + 1), vol(n + 1, 2.0);
      for (Index q = 0; q <= n; ++q) {
        saved.rho[q] = 1.0 + 0.01 * static_cast<double>(q % 7);
        saved.rho_e[q] = 2.5;
        saved.rho_u[q] = values[q % 5];
        saved.rho_v[q] = values[(q + 3) % 5];
        r.rho[q] = values[(q + 2) % 5];
        r.rho_u[q] = values[(q + 1) % 5];
        r.rho_w[q] = values[(q + 3) % 5];
        r.rho_e[q] = values[(q + 4) % 5];
        g.rho_u[q] = values[(q + 4) % 5];
        h.rho_e[q] = values[(q + 1) % 5];
        dt[q] = 0.1 + 0.003 * static_cast<double>(q % 11);
      }
      const ConservedArrays none;
      const ConservedArrays& gv = viscous ? g : none;
      const ConservedArrays& hv = viscous ? h : none;
      // The factor 1/3 has no exact binary form, so the ratios (1/3) / 0.25 and 0.5 / (1/3) round.
      // Applying the multiplication and division in another order in one of the two routes could
      // then show in the last bit.
      const std::array<double, 7> alpha{1.0, 0.25, 1.0 / 3.0, 0.5, 1.0, 1.0, 1.0};
      FlowState apart, fused;
      apart.allocate(n);
      fused.allocate(n);
      // Both copies live across the four stages, since each stage rescales the step the previous
      // one left behind.
      FlatArray dt_apart = dt, dt_fused = dt;
      for (int s = 1; s <= 4; ++s) {
        // The separate route must scale before it updates, because update_cells_2d and
        // update_cells_3d use the step as they find it when no options are passed.
        scale_local_step(t, 1, 1, s, alpha, dt_apart);
        StageUpdateOptions o;
        o.scale_step = true;
        o.a = alpha[static_cast<std::size_t>(s)];
        o.b = alpha[static_cast<std::size_t>(s - 1)];
        o.zero_forcing = true;
        if (two_d) {
          update_cells_2d(t, 1, 1, 1.4, 0.9, dt_apart, vol, saved, r, gv, zeros, hv, apart);
          // The unallocated none takes the place of the zero forcing, which is valid here because
          // zero_forcing is set; the viscous forcing hv is still passed and added.
          update_cells_2d(t, 1, 1, 1.4, 0.9, dt_fused, vol, saved, r, gv, none, hv, fused, o);
        } else {
          update_cells_3d(t, 1, 1, 1.4, 1.0, dt_apart, vol, saved, r, zeros, apart);
          update_cells_3d(t, 1, 1, 1.4, 1.0, dt_fused, vol, saved, r, none, fused, o);
        }
        for (Index q = 0; q <= n; ++q) {
          // Comparing the bit patterns separates -0.0 from 0.0 and also lets identical NaNs match,
          // which a comparison of doubles would not.
          ASSERT_EQ(std::bit_cast<std::uint64_t>(dt_apart[q]),
                    std::bit_cast<std::uint64_t>(dt_fused[q]))
              << two_d << viscous << s << q;
          for (auto m : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_v, &FlowState::rho_w,
                         &FlowState::rho_e, &FlowState::p})
            ASSERT_EQ(std::bit_cast<std::uint64_t>((apart.*m)[q]),
                      std::bit_cast<std::uint64_t>((fused.*m)[q]))
                << two_d << viscous << s << q;
        }
      }
    }
}

// The first stage may read the sweep's start from the state itself and save it as it goes (the
// time step having left the interior of the saved state alone): the state and the saved state
// come out as when the time step saved it, whole block or row by row.
TEST(StageUpdate, SavingTheStartInTheFirstStageGivesTheSameBits) {
  Index n = 0;
  BlockTable t = far_field_blocks({{5, 3, 1}}, 1, true, &n);
  FlowState start;
  start.allocate(n);
  ConservedArrays r, f;
  r.allocate(n);
  f.allocate(n);
  FlatArray dt(n + 1), vol(n + 1, 2.0);
  // The sines and cosines give each cell its own values, so a result taken from a neighbouring
  // cell or row would differ. The amplitudes keep density near 1 and energy near 2.5, which leaves
  // density and pressure positive.
  for (Index q = 0; q <= n; ++q) {
    const double x = static_cast<double>(q);
    start.rho[q] = 1.0 + 0.1 * std::sin(x);
    start.rho_u[q] = 0.3 * std::cos(x);
    start.rho_w[q] = -0.2 * std::sin(0.5 * x);
    start.rho_e[q] = 2.5 + 0.1 * std::cos(0.3 * x);
    r.rho[q] = 0.01 * std::sin(0.7 * x);
    r.rho_u[q] = -0.02 * std::cos(0.9 * x);
    r.rho_w[q] = 0.03 * std::sin(1.1 * x);
    r.rho_e[q] = -0.01 * std::cos(1.3 * x);
    f.rho_e[q] = 0.005 * std::sin(x);
    dt[q] = 0.1 + 0.003 * static_cast<double>(q % 11);
  }
  const LevelBox& box = t.level_box(1, 1);
  for (const bool zero_forcing : {true, false})
    for (const bool by_rows : {false, true}) {
      StageUpdateOptions o;
      o.scale_step = true;
      o.a = 0.11;
      o.zero_forcing = zero_forcing;
      // The time step saved the whole start.
      ConservedArrays saved_whole;
      saved_whole.allocate(n);
      for (Index q = 0; q <= n; ++q) {
        saved_whole.rho[q] = start.rho[q];
        saved_whole.rho_u[q] = start.rho_u[q];
        saved_whole.rho_w[q] = start.rho_w[q];
        saved_whole.rho_e[q] = start.rho_e[q];
      }
      // The time step saved the ghost cells only; the interior holds an older state.
      ConservedArrays saved_ghosts = saved_whole;
      for_interior_cells(box, [&](int, int, int, Index c) {
        // 99.0 is far from any start value, so a stage that read the interior of the saved state,
        // instead of the flow state, would give a density near 99 instead of near 1.
        saved_ghosts.rho[c] = saved_ghosts.rho_u[c] = saved_ghosts.rho_w[c] = 99.0;
        saved_ghosts.rho_e[c] = 99.0;
      });
      FlowState whole = start, ghosts = start;
      FlatArray dt_whole = dt, dt_ghosts = dt;
      const ConservedArrays none;
      update_cells_2d(t, 1, 1, 1.4, 0.9, dt_whole, vol, saved_whole, r, none, f, none, whole, o);
      // Set after the reference call on purpose of order: that call has to read its start from
      // saved_whole, while the calls below take it from the flow state and store it.
      o.save_start = true;
      if (by_rows) {
        const StageRowUpdate2d update(1.4, 0.9, dt_ghosts, vol, saved_ghosts, f, ghosts, o);
        const RowSink sink = update.sink();
        for (int j = 1; j <= box.nj; ++j) {
          const Index row = box.index(1, j, 1);
          // The row route receives the balance as four pointers to the first cell of the row, in
          // the order density, x momentum, z momentum, energy. The sink gets the flat index of
          // that same cell, so pointers and index have to move together from row to row.
          const double* rows[4] = {&r.rho[row], &r.rho_u[row], &r.rho_w[row], &r.rho_e[row]};
          sink(row, box.ni, rows);
        }
      } else {
        update_cells_2d(t, 1, 1, 1.4, 0.9, dt_ghosts, vol, saved_ghosts, r, none, f, none, ghosts,
                        o);
      }
      for (Index q = 0; q <= n; ++q) {
        for (auto m : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_w, &FlowState::rho_e,
                       &FlowState::p})
          ASSERT_EQ(std::bit_cast<std::uint64_t>((whole.*m)[q]),
                    std::bit_cast<std::uint64_t>((ghosts.*m)[q]))
              << zero_forcing << by_rows << q;
        // The saved state is compared over the whole array: interior cells must have lost their
        // 99.0 in favour of the start, and ghost cells must be unchanged.
        for (auto m : {&ConservedArrays::rho, &ConservedArrays::rho_u, &ConservedArrays::rho_w,
                       &ConservedArrays::rho_e})
          ASSERT_EQ(std::bit_cast<std::uint64_t>((saved_whole.*m)[q]),
                    std::bit_cast<std::uint64_t>((saved_ghosts.*m)[q]))
              << zero_forcing << by_rows << q;
        ASSERT_EQ(dt_whole[q], dt_ghosts[q]);
      }
      // Two routes that both did nothing would agree as well, so one interior cell has to have
      // moved.
      EXPECT_NE(whole.rho[box.index(2, 2, 1)], start.rho[box.index(2, 2, 1)]);
    }
}

TEST(LocalTimeStep, SmoothingPullsASpikeTowardsItsNeighbours) {
  Index n = 0;
  BlockTable t = far_field_blocks({{3, 3, 1}}, 1, true, &n);
  FlatArray dt(n + 1, 0.2);
  const LevelBox& box = t.level_box(1, 1);
  dt[box.index(2, 2, 1)] = 1.0;
  smooth_local_step_pass(t, 1, false, dt);
  // The cell counts four times and its four neighbours once each, divided by 8: (4 * 1.0 + 4 *
  // 0.2) / 8 = 0.6. For the neighbour (1, 2) the same average would be (0.8 + 0.6 + 1.0) / 8 =
  // 0.3, above its own 0.2, so smoothing may lower a step but not raise it.
  EXPECT_DOUBLE_EQ(dt[box.index(2, 2, 1)], (4.0 + 0.8) * 0.125);
  EXPECT_DOUBLE_EQ(dt[box.index(1, 2, 1)], 0.2);  // neighbours keep their smaller step
}

TEST(LocalTimeStep, UniformFlowOnAUniformGridGivesOneStep3d) {
  Index n = 0;
  BlockTable t = far_field_blocks({{4, 4, 4}}, 1, false, &n);
  FlowState w;
  w.allocate(n);
  CellMetrics m;
  m.allocate(n);
  for (Index q = 0; q <= n; ++q) {
    w.rho[q] = 1.0;
    w.rho_u[q] = 0.5;
    // This pressure makes the speed of sound sqrt(1.4 * p / rho) equal to 1, so a unit face has
    // the radius 0.5 + 1 = 1.5 across the flow direction i and 0 + 1 = 1 in j and k.
    w.p[q] = 1.0 / 1.4;
    m.cell_volume[q] = 1.0;
    for (int d = 0; d < 3; ++d) m.family(d).area[q] = 1.0;
    m.i.normal_x[q] = m.j.normal_y[q] = m.k.normal_z[q] = 1.0;
  }
  ConservedArrays saved;
  saved.allocate(n);
  FlatArray dt(n + 1, 0.0);
  TimeStepInputs in;
  in.cfl_number = 2.0;
  local_time_step_3d(w, m, t, 1, in, dt, saved, [](FlatArray&) {});
  // Radii: i faces 1.5, j and k faces 1; sums 3, 2, 2; D = 2.5.
  const LevelBox& box = t.level_box(1, 1);
  for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(dt[box.index(i, 2, 3)], 2.0 / 2.5);
  // The time step also records the sweep's start, which the stages later read as their saved
  // state.
  EXPECT_EQ(saved.rho_u[box.index(1, 1, 1)], 0.5);
}

TEST(LocalTimeStep, NonPositiveStepIsReported2d) {
  Index n = 0;
  BlockTable t = far_field_blocks({{2, 2, 1}}, 1, true, &n);
  FlowState w;
  w.allocate(n);
  CellMetrics m;
  m.allocate(n);
  for (Index q = 0; q <= n; ++q) {
    w.rho[q] = 1.0;
    w.p[q] = 1.0 / 1.4;
    m.i.area[q] = m.j.area[q] = 1.0;
    m.i.normal_x[q] = m.j.normal_z[q] = 1.0;
    m.cell_volume[q] = 1.0;
  }
  // The wave speeds stay positive, so a negative volume turns the step of this one cell negative
  // and leaves the other three cells positive.
  m.cell_volume[t.level_box(1, 1).index(2, 1, 1)] = -1.0;
  ConservedArrays saved;
  saved.allocate(n);
  FlatArray dt(n + 1, 0.0);
  std::ostringstream out;
  std::istringstream in_stream;
  kes::Console console(out, in_stream);
  TimeStepInputs in;
  in.cfl_number = 1.0;
  local_time_step_2d(w, m, t, 1, in, dt, saved, [](FlatArray&) {}, console);
  // Exactly one line, naming the cell (i 2, j 1, the plane 1) and the block 1, free-form.
  EXPECT_EQ(out.str(), " 2 1 1 1\n");
}

}  // namespace
