/*
 * Turns the conserved flow field of level 1 into text files of vorticity magnitude and Lambda2 at
 * the nodes of chosen grid planes. write_vorticity_planes runs the chain: cell values from
 * velocity gradients, halo cells, ghost edges and corners, node averages, then one file per plane.
 * Each step reads cells that the one before it filled, so the order is fixed.
 * check_vorticity_planes stands apart from the chain and stops the run on a plane list that the
 * grid cannot serve.
 */
#include "solver/output/vorticity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "solver/exchange/import.hpp"
#include "solver/output/cubic.hpp"
#include "solver/output/text_file.hpp"

namespace kes::solver::output {

// Interior cells next to a block face read their neighbour at index 0 or N+1, so density and
// momentum must be valid in the first halo layer before the call.
void compute_cell_vorticity(const BlockTable& blocks, const FlowState& flow,
                            const CellMetrics& metrics, FlatArray& vorticity, FlatArray& lambda2) {
  const FlatArray& rho = flow.rho;
  const FlatArray* mom[3] = {&flow.rho_u, &flow.rho_v, &flow.rho_w};
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    const int families = box.two_d() ? 2 : 3;  // 2D: the four in-plane faces only
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index c = box.index(i, j, k);
          // G[a][b] = d(u_a)/d(x_b) by Green-Gauss over the cell's faces, with density-weighted
          // face velocities.
          double g[3][3] = {};
          for (int d = 0; d < families; ++d) {
            const FaceMetrics& fm = metrics.family(d);
            const Index stride = box.stride(d);
            for (int side = 0; side < 2; ++side) {
              const Index other = side == 0 ? c - stride : c + stride;
              // A face is stored at the index of the cell on its high side: the low face of cell c
              // sits at c, the high face at c + stride. Sigma turns the stored normal outward on
              // the low side, so that a uniform velocity sums to zero over a closed cell.
              const Index face = side == 0 ? c : c + stride;
              const double sigma = side == 0 ? -1.0 : 1.0;
              const double rsum = rho[c] + rho[other];
              const double an = sigma * fm.area[face];
              const double n[3] = {fm.normal_x[face], fm.normal_y[face], fm.normal_z[face]};
              for (int a = 0; a < 3; ++a) {
                // Momentum sum over density sum, not the mean of two velocities: densities 1 and 3
                // with momenta 2 and 3 give 5 / 4 = 1.25, where the plain mean of the velocities 2
                // and 1 would be 1.5.
                const double uf = ((*mom[a])[c] + (*mom[a])[other]) / rsum;
                for (int e = 0; e < 3; ++e) g[a][e] += an * n[e] * uf;
              }
            }
          }
          // The sums so far are surface integrals; dividing by the cell volume makes them mean
          // gradients.
          const double inv_v = 1.0 / metrics.cell_volume[c];
          for (auto& row : g)
            for (double& v : row) v *= inv_v;
          const double wx = g[2][1] - g[1][2], wy = g[0][2] - g[2][0], wz = g[1][0] - g[0][1];
          vorticity[c] = std::sqrt(wx * wx + wy * wy + wz * wz);

          // M = (G + G^T)^2 + (G - G^T)^2 and the median root of its characteristic cubic.
          double s[3][3], w[3][3], m[3][3];
          for (int a = 0; a < 3; ++a)
            for (int e = 0; e < 3; ++e) {
              // Neither part carries the usual factor 1/2, so M and its roots are four times those
              // formed from the strain and rotation tensors. The sign of Lambda2 is not affected.
              s[a][e] = g[a][e] + g[e][a];
              w[a][e] = g[a][e] - g[e][a];
            }
          for (int a = 0; a < 3; ++a)
            for (int e = 0; e < 3; ++e) {
              double sum = 0.0;
              for (int q = 0; q < 3; ++q) sum += s[a][q] * s[q][e] + w[a][q] * w[q][e];
              m[a][e] = sum;
            }
          // Coefficients of x^3 + a2 x^2 + a1 x - det. M is symmetric, so its roots are real and
          // a1 can use squares of the upper off-diagonal entries. A diagonal M of 1, 2, 3 gives a2
          // = -6, a1 = 2 + 6 + 3 = 11 and det = 6, with median root 2.
          const double a2 = -(m[0][0] + m[1][1] + m[2][2]);
          const double a1 = m[0][0] * m[1][1] + m[1][1] * m[2][2] + m[0][0] * m[2][2] -
                            m[0][1] * m[0][1] - m[1][2] * m[1][2] - m[0][2] * m[0][2];
          const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                             m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
          // Taking element 1 as the median relies on solve_cubic_roots returning the roots in
          // order.
          lambda2[c] = solve_cubic_roots(1.0, a2, a1, -det)[1];
        }
  }
}

