#pragma once
// Physical boundary conditions of the flow variables: the two ghost layers of every block face
// with a physical face code, on one multigrid level of every block of the process.
//
//  - Walls (codes 0, -1) and symmetry planes (-2): both ghost layers take the boundary cell's
//    values unchanged. The ghosts carry no wall condition by design: slip and no-slip walls are
//    treated in the flux kernels, and the same copy serves fixed and moving grids.
//  - Far field (code 1): by the normal momentum m.n (inflow beyond 1e-7 into the block) and the
//    normal Mach number: supersonic outflow copies the cell, supersonic inflow takes the free
//    stream, subsonic outflow fixes the pressure at the free-stream value, subsonic inflow takes
//    the free-stream total conditions at the cell's speed along the incidence direction. With
//    zero free-stream Mach number the j-min face (and the j-max and, in 3D, k-max faces, whose
//    inflow points from the face centre toward the origin) have their own subsonic states.
//  - Every other code keeps its ghost values (block links, interfaces, boundary-data faces).
// Only a face's own tangential range is written, never the halo's edges and corners.
//
// A far-field boundary cell with non-positive density or pressure, a subsonic inflow state with
// c^2 <= 0, and a zero-Mach j-max or k-max face whose corner nodes average to the origin have no
// defined ghost state: the run stops with a message naming the block, the face and the cell (for
// a non-physical cell, which only a diverging run makes, with the settings to lower).
#include <string>

#include "solver/core/blocks.hpp"
#include "solver/core/context.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::boundary {

struct FarField {
  double p = 0.0;    // free-stream pressure 1/gamma
  double rho = 1.0;  // free-stream density
  double u = 0.0;    // free-stream x-velocity M cos(alpha)
  double w = 0.0;    // free-stream z-velocity M sin(alpha)
  double gamma = 1.4;
  double mach = 0.0;
  double alpha = 0.0;      // incidence in radians
  bool zero_mach = false;  // |FLOW.MACH| < 1e-9
  // What a run that blows up should change, for the message of a non-physical far-field cell
  // (the divergence advice of the run's settings); a general one when not given.
  const std::string* advice = nullptr;
};

// The far-field values of a run: its free stream, SCALE.GAMMA, FLOW.MACH, the incidence in radians
// and the zero-Mach flag.
inline FarField make_far_field(const FreeStream& fs, double gamma, double mach, double alpha_radians,
                               int zero_mach_flag) {
  FarField f;
  f.p = fs.p;
  f.rho = fs.rho;
  f.u = fs.u;
  f.w = fs.w;
  f.gamma = gamma;
  f.mach = mach;
  f.alpha = alpha_radians;
  f.zero_mach = zero_mach_flag != 0;
  return f;
}

// Three-dimensional grids: faces 1..6, all six flow arrays, unit normals x, y, z of the i, j and
// k faces, node coordinates x, y, z.
void apply_flow_boundaries_3d(const BlockTable& blocks, int level, FlowState& flow,
                              const CellMetrics& metrics, const NodeCoordinates& nodes,
                              const FarField& far_field);

// Two-dimensional grids (x-z plane): faces 1..4, density, x- and z-momentum, energy and pressure
// (the y-momentum array is not touched), normals x and z, node coordinates x and z.
void apply_flow_boundaries_2d(const BlockTable& blocks, int level, FlowState& flow,
                              const CellMetrics& metrics, const NodeCoordinates& nodes,
                              const FarField& far_field);

}  // namespace kes::solver::boundary
