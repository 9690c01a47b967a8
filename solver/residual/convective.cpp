/*
 * Chooses the flux routine that builds the convective residual of one block on one level. Both
 * entry points first ask upwind_scheme, which also screens the key: VAN and ROE go to the upwind
 * residual, JAM to the central flux of matching dimension, and any other key ends in a fatal
 * error.
 */
#include "solver/residual/convective.hpp"

#include <string>

#include "common/error.hpp"

namespace kes::solver::residual {

namespace {

void refuse_scheme(SchemeKey) {
  fatal("ERROR: SOLVER.CONVECTIVE_SCHEME NOT RECOGNISED: USE JAMESON, VANLEER OR ROE");
}

// The upwind residual of a "VAN" or "ROE" dispatch.
void upwind_dispatch(SchemeKey scheme, const BlockTable& blocks, int b, int level,
                     const FlowState& flow, const CellMetrics& metrics, ConservedArrays& residual,
                     const UpwindCall& up) {
  // Only the upwind path dereferences these pointers, so a JAM call may leave them null.
  if (!up.settings || !up.workspace)
    fatal("ERROR: CONVECTIVE SCHEME " + std::string(code_word(scheme)) +
          " (UPWIND) CALLED WITHOUT ITS SETTINGS");
  // Everything but VAN becomes Roe here, which holds because upwind_scheme lets only the two keys
  // through.
  const upwind::UpwindFlux kind =
      scheme == SchemeKey::VAN ? upwind::UpwindFlux::VanLeer : upwind::UpwindFlux::Roe;
  upwind::upwind_residual(kind, blocks, b, level, flow, metrics, *up.settings, residual,
                          *up.workspace);
}

// Whether an upwind scheme makes the flux (it adds no dissipation); an unknown scheme is refused.
bool upwind_scheme(SchemeKey scheme, const ConservedArrays* add) {
  if (scheme == SchemeKey::VAN || scheme == SchemeKey::ROE) {
    // The upwind path has no argument to carry `add`, so a non-null pointer would otherwise be
    // dropped silently.
    if (add) fatal("ERROR: THE UPWIND SCHEMES ADD NO DISSIPATION TO THEIR RESIDUAL");
    return true;
  }
  // This depends on fatal not returning; otherwise an unknown key would run the central flux.
  if (scheme != SchemeKey::JAM) refuse_scheme(scheme);
  return false;
}

}  // namespace

void convective_flux_2d(SchemeKey scheme, const BlockTable& blocks, int b, int level,
                        const FlowState& flow, const CellMetrics& metrics,
                        const central::CentralSettings& settings, ConservedArrays& residual,
                        central::CentralFluxWorkspace& ws, const UpwindCall& upwind,
                        const ConservedArrays* add) {
  if (upwind_scheme(scheme, add))
    return upwind_dispatch(scheme, blocks, b, level, flow, metrics, residual, upwind);
  central::central_flux_2d(blocks, b, level, flow, metrics, settings, residual, ws, add);
}

void convective_flux_3d(SchemeKey scheme, const BlockTable& blocks, int b, int level,
                        const FlowState& flow, const CellMetrics& metrics,
                        const central::CentralSettings& settings, ConservedArrays& residual,
                        central::CentralFluxWorkspace& ws, const UpwindCall& upwind,
                        const ConservedArrays* add) {
  // The upwind call is the same as in 2D and leaves `settings` and `ws` unused.
  if (upwind_scheme(scheme, add))
    return upwind_dispatch(scheme, blocks, b, level, flow, metrics, residual, upwind);
  central::central_flux_3d(blocks, b, level, flow, metrics, settings, residual, ws, add);
}

}  // namespace kes::solver::residual
