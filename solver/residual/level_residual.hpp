#pragma once
// The residual of a multigrid level, as the cycle asks for it: the convective balance by the
// run's scheme (central or upwind), the artificial dissipation of the central scheme, the viscous
// balance and the turbulence residual, assembled with the physical-time source of dual time
// stepping. The residual keeps its own work arrays (the stage residual, the dissipation, the
// viscous balance, the velocity gradients and the workspaces of the fluxes) from call to call.
#include "solver/boundary/flow_exchange.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/context.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/core/time_levels.hpp"
#include "solver/turbulence/sa_residual.hpp"
#include "solver/turbulence/sa_transfer.hpp"
#include "solver/upwind/upwind_residual.hpp"
#include "solver/viscous/gradients.hpp"
#include "solver/viscous/viscous_flux.hpp"

namespace kes::solver::residual {

// How the halos of the run are brought up to date: periodic sectors, rotation axis, interfaces.
boundary::ExchangeSettings exchange_settings(const SolverContext& ctx);

class LevelResidual {
 public:
  // `coefficients`: the backward-difference coefficients of the current physical step (all zero
  // in a steady run), as the driver keeps them for the step.
  LevelResidual(SolverContext& ctx, const TimeLevelCoefficients& coefficients);

  // The cycle under way: its number (the upwind wall treatment ramps with it) and its effective
  // Reynolds number (the viscous and turbulence terms scale with it).
  void set_cycle(int n, double effective_reynolds);
  // The monitor's sample window (the upwind wall treatment ramps over three of them): the
  // configured SOLVER.NUM_SAMPLES, and 1 after the first monitor call of an unsteady run.
  void set_sample_window(int m) { sample_window_ = m; }

  // A steady two-dimensional central run has the second pass of its dissipation made row by row
  // by the flux that follows it: dissipation(..., true) leaves the second pass out, and the flux
  // of every block of the level (dissipation_rows) makes it.
  bool dissipation_by_rows() const;
  void dissipation(const FlowState& state, int level, bool by_rows = false);
  // Velocity gradients of `state` on `level` with their halo values (viscous runs only).
  void velocity_gradients(const FlowState& state, int level);
  void block_residual(const FlowState& state, int level, int b, bool dissipation_rows = false);
  void residual_of_level(const FlowState& state, int level, bool dissipation_rows = false);
  // The residual of block b of a steady central run without viscous terms, handed to `sink` row
  // by row as the central flux forms it (the stage residual is left alone): 2D with the
  // dissipation's second pass made in the flux's pass (dissipation_rows) or added from the
  // dissipation arrays, 3D added from them.
  void block_residual_by_rows(const FlowState& state, int level, int b, const RowSink& sink,
                              bool dissipation_rows);
  // The terms that follow block_residual in a stage of block b: the two-dimensional viscous
  // balance, and with `sa` (two-dimensional Spalart-Allmaras runs) the turbulence residual
  // formed from the block's state before its update.
  void viscous_and_turbulence_terms(const FlowState& state, int level, int b,
                                    turbulence::SaWorkArrays* sa);
  // The coarse-level forcing of the viscous terms (two dimensions; 3D coarse levels carry the
  // sum of the fine viscous balance instead) and, with `sa`, of the turbulence residual, from
  // the restricted state of the cycle and its velocity gradients.
  void coarse_viscous_and_turbulence_forcing(const FlowState& restricted,
                                             ConservedArrays& viscous_forcing,
                                             turbulence::SaWorkArrays* sa);
  // The thread-threshold weight of a row of cells of the residual's last loops: the upwind
  // residual's, or the viscous and turbulence terms' (1: plain cells).
  Index row_weight() const;

  const ConservedArrays& stage_residual() const { return stage_residual_; }
  // The viscous balance (empty arrays in inviscid runs).
  ConservedArrays& viscous_residual() { return viscous_residual_; }
  const ConservedArrays& viscous_residual() const { return viscous_residual_; }
  // The velocity gradients of the cycle ("LAMR" and "TURB"; empty arrays otherwise).
  const viscous::VelocityGradients& gradients() const { return gradients_; }
  viscous::VelocityGradients& gradients() { return gradients_; }

 private:
  viscous::ViscousScale viscous_scale() const;
  // Two-dimensional Spalart-Allmaras runs: the model's inputs, and its nu~ derivatives with
  // their halo values on `level`.
  turbulence::SaResidualInputs turbulence_inputs();
  central::CentralSettings central_settings() const;
  upwind::UpwindSettings upwind_settings() const;
  boundary::ExchangeSettings exchange_settings() const { return residual::exchange_settings(ctx_); }

  SolverContext& ctx_;
  const TimeLevelCoefficients& coefficients_;
  const bool two_d_;
  const int nmesh_;
  int cycle_number_ = 1;
  int sample_window_;
  double effective_reynolds_ = 0.0;

  ConservedArrays stage_residual_, viscous_residual_, dissipation_;
  central::CentralFluxWorkspace flux_ws_;
  upwind::UpwindWorkspace upwind_ws_;
  central::DissipationWorkspace dissipation_ws_;
  // Viscous runs: the gradients of the cycle and the face-flux workspace.
  viscous::VelocityGradients gradients_;
  viscous::ViscousFluxWorkspace viscous_ws_;
};

}  // namespace kes::solver::residual
