#include "solver/residual/level_residual.hpp"

#include "solver/residual/assembly.hpp"
#include "solver/residual/convective.hpp"
#include "solver/turbulence/sa_residual.hpp"

namespace kes::solver::residual {

boundary::ExchangeSettings exchange_settings(const SolverContext& ctx) {
  boundary::ExchangeSettings s;
  s.nsym = ctx.case_values.nsym;
  s.rotation_axis = ctx.settings.rotation_axis;
  s.interfaces.mode = ctx.sizes.interface_mode;
  s.interfaces.ndepth = ctx.interface.point_depth;
  s.interfaces.nlocal = ctx.interface.local_stack_count;
  s.interfaces.process = ctx.sizes.process;
  s.interfaces.tasks = &ctx.interface_tags;
  return s;
}

LevelResidual::LevelResidual(SolverContext& ctx, const TimeLevelCoefficients& coefficients)
    : ctx_(ctx), coefficients_(coefficients), two_d_(ctx.sizes.two_d), nmesh_(ctx.sizes.nmesh),
      sample_window_(ctx.settings.num_samples) {
  const Index n = ctx.sizes.nijknb;
  // The two-dimensional system has no y-momentum equation: its sets hold no rho_v.
  const int dims = two_d_ ? 2 : 3;
  stage_residual_.allocate(n, dims);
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
    gradients_.allocate(ctx.sizes.nvisc, two_d_);
    viscous_ws_.allocate(ctx.blocks);
  }
}

void LevelResidual::set_cycle(int n, double effective_reynolds) {
  cycle_number_ = n;
  effective_reynolds_ = effective_reynolds;
}

central::CentralSettings LevelResidual::central_settings() const {
  central::CentralSettings cs;
  cs.gamma = ctx_.settings.gamma;
  cs.wall_pressure_type = ctx_.settings.wall_pressure_type;
  return cs;
}

// The upwind schemes read the cycle number (the ramp of their wall treatment restarts with every
// cycle loop), the monitor's sample window (1 after the first monitor call of an unsteady run)
// and the level count.
upwind::UpwindSettings LevelResidual::upwind_settings() const {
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
  u.num_samples = sample_window_;
  return u;
}

bool LevelResidual::dissipation_by_rows() const {
  const TimeLevelCoefficients& c = coefficients_;
  return two_d_ && ctx_.settings.scheme == SchemeKey::JAM && c.c_np1 == 0.0 && c.c_n == 0.0 &&
         c.c_nm1 == 0.0;
}

void LevelResidual::dissipation(const FlowState& state, int level, bool by_rows) {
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

void LevelResidual::velocity_gradients(const FlowState& state, int level) {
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

viscous::ViscousScale LevelResidual::viscous_scale() const {
  return {ctx_.settings.mach, effective_reynolds_};
}

// Convective balance plus dissipation (3D: and viscous balance) and physical-time source of block
// b on `level`, evaluated at `state`, into the stage residual. The three-dimensional viscous flux
// is evaluated on the finest level only: the coarse levels carry the sum of their children's
// fine-level viscous balance (formed with the coarse forcing), which stays fixed through the
// cycle, so that a converged state is a fixed point of the whole cycle.
void LevelResidual::block_residual(const FlowState& state, int level, int b,
                                   bool dissipation_rows) {
  const central::CentralSettings cs = central_settings();
  const upwind::UpwindSettings us = upwind_settings();
  const UpwindCall up{&us, &upwind_ws_};
  // The upwind residual comes with its zero dissipation added: in a steady run without a
  // three-dimensional viscous balance the assembly would add nothing but another zero, which
  // changes no value, and its pass over the residual is left out.
  const TimeLevelCoefficients& c = coefficients_;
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
      convective_flux_2d(ctx_.settings.scheme, ctx_.blocks, b, level, state, ctx_.metrics, cs,
                         stage_residual_, flux_ws_, up, add_dissipation ? &dissipation_ : nullptr);
    }
    if (!steady)
      assemble_residual_2d(state, ctx_.metrics.cell_volume, ctx_.time_levels, stage_residual_,
                           dissipation_, ctx_.blocks, c, level, b);
  } else {
    // So is the dissipation of a steady inviscid central run (the zero of the missing viscous
    // balance with it).
    const bool inviscid = viscous_residual_.rho_u.empty();
    const bool add_dissipation = steady && !upwind && inviscid;
    convective_flux_3d(ctx_.settings.scheme, ctx_.blocks, b, level, state, ctx_.metrics, cs,
                       stage_residual_, flux_ws_, up, add_dissipation ? &dissipation_ : nullptr);
    if (level == 1)
      viscous::viscous_flux_3d(ctx_.settings.method, ctx_.blocks, 1, b, state, ctx_.metrics,
                               gradients_, viscous_scale(), viscous_residual_, viscous_ws_);
    if (!(steady && inviscid))
      assemble_residual_3d(state, ctx_.metrics.cell_volume, ctx_.time_levels, stage_residual_,
                           viscous_residual_, dissipation_, ctx_.blocks, c, level, b);
  }
}

