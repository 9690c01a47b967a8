/*
 * Finds the first grid cell corner that turns against the block as a whole. One pass sums the
 * signed turn of each corner of each cell, and the sign of that sum becomes the block's sense, so
 * left- and right-handed blocks are both accepted. A second pass in the same order, i fastest,
 * returns the first corner of opposite sign, or of zero turn when the caller counts those. In 2-D
 * only the x and z of plane k = 1 are used.
 */
#include "common/cell_folds.hpp"

#include <cmath>

namespace kes::grid {

std::optional<FoldedCorner> find_folded_corner(const GridBlock& g, bool two_d, bool zero_turn_folds) {
  const int ni = g.dims.imax - 1, nj = g.dims.jmax - 1, nk = two_d ? 1 : g.dims.kmax - 1;
  auto px = [&](int i, int j, int k) { return g.x[g.node_index(i, j, k)]; };
  auto py = [&](int i, int j, int k) { return g.y[g.node_index(i, j, k)]; };
  auto pz = [&](int i, int j, int k) { return g.z[g.node_index(i, j, k)]; };
  // The signed turn of one corner c of cell (i, j, k).
  auto turn2 = [&](int i, int j, int c) {
    // Corners go round the cell, so a unit square with x along i and z along j gives +1 at all
    // four.
    static const int ci[4] = {0, 1, 1, 0}, cj[4] = {0, 0, 1, 1};
    const int a = c, next = (c + 1) % 4, prev = (c + 3) % 4;
    const double x0 = px(i + ci[a], j + cj[a], 1), z0 = pz(i + ci[a], j + cj[a], 1);
    const double ux = px(i + ci[next], j + cj[next], 1) - x0, uz = pz(i + ci[next], j + cj[next], 1) - z0;
    const double vx = px(i + ci[prev], j + cj[prev], 1) - x0, vz = pz(i + ci[prev], j + cj[prev], 1) - z0;
    return ux * vz - uz * vx;
  };
  auto turn3 = [&](int i, int j, int k, int c) {
    const int a = c & 1, b = (c >> 1) & 1, d = (c >> 2) & 1;
    const int i0 = i + a, j0 = j + b, k0 = k + d;
    const int i1 = i + 1 - a, j1 = j + 1 - b, k1 = k + 1 - d;
    const double x0 = px(i0, j0, k0), y0 = py(i0, j0, k0), z0 = pz(i0, j0, k0);
    const double e[3][3] = {{px(i1, j0, k0) - x0, py(i1, j0, k0) - y0, pz(i1, j0, k0) - z0},
                            {px(i0, j1, k0) - x0, py(i0, j1, k0) - y0, pz(i0, j1, k0) - z0},
                            {px(i0, j0, k1) - x0, py(i0, j0, k1) - y0, pz(i0, j0, k1) - z0}};
    const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                       e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    // Each far-side index reverses one edge and so the determinant's sign; negating for an odd
    // count makes a cell's corners comparable.
    return (a + b + d) % 2 == 0 ? det : -det;
  };
  const int corners = two_d ? 4 : 8;
  auto turn = [&](int i, int j, int k, int c) { return two_d ? turn2(i, j, c) : turn3(i, j, k, c); };
  double sense = 0.0;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        for (int c = 0; c < corners; ++c) sense += turn(i, j, k, c);
  // A zero, NaN or infinite sum gives no sense to compare with, so the result is empty here too.
  if (!(sense != 0.0) || !std::isfinite(sense)) return std::nullopt;
  for (int k = 1; k <= nk; ++k)
    for (int j = 1; j <= nj; ++j)
      for (int i = 1; i <= ni; ++i)
        for (int c = 0; c < corners; ++c) {
          const double t = turn(i, j, k, c);
          const bool against = t * sense < 0.0;
          const bool zero = t == 0.0;
          if (!against && !(zero_turn_folds && zero)) continue;
          FoldedCorner f;
          f.i = i;
          f.j = j;
          f.k = k;
          // The corner's own node: in 3-D, c = 5 (binary 101) is (i+1, j, k+1).
          f.ni = i + (two_d ? (c == 1 || c == 2) : (c & 1));
          f.nj = j + (two_d ? (c >= 2) : ((c >> 1) & 1));
          f.nk = k + (two_d ? 0 : ((c >> 2) & 1));
          f.zero = !against;
          return f;
        }
  return std::nullopt;
}

}  // namespace kes::grid
