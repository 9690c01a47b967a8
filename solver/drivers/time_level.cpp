/*
 * Opens a physical step: it advances the time and mesh angle, sets the weights of the time
 * derivative and moves the stored solution levels back by one. The flow is first restricted to the
 * coarse levels, so that the shift stores restricted states there. The new state may then be
 * extrapolated, and the pressure is recomputed last to match it. A call shifts the levels once, so
 * it belongs at the start of a step, before the grid moves.
 */
#include "solver/drivers/time_level.hpp"

#include <cmath>
#include <numbers>

#include "common/format.hpp"
#include "solver/core/parallel.hpp"
#include "solver/multigrid/transfer.hpp"

namespace kes::solver {

namespace {

// Ideal-gas pressure: total less kinetic energy, times gamma - 1. The momenta are squared, so one
// division by the density, which must not be zero, gives the kinetic energy. With gamma 1.4,
// density 2, x momentum 2 alone and rho_e 3.5, it is 0.4 * (3.5 - 1) = 1.
double pressure(const FlowState& w, Index n, double gamma) {
  return (gamma - 1.0) *
         (w.rho_e[n] - 0.5 * (w.rho_u[n] * w.rho_u[n] + w.rho_v[n] * w.rho_v[n] +
                              w.rho_w[n] * w.rho_w[n]) /
                           w.rho[n]);
}

void report_mesh_state(const SolverContext& ctx, double angle, Console& console) {
  const RunType run_type = ctx.run_type();
  const int axis = ctx.settings.rotation_axis;
  console.line((fmt::FreeLine() << std::string(61, '-')).str());
  const char axis_letter = axis == 1 ? 'x' : axis == 2 ? 'y' : axis == 3 ? 'z' : '?';
  const std::string a = fmt::F(angle, 8, 3);
  switch (run_type) {
    case RunType::Steady:
    case RunType::UnsteadyFixed:
      console.line("  Mesh Rotation =" + a + " degrees --> MESH FIXED");
      break;
    case RunType::UnsteadyRigid:
      if (axis_letter != '?')
        console.line(std::string("  Mesh Rotation(") + axis_letter + ") =" + a +
                     " degrees --> ROTATING MESH");
      break;
    case RunType::UnsteadyDeforming:
      if (std::fabs(ctx.case_values.grid_rotation_rate) < 1e-9)
        console.line("  Mesh Rotation =" + a + " degrees --> DEFORMING MESH");
      else if (axis_letter != '?')
        console.line(std::string(" Mesh Rotation(") + axis_letter + ") =" + a +
                     " degrees --> ROTATING-DEFORMING MESH");
      break;
    default:
      console.line("  Mesh Rotation =" + a + " degrees --> DEFORMING MESH");
  }
}

}  // namespace

void advance_time_level(SolverContext& ctx, int step, TimeLevelAdvance& adv, Console& console) {
  const RunType run_type = ctx.run_type();
  const auto& table = ctx.motion.step_table;
  const double dt = table[static_cast<std::size_t>(step)];
  // Step 1 reads entry 0 as its previous step; in a time-accurate run that entry must not be zero,
  // since dt_prev divides below.
  const double dt_prev = table[static_cast<std::size_t>(step - 1)];
  const double gamma = ctx.settings.gamma;

  adv.state_period = ctx.settings.unsteady_state_period;
  adv.converged = false;
  if (run_type == RunType::Steady) {
    adv.time = 0.0;
    adv.mesh_angle = 0.0;
  } else if (run_type == RunType::UnsteadyFixed) {
    adv.time += dt;
    adv.mesh_angle = 0.0;
  } else {
    adv.time += dt;
    adv.mesh_angle = (180.0 * ctx.settings.rotation_omega) * adv.time / std::numbers::pi;
  }
  if (ctx.sizes.process == 0 && ctx.settings.quiet_switch == 0)
    report_mesh_state(ctx, adv.mesh_angle, console);

  if (!runs_in_steps(run_type) || run_type == RunType::AeroelasticStatic) {
    adv.coefficients = {};
  } else {
    // Second-order backward difference for unequal steps. The weights sum to zero, so a constant
    // state has no time derivative. Equal steps give 1.5/dt, -2/dt and 0.5/dt; dt = 1 after
    // dt_prev = 2 gives 4/3, -3/2 and 1/6.
    adv.coefficients.c_np1 = (2 * dt + dt_prev) / ((dt + dt_prev) * dt);
    adv.coefficients.c_n = -(dt + dt_prev) / (dt * dt_prev);
    adv.coefficients.c_nm1 = dt / (dt_prev * (dt + dt_prev));
  }

  FlowState& w = ctx.flow;
  const BlockTable& blocks = ctx.blocks;
  const int nmesh = ctx.sizes.nmesh;
  restrict_solution_to_coarse_levels(blocks, gamma, ctx.metrics.cell_volume, w);

  // Shift the solution time levels; optionally predict the new level linearly.
  const bool predict = ctx.settings.mach < 1e-4 && adv.time > 0.75 * ctx.motion.motion_period;
  // Scales the last change by the step ratio, damped by 0.9. With equal steps, a density that went
  // from 1.0 to 1.1 is predicted as 1.1 + 0.9 * 0.1 = 1.19.
  const double f = 0.9 * dt / dt_prev;
  TimeLevelState& tl = ctx.time_levels;
  // Steady runs hold no time levels; their pressure is still refreshed.
  const bool shift = tl.held();
  for (int b : blocks.block_order)
    for (int level = 1; level <= nmesh; ++level)
      parallel::for_interior_cells(blocks.level_box(b, level), [&](int, int, int, Index n) {
        if (!shift) {
          w.p[n] = pressure(w, n, gamma);
          return;
        }
        // Level n must move to n-1 before the current state overwrites it; in reverse order both
        // would hold the same state and the prediction would add nothing.
        tl.n_minus_1.rho[n] = tl.n.rho[n];
        tl.n_minus_1.rho_u[n] = tl.n.rho_u[n];
        tl.n_minus_1.rho_v[n] = tl.n.rho_v[n];
        tl.n_minus_1.rho_w[n] = tl.n.rho_w[n];
        tl.n_minus_1.rho_e[n] = tl.n.rho_e[n];
        tl.n_minus_1.volume[n] = tl.n.volume[n];
        tl.n.rho[n] = w.rho[n];
        tl.n.rho_u[n] = w.rho_u[n];
        tl.n.rho_v[n] = w.rho_v[n];
        tl.n.rho_w[n] = w.rho_w[n];
        tl.n.rho_e[n] = w.rho_e[n];
        // The grid has not moved yet in this step, so this volume belongs to the state stored with
        // it.
        tl.n.volume[n] = ctx.metrics.cell_volume[n];
        if (predict) {
          w.rho[n] = w.rho[n] + f * (w.rho[n] - tl.n_minus_1.rho[n]);
          w.rho_u[n] = w.rho_u[n] + f * (w.rho_u[n] - tl.n_minus_1.rho_u[n]);
          w.rho_v[n] = w.rho_v[n] + f * (w.rho_v[n] - tl.n_minus_1.rho_v[n]);
          w.rho_e[n] = w.rho_e[n] + f * (w.rho_e[n] - tl.n_minus_1.rho_e[n]);
          w.rho_w[n] = w.rho_w[n] + f * (w.rho_w[n] - tl.n_minus_1.rho_w[n]);
        }
        w.p[n] = pressure(w, n, gamma);
      });

  // Aeroelastic runs also keep the grid's time levels.
  if (is_aeroelastic(run_type)) {
    // The same oldest-first order as for the flow. The step's coupling iterations deform the grid
    // only after this, so level_n holds the grid from before the first of them.
    GridCoordinates& g = ctx.grid;
    for (int b : blocks.block_order) {
      // Node positions 0..N in each direction; a two-dimensional box has its two node planes.
      const LevelBox& box = blocks.level_box(b, 1);
      const int kmax = box.two_d() ? 1 : box.nk;
      parallel::for_rows(0, box.nj, 0, kmax, box.ni + 1, [&](int j, int k) {
        for (int i = 0; i <= box.ni; ++i) {
          const Index n = box.index(i, j, k);
          g.level_n_minus_1.x[n] = g.level_n.x[n];
          g.level_n_minus_1.y[n] = g.level_n.y[n];
          g.level_n_minus_1.z[n] = g.level_n.z[n];
          g.level_n.x[n] = g.current.x[n];
          g.level_n.y[n] = g.current.y[n];
          g.level_n.z[n] = g.current.z[n];
        }
      });
    }
  }
}

}  // namespace kes::solver