void fill_vorticity_halos(const BlockTable& blocks, FlatArray& vorticity, FlatArray& lambda2) {
  // Linked faces: both halo layers from the linked block, oriented as every other import.
  exchange::ImportSettings settings;
  settings.depth = 2;
  settings.interface_switch = 0;
  if (blocks.two_d)
    exchange::import_halo_scalars_2d(blocks, 1, {&vorticity, &lambda2}, settings);
  else
    exchange::import_halo_scalars_3d(blocks, 1, {&vorticity, &lambda2}, settings);

  // Physical boundaries and non-matching interfaces: the first interior layer.
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    const int nfaces = box.two_d() ? 4 : 6;
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      // Linked faces must stay out of this copy: it runs after the import and would replace the
      // neighbour's values with the block's own.
      const bool copy = (code >= -2 && code <= 1) || is_interface(code);
      if (!copy) continue;
      // Faces are numbered in low/high pairs per direction. Face 4 gives d = 1 on the high side,
      // so ghost = nj + 1, inner = nj, and the tangential loops run over i and k.
      const int d = (f - 1) / 2;
      const bool min = (f % 2) == 1;
      const int s = d == 0 ? 1 : 0, t = d == 2 ? 1 : 2;
      const int ghost = min ? 0 : box.cells(d) + 1, inner = min ? 1 : box.cells(d);
      for (int bt = 1; bt <= box.cells(t); ++bt)
        for (int a = 1; a <= box.cells(s); ++a) {
          int gi[3], ii[3];
          gi[d] = ghost;
          ii[d] = inner;
          gi[s] = ii[s] = a;
          gi[t] = ii[t] = bt;
          const Index to = box.index(gi[0], gi[1], gi[2]), from = box.index(ii[0], ii[1], ii[2]);
          vorticity[to] = vorticity[from];
          lambda2[to] = lambda2[from];
        }
    }
  }
}

