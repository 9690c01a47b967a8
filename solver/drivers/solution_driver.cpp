#include "solver/drivers/solution_driver.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "solver/aeroelastic/structural_step.hpp"
#include "solver/aeroelastic/wall_forces.hpp"
#include "solver/boundary/flow_boundaries.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/boundary/interfaces.hpp"
#include "solver/core/parallel.hpp"
#include "solver/exchange/import.hpp"
#include "solver/multigrid/residual.hpp"
#include "solver/multigrid/stage.hpp"
#include "solver/multigrid/time_step.hpp"
#include "solver/multigrid/transfer.hpp"
#include "solver/output/advice.hpp"
#include "solver/upwind/residual.hpp"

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

SolutionDriver::SolutionDriver(SolverContext& ctx, Console& console)
    : ctx_(ctx), console_(console), two_d_(ctx.sizes.two_d), nmesh_(ctx.sizes.nmesh),
      run_quiet_switch_(ctx.settings.quiet_switch) {
  const Index n = ctx.sizes.nijknb;
  // The two-dimensional system has no y-momentum equation: its sets hold no rho_v.
  const int dims = two_d_ ? 2 : 3;
  for (ConservedArrays* a : {&sweep_start_, &stage_residual_, &forcing_}) a->allocate(n, dims);
  // A run on one level has no coarse-level correction to bring up.
  if (nmesh_ > 1) correction_.allocate(n, dims);
  restricted_.allocate(n);
  // The upwind schemes have neither the central face states nor artificial dissipation, the
  // central scheme no upwind face states, the inviscid runs no viscous balance: their work
  // arrays stay empty.
  if (ctx.settings.scheme != SchemeKey::JAM) {
    upwind_ws_.allocate(ctx.blocks);
  } else {
    flux_ws_.allocate(ctx.blocks);
    dissipation_.allocate(n, dims);
    dissipation_ws_.allocate(ctx.blocks, n, two_d_ ? 2 : 3);
  }
  if (viscous::viscous_method(ctx.settings.method)) {
    viscous_residual_.allocate(n, dims);
    // The coarse levels of 3D runs carry the sum of the fine viscous balance, not a forcing.
    if (two_d_) viscous_forcing_.allocate(n, dims);
    gradients_.allocate(ctx.sizes.nvisc, two_d_);
    monitor_gradients_.allocate(ctx.sizes.nvisc, two_d_);
    viscous_ws_.allocate(ctx.blocks);
  }
  turbulent_ = two_d_ && ctx.settings.method == MethodKey::TURB &&
               ctx.settings.turbulence_model == TurbulenceModelKey::SPAALL;
  if (turbulent_) sa_.allocate(ctx.sizes.nvisc);

  FlowState& w = ctx.flow;
  if (two_d_) {
    // The two-dimensional driver advances rho, rho_u, rho_w and rho_e; y-momentum stays zero.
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

  monitor_ = output::initial_monitor_state(ctx.settings, two_d_);
  divergence_advice_ = output::divergence_advice(ctx.settings, nmesh_);
  time_.time = ctx.motion.start_time;
}

// ------------------------------------------------------------------------------------------
// Services of the cycle.

void SolutionDriver::set_boundaries(FlowState& state, int level) {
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

void SolutionDriver::exchange_flow(FlowState& state, int level) {
  const boundary::ExchangeSettings s = exchange_settings();
  if (two_d_)
    boundary::exchange_flow_2d(ctx_.blocks, level, state, s);
  else
    boundary::exchange_flow_3d(ctx_.blocks, level, state, s);
  if (turbulent_ && &state == &ctx_.flow)
    turbulence::exchange_sa_variable_2d(ctx_.blocks, level, turbulence::sa_fields(ctx_.viscous), s);
}

boundary::ExchangeSettings SolutionDriver::exchange_settings() const {
  boundary::ExchangeSettings s;
  s.nsym = ctx_.case_values.nsym;
  s.rotation_axis = ctx_.settings.rotation_axis;
  s.interfaces.mode = ctx_.sizes.interface_mode;
  s.interfaces.ndepth = ctx_.interface.point_depth;
  s.interfaces.nlocal = ctx_.interface.local_stack_count;
  s.interfaces.process = ctx_.sizes.process;
  s.interfaces.tasks = &ctx_.interface_tags;
  return s;
}

central::CentralSettings SolutionDriver::central_settings() const {
  central::CentralSettings cs;
  cs.gamma = ctx_.settings.gamma;
  cs.wall_pressure_type = ctx_.settings.wall_pressure_type;
  return cs;
}

// The upwind schemes read the cycle number (the ramp of their wall treatment restarts with every
// cycle loop), the monitor's sample window (1 after the first monitor call of an unsteady run)
// and the level count.
upwind::UpwindSettings SolutionDriver::upwind_settings() const {
  const ControlSettings& s = ctx_.settings;
  upwind::UpwindSettings u;
  u.gamma = s.gamma;
  u.kappa = ctx_.case_values.kappa;
  u.frame_rotation_rate = ctx_.case_values.frame_rotation_rate;
  u.grid_rotation_rate = ctx_.case_values.grid_rotation_rate;
  u.rotation_axis = s.rotation_axis;
  u.mach = s.mach;
  u.span = s.span;
  u.wall_pressure_type = s.wall_pressure_type;
  u.wall_face_type = s.wall_face_type;
  u.euler = s.method == MethodKey::EULR;
  u.nmesh = nmesh_;
  u.cycle = cycle_number_;
  u.num_samples = monitor_.sample_window();
  return u;
}

bool SolutionDriver::dissipation_by_rows() const {
  const TimeLevelCoefficients& c = time_.coefficients;
  return two_d_ && ctx_.settings.scheme == SchemeKey::JAM && c.c_np1 == 0.0 && c.c_n == 0.0 &&
         c.c_nm1 == 0.0;
}

void SolutionDriver::dissipation(const FlowState& state, int level, bool by_rows) {
  const central::CentralSettings cs = central_settings();
  const central::HaloSettings halo = exchange_settings();
  if (two_d_ && by_rows)
    central::artificial_dissipation_by_rows_2d(ctx_.settings.scheme, ctx_.blocks, level, state,
                                               ctx_.metrics, cs, halo, dissipation_ws_);
  else if (two_d_)
    central::artificial_dissipation_2d(ctx_.settings.scheme, ctx_.blocks, level, state,
                                       ctx_.metrics, cs, halo, dissipation_, dissipation_ws_);
  else
    central::artificial_dissipation_3d(ctx_.settings.scheme, ctx_.blocks, level, state,
                                       ctx_.metrics, cs, halo, dissipation_, dissipation_ws_);
}

void SolutionDriver::velocity_gradients(const FlowState& state, int level) {
  const MethodKey method = ctx_.settings.method;
  if (!viscous::viscous_method(method)) return;
  const boundary::ExchangeSettings xs = exchange_settings();
  if (two_d_) {
    viscous::velocity_gradients_2d(method, ctx_.blocks, level, state, ctx_.metrics, gradients_);
    viscous::fill_velocity_gradient_halos_2d(method, ctx_.blocks, level, ctx_.metrics, xs,
                                             gradients_);
  } else {
    viscous::velocity_gradients_3d(method, ctx_.blocks, level, state, ctx_.metrics, gradients_);
    viscous::fill_velocity_gradient_halos_3d(method, ctx_.blocks, level, ctx_.metrics, xs,
                                             gradients_);
  }
}

viscous::ViscousScale SolutionDriver::viscous_scale() const {
  return {ctx_.settings.mach, cycle_.effective_reynolds};
}

// Convective balance plus dissipation (3D: and viscous balance) and physical-time source of block
// b on `level`, evaluated at `state`, into the stage residual. The three-dimensional viscous flux
// is evaluated on the finest level only: the coarse levels carry the sum of their children's
// fine-level viscous balance (formed with the coarse forcing), which stays fixed through the
// cycle, so that a converged state is a fixed point of the whole cycle.
void SolutionDriver::block_residual(const FlowState& state, int level, int b,
                                    bool dissipation_rows) {
  const central::CentralSettings cs = central_settings();
  const upwind::UpwindSettings us = upwind_settings();
  const central::UpwindCall up{&us, &upwind_ws_};
  // The upwind residual comes with its zero dissipation added: in a steady run without a
  // three-dimensional viscous balance the assembly would add nothing but another zero, which
  // changes no value, and its pass over the residual is left out.
  const TimeLevelCoefficients& c = time_.coefficients;
  const bool steady = c.c_np1 == 0.0 && c.c_n == 0.0 && c.c_nm1 == 0.0;
  const bool upwind = dissipation_.rho.empty();
  if (two_d_) {
    // A steady central run's dissipation is added in the flux's own pass over the cells, as the
    // assembly would add it.
    const bool add_dissipation = steady && !upwind;
    if (dissipation_rows) {
      // The dissipation's second pass in the flux's own pass over the rows.
      central::DissipationRows2d rows(ctx_.blocks, b, level, state, dissipation_ws_,
                                      dissipation_);
      central::central_flux_2d(ctx_.blocks, b, level, state, ctx_.metrics, cs, stage_residual_,
                               flux_ws_, nullptr, nullptr, &rows);
    } else {
      central::convective_flux_2d(ctx_.settings.scheme, ctx_.blocks, b, level, state,
                                  ctx_.metrics, cs, stage_residual_, flux_ws_, up,
                                  add_dissipation ? &dissipation_ : nullptr);
    }
    if (!steady)
      assemble_residual_2d(state, ctx_.metrics.cell_volume, ctx_.time_levels, stage_residual_,
                           dissipation_, ctx_.blocks, c, level, b);
  } else {
    // So is the dissipation of a steady inviscid central run (the zero of the missing viscous
    // balance with it).
    const bool inviscid = viscous_residual_.rho_u.empty();
    const bool add_dissipation = steady && !upwind && inviscid;
    central::convective_flux_3d(ctx_.settings.scheme, ctx_.blocks, b, level, state, ctx_.metrics,
                                cs, stage_residual_, flux_ws_, up,
                                add_dissipation ? &dissipation_ : nullptr);
    if (level == 1)
      viscous::viscous_flux_3d(ctx_.settings.method, ctx_.blocks, 1, b, state, ctx_.metrics,
                               gradients_, viscous_scale(), viscous_residual_, viscous_ws_);
    if (!(steady && inviscid))
      assemble_residual_3d(state, ctx_.metrics.cell_volume, ctx_.time_levels, stage_residual_,
                           viscous_residual_, dissipation_, ctx_.blocks, c, level, b);
  }
}

void SolutionDriver::residual_of_level(const FlowState& state, int level, bool dissipation_rows) {
  for (int b : ctx_.blocks.block_order) block_residual(state, level, b, dissipation_rows);
}

void SolutionDriver::stage_update(int level, int stage, bool dissipation_rows) {
  const double gamma = ctx_.settings.gamma;
  FlowState& w = ctx_.flow;
  // The update scales the local step to this stage in its own pass (nothing before it reads the
  // step). The forcing of the finest level is cleared on entering the level and stays zero.
  StageUpdateOptions options;
  options.scale_step = true;
  options.a = cycle_.alpha[static_cast<std::size_t>(stage)];
  options.b = cycle_.alpha[static_cast<std::size_t>(stage - 1)];
  options.zero_forcing = level == 1;
  // The residual of a row updated at once never passes through memory; the first stage reads
  // the sweep's start from the state as it saves it.
  const bool by_rows = update_by_rows();
  options.save_start = by_rows && stage == 1;
  // The residual's last loops: the upwind residual's, or the viscous and turbulence terms'.
  if (ctx_.settings.scheme != SchemeKey::JAM)
    options.row_weight = upwind::kResidualCellWeight;
  else if (ctx_.settings.method != MethodKey::EULR)
    options.row_weight = viscous::kFaceWeight;
  const bool by_rows_3d = update_by_rows_3d();
  for (int b : ctx_.blocks.block_order) {
    if (by_rows_3d) {
      // The three-dimensional update factor is held at 1.
      const StageRowUpdate3d update(gamma, 1.0, ctx_.local_time_step, ctx_.metrics.cell_volume,
                                    sweep_start_, forcing_, w, options);
      const RowSink sink = update.sink();
      central::central_flux_3d(ctx_.blocks, b, level, w, ctx_.metrics, central_settings(),
                               stage_residual_, flux_ws_, &dissipation_, &sink);
      continue;
    }
    if (by_rows) {
      const StageRowUpdate2d update(gamma, monitor_.stage_update_factor, ctx_.local_time_step,
                                    ctx_.metrics.cell_volume, sweep_start_, forcing_, w,
                                    options);
      const RowSink sink = update.sink();
      if (dissipation_rows) {
        central::DissipationRows2d rows(ctx_.blocks, b, level, w, dissipation_ws_, dissipation_);
        central::central_flux_2d(ctx_.blocks, b, level, w, ctx_.metrics, central_settings(),
                                 stage_residual_, flux_ws_, nullptr, &sink, &rows);
      } else {
        central::central_flux_2d(ctx_.blocks, b, level, w, ctx_.metrics, central_settings(),
                                 stage_residual_, flux_ws_, &dissipation_, &sink);
      }
      continue;
    }
    block_residual(w, level, b, dissipation_rows);
    if (two_d_) {
      // The eddy viscosity enters turbulent runs only; laminar runs have mu = 1 on every face.
      const FlatArray* eddy =
          ctx_.settings.method == MethodKey::TURB ? &ctx_.viscous.eddy_viscosity : nullptr;
      viscous::viscous_flux_2d(ctx_.settings.method, ctx_.blocks, level, b, w, ctx_.metrics,
                               gradients_, eddy, viscous_scale(), viscous_residual_, viscous_ws_);
    }
    // The turbulence residual is formed from the block's state before its update.
    if (turbulent_)
      turbulence::spalart_allmaras_residual_2d(ctx_.blocks, b, level, ctx_.metrics,
                                               turbulence_inputs(), sa_.sa_residual,
                                               sa_.residual_ws);
    if (two_d_) {
      update_cells_2d(ctx_.blocks, level, b, gamma, monitor_.stage_update_factor,
                      ctx_.local_time_step, ctx_.metrics.cell_volume, sweep_start_,
                      stage_residual_, viscous_residual_, forcing_, viscous_forcing_, w, options);
      // rho nu~ follows the flow update, with the density of this stage.
      if (turbulent_)
        turbulence::update_sa_variable_2d(ctx_.blocks, b, level, w.rho, ctx_.metrics.cell_volume,
                                          ctx_.local_time_step, sa_.rho_nu_tilde_start,
                                          sa_.sa_residual, sa_.sa_forcing,
                                          turbulence::sa_fields(ctx_.viscous),
                                          &sa_.residual_ws.diagonal);
    } else  // the three-dimensional update factor is held at 1
      update_cells_3d(ctx_.blocks, level, b, gamma, 1.0, ctx_.local_time_step,
                      ctx_.metrics.cell_volume, sweep_start_, stage_residual_, forcing_, w,
                      options);
  }
}

bool SolutionDriver::update_by_rows() const {
  return dissipation_by_rows() && viscous_residual_.rho_u.empty() && !turbulent_;
}

bool SolutionDriver::update_by_rows_3d() const {
  const TimeLevelCoefficients& c = time_.coefficients;
  return !two_d_ && ctx_.settings.scheme == SchemeKey::JAM && c.c_np1 == 0.0 && c.c_n == 0.0 &&
         c.c_nm1 == 0.0 && viscous_residual_.rho_u.empty();
}

void SolutionDriver::local_time_step(int level) {
  TimeStepInputs in;
  // The first stage saves the interior of the sweep's start when it updates by rows.
  in.save_interior = !update_by_rows();
  in.gamma = ctx_.settings.gamma;
  in.cfl_number = cycle_.cfl_number;
  in.prolong_cfl = ctx_.settings.prolong_cfl;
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

void SolutionDriver::set_cycle(int n) {
  cycle_number_ = n;
  CycleInputs in;
  in.mach = ctx_.settings.mach;
  in.cfl_scale = ctx_.settings.cfl_scale;
  in.stages = ctx_.settings.stages;
  in.cycle = n;
  in.nmesh = nmesh_;
  in.coarsest_cells = ctx_.sizes.ncoarse;
  in.ramp_cycles = monitor_.sample_window();
  in.reynolds = ctx_.settings.reynolds_number;
  in.scheme = code_word(ctx_.settings.scheme);
  in.method = code_word(ctx_.settings.method);
  set_stage_coefficients(in, cycle_);
  ctx_.driver.stage_coefficients = cycle_.alpha;
}

void SolutionDriver::sweep(int level, bool clear_y_momentum) {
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
        sa_.rho_nu_tilde_start[n] = ctx_.viscous.turbulence_variable_old[n];
      });
  const bool dissipation_rows = dissipation_by_rows();
  for (int s = 1; s <= ctx_.settings.stages; ++s) {
    if (clear_y_momentum) {
      set_zero_threaded(ctx_.flow.rho_v);
      set_zero_threaded(sweep_start_.rho_v);
    }
    if (level == 1) set_boundaries(ctx_.flow, 1);
    if (s > 1) exchange_flow(ctx_.flow, level);
    if (s == 1) {
      dissipation(ctx_.flow, level, dissipation_rows);
      // The gradients are recomputed on the finest level only; 2D coarse levels use the ones
      // restricted once per cycle, 3D coarse levels need none.
      if (level == 1) velocity_gradients(ctx_.flow, 1);
    }
    stage_update(level, s, s == 1 && dissipation_rows);
  }
  ctx_.driver.work_units += 1.0 / std::pow(two_d_ ? 4.0 : 8.0, level - 1);
}

void SolutionDriver::enter_level(int level) {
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

void SolutionDriver::compute_coarse_forcing() {
  clear_forcing_level1(ctx_.blocks, forcing_);
  copy_level1_state(ctx_.blocks, ctx_.flow, restricted_);
  if (nmesh_ > 1) coarse_forcing_passes();
  if (two_d_) {
    // The viscous terms of the coarse levels have a forcing of their own.
    const FlatArray* eddy =
        ctx_.settings.method == MethodKey::TURB ? &ctx_.viscous.eddy_viscosity : nullptr;
    viscous::viscous_coarse_levels_2d(ctx_.settings.method, ctx_.blocks, restricted_,
                                      ctx_.metrics, eddy, viscous_scale(), exchange_settings(),
                                      gradients_, viscous_residual_, viscous_forcing_,
                                      viscous_ws_);
  }
  // The turbulence forcing, from the same restricted state and velocity gradients.
  if (turbulent_) {
    turbulence::SaForcingInputs in;
    in.restricted = &restricted_;
    in.du_dz = &gradients_.du_dz;
    in.dw_dx = &gradients_.dw_dx;
    in.wall_distance = &ctx_.viscous.wall_distance;
    in.scales = {ctx_.settings.mach, cycle_.effective_reynolds};
    turbulence::compute_sa_coarse_forcing_2d(ctx_.blocks, ctx_.metrics, in,
                                             turbulence::sa_fields(ctx_.viscous), sa_,
                                             exchange_settings());
  }
}

turbulence::SaResidualInputs SolutionDriver::turbulence_inputs() {
  turbulence::SaResidualInputs in;
  in.rho = &ctx_.flow.rho;
  in.rho_u = &ctx_.flow.rho_u;
  in.rho_w = &ctx_.flow.rho_w;
  in.du_dz = &gradients_.du_dz;
  in.dw_dx = &gradients_.dw_dx;
  in.nu_tilde = &ctx_.viscous.turbulence_variable;
  in.rho_nu_tilde = &ctx_.viscous.turbulence_variable_old;
  in.wall_distance = &ctx_.viscous.wall_distance;
  in.scales = {ctx_.settings.mach, cycle_.effective_reynolds};
  return in;
}

void SolutionDriver::coarse_forcing_passes() {
  // Every dissipation below is read by the residual of its level that follows it.
  const bool dissipation_rows = dissipation_by_rows();
  set_boundaries(restricted_, 1);
  exchange_flow(restricted_, 1);
  dissipation(restricted_, 1, dissipation_rows);
  if (!two_d_) velocity_gradients(restricted_, 1);
  for (int level = 2; level <= nmesh_; ++level) {
    // The residual of the finer level at its restricted state; from level 3 on it is the one
    // formed at the end of the previous pass, which still stands in the residual arrays.
    if (level == 2) residual_of_level(restricted_, 1, dissipation_rows);
    restrict_state(ctx_.blocks, level, ctx_.settings.gamma, ctx_.metrics.cell_volume, restricted_);
    if (!two_d_ && !viscous_residual_.rho_u.empty())
      sum_viscous_to_level(ctx_.blocks, level, viscous_residual_);
    exchange_flow(restricted_, level);
    dissipation(restricted_, level, dissipation_rows);
    residual_of_level(restricted_, level, dissipation_rows);
    form_coarse_forcing(ctx_.blocks, level, stage_residual_, forcing_);
  }
}

void SolutionDriver::prolong_correction(int fine_level) {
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

SolutionDriver::CycleEnd SolutionDriver::up_leg_sweeps(int level, int count, int n) {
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
    if (monitor_.converged) {
      if (ctx_.run_type() == 0) {
        converged_exit(n);
        return CycleEnd::ConvergedExit;
      }
      if (ctx_.run_type() == 2) return CycleEnd::EndCycles;
    }
  }
  return CycleEnd::Normal;
}

SolutionDriver::CycleEnd SolutionDriver::cycle(int n) {
  set_cycle(n);
  set_boundaries(ctx_.flow, 1);
  const int max_cycles = ctx_.settings.max_cycles;
  for (int level = 1; level <= nmesh_; ++level) {
    enter_level(level);
    const int count =
        (level == 1 && n == 1) ? ctx_.settings.multigrid_start : cycle_.pre_sweeps[level];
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
    const int count = n == max_cycles ? ctx_.settings.multigrid_finish : cycle_.post_sweeps[1];
    const CycleEnd end = up_leg_sweeps(1, count, n);
    if (end != CycleEnd::Normal) return end;
  } else {
    for (int level = nmesh_ - 1; level >= 1; --level) {
      prolong_correction(level);
      const int count = (level == 1 && n == max_cycles) ? ctx_.settings.multigrid_finish
                                                         : cycle_.post_sweeps[level];
      const CycleEnd end = up_leg_sweeps(level, count, n);
      if (end != CycleEnd::Normal) return end;
    }
  }
  report_phase(2, n);
  if (ctx_.run_type() == 0) steady_output(n);
  return CycleEnd::Normal;
}

bool SolutionDriver::run_cycle(int n) { return cycle(n) == CycleEnd::ConvergedExit; }

// ------------------------------------------------------------------------------------------
// The frame.

void SolutionDriver::run() {
  const int steps = ctx_.motion.step_count;
  if (ctx_.settings.scheme != SchemeKey::JAM && nmesh_ > 1 && ctx_.sizes.process == 0 &&
      ctx_.files && ctx_.files->run_log.is_open()) {
    const int full = upwind::full_weight_cycle(ctx_.settings.num_samples, nmesh_);
    ctx_.files->run_log << " UPWIND WALL TREATMENT BLENDS IN UNTIL CYCLE " << full
                        << (ctx_.run_type() == 0 ? "" : " OF EVERY STEP")
                        << ": CONVERGENCE IS NOT DECLARED BEFORE IT\n";
  }
  for (int step = 1; step <= steps; ++step)
    if (physical_step(step)) return;
  if (ctx_.run_type() == 0) {
    final_unconverged_call(ctx_.settings.max_cycles);
    // The flow of a run that used up its cycles is kept: a final dump, as a converged run writes.
    final_unconverged_output(ctx_.settings.max_cycles, "SOLVER.MAX_CYCLES REACHED");
    report_run_end(RunEnd::MaxCycles);
  } else {
    report_run_end(RunEnd::StepsDone);
  }
}

bool SolutionDriver::physical_step(int step) {
  step_ = step;
  advance_time_level(ctx_, step, time_, console_);
  monitor_.converged = false;
  int subs = 1;
  if (ctx_.run_type() == 5)
    subs = ctx_.aeroelastic.coupling_subiterations;
  else
    ctx_.aeroelastic.coupling_subiterations = 1;
  for (int sub = 1; sub <= subs; ++sub)
    if (sub_iteration(step, sub, subs)) return true;
  return false;
}

void SolutionDriver::aeroelastic_move(int step, int sub, int subs) {
  SolverContext& c = ctx_;
  if (grid_velocity_.x.empty()) grid_velocity_.allocate(c.sizes.nijknb);
  aeroelastic::compute_wall_force_vectors(c.blocks, c.grid.current, c.flow.p, c.metrics,
                                          c.load_surfaces, c.settings.wall_pressure_type,
                                          c.sizes.nloadpts, c.load_mesh);
  const double dt_flow = c.motion.step_table[static_cast<std::size_t>(step)];
  const aeroelastic::CouplingStep cs =
      aeroelastic::coupling_step(c, step, sub, subs, time_.time, dt_flow);
  deflection_ = aeroelastic::deform_mesh_aeroelastic(
      c.blocks, c.grid, grid_velocity_, time_.coefficients, c.aeroelastic, cs, c.load_mesh,
      c.sizes.nloadpts, aeroelastic::history_streams(c), console_);
}

bool SolutionDriver::sub_iteration(int step, int sub, int subs) {
  const int run_type = ctx_.run_type();
  if (run_type == 4 || run_type == 5)
    aeroelastic_move(step, sub, subs);
  else
    move_grid(time_.time, time_.coefficients);
  report_phase(1, 0);
  update_geometry(time_.coefficients);
  bool end_cycles = false;
  for (int n = 1; n <= ctx_.settings.max_cycles && !end_cycles; ++n) {
    const CycleEnd end = cycle(n);
    if (end == CycleEnd::ConvergedExit) return true;
    if (stop_if_interrupted(n)) return true;
    end_cycles = end == CycleEnd::EndCycles;
  }
  if (!end_cycles) report_phase(3, 0);
  unsteady_output(step);
  return false;
}

}  // namespace kes::solver
