#pragma once
// A set of flat arrays, one per conserved variable: the residual, dissipation, forcing, viscous
// balance, sweep-start state and correction arrays of the multigrid cycle all take this shape.
// Equation order: 2D rho, rho_u, rho_w, rho_e (rho_v unused); 3D rho, rho_u, rho_v, rho_w, rho_e.
#include "solver/core/flat_array.hpp"
#include "solver/core/index.hpp"

namespace kes::solver {

struct ConservedArrays {
  FlatArray rho, rho_u, rho_v, rho_w, rho_e;

  // NIJKNB + 1 zero entries each; a set of a two-dimensional system (dims 2) leaves rho_v empty.
  void allocate(Index n, int dims = 3) {
    for (FlatArray* a : {&rho, &rho_u, &rho_v, &rho_w, &rho_e})
      if (a != &rho_v || dims == 3) *a = FlatArray(static_cast<std::size_t>(n + 1));
  }
  // Equation e in the order of the two-dimensional (4) or three-dimensional (5) system.
  FlatArray& eq2d(int e) { return e == 0 ? rho : e == 1 ? rho_u : e == 2 ? rho_w : rho_e; }
  FlatArray& eq3d(int e) {
    return e == 0 ? rho : e == 1 ? rho_u : e == 2 ? rho_v : e == 3 ? rho_w : rho_e;
  }
};

}  // namespace kes::solver