// Call it after fill_vorticity_halos: the edge means read first-layer halo cells of the adjoining
// faces.
void fill_ghost_edges(const BlockTable& blocks, FlatArray& a) {
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    const int n[3] = {box.ni, box.nj, box.nk};
    auto at = [&](const int idx[3]) -> double& { return a[box.index(idx[0], idx[1], idx[2])]; };
    // Edges: two directions at a first-layer ghost index, the third over the interior. In 2D
    // only the edges along k exist (the four in-plane corners of the cell layer).
    const int runs = box.two_d() ? 1 : 3;
    for (int r = 0; r < runs; ++r) {
      const int run = 2 - r;  // k first, then j, then i
      const int d1 = run == 0 ? 1 : 0, d2 = run == 2 ? 1 : 2;
      for (int g1 : {0, n[d1] + 1})
        for (int g2 : {0, n[d2] + 1})
          for (int m = 1; m <= n[run]; ++m) {
            // At i = 0, j = 0 the edge cell (0, 0, m) becomes the mean of (1, 0, m) and (0, 1, m),
            // which are both face halo cells.
            int e[3], p1[3], p2[3];
            e[run] = p1[run] = p2[run] = m;
            e[d1] = g1;
            e[d2] = g2;
            p1[d1] = g1 == 0 ? 1 : n[d1];  // one step back into the block along d1
            p1[d2] = g2;
            p2[d1] = g1;
            p2[d2] = g2 == 0 ? 1 : n[d2];
            at(e) = 0.5 * (at(p1) + at(p2));
          }
    }
    if (box.two_d()) continue;
    // Corners, from their three edge neighbours.
    for (int gi : {0, n[0] + 1})
      for (int gj : {0, n[1] + 1})
        for (int gk : {0, n[2] + 1}) {
          // Stepping back along one direction from a corner lands on an edge cell, so all three
          // edge runs must be finished first. Corner (0, 0, 0) uses (1, 0, 0), (0, 1, 0) and (0,
          // 0, 1).
          const int c[3] = {gi, gj, gk};
          double sum = 0.0;
          for (int d = 0; d < 3; ++d) {
            int p[3] = {gi, gj, gk};
            p[d] = c[d] == 0 ? 1 : n[d];
            sum += at(p);
          }
          at(c) = 0.3333333 * sum;
        }
  }
}

void average_to_nodes(const BlockTable& blocks, const FlatArray& cell, FlatArray& node, double lo,
                      double hi) {
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    if (box.two_d()) {
      // Node i lies between cells i - 1 and i, so the outermost nodes read ghost cells 0 and N +
      // 1, including the edge and corner cells.
      for (int j = 1; j <= box.nj + 1; ++j)
        for (int i = 1; i <= box.ni + 1; ++i) {
          const double s = cell[box.index(i - 1, j - 1, 1)] + cell[box.index(i, j, 1)] +
                           cell[box.index(i - 1, j, 1)] + cell[box.index(i, j - 1, 1)];
          // The clip acts on the mean, not on the single cells. A NaN passes through both
          // comparisons unchanged.
          const double v = std::max(std::min(0.25 * s, hi), lo);
          node[box.node_index(i, j, 1)] = v;
          node[box.node_index(i, j, 2)] = v;
        }
      continue;
    }
    for (int k = 1; k <= box.nk + 1; ++k)
      for (int j = 1; j <= box.nj + 1; ++j)
        for (int i = 1; i <= box.ni + 1; ++i) {
          auto c = [&](int a, int bb, int cc) { return cell[box.index(a, bb, cc)]; };
          const double s = c(i - 1, j - 1, k - 1) + c(i, j, k) + c(i - 1, j, k) + c(i, j - 1, k) +
                           c(i - 1, j - 1, k) + c(i, j, k - 1) + c(i - 1, j, k - 1) +
                           c(i, j - 1, k - 1);
          node[box.node_index(i, j, k)] = std::max(std::min(0.125 * s, hi), lo);
        }
  }
}

void check_vorticity_planes(const BlockTable& blocks, const VorticityPlanes& planes) {
  for (std::size_t bi = 0; bi < planes.planes.size(); ++bi) {
    const auto& list = planes.planes[bi];
    const int b = static_cast<int>(bi) + 1;
    // An empty list is accepted even for a block number beyond the grid; the number is tested only
    // when there are planes to place, and before level_box is asked for that block.
    if (list.empty()) continue;
    if (b > blocks.nblock)
      fatal("ERROR: vortplanes.ctr: BLOCK " + std::to_string(b) + " IS NOT IN THE GRID");
    if (list.size() > static_cast<std::size_t>(kMaxVorticityPlanesPerBlock))
      fatal("ERROR: vortplanes.ctr: BLOCK " + std::to_string(b) + " HAS " +
            std::to_string(list.size()) + " PLANES, AT MOST 5 ARE ALLOWED");
    const LevelBox& box = blocks.level_box(b, 1);
    for (const VorticityPlane& p : list) {
      const std::string where =
          "ERROR: vortplanes.ctr: BLOCK " + std::to_string(b) + " PLANE " + std::to_string(p.number);
      if (p.number < 1 || p.number > 999)
        fatal(where + ": PLANE NUMBERS RUN FROM 1 TO 999");
      if (p.direction < 1 || p.direction > 3)
        fatal(where + ": DIRECTION " + std::to_string(p.direction) + " IS NOT 1, 2 OR 3");
      // The direction has to be checked before it selects a cell count. Positions count from 0 but
      // are reported from 1: with 8 cells, indices 0 to 8 are valid and the message speaks of 1 to
      // 9.
      const int n = box.cells(p.direction - 1);
      if (p.index < 0 || p.index > n)
        fatal(where + ": NODE PLANE " + std::to_string(p.index + 1) + " OUTSIDE 1 TO " +
              std::to_string(n + 1));
    }
  }
}

