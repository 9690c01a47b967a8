#pragma once
// The convective residual of one block on one level, by the scheme of the run: the central flux
// of the Jameson scheme or the van Leer and Roe upwind residuals.
#include "common/control.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"
#include "solver/upwind/upwind_residual.hpp"

namespace kes::solver::residual {

// What the upwind schemes need from the caller: their settings (cycle number, live sample
// window, level count) and their workspace.
struct UpwindCall {
  const upwind::UpwindSettings* settings = nullptr;
  upwind::UpwindWorkspace* workspace = nullptr;
};

// The dispatchers: "JAM" runs the central flux, "VAN" the van Leer and "ROE" the Roe upwind
// residual (which need `upwind`: without it they end the run with kes::FatalError); any other key
// names no scheme and ends the run (set-up refuses it first through check_convective_settings).
// The dispatchers pass `add` on to the central flux (the upwind schemes take none).
void convective_flux_2d(SchemeKey scheme, const BlockTable& blocks, int b, int level,
                        const FlowState& flow, const CellMetrics& metrics,
                        const central::CentralSettings& settings, ConservedArrays& residual,
                        central::CentralFluxWorkspace& ws, const UpwindCall& upwind = {},
                        const ConservedArrays* add = nullptr);
void convective_flux_3d(SchemeKey scheme, const BlockTable& blocks, int b, int level,
                        const FlowState& flow, const CellMetrics& metrics,
                        const central::CentralSettings& settings, ConservedArrays& residual,
                        central::CentralFluxWorkspace& ws, const UpwindCall& upwind = {},
                        const ConservedArrays* add = nullptr);

}  // namespace kes::solver::residual
