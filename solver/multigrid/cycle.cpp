#include "solver/multigrid/cycle.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "solver/boundary/flow_boundaries.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/boundary/interfaces.hpp"
#include "solver/core/parallel.hpp"
#include "solver/exchange/import.hpp"
#include "solver/multigrid/stage.hpp"
#include "solver/multigrid/time_step.hpp"
#include "solver/multigrid/transfer.hpp"
#include "solver/output/advice.hpp"
#include "solver/turbulence/sa_model.hpp"
#include "solver/turbulence/sa_residual.hpp"
#include "solver/viscous/viscous_flux.hpp"

namespace kes::solver {

namespace {

// set_zero over the threads, in runs of entries. Reading an entry costs far less than a cell of
// a kernel: a run counts as run / 64 cells, so that the loop takes the threads only on grids whose
// kernels take them too (waking a sleeping team costs more than the whole loop on small grids).
void set_zero_threaded(FlatArray& a) {
  constexpr Index run = Index(1) << 13;
  const Index n = static_cast<Index>(a.size());
  parallel::for_each((n + run - 1) / run, run / 64, [&](Index r) {
    set_zero_entries(a, static_cast<std::size_t>(r * run),
                     static_cast<std::size_t>(std::min(n, (r + 1) * run)));
  });
}

}  // namespace

MultigridCycle::MultigridCycle(SolverContext& ctx, Console& console,
                               const TimeLevelCoefficients& coefficients,
                               const output::MonitorState& monitor, MonitorHook monitor_call)
    : ctx_(ctx), console_(console), coefficients_(coefficients), monitor_(monitor),
      monitor_call_(std::move(monitor_call)), two_d_(ctx.sizes.two_d), nmesh_(ctx.sizes.nmesh),
      residual_(ctx, coefficients) {
  const Index n = ctx.sizes.nijknb;
  // The two-dimensional system has no y-momentum equation: its sets hold no rho_v.
  const int dims = two_d_ ? 2 : 3;
  for (ConservedArrays* a : {&sweep_start_, &forcing_}) a->allocate(n, dims);
  // A run on one level has no coarse-level correction to bring up.
  if (nmesh_ > 1) correction_.allocate(n, dims);
  restricted_.allocate(n);
  // The viscous terms of 2D coarse levels have a forcing of their own; the coarse levels of 3D
  // runs carry the sum of the fine viscous balance instead, and inviscid runs hold neither.
  if (two_d_ && !residual_.viscous_residual().rho_u.empty()) viscous_forcing_.allocate(n, dims);
  turbulent_ = two_d_ && ctx.settings.method == MethodKey::TURB &&
               ctx.settings.turbulence_model == TurbulenceModelKey::SPAALL;
  if (turbulent_) sa_.allocate(ctx.sizes.nvisc);

  FlowState& w = ctx.flow;
  if (two_d_) {
    // The two-dimensional cycle advances rho, rho_u, rho_w and rho_e; y-momentum stays zero.
    set_zero(w.rho_v);
    set_zero(ctx.time_levels.n.rho_v);
    set_zero(ctx.time_levels.n_minus_1.rho_v);
  } else {
    copy_entries(w.rho_v, restricted_.rho_v);
  }
  copy_entries(w.rho, restricted_.rho);
  copy_entries(w.rho_u, restricted_.rho_u);
  copy_entries(w.rho_w, restricted_.rho_w);
  copy_entries(w.rho_e, restricted_.rho_e);
  copy_entries(w.p, restricted_.p);

  divergence_advice_ = output::divergence_advice(ctx.settings, nmesh_);
}

output::ReferenceState MultigridCycle::up_leg_reference() const {
  return two_d_ ? output::reference_of(sweep_start_) : output::reference_of(restricted_);
}

// ------------------------------------------------------------------------------------------
// Services of the cycle.

void MultigridCycle::set_boundaries(FlowState& state, int level) {
  const FreeStream& fs = ctx_.free_stream;
  boundary::FarField far;
  far.p = fs.p;
  far.rho = fs.rho;
  far.u = fs.u;
  far.w = fs.w;
  far.gamma = ctx_.settings.gamma;
  far.mach = ctx_.settings.mach;
  far.alpha = ctx_.settings.incidence;
  far.zero_mach = ctx_.sizes.zero_mach_flag != 0;
  far.advice = &divergence_advice_;
  if (two_d_) {
    boundary::apply_flow_boundaries_2d(ctx_.blocks, level, state, ctx_.metrics, ctx_.grid.current,
                                       far);
    // The turbulence ghost values follow the flow's (their far field reads the flow ghosts).
    if (turbulent_ && level == 1)
      turbulence::sa_farfield_boundary_2d(ctx_.blocks, 1, state, ctx_.metrics,
                                          turbulence::sa_fields(ctx_.viscous));
  } else
    boundary::apply_flow_boundaries_3d(ctx_.blocks, level, state, ctx_.metrics, ctx_.grid.current,
                                       far);
}

void MultigridCycle::exchange_flow(FlowState& state, int level) {
  const boundary::ExchangeSettings s = exchange_settings();
  if (two_d_)
    boundary::exchange_flow_2d(ctx_.blocks, level, state, s);
  else
    boundary::exchange_flow_3d(ctx_.blocks, level, state, s);
  if (turbulent_ && &state == &ctx_.flow)
    turbulence::exchange_sa_variable_2d(ctx_.blocks, level, turbulence::sa_fields(ctx_.viscous), s);
}

void MultigridCycle::stage_update(int level, int stage, bool dissipation_rows) {
  const double gamma = ctx_.settings.gamma;
  FlowState& w = ctx_.flow;
  // The update scales the local step to this stage in its own pass (nothing before it reads the
  // step). The forcing of the finest level is cleared on entering the level and stays zero.
  StageUpdateOptions options;
  options.scale_step = true;
  options.a = schedule_.alpha[static_cast<std::size_t>(stage)];
  options.b = schedule_.alpha[static_cast<std::size_t>(stage - 1)];
  options.zero_forcing = level == 1;
  // The residual of a row updated at once never passes through memory; the first stage reads
  // the sweep's start from the state as it saves it.
  const bool by_rows = update_by_rows();
  options.save_start = by_rows && stage == 1;
  // The residual's last loops: the upwind residual's, or the viscous and turbulence terms'.
  options.row_weight = residual_.row_weight();
  const bool by_rows_3d = update_by_rows_3d();
  for (int b : ctx_.blocks.block_order) {
    if (by_rows_3d) {
      // The three-dimensional update factor is held at 1.
      const StageRowUpdate3d update(gamma, 1.0, ctx_.local_time_step, ctx_.metrics.cell_volume,
                                    sweep_start_, forcing_, w, options);
      residual_.block_residual_by_rows(w, level, b, update.sink(), false);
      continue;
    }
    if (by_rows) {
      const StageRowUpdate2d update(gamma, monitor_.stage_update_factor, ctx_.local_time_step,
                                    ctx_.metrics.cell_volume, sweep_start_, forcing_, w,
                                    options);
      residual_.block_residual_by_rows(w, level, b, update.sink(), dissipation_rows);
      continue;
    }
    residual_.block_residual(w, level, b, dissipation_rows);
    residual_.viscous_and_turbulence_terms(w, level, b, turbulent_ ? &sa_ : nullptr);
    if (two_d_) {
      update_cells_2d(ctx_.blocks, level, b, gamma, monitor_.stage_update_factor,
                      ctx_.local_time_step, ctx_.metrics.cell_volume, sweep_start_,
                      residual_.stage_residual(), residual_.viscous_residual(), forcing_,
                      viscous_forcing_, w, options);
      // rho nu~ follows the flow update, with the density of this stage.
      if (turbulent_)
        turbulence::update_sa_variable_2d(ctx_.blocks, b, level, w.rho, ctx_.metrics.cell_volume,
                                          ctx_.local_time_step, sa_.rho_nu_tilde_start,
                                          sa_.sa_residual, sa_.sa_forcing,
                                          turbulence::sa_fields(ctx_.viscous),
                                          &sa_.residual_ws.diagonal);
    } else  // the three-dimensional update factor is held at 1
      update_cells_3d(ctx_.blocks, level, b, gamma, 1.0, ctx_.local_time_step,
                      ctx_.metrics.cell_volume, sweep_start_, residual_.stage_residual(), forcing_,
                      w, options);
  }
}

bool MultigridCycle::update_by_rows() const {
  return residual_.dissipation_by_rows() && residual_.viscous_residual().rho_u.empty() &&
         !turbulent_;
}

bool MultigridCycle::update_by_rows_3d() const {
  const TimeLevelCoefficients& c = coefficients_;
  return !two_d_ && ctx_.settings.scheme == SchemeKey::JAM && c.c_np1 == 0.0 && c.c_n == 0.0 &&
         c.c_nm1 == 0.0 && residual_.viscous_residual().rho_u.empty();
}

void MultigridCycle::local_time_step(int level) {
  TimeStepInputs in;
  // The first stage saves the interior of the sweep's start when it updates by rows.
  in.save_interior = !update_by_rows();
  in.gamma = ctx_.settings.gamma;
  in.cfl_number = schedule_.cfl_number;
  in.prolong_cfl = ctx_.settings.prolong_cfl;
  // Viscous runs: the viscous radii with the factor and the viscosity of the viscous terms (the
  // Reynolds number of the cycle's ramp; the eddy viscosity where the 2D viscous flux takes it).
  if (ctx_.settings.method != MethodKey::EULR) {
    in.viscous_scale =
        viscous::ViscousScale{ctx_.settings.mach, schedule_.effective_reynolds}.factor();
    if (two_d_ && ctx_.settings.method == MethodKey::TURB)
      in.eddy_viscosity = &ctx_.viscous.eddy_viscosity;
  }
  const auto& table = ctx_.motion.step_table;
  // The 2D step is capped by the current physical step, the 3D step by the previous entry.
  in.physical_step = table[static_cast<std::size_t>(two_d_ ? step_ : step_ - 1)];
  exchange::ImportSettings s;
  s.depth = 1;
  const BlockTable& blocks = ctx_.blocks;
  if (two_d_) {
    local_time_step_2d(
        ctx_.flow, ctx_.metrics, blocks, level, in, ctx_.local_time_step, sweep_start_,
        [&](FlatArray& dt) { exchange::import_halo_scalars_2d(blocks, level, {&dt}, s); },
        console_, time_step_ws_);
  } else {
    local_time_step_3d(
        ctx_.flow, ctx_.metrics, blocks, level, in, ctx_.local_time_step, sweep_start_,
        [&](FlatArray& dt) { exchange::import_halo_scalars_3d(blocks, level, {&dt}, s); },
        time_step_ws_);
  }
}

// ------------------------------------------------------------------------------------------
// Levels.

void MultigridCycle::set_cycle(int n) {
  StageScheduleInputs in;
  in.mach = ctx_.settings.mach;
  in.cfl_scale = ctx_.settings.cfl_scale;
  in.stages = ctx_.settings.stages;
  in.cycle = n;
  in.nmesh = nmesh_;
  in.coarsest_cells = ctx_.sizes.ncoarse;
  in.ramp_cycles = monitor_.sample_window();
  in.reynolds = ctx_.settings.reynolds_number;
  in.scheme = ctx_.settings.scheme;
  in.method = ctx_.settings.method;
  set_stage_coefficients(in, schedule_);
  residual_.set_cycle(n, schedule_.effective_reynolds);
  residual_.set_sample_window(monitor_.sample_window());
  ctx_.driver.stage_coefficients = schedule_.alpha;
}

void MultigridCycle::sweep(int level, bool clear_y_momentum) {
  // The halos of block links and interfaces are brought up to date before the local time step
  // and again before every later stage. A halo kept from the first stage lags the linked cells by
  // up to a whole sweep: the cells beside a link then update differently from the same cells
  // inside one block, and where the flow crosses the link the lag grows from cycle to cycle.
  exchange_flow(ctx_.flow, level);
  local_time_step(level);
  // Every stage starts again from the sweep's start, rho nu~ as the flow variables.
  if (turbulent_)
    for (int b : ctx_.blocks.block_order)
      parallel::for_interior_cells(ctx_.blocks.level_box(b, level), [&](int, int, int, Index n) {
        sa_.rho_nu_tilde_start[n] = ctx_.viscous.rho_nu_tilde[n];
      });
  const bool dissipation_rows = residual_.dissipation_by_rows();
  for (int s = 1; s <= ctx_.settings.stages; ++s) {
    if (clear_y_momentum) {
      set_zero_threaded(ctx_.flow.rho_v);
      set_zero_threaded(sweep_start_.rho_v);
    }
    if (level == 1) set_boundaries(ctx_.flow, 1);
    if (s > 1) exchange_flow(ctx_.flow, level);
    if (s == 1) {
      residual_.dissipation(ctx_.flow, level, dissipation_rows);
      // The gradients are recomputed on the finest level only; 2D coarse levels use the ones
      // restricted once per cycle, 3D coarse levels need none.
      if (level == 1) residual_.velocity_gradients(ctx_.flow, 1);
    }
    stage_update(level, s, s == 1 && dissipation_rows);
  }
  ctx_.driver.work_units += 1.0 / std::pow(two_d_ ? 4.0 : 8.0, level - 1);
}

void MultigridCycle::enter_level(int level) {
  if (level == 1) {
    clear_forcing_level1(ctx_.blocks, forcing_);
  } else {
    restrict_state(ctx_.blocks, level, ctx_.settings.gamma, ctx_.metrics.cell_volume, ctx_.flow);
    exchange_flow(ctx_.flow, level);
  }
  if (turbulent_)
    turbulence::restrict_sa_variable_2d(ctx_.blocks, level, ctx_.flow.rho,
                                        ctx_.metrics.cell_volume,
                                        turbulence::sa_fields(ctx_.viscous), sa_.sa_forcing,
                                        exchange_settings());
}

void MultigridCycle::compute_coarse_forcing() {
  clear_forcing_level1(ctx_.blocks, forcing_);
  copy_level1_state(ctx_.blocks, ctx_.flow, restricted_);
  if (nmesh_ > 1) coarse_forcing_passes();
  residual_.coarse_viscous_and_turbulence_forcing(restricted_, viscous_forcing_,
                                                  turbulent_ ? &sa_ : nullptr);
}

void MultigridCycle::coarse_forcing_passes() {
  // Every dissipation below is read by the residual of its level that follows it.
  const bool dissipation_rows = residual_.dissipation_by_rows();
  set_boundaries(restricted_, 1);
  exchange_flow(restricted_, 1);
  residual_.dissipation(restricted_, 1, dissipation_rows);
  if (!two_d_) residual_.velocity_gradients(restricted_, 1);
  for (int level = 2; level <= nmesh_; ++level) {
    // The residual of the finer level at its restricted state; from level 3 on it is the one
    // formed at the end of the previous pass, which still stands in the residual arrays.
    if (level == 2) residual_.residual_of_level(restricted_, 1, dissipation_rows);
    restrict_state(ctx_.blocks, level, ctx_.settings.gamma, ctx_.metrics.cell_volume, restricted_);
    if (!two_d_ && !residual_.viscous_residual().rho_u.empty())
      sum_viscous_to_level(ctx_.blocks, level, residual_.viscous_residual());
    exchange_flow(restricted_, level);
    residual_.dissipation(restricted_, level, dissipation_rows);
    residual_.residual_of_level(restricted_, level, dissipation_rows);
    form_coarse_forcing(ctx_.blocks, level, residual_.stage_residual(), forcing_);
  }
}

void MultigridCycle::prolong_correction(int fine_level) {
  const int coarse = fine_level + 1;
  form_coarse_correction(ctx_.blocks, fine_level, ctx_.flow, restricted_, correction_);
  // The first ghost layer of the correction across block links and interfaces.
  const boundary::ExchangeSettings xs = exchange_settings();
  const int nvar = two_d_ ? 4 : 5;
  if (xs.interfaces.mode > 0) {
    ConservedArrays& c = correction_;
    if (two_d_) {
      const FlatArray* pack[4] = {&c.rho, &c.rho_u, &c.rho_w, &c.rho_e};
      boundary::write_interface_donors_2d(ctx_.blocks, coarse, pack, xs.interfaces);
      boundary::interpolate_interface_halos_2d(ctx_.blocks, coarse, nvar, 1, xs.interfaces);
    } else {
      const FlatArray* pack[5] = {&c.rho, &c.rho_u, &c.rho_v, &c.rho_w, &c.rho_e};
      boundary::write_interface_donors_3d(ctx_.blocks, coarse, pack, xs.interfaces);
      boundary::interpolate_interface_halos_3d(ctx_.blocks, coarse, nvar, 1, xs.interfaces);
    }
  }
  exchange::ImportSettings s;
  s.depth = 1;
  s.nsym = xs.nsym;
  s.rotation_axis = xs.rotation_axis;
  s.interface_switch = xs.interfaces.mode;
  s.halo_record_length = nvar;
  if (two_d_) {
    s.value_index = {2, 3};
    exchange::import_halo_vectors_2d(ctx_.blocks, coarse, correction_.rho_u, correction_.rho_w, s);
    s.value_index = {1, 4};
    exchange::import_halo_scalars_2d(ctx_.blocks, coarse, {&correction_.rho, &correction_.rho_e},
                                     s);
  } else {
    s.value_index = {2, 3, 4};
    exchange::import_halo_vectors_3d(ctx_.blocks, coarse, correction_.rho_u, correction_.rho_v,
                                     correction_.rho_w, s);
    s.value_index = {1, 5};
    exchange::import_halo_scalars_3d(ctx_.blocks, coarse, {&correction_.rho, &correction_.rho_e},
                                     s);
  }
  fill_correction_face_rules(ctx_.blocks, fine_level, ctx_.metrics,
                             ctx_.settings.method == MethodKey::EULR,
                             ctx_.sizes.interface_mode > 0, correction_);
  interpolate_correction(ctx_.blocks, fine_level, monitor_.prolongation_factor,
                         ctx_.settings.gamma, restricted_, correction_, ctx_.flow);
  if (turbulent_)
    turbulence::prolong_sa_variable_2d(ctx_.blocks, fine_level, ctx_.flow, ctx_.metrics,
                                       turbulence::sa_fields(ctx_.viscous),
                                       sa_.rho_nu_tilde_saved,
                                       monitor_.turbulence_prolongation_factor,
                                       exchange_settings(), sa_.correction);
}

// ------------------------------------------------------------------------------------------
// The cycle.

MultigridCycle::End MultigridCycle::up_leg_sweeps(int level, int count, int n) {
  for (int k = 1; k <= count; ++k) {
    sweep(level, two_d_ && level == 1);
    if (level == 1 && k == count) {
      MonitorCall call;
      call.level = 1;
      call.cycle = n;
      call.work_divisor = ctx_.driver.work_units - work_at_last_call_;
      work_at_last_call_ = ctx_.driver.work_units;
      // 3D measures the change against the state the cycle's correction began from; 2D against
      // the sweep's start.
      call.reference = up_leg_reference();
      monitor(call);
    }
    // Convergence ends the cycles of a steady run (its exit follows) and of a step of run type 2.
    if (monitor_.converged && (ctx_.run_type() == RunType::Steady || ctx_.run_type() == RunType::UnsteadyRigid))
      return End::Converged;
  }
  return End::Completed;
}

MultigridCycle::End MultigridCycle::run(int n) {
  set_cycle(n);
  set_boundaries(ctx_.flow, 1);
  const int max_cycles = ctx_.settings.max_cycles;
  for (int level = 1; level <= nmesh_; ++level) {
    enter_level(level);
    const int count =
        (level == 1 && n == 1) ? ctx_.settings.multigrid_start : schedule_.pre_sweeps[level];
    for (int k = 1; k <= count; ++k) {
      sweep(level, false);
      if (level == 1 && n == 1) {
        MonitorCall call;
        call.level = 1;
        call.cycle = n;
        work_at_last_call_ = ctx_.driver.work_units;
        call.work_divisor = 1.0;
        call.reference = output::reference_of(sweep_start_);
        monitor(call);
      }
    }
    if (level == 1) {
      set_boundaries(ctx_.flow, 1);
      compute_coarse_forcing();
    }
  }
  if (nmesh_ == 1) {
    const int count = n == max_cycles ? ctx_.settings.multigrid_finish : schedule_.post_sweeps[1];
    const End end = up_leg_sweeps(1, count, n);
    if (end != End::Completed) return end;
  } else {
    for (int level = nmesh_ - 1; level >= 1; --level) {
      prolong_correction(level);
      const int count = (level == 1 && n == max_cycles) ? ctx_.settings.multigrid_finish
                                                         : schedule_.post_sweeps[level];
      const End end = up_leg_sweeps(level, count, n);
      if (end != End::Completed) return end;
    }
  }
  return End::Completed;
}

}  // namespace kes::solver
