#pragma once
// The convective residual of the upwind schemes for one block on one multigrid level: face
// states by direction (reconstruction.hpp), van Leer or Roe fluxes through the moving faces
// (face_flux.hpp), and the net outflow of every interior cell plus the rotating-frame source
// V (omega x rho u) on the momentum rows. The residual is assigned to the interior cells; halo
// entries are left alone.
#include <array>
#include <vector>

#include "common/control.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/strips.hpp"
#include "solver/upwind/face_frames.hpp"
#include "solver/upwind/reconstruction.hpp"

namespace kes::solver::upwind {

// A cell of the residual (the limited states of its faces and their fluxes, with the divisions
// and square roots of the schemes) costs about as much as eight cells of the central scheme's
// kernels, which the thread threshold counts in (parallel.hpp): counted as one, the residual of
// the third level of a 257 x 97 grid (1,536 cells) ran on one thread while fifteen waited, and 16
// threads ran the upwind cycle slower than eight.
inline constexpr Index kResidualCellWeight = 8;

// What the upwind residual reads besides the arrays.
struct UpwindSettings {
  double gamma = 1.4;                  // SCALE.GAMMA
  double kappa = 0.333333333333;       // reconstruction constant
  double frame_rotation_rate = 0.0;    // FLOW.ROTATION.OMEGA for run types 0 and 1, else 0
  double grid_rotation_rate = 0.0;     // FLOW.ROTATION.OMEGA for run types 2 to 5, else 0
  int rotation_axis = 0;               // FLOW.ROTATION.AXIS: 1 x, 2 y, 3 z, 0 none
  double mach = 0.0;                   // FLOW.MACH
  double span = 0.0;                   // SOLVER.SPAN
  int wall_pressure_type = 0;          // 0..3
  int wall_face_type = kFaceLinear;    // 1..4
  bool euler = true;                   // MethodKey "EULR": walls are slip walls
  int nmesh = 1;                       // multigrid levels of the run
  int cycle = 1;                       // current multigrid cycle, from 1 in every cycle loop
  int num_samples = 0;                 // the monitor's sample window: SOLVER.NUM_SAMPLES, 1
                                       // after the first monitor call of an unsteady run
  bool wide_vectors = true;            // the widest copies of the row loops that the processor
                                       // runs (AVX-512, AVX2), else the baseline ones (the
                                       // results are the same either way)
};

// Higher-order weight W of the wall treatment: 1 without multigrid; else 0 before cycle
// m = num_samples, rising linearly to 1 at cycle 3m; at most 0.5 below the finest level.
double higher_order_weight(int cycle, int num_samples, int nmesh, int level);

// Reference Mach number of the limiter gate: the larger of FLOW.MACH and the speed of a point at
// SOLVER.SPAN from the axis, |omega| span (the sense of rotation does not matter). The body turns
// relative to the air at the same rate whether the frame or the grid turns with it, so either
// rate serves (the case set-up makes one of them zero): a rigidly rotating grid gates its limiter
// as the same motion computed in a turning frame does.
double reference_mach(const UpwindSettings& s);

// Mach threshold of the limiter gate: 1.3 Mref before the ramp, 1.75 Mref after it (and without
// multigrid), Mref (1.3 + 0.45 W) on it, W the finest-level weight.
double mach_threshold(int cycle, int num_samples, int nmesh, double mref);

// The cycle from which the wall treatment has its full weight on the finest level: 1 without
// multigrid, else 3m (m = num_samples).
int full_weight_cycle(int num_samples, int nmesh);

// The work arrays of the upwind residual. Blocks run by strips of rows (one strip per thread):
// their face states and face fluxes live in the row buffers of a strip and pass through no
// block-sized array. Three-dimensional blocks hold the limiter gates of their cells, sized to the
// largest box of the run. The caller owns the workspace (one per thread where blocks run in
// parallel).
struct UpwindWorkspace : StripBuffers {
  FlatArray gate;  // per cell (three dimensions)
  // The tangents of the face frames of every block and level, formed once per forming of the
  // face metrics (kept from call to call: they hold no state of the flow).
  FaceFrames frames;
  // With keep_face_fluxes, the fluxes of every face are also stored here (for inspection):
  // flux[d][e] for face family d, equation e (mass, x-, y-, z-momentum, energy), times the area,
  // at the block-local position of the face's high cell (two dimensions: no y family or
  // y-momentum).
  bool keep_face_fluxes = false;
  std::array<std::array<FlatArray, 5>, 3> flux;
  void allocate(const BlockTable& blocks);
  void reserve(Index box_entries, bool three_d);
};

enum class UpwindFlux { VanLeer, Roe };

// The residual of block b (1-based) on `level`: 2D rho, rho_u, rho_w, rho_e; 3D rho, rho_u,
// rho_v, rho_w, rho_e. The zero artificial dissipation of the upwind schemes is already added to
// every entry (no entry is a negative zero).
void upwind_residual(UpwindFlux flux, const BlockTable& blocks, int b, int level,
                     const FlowState& flow, const CellMetrics& metrics, const UpwindSettings& s,
                     ConservedArrays& residual, UpwindWorkspace& ws);

inline void van_leer_residual_2d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                                 const CellMetrics& metrics, const UpwindSettings& s,
                                 ConservedArrays& residual, UpwindWorkspace& ws) {
  upwind_residual(UpwindFlux::VanLeer, blocks, b, level, flow, metrics, s, residual, ws);
}
inline void roe_residual_2d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                            const CellMetrics& metrics, const UpwindSettings& s,
                            ConservedArrays& residual, UpwindWorkspace& ws) {
  upwind_residual(UpwindFlux::Roe, blocks, b, level, flow, metrics, s, residual, ws);
}
inline void van_leer_residual_3d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                                 const CellMetrics& metrics, const UpwindSettings& s,
                                 ConservedArrays& residual, UpwindWorkspace& ws) {
  upwind_residual(UpwindFlux::VanLeer, blocks, b, level, flow, metrics, s, residual, ws);
}
inline void roe_residual_3d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                            const CellMetrics& metrics, const UpwindSettings& s,
                            ConservedArrays& residual, UpwindWorkspace& ws) {
  upwind_residual(UpwindFlux::Roe, blocks, b, level, flow, metrics, s, residual, ws);
}

// Set-up checks of the upwind settings; each refusal is a kes::FatalError naming the key:
// SOLVER.WALL_FACE_TYPE outside LINEAR, 3RD, COMBINED, UPWIND; a two-dimensional rotating frame
// (non-zero FLOW.ROTATION.OMEGA) whose FLOW.ROTATION.AXIS is not Y.
void check_upwind_settings(int wall_face_type, bool two_d, double frame_rotation_rate,
                           int rotation_axis);

}  // namespace kes::solver::upwind
