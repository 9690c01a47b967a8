#pragma once
// Local pseudo-time steps: a CFL estimate per cell from the convective spectral radii of its
// faces (and in viscous runs its viscous spectral radius), capped by the physical step and
// smoothed in four passes that may only lower it; the state at the start of the sweep is saved
// as the base of every stage.
#include <functional>
#include <vector>

#include "common/console.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/strips.hpp"

namespace kes::solver {

struct TimeStepInputs {
  double gamma = 1.4;
  double cfl_number = 0.0;   // CflNumber of the cycle
  double prolong_cfl = 1.0;  // SOLVER.MULTIGRID.PROLONG_CFL: CFL growth per level
  double physical_step = 10000.0;  // 2D: the step's dt; 3D: the previous table entry dt'
  // 2D: false saves only the ghost cells of the saved state (i = 0, j = 0) and leaves its interior
  // to the first stage of the sweep, which reads the interior from the state itself as it saves
  // it (StageUpdateOptions::save_start): nothing changes the interior in between.
  bool save_interior = true;
  // Viscous runs: FLOW.MACH / EffectiveReynoldsNumber of the cycle, the factor of the viscous
  // terms. With it the viscous spectral radii of a cell enter its step beside the convective
  // ones (viscous_step_radius); 0 (inviscid runs) leaves the convective step as it is.
  double viscous_scale = 0.0;
  // The eddy viscosity of the cells where the viscous flux uses it (2D turbulent runs), in units
  // of the laminar viscosity; none: the viscosity is the laminar 1.
  const FlatArray* eddy_viscosity = nullptr;
};

// Weight C of the viscous radii against the convective ones in the step's denominator. The
// stages of a sweep take the viscous balance of its first stage (the gradients are formed once
// per sweep), so the viscous part of a sweep is a forward step of the whole local step: stable
// while 4 (4/3) nu dt sum_d 1/h_d^2 <= 2, which a step set by the viscous radius keeps for CFL
// numbers up to C / 2. With C = 4 that covers the four-stage central CFL number at the CFL scale
// 2.0 (1.9); a larger C only slows the wall cells (bench/viscous_study.md).
inline constexpr double kViscousStepWeight = 4.0;

// The viscous spectral radius of a cell: the normal-stress diffusion of the momentum,
// C (4/3) (M / Re) (mu / rho) sum_d a_d^2 / v, with C = kViscousStepWeight, mu the viscosity
// (laminar 1 plus eddy), rho the density, v the volume and a_d the mean area of the cell's two
// faces of direction d. The energy equation has no heat conduction: no Prandtl number enters.
// `factor` is C (4/3) (M / Re), formed once per call (viscous_step_factor).
inline double viscous_step_factor(double viscous_scale) {
  return kViscousStepWeight * (4.0 / 3.0) * viscous_scale;
}
inline double viscous_step_radius(double factor, double mu, double rho, double v, double ai,
                                  double aj) {
  return factor * (mu / rho) * ((ai * ai + aj * aj) / v);
}
inline double viscous_step_radius(double factor, double mu, double rho, double v, double ai,
                                  double aj, double ak) {
  return factor * (mu / rho) * ((ai * ai + aj * aj + ak * ak) / v);
}

// Scratch of the local time step, owned by the caller and kept from sweep to sweep: the smoothed
// steps of one block (3D), a flag per row of cells whose step is not positive, and the row
// buffers of the strips that both members work by (face radii around a row, steps of the rows
// beside a strip and of the row in hand).
struct TimeStepWorkspace {
  std::vector<double> smoothed;
  std::vector<char> bad_row;
  StripBuffers strips;
};

// Fills the first ghost layer of a one-variable flat array at the faces linked to another block
// (codes 2 to 4) from the linked block; nothing else.
using LinkImport = std::function<void(FlatArray&)>;

// Two-dimensional member: radii from summed two-cell states (one-cell at walls and symmetry
// planes), dt = V (P^(l-1) CFL) / (half the radius sum + the viscous radius of viscous runs),
// capped at 0.62 dt; smoothing weights 4 and 1/8. A non-positive step is reported on the
// console ("i j 1 b") and kept.
void local_time_step_2d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        Console& console, TimeStepWorkspace& ws);
// The same with scratch of its own.
void local_time_step_2d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        Console& console);

// Three-dimensional member: D the largest of the three halved pairwise radius sums (plus the
// viscous radius of viscous runs), dt = min(0.6 dt', CFL P^(l-1) V / D); smoothing weights 6 and
// 1/12.
void local_time_step_3d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        TimeStepWorkspace& ws);
void local_time_step_3d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links);

// One smoothing pass after the link import: sets the first ghost layer of every face that is not
// a block link to the adjacent interior step, then lowers each step towards its weighted
// neighbour mean. Exposed for tests.
void smooth_local_step_pass(const BlockTable& blocks, int level, bool three_d,
                            FlatArray& local_step, TimeStepWorkspace& ws);
void smooth_local_step_pass(const BlockTable& blocks, int level, bool three_d,
                            FlatArray& local_step);

}  // namespace kes::solver
