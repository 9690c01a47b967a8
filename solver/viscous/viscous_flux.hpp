#pragma once
// Viscous fluxes of the momentum and energy equations: Newtonian stress with the Stokes factor
// 2/3, the work of the stresses in the energy equation and no heat conduction, scaled by
// FLOW.MACH / EffectiveReynoldsNumber. The result has the sense of the convective residual
// (net outflow): the stage update subtracts it with the convective balance, so the stress
// tau . n acts on the cell as a force.
//
// Face values (one face family at a time, from the cell above the face, c, and the one below, p):
// q_f = q_c - ((q_c - q_p) d_low(c)) sigma(c), momentum and density interpolated separately for
// the velocity, the gradients (and the eddy viscosity) directly.
//   - walls (0, -1): no slip, zero face velocity (and zero eddy viscosity), the gradients
//     extrapolated linearly from the first two interior cells;
//   - symmetry planes (-2): slip, the face velocity is the tangential part of the boundary cell's
//     velocity, the gradient the mean of the cell's and of its mirrored ghost's (gradients.hpp),
//     which makes the shear stress along the plane vanish (mu_t: the boundary cell's);
//   - every other face interpolates with the halo cell.
//
// One block on one level per call; only its interior cells of the output are written. The face
// fluxes live in a workspace that the caller owns (one per thread in a parallel block loop).
#include "common/control.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"
#include "solver/viscous/gradients.hpp"

namespace kes::solver::viscous {

// A face's viscous flux (its velocity and temperature gradients, stresses and heat flux) costs
// about as much as eight cells of the central scheme's kernels, which the thread threshold counts
// in (parallel.hpp): counted as one, the faces of the coarse levels ran on one thread, and the
// laminar 257 x 97 cycle took a quarter longer on 16 threads. The loop that sums each cell's
// faces reads what the face loop wrote, and counts its rows so too.
inline constexpr Index kFaceWeight = 8;

// The factor of every viscous term: (1.0 / effective_reynolds) * mach.
struct ViscousScale {
  double mach = 0.0;
  double effective_reynolds = 1.0;  // EffectiveReynoldsNumber of the cycle
  double factor() const { return (1.0 / effective_reynolds) * mach; }
};

// Face fluxes of the families of one block, block-local (LevelBox::local_base), sized to the
// largest box: four equations of three families, on two-dimensional grids three of two.
struct ViscousFluxWorkspace {
  std::vector<double> face[3][4];
  void allocate(const BlockTable& blocks);
};

// Two-dimensional runs: writes out.rho_u, out.rho_w and out.rho_e on the interior of `block` on
// `level`. The effective viscosity of a face is 1 + mu_t, mu_t interpolated from
// `eddy_viscosity` (laminar viscosity units; nullptr: laminar, mu = 1 on every face). The
// gradients are read in the interior and the first ghost layer of the level.
void viscous_flux_2d(MethodKey method, const BlockTable& blocks, int level, int block,
                     const FlowState& flow, const CellMetrics& metrics,
                     const VelocityGradients& g, const FlatArray* eddy_viscosity,
                     const ViscousScale& scale, ConservedArrays& out, ViscousFluxWorkspace& ws);

// Three-dimensional runs: writes out.rho_u, out.rho_v, out.rho_w and out.rho_e with the
// laminar viscosity 1.
void viscous_flux_3d(MethodKey method, const BlockTable& blocks, int level, int block,
                     const FlowState& flow, const CellMetrics& metrics,
                     const VelocityGradients& g, const ViscousScale& scale, ConservedArrays& out,
                     ViscousFluxWorkspace& ws);

// Once per cycle of a two-dimensional run, after the coarse-level forcing of the flow
// equations: the level-1 gradients (with halos) from the cycle's restricted state, their
// volume-weighted restriction to every coarser level with halos there as well (far-field ghosts
// the mean of the two fine ghosts they cover; links, interfaces and symmetry planes by the
// level-1 rules, so every ghost the flux reads is defined), and the viscous forcing
//   H(L) = sum over the children of (V(L-1) + H(L-1)) - V(L),   H(1) = 0,
// V the viscous residual of the restricted state. The viscous residual arrays are left holding
// those residuals (the stages overwrite them). With one level only H(1) is cleared.
void viscous_coarse_levels_2d(MethodKey method, const BlockTable& blocks,
                              const FlowState& restricted, const CellMetrics& metrics,
                              const FlatArray* eddy_viscosity, const ViscousScale& scale,
                              const boundary::ExchangeSettings& settings, VelocityGradients& g,
                              ConservedArrays& viscous_residual, ConservedArrays& viscous_forcing,
                              ViscousFluxWorkspace& ws);

}  // namespace kes::solver::viscous
