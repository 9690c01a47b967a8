#include "solver/viscous/gradients.hpp"

#include <array>

#include "solver/boundary/flow_exchange.hpp"
#include "solver/core/parallel.hpp"
#include "common/axis_rotation.hpp"
#include "solver/exchange/faces.hpp"

namespace kes::solver::viscous {

void VelocityGradients::allocate(Index nvisc, bool two_d) {
  const std::size_t n = static_cast<std::size_t>(nvisc + 1);
  for (FlatArray* a : {&du_dx, &du_dz, &dw_dx, &dw_dz}) *a = FlatArray(n);
  for (FlatArray* a : {&du_dy, &dv_dx, &dv_dy, &dv_dz, &dw_dy}) {
    if (two_d)
      a->clear();
    else
      *a = FlatArray(n);
  }
}

FlatArray& VelocityGradients::at(int q, int a) {
  FlatArray* t[3][3] = {{&du_dx, &du_dy, &du_dz}, {&dv_dx, &dv_dy, &dv_dz}, {&dw_dx, &dw_dy, &dw_dz}};
  return *t[q][a];
}

const FlatArray& VelocityGradients::at(int q, int a) const {
  return const_cast<VelocityGradients*>(this)->at(q, a);
}

namespace {

// A cell's gradients (the mean values on its faces, times their areas and normals) cost about as
// much as eight cells of the central scheme's kernels, which the thread threshold counts in
// (parallel.hpp); counted as one, the gradients of the coarse levels ran on one thread.
constexpr Index kCellWeight = 8;

// Components of the dimension: 2D x and z (tensor indices 0 and 2), 3D x, y, z.
template <int D>
constexpr std::array<int, D> kAxes() {
  if constexpr (D == 2)
    return {0, 2};
  else
    return {0, 1, 2};
}

template <int D>
void gradients_of_block(const BlockTable& blocks, int level, int b, const FlowState& w,
                        const CellMetrics& m, VelocityGradients& g) {
  constexpr auto ax = kAxes<D>();
  const LevelBox& box = blocks.level_box(b, level);
  if (box.ni < 1 || box.nj < 1 || box.nk < 1) return;
  const FlatArray* mom[3] = {&w.rho_u, &w.rho_v, &w.rho_w};
  const FlatArray& rho = w.rho;
  const FlatArray& vol = m.cell_volume;
  FlatArray* out[3][3];
  for (int q = 0; q < D; ++q)
    for (int a = 0; a < D; ++a) out[q][a] = &g.at(ax[q], ax[a]);

  // Face codes and family data of the D directions.
  int low_code[3], high_code[3];
  const FaceMetrics* fam[3];
  const FlatArray* nrm[3][3];
  for (int d = 0; d < D; ++d) {
    low_code[d] = blocks.face(b, 2 * d + 1).code;
    high_code[d] = blocks.face(b, 2 * d + 2).code;
    fam[d] = &m.family(d);
    const FlatArray* n3[3] = {&fam[d]->normal_x, &fam[d]->normal_y, &fam[d]->normal_z};
    for (int a = 0; a < D; ++a) nrm[d][a] = n3[ax[a]];
  }

  // Each cell gathers the values of its own faces: the rows are independent.
  parallel::for_rows(1, box.nj, 1, box.nk, kCellWeight * box.ni, [&](int j, int k) {
      for (int i = 1; i <= box.ni; ++i) {
        const Index c = box.index(i, j, k);
        const int idx[3] = {i, j, k};
        const double r = 1.0 / vol[c];
        double acc[3][3] = {};
        for (int d = 0; d < D; ++d) {
          const FaceMetrics& f = *fam[d];
          const Index st = box.stride(d);
          const Index cn = c + st, cp = c - st;
          const int N = box.cells(d);
          double vh[3], vl[3];
          // High face: interpolated from c towards c + d.
          {
            const double s = f.inverse_spacing[cn], h = f.high_face_distance[c];
            const double rf = ((rho[cn] - rho[c]) * s) * h + rho[c];
            for (int q = 0; q < D; ++q) {
              const FlatArray& mq = *mom[ax[q]];
              vh[q] = (((mq[cn] - mq[c]) * s) * h + mq[c]) / rf;
            }
          }
          // Low face: interpolated from c towards c - d.
          {
            const double s = f.inverse_spacing[c], l = f.low_face_distance[c];
            const double rf = rho[c] - ((rho[c] - rho[cp]) * s) * l;
            for (int q = 0; q < D; ++q) {
              const FlatArray& mq = *mom[ax[q]];
              vl[q] = (mq[c] - ((mq[c] - mq[cp]) * s) * l) / rf;
            }
          }
          // Block faces: no slip on walls, slip on symmetry planes.
          auto treat = [&](int code, double* v, Index at) {
            if (is_wall(code)) {
              for (int q = 0; q < D; ++q) v[q] = 0.0;
            } else if (code == -2) {
              double vn = 0.0, cell[3];
              for (int q = 0; q < D; ++q) {
                cell[q] = (*mom[ax[q]])[c] / rho[c];
                vn += cell[q] * (*nrm[d][q])[at];
              }
              for (int q = 0; q < D; ++q) v[q] = cell[q] - vn * (*nrm[d][q])[at];
            }
          };
          if (idx[d] == 1) treat(low_code[d], vl, c);
          if (idx[d] == N) treat(high_code[d], vh, cn);
          const double ah = f.area[cn], al = f.area[c];
          for (int q = 0; q < D; ++q)
            for (int a = 0; a < D; ++a) {
              const double th = (vh[q] * (*nrm[d][a])[cn]) * ah;
              const double tl = (vl[q] * (*nrm[d][a])[c]) * al;
              acc[q][a] = d == 0 ? th - tl : (acc[q][a] + th) - tl;
            }
        }
        for (int q = 0; q < D; ++q)
          for (int a = 0; a < D; ++a) (*out[q][a])[c] = acc[q][a] * r;
      }
  });
}

// Packed order of the exchange records and the tensor indices of each position.
template <int D>
std::vector<std::array<int, 2>> packed_order() {
  std::vector<std::array<int, 2>> p;
  constexpr auto ax = kAxes<D>();
  for (int q = 0; q < D; ++q)
    for (int a = 0; a < D; ++a) p.push_back({ax[q], ax[a]});
  return p;
}

template <int D>
void exchange(MethodKey method, const BlockTable& blocks, int level,
              const boundary::ExchangeSettings& xs, VelocityGradients& g) {
  if (!viscous_method(method)) return;
  constexpr auto ax = kAxes<D>();
  std::vector<FlatArray*> arrays;
  for (const auto& qa : packed_order<D>()) arrays.push_back(&g.at(qa[0], qa[1]));
  // Column a of the tensor (the derivatives of u, v, w along coordinate a) is a vector.
  std::array<std::array<int, D>, D> columns;
  for (int a = 0; a < D; ++a)
    for (int q = 0; q < D; ++q) columns[a][q] = q * D + a;
  if constexpr (D == 2)
    boundary::exchange_arrays_one_layer_2d(blocks, level, arrays, columns, xs);
  else
    boundary::exchange_arrays_one_layer_3d(blocks, level, arrays, columns, xs);

  // The import has turned the velocity index (R G); turn the coordinate index of the same ghost
  // cells too (each row as a vector), so that the tensor arrives as R G R^T. The angle is that
  // of the sending face's code, as in the import.
  const double sector = xs.nsym != 0 ? 6.283185307179586 / static_cast<double>(xs.nsym) : 0.0;
  // Each face turns its own ghost cells: the faces of all blocks run on the threads.
  const int nfaces = 2 * D;
  parallel::for_block_faces(blocks, level, nfaces, [&](int b, int f) {
    const LevelBox& box = blocks.level_box(b, level);
    {
      const FaceLink& link = blocks.face(b, f);
      if (!is_imported_link(link, nfaces)) return;
      const int sending = blocks.face(link.neighbour_block, link.neighbour_face).code;
      if (sending != 3 && sending != 4) return;
      const double alpha = sending == 3 ? sector : -sector;
      const double sn = std::sin(alpha), cs = std::cos(alpha);
      const exchange::FaceFrame fr = exchange::face_frame(f);
      const int n1 = box.cells(fr.t1), n2 = box.cells(fr.t2), nn = box.cells(fr.normal);
      const int gl = exchange::ghost_layer(fr, nn, 1);
      for (int t2 = 1; t2 <= n2; ++t2)
        for (int t1 = 1; t1 <= n1; ++t1) {
          const auto cc = exchange::face_cell(fr, gl, t1, t2);
          const Index e = box.index(cc[0], cc[1], cc[2]);
          for (int q = 0; q < D; ++q) {
            double row[3] = {0.0, 0.0, 0.0};
            for (int a = 0; a < D; ++a) row[ax[a]] = g.at(ax[q], ax[a])[e];
            const double x = row[0], y = row[1], z = row[2];
            const int axis = xs.rotation_axis;
            const double t[3] = {rotate_x_component(axis, x, y, z, sn, cs),
                                 rotate_y_component(axis, x, y, z, sn, cs),
                                 rotate_z_component(axis, x, y, z, sn, cs)};
            for (int a = 0; a < D; ++a) g.at(ax[q], ax[a])[e] = t[ax[a]];
          }
        }
    }
  });
}

// Ghost cells of the faces that `select` picks: layer d (1..layers) from the interior cell at
// depth d (`same_depth`) or at depth 1, through `fill(ghost, interior, face_normal_index, face)`.
// The ghost cells of a face lie beyond it over its interior cells only, so no two faces share
// one and each face reads interior cells alone: the faces of all blocks run on the threads.
template <int D, class Select, class Fill>
void for_face_ghosts(const BlockTable& blocks, int level, int layers, bool same_depth,
                     Select&& select, Fill&& fill) {
  parallel::for_block_faces(blocks, level, 2 * D, [&](int b, int f) {
    const LevelBox& box = blocks.level_box(b, level);
    if (!select(blocks.face(b, f).code)) return;
    const exchange::FaceFrame fr = exchange::face_frame(f);
    const int n1 = box.cells(fr.t1), n2 = box.cells(fr.t2), nn = box.cells(fr.normal);
    if (nn < 1) return;
    for (int t2 = 1; t2 <= n2; ++t2)
      for (int t1 = 1; t1 <= n1; ++t1) {
        // The face's metrics sit at the cell above it: cell 1 of a min face, N + 1 of a max.
        const auto fc = exchange::face_cell(fr, fr.high ? nn + 1 : 1, t1, t2);
        const Index fn = box.index(fc[0], fc[1], fc[2]);
        for (int d = 1; d <= layers; ++d) {
          const int depth = same_depth ? (d < nn ? d : nn) : 1;
          const int inside = exchange::interior_layer(fr, nn, depth);
          const auto gc = exchange::face_cell(fr, exchange::ghost_layer(fr, nn, d), t1, t2);
          const auto ic = exchange::face_cell(fr, inside, t1, t2);
          fill(box.index(gc[0], gc[1], gc[2]), box.index(ic[0], ic[1], ic[2]), fn, fr.normal);
        }
      }
  });
}

template <int D>
void farfield(MethodKey method, const BlockTable& blocks, int level, VelocityGradients& g) {
  if (!viscous_method(method)) return;
  constexpr auto ax = kAxes<D>();
  for_face_ghosts<D>(
      blocks, level, D == 2 ? 1 : 2, false,
      [](int code) { return code == 1 || is_boundary_data(code); },
      [&](Index ghost, Index inside, Index, int) {
        for (int q = 0; q < D; ++q)
          for (int a = 0; a < D; ++a) {
            FlatArray& x = g.at(ax[q], ax[a]);
            x[ghost] = x[inside];
          }
      });
}

template <int D>
void symmetry(MethodKey method, const BlockTable& blocks, int level, const CellMetrics& m,
              VelocityGradients& g) {
  if (!viscous_method(method)) return;
  constexpr auto ax = kAxes<D>();
  for_face_ghosts<D>(
      blocks, level, D == 2 ? 1 : 2, true, [](int code) { return code == -2; },
      [&](Index ghost, Index inside, Index fn, int normal) {
        const FaceMetrics& fam = m.family(normal);
        const double n3[3] = {fam.normal_x[fn], fam.normal_y[fn], fam.normal_z[fn]};
        double n[3], mir[3][3], G[3][3];
        for (int a = 0; a < D; ++a) n[a] = n3[ax[a]];
        for (int a = 0; a < D; ++a)
          for (int c = 0; c < D; ++c) mir[a][c] = (a == c ? 1.0 : 0.0) - 2.0 * n[a] * n[c];
        for (int q = 0; q < D; ++q)
          for (int a = 0; a < D; ++a) G[q][a] = g.at(ax[q], ax[a])[inside];
        for (int q = 0; q < D; ++q)
          for (int a = 0; a < D; ++a) {
            double s = 0.0;
            for (int c = 0; c < D; ++c)
              for (int e = 0; e < D; ++e) s += mir[q][c] * G[c][e] * mir[e][a];
            g.at(ax[q], ax[a])[ghost] = s;
          }
      });
}

}  // namespace

void velocity_gradients_block_2d(const BlockTable& blocks, int level, int block,
                                 const FlowState& flow, const CellMetrics& metrics,
                                 VelocityGradients& g) {
  gradients_of_block<2>(blocks, level, block, flow, metrics, g);
}

void velocity_gradients_block_3d(const BlockTable& blocks, int level, int block,
                                 const FlowState& flow, const CellMetrics& metrics,
                                 VelocityGradients& g) {
  gradients_of_block<3>(blocks, level, block, flow, metrics, g);
}

void velocity_gradients_2d(MethodKey method, const BlockTable& blocks, int level,
                           const FlowState& flow, const CellMetrics& metrics,
                           VelocityGradients& g) {
  if (!viscous_method(method)) return;
  for (int b : blocks.block_order) gradients_of_block<2>(blocks, level, b, flow, metrics, g);
}

void velocity_gradients_3d(MethodKey method, const BlockTable& blocks, int level,
                           const FlowState& flow, const CellMetrics& metrics,
                           VelocityGradients& g) {
  if (!viscous_method(method)) return;
  for (int b : blocks.block_order) gradients_of_block<3>(blocks, level, b, flow, metrics, g);
}

void exchange_velocity_gradients_2d(MethodKey method, const BlockTable& blocks, int level,
                                    const boundary::ExchangeSettings& settings,
                                    VelocityGradients& g) {
  exchange<2>(method, blocks, level, settings, g);
}

void exchange_velocity_gradients_3d(MethodKey method, const BlockTable& blocks, int level,
                                    const boundary::ExchangeSettings& settings,
                                    VelocityGradients& g) {
  exchange<3>(method, blocks, level, settings, g);
}

void velocity_gradient_farfield_2d(MethodKey method, const BlockTable& blocks, int level,
                                   VelocityGradients& g) {
  farfield<2>(method, blocks, level, g);
}

void velocity_gradient_farfield_3d(MethodKey method, const BlockTable& blocks, int level,
                                   VelocityGradients& g) {
  farfield<3>(method, blocks, level, g);
}

void velocity_gradient_symmetry_2d(MethodKey method, const BlockTable& blocks, int level,
                                   const CellMetrics& metrics, VelocityGradients& g) {
  symmetry<2>(method, blocks, level, metrics, g);
}

void velocity_gradient_symmetry_3d(MethodKey method, const BlockTable& blocks, int level,
                                   const CellMetrics& metrics, VelocityGradients& g) {
  symmetry<3>(method, blocks, level, metrics, g);
}

void fill_velocity_gradient_halos_2d(MethodKey method, const BlockTable& blocks, int level,
                                     const CellMetrics& metrics,
                                     const boundary::ExchangeSettings& settings,
                                     VelocityGradients& g) {
  exchange<2>(method, blocks, level, settings, g);
  farfield<2>(method, blocks, level, g);
  symmetry<2>(method, blocks, level, metrics, g);
}

void fill_velocity_gradient_halos_3d(MethodKey method, const BlockTable& blocks, int level,
                                     const CellMetrics& metrics,
                                     const boundary::ExchangeSettings& settings,
                                     VelocityGradients& g) {
  exchange<3>(method, blocks, level, settings, g);
  farfield<3>(method, blocks, level, g);
  symmetry<3>(method, blocks, level, metrics, g);
}

}  // namespace kes::solver::viscous
