#pragma once
// The convective residual and the artificial dissipation of a level: one flat array per
// conserved variable (2D rho, rho_u, rho_w, rho_e; 3D rho, rho_u, rho_v, rho_w, rho_e). The
// central flux assigns the residual of the interior cells of one block; the dissipation assigns
// the interior cells of every block of a level. The stage update adds the two.
#include "solver/core/conserved.hpp"

namespace kes::solver::central {

using FlowResidual = ConservedArrays;
using DissipationArrays = ConservedArrays;

}  // namespace kes::solver::central
