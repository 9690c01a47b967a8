/*
 * Gives each node the mean of the eight cells round it; the outermost nodes read cells 0 and imax,
 * so face, edge and corner ghosts must be filled first.
 */
#include "post/averaging.hpp"

namespace kes::post {

void average_cells_to_nodes(const BlockArray& c, const BlockDims& d, BlockArray& node) {
  for (int k = 0; k < d.kmax; ++k)
    for (int j = 0; j < d.jmax; ++j)
      for (int i = 0; i < d.imax; ++i) {
        const double s = c(i + 1, j + 1, k + 1) + c(i, j + 1, k + 1) + c(i, j, k + 1) +
                         c(i + 1, j, k + 1) + c(i + 1, j + 1, k) + c(i, j + 1, k) + c(i, j, k) +
                         c(i + 1, j, k);
        node(i, j, k) = 0.125 * s;
      }
}

}  // namespace kes::post