void LevelResidual::residual_of_level(const FlowState& state, int level, bool dissipation_rows) {
  for (int b : ctx_.blocks.block_order) block_residual(state, level, b, dissipation_rows);
}

void LevelResidual::block_residual_by_rows(const FlowState& state, int level, int b,
                                           const RowSink& sink, bool dissipation_rows) {
  if (!two_d_) {
    central::central_flux_3d(ctx_.blocks, b, level, state, ctx_.metrics, central_settings(),
                             stage_residual_, flux_ws_, &dissipation_, &sink);
  } else if (dissipation_rows) {
    central::DissipationRows2d rows(ctx_.blocks, b, level, state, dissipation_ws_, dissipation_);
    central::central_flux_2d(ctx_.blocks, b, level, state, ctx_.metrics, central_settings(),
                             stage_residual_, flux_ws_, nullptr, &sink, &rows);
  } else {
    central::central_flux_2d(ctx_.blocks, b, level, state, ctx_.metrics, central_settings(),
                             stage_residual_, flux_ws_, &dissipation_, &sink);
  }
}

void LevelResidual::viscous_and_turbulence_terms(const FlowState& state, int level, int b,
                                                 turbulence::SaWorkArrays* sa) {
  if (two_d_) {
    // The eddy viscosity enters turbulent runs only; laminar runs have mu = 1 on every face.
    const FlatArray* eddy =
        ctx_.settings.method == MethodKey::TURB ? &ctx_.viscous.eddy_viscosity : nullptr;
    viscous::viscous_flux_2d(ctx_.settings.method, ctx_.blocks, level, b, state, ctx_.metrics,
                             gradients_, eddy, viscous_scale(), viscous_residual_, viscous_ws_);
  }
  // The turbulence residual is formed from the block's state before its update.
  if (sa)
    turbulence::spalart_allmaras_residual_2d(ctx_.blocks, b, level, ctx_.metrics,
                                             turbulence_inputs(), sa->sa_residual,
                                             sa->residual_ws);
}

void LevelResidual::coarse_viscous_and_turbulence_forcing(const FlowState& restricted,
                                                          ConservedArrays& viscous_forcing,
                                                          turbulence::SaWorkArrays* sa) {
  if (two_d_) {
    // The viscous terms of the coarse levels have a forcing of their own.
    const FlatArray* eddy =
        ctx_.settings.method == MethodKey::TURB ? &ctx_.viscous.eddy_viscosity : nullptr;
    viscous::viscous_coarse_levels_2d(ctx_.settings.method, ctx_.blocks, restricted,
                                      ctx_.metrics, eddy, viscous_scale(), exchange_settings(),
                                      gradients_, viscous_residual_, viscous_forcing,
                                      viscous_ws_);
  }
  // The turbulence forcing, from the same restricted state and velocity gradients.
  if (sa) {
    turbulence::SaForcingInputs in;
    in.restricted = &restricted;
    in.du_dz = &gradients_.du_dz;
    in.dw_dx = &gradients_.dw_dx;
    in.wall_distance = &ctx_.viscous.wall_distance;
    in.scales = {ctx_.settings.mach, effective_reynolds_};
    turbulence::compute_sa_coarse_forcing_2d(ctx_.blocks, ctx_.metrics, in,
                                             turbulence::sa_fields(ctx_.viscous), *sa,
                                             exchange_settings());
  }
}

turbulence::SaResidualInputs LevelResidual::turbulence_inputs() {
  turbulence::SaResidualInputs in;
  in.rho = &ctx_.flow.rho;
  in.rho_u = &ctx_.flow.rho_u;
  in.rho_w = &ctx_.flow.rho_w;
  in.du_dz = &gradients_.du_dz;
  in.dw_dx = &gradients_.dw_dx;
  in.nu_tilde = &ctx_.viscous.nu_tilde;
  in.rho_nu_tilde = &ctx_.viscous.rho_nu_tilde;
  in.wall_distance = &ctx_.viscous.wall_distance;
  in.scales = {ctx_.settings.mach, effective_reynolds_};
  return in;
}

Index LevelResidual::row_weight() const {
  if (ctx_.settings.scheme != SchemeKey::JAM) return upwind::kResidualCellWeight;
  if (ctx_.settings.method != MethodKey::EULR) return viscous::kFaceWeight;
  return 1;
}

}  // namespace kes::solver::residual
