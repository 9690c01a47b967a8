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
#include <array>
#include <span>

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

// The first ghost layer of a list of cell arrays other than the flow variables (gradients,
// dissipation terms, turbulence variables), brought up to date like the flow variables above:
// with interfaces, the donor and halo records carry one value of each array, in the order of
// `arrays`. `vectors` names the Cartesian vectors among the arrays, each by the 0-based
// positions in `arrays` of its components (2D x, z; 3D x, y, z); they are imported one after
// the other, turned across periodic links, and then all remaining arrays together as scalars.
// direction_set >= 0: arrays[direction_set ..] are a direction set, 2 (2D) or 3 scalar arrays of a
// value per grid direction (i, j, k) of each cell. A ghost cell of a linked or interface face of
// direction d then takes in entry d the neighbour's value of the direction normal to the shared
// face, whichever of its own that is (a link may turn i into j); its other entries are not
// defined.
void exchange_arrays_one_layer_2d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                                  std::span<const std::array<int, 2>> vectors, const ExchangeSettings& settings,
                                  int direction_set = -1);
void exchange_arrays_one_layer_3d(const BlockTable& blocks, int level, std::span<FlatArray* const> arrays,
                                  std::span<const std::array<int, 3>> vectors, const ExchangeSettings& settings,
                                  int direction_set = -1);

}  // namespace kes::solver::boundary
