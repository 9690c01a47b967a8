#include "solver/setup/motion_schedule.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "solver/multigrid/transfer.hpp"

namespace kes::solver::setup {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
}  // namespace

void read_grid_motion(SolverContext& ctx) {
  const ControlSettings& s = ctx.settings;
  MotionSchedule& m = ctx.motion;
  const RunType run_type = ctx.run_type();
  m = MotionSchedule{};
  if (run_type == RunType::Steady) {
    m.time_step = 1.0;
    m.motion_period = 0.0;
    m.step_count = 1;
    m.step_table.assign(1001, 10000.0);
    return;
  }
  double f = s.rotation_omega;
  if (deforms_grid(run_type)) {
    ListReader in("gridmotion.ctr");
    const std::int64_t ns = in.read_int();
    if (ns < 0) fatal("ERROR: gridmotion.ctr: SURFACE COUNT " + std::to_string(ns));
    for (std::int64_t q = 0; q < ns; ++q) {
      in.reals(3);
      for (int axis = 0; axis < 3; ++axis) f = std::max(f, std::fabs(in.reals(7)[5]));
    }
  }
  const int nt = s.period_timesteps;
  if (nt < 1) fatal("ERROR: SOLVER.PERIOD_TIMESTEPS MUST BE AT LEAST 1");
  if (!is_aeroelastic(run_type)) {
    // The step is a fraction of the motion period: there must be a motion.
    if (!(f > 0.0))
      fatal("ERROR: AN UNSTEADY RUN NEEDS A POSITIVE FLOW.ROTATION.OMEGA OR REDUCED FREQUENCY "
            "(THE MOTION PERIOD IS 2 PI OVER IT); FOUND " + fmt::real_text(f));
    m.motion_period = kTwoPi / f;
    m.time_step = m.motion_period / nt;
  } else {
    const double ws = ctx.aeroelastic.frequency;
    if (!(ws > 0.0)) fatal("ERROR: THE STRUCTURAL REFERENCE FREQUENCY IS NOT POSITIVE");
    m.structural_time_step = kTwoPi / (nt * ws);
    m.time_step = kTwoPi * std::sqrt(s.gamma * s.gas_constant * s.scale_temperature) / (nt * ws);
    // Without a prescribed motion the period of the structural reference mode (nt steps)
    // serves as the motion period of the output schedule.
    m.motion_period = f > 0.0 ? kTwoPi / f : nt * m.time_step;
  }
  const int d = nt * s.num_periods;
  m.step_count = d + 6;
  m.state_period = s.unsteady_state_period;
  m.vort_period = s.unsteady_vort_period;
  const double wm = ctx.case_values.grid_rotation_rate;
  // A restart resumes where the mesh has turned by SIM.RESTART_THETA degrees. A deforming grid
  // that does not turn (run type 3 without rotation) counts the angle on its motion instead:
  // theta degrees of the motion period.
  const bool phase_restart = run_type == RunType::UnsteadyDeforming && wm == 0.0;
  if (s.restart_switch == 1 && !is_aeroelastic(run_type) && (wm != 0.0 || phase_restart)) {
    m.start_time = phase_restart ? m.motion_period * s.restart_theta / 360.0
                                 : kPi * s.restart_theta / (180.0 * wm);
    const auto counter = [&](double period) {
      return static_cast<int>(m.start_time / (0.9999 * m.motion_period * period)) + 1;
    };
    m.soln_counter = counter(s.unsteady_soln_period);
    m.state_counter = counter(s.unsteady_state_period);
    m.vort_counter = counter(s.unsteady_vort_period);
  }
  const int n = m.step_count;
  const double dt = m.time_step;
  if (run_type == RunType::AeroelasticStatic) {
    m.step_table.assign(static_cast<std::size_t>(std::max(n, 21) + 1), 0.2 * dt);
    for (int p = 0; p <= 2; ++p) m.step_table[static_cast<std::size_t>(p)] = 0.33333 * dt;
    for (int p = 3; p <= 4; ++p) m.step_table[static_cast<std::size_t>(p)] = 0.66666 * dt;
    m.step_table[5] = dt;
    for (int p = 6; p <= 21; ++p)
      m.step_table[static_cast<std::size_t>(p)] = (1.0 - 0.05 * (p - 5)) * dt;
  } else if (s.restart_switch != 0) {
    m.step_table.assign(static_cast<std::size_t>(n + 1), dt);
    // A restart that resumes at the end of a step of a fresh run (its start-up steps included)
    // continues that run's steps, the step before the first being the fresh run's last one, so
    // that the backward differences and the time levels go on as if never interrupted.
    if (s.restart_switch == 1 && m.start_time > 0.0) {
      const auto fresh = [&](int p) { return p <= 2 ? 0.3 * dt : p <= 4 ? 0.4 * dt : p == 5 ? 0.6 * dt : dt; };
      double t = 0.0;
      for (int s0 = 1; s0 <= n + 5; ++s0) {
        t += fresh(s0);
        if (std::fabs(t - m.start_time) <= 1e-9 * m.start_time) {
          for (int p = 0; p <= n; ++p) m.step_table[static_cast<std::size_t>(p)] = fresh(s0 + p);
          break;
        }
        if (t > m.start_time) break;
      }
    }
  } else {
    m.step_table.assign(static_cast<std::size_t>(n + 1), dt);
    for (int p = 0; p <= 2 && p <= n; ++p) m.step_table[static_cast<std::size_t>(p)] = 0.3 * dt;
    for (int p = 3; p <= 4 && p <= n; ++p) m.step_table[static_cast<std::size_t>(p)] = 0.4 * dt;
    if (n >= 5) m.step_table[5] = 0.6 * dt;
  }
}

