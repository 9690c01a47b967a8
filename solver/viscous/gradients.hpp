#pragma once
// Velocity gradients of laminar and turbulent runs, and their halo values.
//
// The gradients are cell values formed on one multigrid level by Green-Gauss sums over the
// cell's faces of a face velocity that interpolates momentum and density separately along the
// line of centres (u_f = (rho u)_f / rho_f). Only interior cells are written; the halo routines
// below fill the first ghost layer (both layers in 3D where stated) so that the viscous face
// values can interpolate the gradients across every block face.
//
// Face treatment of the face velocity:
//   - walls (codes 0, -1): no slip, the face velocity is zero;
//   - symmetry planes (code -2): slip, the face velocity is the tangential part of the cell's
//     own velocity (its normal component removed);
//   - every other face interpolates with the halo cell as an interior face does.
//
// Every routine acts only for "LAMR" and "TURB" (viscous_method) and returns at once for
// "EULR". The array set is owned by the caller (the driver, the monitor); every kernel works
// block by block on disjoint boxes and keeps no state, so the block loop may run in parallel.
#include "common/control.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::viscous {

// The methods with viscous terms.
inline bool viscous_method(MethodKey m) { return m == MethodKey::LAMR || m == MethodKey::TURB; }

// VelocityGradients: dq_da = d(q)/d(a) for the velocity components q = u, v, w and the
// coordinates a = x, y, z, flat arrays in the level boxes of the flow arrays. Two-dimensional
// runs (x-z plane) use du_dx, du_dz, dw_dx, dw_dz only; the y members then stay empty.
struct VelocityGradients {
  FlatArray du_dx, du_dy, du_dz, dv_dx, dv_dy, dv_dz, dw_dx, dw_dy, dw_dz;

  // nvisc + 1 zero entries per array in use.
  void allocate(Index nvisc, bool two_d);

  // G(q, a) as a tensor index: q and a in 0..2 (x, y, z), two_d members with q, a in {0, 2}.
  FlatArray& at(int q, int a);
  const FlatArray& at(int q, int a) const;
};

// ---------------------------------------------------------------------------------------------
// Cell gradients.

// Interior cells of every block of the process on `level` from rho, rho_u, rho_w (the one cell
// layer of each box; i and j faces only).
void velocity_gradients_2d(MethodKey method, const BlockTable& blocks, int level,
                           const FlowState& flow, const CellMetrics& metrics,
                           VelocityGradients& g);
// The same for one block (the unit of a parallel block loop).
void velocity_gradients_block_2d(const BlockTable& blocks, int level, int block,
                                 const FlowState& flow, const CellMetrics& metrics,
                                 VelocityGradients& g);

// Three-dimensional grids: six faces, rho, rho_u, rho_v, rho_w, nine gradients.
void velocity_gradients_3d(MethodKey method, const BlockTable& blocks, int level,
                           const FlowState& flow, const CellMetrics& metrics,
                           VelocityGradients& g);
void velocity_gradients_block_3d(const BlockTable& blocks, int level, int block,
                                 const FlowState& flow, const CellMetrics& metrics,
                                 VelocityGradients& g);

// ---------------------------------------------------------------------------------------------
// Halo values. Rule for the ghost entries that the viscous face values read:
//   - block links (2, 3, 4) and non-matching interfaces: the linked cells (exchange), first
//     ghost layer; across periodic links the tensor is turned as R G R^T;
//   - far field (1) and boundary-data faces (-3..-98): the adjacent interior cell (zero normal
//     derivative of the gradient); 2D the first ghost layer, 3D both;
//   - symmetry planes (-2): the mirror image M G M of the interior cell at the same depth,
//     M = I - 2 n n^T with n the face normal (first layer in 2D, both in 3D);
//   - walls (0, -1): nothing; the viscous face values extrapolate from the interior there.
// Halo edges and corners are never written (nothing reads them).

// The first ghost layer of linked faces and interfaces: with interfaces (mode > 0) the donor
// files of all arrays are written and the halo files interpolated (records in the order
// du_dx, du_dz, dw_dx, dw_dz in 2D; du_dx, du_dy, du_dz, dv_dx, ..., dw_dz in 3D); then each
// column of the tensor (the derivatives along one coordinate) is imported as a vector, and the
// ghost cells of periodic links get their rows turned as well, which completes R G R^T.
void exchange_velocity_gradients_2d(MethodKey method, const BlockTable& blocks, int level,
                                    const boundary::ExchangeSettings& settings,
                                    VelocityGradients& g);
void exchange_velocity_gradients_3d(MethodKey method, const BlockTable& blocks, int level,
                                    const boundary::ExchangeSettings& settings,
                                    VelocityGradients& g);

// Far-field (1) and boundary-data (-3..-98) faces: copy of the adjacent interior cell.
void velocity_gradient_farfield_2d(MethodKey method, const BlockTable& blocks, int level,
                                   VelocityGradients& g);
void velocity_gradient_farfield_3d(MethodKey method, const BlockTable& blocks, int level,
                                   VelocityGradients& g);

// Symmetry planes (-2): mirror image of the interior cell at the same depth.
void velocity_gradient_symmetry_2d(MethodKey method, const BlockTable& blocks, int level,
                                   const CellMetrics& metrics, VelocityGradients& g);
void velocity_gradient_symmetry_3d(MethodKey method, const BlockTable& blocks, int level,
                                   const CellMetrics& metrics, VelocityGradients& g);

// The three halo steps in order: exchange, far field, symmetry.
void fill_velocity_gradient_halos_2d(MethodKey method, const BlockTable& blocks, int level,
                                     const CellMetrics& metrics,
                                     const boundary::ExchangeSettings& settings,
                                     VelocityGradients& g);
void fill_velocity_gradient_halos_3d(MethodKey method, const BlockTable& blocks, int level,
                                     const CellMetrics& metrics,
                                     const boundary::ExchangeSettings& settings,
                                     VelocityGradients& g);

}  // namespace kes::solver::viscous
