#pragma once
// The flow-variable exchange: brings the flow variables of every block of the process, on one
// level, up to date in the two ghost layers of each face linked to another block (codes 2, 3, 4)
// and of each non-matching interface face (|code| > 99). Physical faces are left to the
// boundary conditions.
//
// With interfaces, the donor files and halo files carry one record per cell in the order
// density, x-, (3D: y-,) z-momentum, total energy, pressure (3D: the file order of the conserved
// variables, not the storage order). Then the momenta are imported as a vector (turned across
// periodic links) and density, energy and pressure as scalars. Interior cells and physical
// ghost cells keep their values; in 2D the y-momentum array is not touched.
#include "solver/boundary/interfaces.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::boundary {

struct ExchangeSettings {
  int nsym = 1;           // periodic sectors of the grid
  int rotation_axis = 1;  // FLOW.ROTATION.AXIS: 1 x, 2 y, 3 z
  InterfaceRun interfaces;  // mode 0: linked faces only
};

void exchange_flow_3d(const BlockTable& blocks, int level, FlowState& flow, const ExchangeSettings& settings);
void exchange_flow_2d(const BlockTable& blocks, int level, FlowState& flow, const ExchangeSettings& settings);

}  // namespace kes::solver::boundary