void restrict_flow_to_coarse_levels(const BlockTable& blocks, FlowState& flow,
                                    const FlatArray& v, double gamma) {
  restrict_solution_to_coarse_levels(blocks, gamma, v, flow);
}

namespace {

void copy_levels(SolverContext& ctx) {
  const BlockTable& t = ctx.blocks;
  for (int b : t.block_order)
    for (int l = 1; l <= t.nmesh; ++l) {
      const LevelBox& box = t.level_box(b, l);
      for (int k = 1; k <= box.nk; ++k)
        for (int j = 1; j <= box.nj; ++j)
          for (int i = 1; i <= box.ni; ++i) {
            const Index n = box.index(i, j, k);
            for (TimeLevelState::Level* lv : {&ctx.time_levels.n, &ctx.time_levels.n_minus_1}) {
              lv->rho[n] = ctx.flow.rho[n];
              lv->rho_w[n] = ctx.flow.rho_w[n];
              lv->rho_u[n] = ctx.flow.rho_u[n];
              lv->rho_v[n] = ctx.flow.rho_v[n];
              lv->rho_e[n] = ctx.flow.rho_e[n];
              lv->volume[n] = ctx.metrics.cell_volume[n];
            }
          }
    }
}

void copy_volumes(SolverContext& ctx) {
  const BlockTable& t = ctx.blocks;
  for (int b : t.block_order)
    for (int l = 1; l <= t.nmesh; ++l) {
      const LevelBox& box = t.level_box(b, l);
      for (int k = 1; k <= box.nk; ++k)
        for (int j = 1; j <= box.nj; ++j)
          for (int i = 1; i <= box.ni; ++i) {
            const Index n = box.index(i, j, k);
            ctx.time_levels.n.volume[n] = ctx.metrics.cell_volume[n];
            ctx.time_levels.n_minus_1.volume[n] = ctx.metrics.cell_volume[n];
          }
    }
}

void copy_grid(SolverContext& ctx) {
  const BlockTable& t = ctx.blocks;
  GridCoordinates& g = ctx.grid;
  for (int b : t.block_order)
    for (int l = 1; l <= t.nmesh; ++l) {
      const LevelBox& box = t.level_box(b, l);
      for (int k = 1; k <= box.nk + 1; ++k)
        for (int j = 1; j <= box.nj + 1; ++j)
          for (int i = 1; i <= box.ni + 1; ++i) {
            const Index n = box.node_index(i, j, k);
            for (NodeCoordinates* c : {&g.level_n, &g.level_n_minus_1}) {
              c->x[n] = g.current.x[n];
              c->y[n] = g.current.y[n];
              c->z[n] = g.current.z[n];
            }
          }
    }
}

// The level-n set restricted onto the coarse levels (no pressure), weights the current volumes.
void restrict_level_n(SolverContext& ctx) {
  TimeLevelState::Level& s = ctx.time_levels.n;
  for (int l = 2; l <= ctx.blocks.nmesh; ++l)
    restrict_interior(ctx.blocks, l, ctx.metrics.cell_volume,
                      {&s.rho, &s.rho_u, &s.rho_v, &s.rho_w, &s.rho_e});
}

}  // namespace

void init_grid_time_levels(SolverContext& ctx) {
  const RunType run_type = ctx.run_type();
  const bool restart = ctx.settings.restart_switch != 0;
  // Steady runs hold no time levels (the context leaves them empty).
  if (run_type == RunType::Steady && !ctx.time_levels.held()) return;
  if (run_type == RunType::Steady) {
    copy_levels(ctx);
    copy_grid(ctx);
  } else if (!restart || is_aeroelastic(run_type) || run_type == RunType::UnsteadyFixed) {
    // A run-type-1 restart starts from the free stream (no dump holds its levels), so it takes
    // the branch of a fresh run.
    restrict_flow_to_coarse_levels(ctx.blocks, ctx.flow, ctx.metrics.cell_volume, ctx.settings.gamma);
    copy_levels(ctx);
    copy_grid(ctx);
  } else {
    restrict_level_n(ctx);
    if (run_type == RunType::UnsteadyRigid) {
      copy_volumes(ctx);
      copy_grid(ctx);
    }
  }
}

}  // namespace kes::solver::setup
