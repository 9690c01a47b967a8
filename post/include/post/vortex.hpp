#pragma once
// Velocity gradients by Green-Gauss face sums, vorticity magnitude and the Lambda2 criterion.
#include <array>

#include "post/fields.hpp"

namespace kes::post {

// Vorticity magnitude and Lambda2 of every interior cell of one block; needs the face ghost
// cells of density and momentum, the volumes and the block's face geometry.
void compute_vortex_measures(const BlockDims& dims, const CellGeometry& geom, BlockCells& cells);

// Real parts of the roots of x^3 + a2 x^2 + a1 x + a0, largest first, by Cardano's formula in
// single-precision complex arithmetic. Where the discriminant is not negative (a repeated root,
// reached through rounding for a symmetric matrix) the real cube roots of the real bases are
// taken, so that the roots stay exact; a zero base has the root 0.
std::array<double, 3> solve_cubic_cardano(double a2, double a1, double a0);

// Lambda2 (the middle eigenvalue of S*S + W*W with S = G + G^T, W = G^T - G) of a gradient.
double lambda2_of_gradient(const std::array<std::array<double, 3>, 3>& g);

}  // namespace kes::post
