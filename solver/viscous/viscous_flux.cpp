#include "solver/viscous/viscous_flux.hpp"

#include <algorithm>

#include "solver/core/parallel.hpp"
#include "solver/multigrid/transfer.hpp"

namespace kes::solver::viscous {

void ViscousFluxWorkspace::allocate(const BlockTable& blocks) {
  Index largest = 0;
  for (int b : blocks.block_order)
    for (int l = 1; l <= blocks.nmesh; ++l)
      largest = std::max(largest, blocks.level_box(b, l).local_size());
  // Two-dimensional runs: the three equations (x-, z-momentum, energy) of the i and j faces.
  const int families = blocks.two_d ? 2 : 3, equations = blocks.two_d ? 3 : 4;
  for (int d = 0; d < 3; ++d)
    for (int e = 0; e < 4; ++e) {
      if (d < families && e < equations)
        face[d][e].assign(static_cast<std::size_t>(largest + 1), 0.0);
      else
        std::vector<double>().swap(face[d][e]);
    }
}

namespace {

// Face values of one face of family d, between cell c (above) and p (below).
template <int D>
struct FaceValues {
  double u[3] = {0, 0, 0};  // velocity components (2D: x, z)
  double g[3][3] = {};      // gradient G[q][a] (2D: indices 0 x, 1 z)
  double mu_t = 0.0;
};

template <int D>
constexpr std::array<int, D> axes() {
  if constexpr (D == 2)
    return {0, 2};
  else
    return {0, 1, 2};
}

// The stress flux of every face of family d of block b (velocity and gradients on the face,
// their wall and slip-plane values, the stresses along the face normal), into the workspace's
// face arrays of that family.
template <int D>
void face_stresses(const BlockTable& blocks, int b, int d, const LevelBox& box,
                   const FlowState& w, const FaceMetrics& f, const VelocityGradients& grad,
                   const FlatArray* mut, ViscousFluxWorkspace& ws) {
  constexpr auto ax = axes<D>();
  const int N[3] = {box.ni, box.nj, box.nk};
  const FlatArray* mom[3] = {&w.rho_u, &w.rho_v, &w.rho_w};
  const FlatArray& rho = w.rho;
  const FlatArray* G[3][3];
  for (int q = 0; q < D; ++q)
    for (int a = 0; a < D; ++a) G[q][a] = &grad.at(ax[q], ax[a]);
  // Face values of the block at their flat position less off (1 .. local size).
  const Index off = box.local_base() - 1;
  const FlatArray* n3[3] = {&f.normal_x, &f.normal_y, &f.normal_z};
  const FlatArray* nrm[3];
  for (int a = 0; a < D; ++a) nrm[a] = n3[ax[a]];
  const int low_code = blocks.face(b, 2 * d + 1).code, high_code = blocks.face(b, 2 * d + 2).code;
  const Index st = box.stride(d);
  int hi[3] = {N[0], N[1], N[2]};
  hi[d] = N[d] + 1;
  std::vector<double>* T = ws.face[d];
  // Each face writes its own entry of the workspace: the rows of faces are independent.
  parallel::for_rows(1, hi[1], 1, hi[2], kFaceWeight * hi[0], [&](int j, int k) {
      for (int i = 1; i <= hi[0]; ++i) {
        const int idx[3] = {i, j, k};
        const int fnum = idx[d];
        const Index c = box.index(i, j, k), p = c - st;
        const double dl = f.low_face_distance[c], sg = f.inverse_spacing[c];
        auto interp = [&](const FlatArray& q) { return q[c] - ((q[c] - q[p]) * dl) * sg; };
        FaceValues<D> v;
        const double rf = interp(rho);
        for (int q = 0; q < D; ++q) v.u[q] = interp(*mom[ax[q]]) / rf;
        for (int q = 0; q < D; ++q)
          for (int a = 0; a < D; ++a) v.g[q][a] = interp(*G[q][a]);
        if (mut) v.mu_t = interp(*mut);
        const bool low = fnum == 1, high = fnum == N[d] + 1;
        const int code = low ? low_code : high ? high_code : 2;
        if (is_wall(code)) {
          // No slip: zero velocity and eddy viscosity, gradients from the first two cells.
          for (int q = 0; q < D; ++q) v.u[q] = 0.0;
          v.mu_t = 0.0;
          const Index c1 = low ? c : p;               // cell 1 (or N)
          const Index c2 = low ? c + st : p - st;     // cell 2 (or N - 1)
          const double dist = low ? f.low_face_distance[c] : f.high_face_distance[p];
          const double sig = low ? f.inverse_spacing[c + st] : f.inverse_spacing[p];
          for (int q = 0; q < D; ++q)
            for (int a = 0; a < D; ++a) {
              const FlatArray& x = *G[q][a];
              if constexpr (D == 2)
                v.g[q][a] = x[c1] - (x[c2] - x[c1]) * (dist * sig);
              else
                v.g[q][a] = x[c1] - ((x[c2] - x[c1]) * dist) * sig;
            }
        } else if (code == -2) {
          // Slip plane: the tangential part of the boundary cell's velocity; the gradient is
          // the mean of the cell's and its mirror image's (the ghost), whatever spacing the
          // geometry gives the plane, so the shear stress along the plane vanishes.
          const Index cell = low ? c : p, ghost = low ? p : c;
          for (int q = 0; q < D; ++q)
            for (int a = 0; a < D; ++a)
              v.g[q][a] = ((*G[q][a])[cell] + (*G[q][a])[ghost]) * 0.5;
          if (mut) v.mu_t = (*mut)[cell];
          double vn = 0.0, vc[3];
          for (int q = 0; q < D; ++q) {
            vc[q] = (*mom[ax[q]])[cell] / rho[cell];
            vn += vc[q] * (*nrm[q])[c];
          }
          for (int q = 0; q < D; ++q) v.u[q] = vc[q] - vn * (*nrm[q])[c];
        }
        if (code != -2) {
          // The derivative along the face normal comes from the two cells beside the face (on
          // a wall face from the wall cell and the wall's zero velocity). The mean of the two
          // cell gradients alone would not see a velocity that alternates from cell to cell,
          // and near a wall, where the flow is slow, nothing else would damp it.
          for (int q = 0; q < D; ++q) {
            double dn;
            if (is_wall(code)) {
              const Index cell = low ? c : p;
              const double dist = low ? f.low_face_distance[c] : f.high_face_distance[p];
              const double uc = (*mom[ax[q]])[cell] / rho[cell];
              dn = (low ? uc : -uc) / dist;
            } else {
              dn = ((*mom[ax[q]])[c] / rho[c] - (*mom[ax[q]])[p] / rho[p]) * sg;
            }
            double an = 0.0;
            for (int a = 0; a < D; ++a) an += v.g[q][a] * (*nrm[a])[c];
            for (int a = 0; a < D; ++a) v.g[q][a] += (dn - an) * (*nrm[a])[c];
          }
        }
        const Index local = c - off;
        if constexpr (D == 2) {
          const double nx = (*nrm[0])[c], nz = (*nrm[1])[c];
          const double ux = v.g[0][0], uz = v.g[0][1], wx = v.g[1][0], wz = v.g[1][1];
          const double u = v.u[0], ww = v.u[1];
          const double mu = v.mu_t + 1.0, m2 = mu * 2.0;
          const double t = ((ux + wz) * m2) / -3.0;
          const double txx = ux * m2 + t, tzz = t + wz * m2, txz = mu * (uz + wx);
          T[0][local] = nx * txx + nz * txz;
          T[1][local] = nz * tzz + nx * txz;
          T[2][local] = nx * (txx * u + ww * txz) + nz * (tzz * ww + txz * u);
        } else {
          const double nx = (*nrm[0])[c], ny = (*nrm[1])[c], nz = (*nrm[2])[c];
          const double u = v.u[0], vv = v.u[1], ww = v.u[2];
          const double div = (v.g[0][0] + v.g[1][1]) + v.g[2][2];
          const double txx = 2.0 * v.g[0][0] + (-0.6666666667) * div;
          const double tyy = 2.0 * v.g[1][1] + (-0.6666666667) * div;
          const double tzz = 2.0 * v.g[2][2] + (-0.6666666667) * div;
          const double txy = v.g[0][1] + v.g[1][0];
          const double txz = v.g[0][2] + v.g[2][0];
          const double tyz = v.g[1][2] + v.g[2][1];
          T[0][local] = nx * txx + ny * txy + nz * txz;
          T[1][local] = ny * tyy + nx * txy + nz * tyz;
          T[2][local] = nz * tzz + nx * txz + ny * tyz;
          T[3][local] = nx * (txx * u + txy * vv + txz * ww) +
                        ny * (tyy * vv + txy * u + tyz * ww) +
                        nz * (tzz * ww + txz * u + tyz * vv);
        }
      }
  });
}

// The viscous residual of every interior cell of the block: the balance of its faces' stress
// fluxes times their areas, scaled by M / Re.
template <int D>
void cell_balance(const LevelBox& box, const CellMetrics& m, const ViscousScale& scale,
                  const ViscousFluxWorkspace& ws, ConservedArrays& out) {
  const int N[3] = {box.ni, box.nj, box.nk};
  const Index off = box.local_base() - 1;
  const double s = scale.factor();
  if constexpr (D == 2) {
    FlatArray* res[3] = {&out.rho_u, &out.rho_w, &out.rho_e};
    const FlatArray &ai = m.i.area, &aj = m.j.area;
    const Index sj = box.stride_j();
    // Each cell takes the difference of its own faces' fluxes: rows of cells are independent.
    parallel::for_rows(1, N[1], 1, N[2], kFaceWeight * N[0], [&](int j, int k) {
        for (int i = 1; i <= N[0]; ++i) {
          const Index c = box.index(i, j, k), l = c - off;
          for (int e = 0; e < 3; ++e) {
            const std::vector<double>& Fi = ws.face[0][e];
            const std::vector<double>& Fj = ws.face[1][e];
            (*res[e])[c] = -s * ((Fi[l + 1] * ai[c + 1] - Fi[l] * ai[c]) +
                                 (Fj[l + sj] * aj[c + sj] - Fj[l] * aj[c]));
          }
        }
    });
  } else {
    FlatArray* res[4] = {&out.rho_u, &out.rho_v, &out.rho_w, &out.rho_e};
    const FlatArray &ai = m.i.area, &aj = m.j.area, &ak = m.k.area;
    const Index sj = box.stride_j(), sk = box.stride_k();
    parallel::for_rows(1, N[1], 1, N[2], kFaceWeight * N[0], [&](int j, int k) {
        for (int i = 1; i <= N[0]; ++i) {
          const Index c = box.index(i, j, k), l = c - off;
          for (int e = 0; e < 4; ++e) {
            const std::vector<double>& Ti = ws.face[0][e];
            const std::vector<double>& Tj = ws.face[1][e];
            const std::vector<double>& Tk = ws.face[2][e];
            (*res[e])[c] = 0.0 - (((((Ti[l + 1] * ai[c + 1] - Ti[l] * ai[c]) +
                                     Tj[l + sj] * aj[c + sj]) -
                                    Tj[l] * aj[c]) +
                                   Tk[l + sk] * ak[c + sk]) -
                                  Tk[l] * ak[c]) *
                                     s;
          }
        }
    });
  }
}

template <int D>
void block_flux(const BlockTable& blocks, int level, int b, const FlowState& w,
                const CellMetrics& m, const VelocityGradients& grad, const FlatArray* mut,
                const ViscousScale& scale, ConservedArrays& out, ViscousFluxWorkspace& ws) {
  const LevelBox& box = blocks.level_box(b, level);
  if (box.ni < 1 || box.nj < 1 || box.nk < 1) return;
  for (int d = 0; d < D; ++d) face_stresses<D>(blocks, b, d, box, w, m.family(d), grad, mut, ws);
  cell_balance<D>(box, m, scale, ws, out);
}

// Coarse ghosts of far-field and boundary-data faces: the mean of the two fine first-layer
// ghosts that each covers.
// Each face writes its own coarse ghost cells: the faces of all blocks run on the threads.
void coarse_farfield_ghosts(const BlockTable& blocks, int level, VelocityGradients& g) {
  parallel::for_block_faces(blocks, level, 4, [&](int b, int f) {
    const LevelBox& cb = blocks.level_box(b, level);
    const LevelBox& fb = blocks.level_box(b, level - 1);
    {
      const int code = blocks.face(b, f).code;
      if (code != 1 && !is_boundary_data(code)) return;
      const bool along_i = f <= 2;  // an i-face: cells run along j
      const int n = along_i ? cb.nj : cb.ni;
      for (int t = 1; t <= n; ++t) {
        Index c, f1, f2;
        if (along_i) {
          const int gc = f == 1 ? 0 : cb.ni + 1, gf = f == 1 ? 0 : 2 * cb.ni + 1;
          c = cb.index(gc, t, 1);
          f1 = fb.index(gf, 2 * t - 1, 1);
          f2 = fb.index(gf, 2 * t, 1);
        } else {
          const int gc = f == 3 ? 0 : cb.nj + 1, gf = f == 3 ? 0 : 2 * cb.nj + 1;
          c = cb.index(t, gc, 1);
          f1 = fb.index(2 * t - 1, gf, 1);
          f2 = fb.index(2 * t, gf, 1);
        }
        for (FlatArray* a : {&g.du_dx, &g.du_dz, &g.dw_dx, &g.dw_dz})
          (*a)[c] = ((*a)[f1] + (*a)[f2]) * 0.5;
      }
    }
  });
}

}  // namespace

void viscous_flux_2d(MethodKey method, const BlockTable& blocks, int level, int block,
                     const FlowState& flow, const CellMetrics& metrics,
                     const VelocityGradients& g, const FlatArray* eddy_viscosity,
                     const ViscousScale& scale, ConservedArrays& out, ViscousFluxWorkspace& ws) {
  if (!viscous_method(method)) return;
  block_flux<2>(blocks, level, block, flow, metrics, g, eddy_viscosity, scale, out, ws);
}

void viscous_flux_3d(MethodKey method, const BlockTable& blocks, int level, int block,
                     const FlowState& flow, const CellMetrics& metrics,
                     const VelocityGradients& g, const ViscousScale& scale, ConservedArrays& out,
                     ViscousFluxWorkspace& ws) {
  if (!viscous_method(method)) return;
  block_flux<3>(blocks, level, block, flow, metrics, g, nullptr, scale, out, ws);
}

void viscous_coarse_levels_2d(MethodKey method, const BlockTable& blocks,
                              const FlowState& restricted, const CellMetrics& metrics,
                              const FlatArray* eddy_viscosity, const ViscousScale& scale,
                              const boundary::ExchangeSettings& settings, VelocityGradients& g,
                              ConservedArrays& viscous_residual, ConservedArrays& viscous_forcing,
                              ViscousFluxWorkspace& ws) {
  if (!viscous_method(method)) return;
  for (int b : blocks.block_order)
    parallel::for_interior_cells(blocks.level_box(b, 1), [&](int, int, int, Index n) {
      viscous_forcing.rho_u[n] = 0.0;
      viscous_forcing.rho_w[n] = 0.0;
      viscous_forcing.rho_e[n] = 0.0;
    });
  if (blocks.nmesh <= 1) return;
  velocity_gradients_2d(method, blocks, 1, restricted, metrics, g);
  fill_velocity_gradient_halos_2d(method, blocks, 1, metrics, settings, g);
  for (int level = 2; level <= blocks.nmesh; ++level) {
    for (int b : blocks.block_order)
      viscous_flux_2d(method, blocks, level - 1, b, restricted, metrics, g, eddy_viscosity, scale,
                      viscous_residual, ws);
    restrict_interior(blocks, level, metrics.cell_volume, {&g.du_dx, &g.du_dz, &g.dw_dx, &g.dw_dz});
    coarse_farfield_ghosts(blocks, level, g);
    exchange_velocity_gradients_2d(method, blocks, level, settings, g);
    velocity_gradient_symmetry_2d(method, blocks, level, metrics, g);
    for (int b : blocks.block_order)
      viscous_flux_2d(method, blocks, level, b, restricted, metrics, g, eddy_viscosity, scale,
                      viscous_residual, ws);
    form_coarse_forcing(blocks, level, viscous_residual, viscous_forcing);
  }
}

}  // namespace kes::solver::viscous