void write_vorticity_planes(const SolverContext& ctx, int& vorticity_dump_count) {
  const BlockTable& blocks = ctx.blocks;
  // Sized like the flow arrays so that the same flat indices reach the halo cells. Entries that no
  // step fills stay 0 and enter the node means as 0.
  const std::size_t size = ctx.flow.rho.size();
  FlatArray cell_vort(size, 0.0), cell_l2(size, 0.0), node_vort(size, 0.0), node_l2(size, 0.0);
  compute_cell_vorticity(blocks, ctx.flow, ctx.metrics, cell_vort, cell_l2);
  fill_vorticity_halos(blocks, cell_vort, cell_l2);
  fill_ghost_edges(blocks, cell_vort);
  fill_ghost_edges(blocks, cell_l2);
  // The magnitude cannot be negative, so only its upper end is capped. At these limits 9.0000 and
  // -9.0000000 still leave a blank in their 7 and 11 wide columns.
  average_to_nodes(blocks, cell_vort, node_vort, -std::numeric_limits<double>::infinity(), 9.0);
  average_to_nodes(blocks, cell_l2, node_l2, -9.0, 9.0);

  const NodeCoordinates& xyz = ctx.grid.current;
  for (int b : blocks.block_order) {
    // The plane lists may end before the last block; without this test planes[b - 1] would read
    // past them.
    if (static_cast<std::size_t>(b) > ctx.vorticity.planes.size()) continue;
    const LevelBox& box = blocks.level_box(b, 1);
    const int nodes[3] = {box.ni + 1, box.nj + 1, box.nk + 1};
    for (const VorticityPlane& plane : ctx.vorticity.planes[b - 1]) {
      const std::string name = vorticity_file_name(vorticity_dump_count, plane.number);
      std::string text;
      const int d = plane.direction - 1;
      if (d >= 0 && d <= 2) {
        const int s = d == 0 ? 1 : 0, t = d == 2 ? 1 : 2;
        // The first tangential direction runs fastest. In a block of 8 x 4 x 6 cells a plane of
        // direction 2 has 9 nodes in i and 7 in k, hence 63 lines.
        for (int bt = 1; bt <= nodes[t]; ++bt)
          for (int a = 1; a <= nodes[s]; ++a) {
            int idx[3];
            idx[d] = plane.index + 1;
            idx[s] = a;
            idx[t] = bt;
            const Index e = box.node_index(idx[0], idx[1], idx[2]);
            text += fmt::F(xyz.x[e], 11, 5) + fmt::F(xyz.y[e], 11, 5) + fmt::F(xyz.z[e], 11, 5) +
                    fmt::F(node_vort[e], 7, 4) + fmt::F(node_l2[e], 11, 7) + '\n';
          }
      }
      detail::write_text_file(name, text);
    }
  }
  // Raised once after all blocks, so that every plane file of this dump carries the same dump
  // number.
  ++vorticity_dump_count;
}

}  // namespace kes::solver::output
