#pragma once
// The residual of the Spalart-Allmaras equation for rho nu~ of one block on one level: the net
// inflow through the four in-plane faces (diffusion minus upwind convection) plus the volume
// integral of production minus destruction. R is the gain of the cell's rho nu~ per unit
// pseudo-time (the update adds it).
//
// Face values are means of the two cells; the convected value is upwinded by the direction
// cosine of the face velocity. The derivative of nu~ along the face normal is the difference of
// the two cells over their distance (on a wall face, where nu~ is zero, the wall cell's nu~ over
// its distance from the wall), so that a nu~ alternating from cell to cell diffuses like any
// other. A wall face (code 0 or -1) carries no convection and no q. The diffusion of a cell
// through one of its faces is
//   (M / (sigma Re)) [(1 + cb2)(1 + q_f) - cb2 (1 + q_c)] dnu~/dn
// with q_f the face value and q_c the cell's own q: the cb2 term is the non-conservative part
// -cb2 (mu + q) div grad nu~ of the cell. Taking the cell's own q on every face (and not the
// face's high-side cell) makes the discretisation the same for a wall on a low or a high block
// face, and for a grid and its mirror image; a high-side q lets the cb2 term amplify an odd-even
// mode wherever q grows with the index, which is the side away from a low-side wall.
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/turbulence/sa_model.hpp"

namespace kes::solver::turbulence {

// Everything the residual reads besides the metrics. The flow state is the current one in the
// stage update and the cycle's restricted copy in the coarse forcing; q is rho nu~ or its saved
// restriction likewise. Ghost cells of rho, rho_u, rho_w, nu~ and q enter the faces that are not
// walls.
struct SaResidualInputs {
  const FlatArray* rho = nullptr;
  const FlatArray* rho_u = nullptr;
  const FlatArray* rho_w = nullptr;
  const FlatArray* du_dz = nullptr;  // velocity gradients: the in-plane vorticity
  const FlatArray* dw_dx = nullptr;
  const FlatArray* nu_tilde = nullptr;
  const FlatArray* rho_nu_tilde = nullptr;
  const FlatArray* wall_distance = nullptr;
  SaScales scales;
};

// Face-flux scratch of one block, owned by the caller; grown to the largest box on use. The rows
// of faces of one block run on the threads, each face written by one of them.
struct SaResidualWorkspace {
  std::vector<double> flux_i, flux_j;    // (1 + cb2) diffusion minus convection
  std::vector<double> slope_i, slope_j;  // dnu~/dn at the face
  std::vector<double> coef_i, coef_j;    // the face's diffusion coefficient per unit of dnu~/dn
  // Per interior cell of the last block the residual was formed for ([n - box.offset]): how fast
  // its diffusion takes rho nu~ out of the cell, per unit of rho nu~ (the sum over its faces of
  // coefficient times area over the face spacing, over the density). The update after the stage
  // treats this part implicitly.
  std::vector<double> diagonal;
};

// Face quantities (before multiplication by the face area) of family d (0: i-faces, 1: j-faces)
// of block b, each stored at the position of the face's high-side cell relative to the box
// offset, [box.index(...) - box.offset]: `flux` the (1 + cb2) diffusion minus the convection,
// `slope` the normal derivative of nu~ that the cb2 term of each cell multiplies. Entries of no
// such face keep what they held.
// `coef` (when given) the (1 + cb2) diffusion coefficient of the face over its spacing (the
// derivative of the face's diffusion flux by the nu~ of either cell, before the area).
void sa_face_fluxes_2d(const BlockTable& blocks, int block, int level, int d,
                       const CellMetrics& m, const SaResidualInputs& in,
                       std::vector<double>& flux, std::vector<double>& slope,
                       std::vector<double>* coef = nullptr);

// Writes the interior cells of block b on `level` of `sa_residual` and ws.diagonal; nothing else.
void spalart_allmaras_residual_2d(const BlockTable& blocks, int block, int level,
                                  const CellMetrics& m, const SaResidualInputs& in,
                                  FlatArray& sa_residual, SaResidualWorkspace& ws);

// Ghost values of nu~, rho nu~ and mu_t at the physical faces of every block on `level`, first
// ghost layer along each face's own cells: walls the negated interior value (zero on the face),
// symmetry planes the interior value, far field an upwind blend of the interior value and the
// free stream by the direction cosine of the mean face momentum. Links, interfaces and
// boundary-data faces are left alone.
void sa_farfield_boundary_2d(const BlockTable& blocks, int level, const FlowState& flow,
                             const CellMetrics& m, const SaFields& fields);

}  // namespace kes::solver::turbulence
