#include "solver/central/central_flux.hpp"

#include <algorithm>
#include <string>

#include "common/error.hpp"
#include "solver/central/loops.hpp"

namespace kes::solver::central {

Index largest_box(const BlockTable& blocks) {
  Index largest = 0;
  for (const auto& levels : blocks.levels)
    for (const LevelBox& box : levels) largest = std::max(largest, box.size());
  return largest;
}

void CentralFluxWorkspace::allocate(const BlockTable& blocks) {
  capacity = 0;
  reserve(largest_box(blocks));
}

void CentralFluxWorkspace::reserve(Index box_entries) {
  if (box_entries <= capacity && capacity > 0) return;
  capacity = std::max(box_entries, Index(1));
  for (FaceStates& f : face_state) f.allocate(capacity);
}

namespace {

void refuse_scheme(SchemeKey) {
  fatal("ERROR: SOLVER.CONVECTIVE_SCHEME NOT RECOGNISED: USE JAMESON, VANLEER OR ROE");
}

}  // namespace

void central_flux_2d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                     const CellMetrics& metrics, const CentralSettings& settings,
                     FlowResidual& residual, CentralFluxWorkspace& ws) {
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  ws.reserve(box.size());
  for (int d = 0; d < 2; ++d)
    central_face_states_2d(d, flow, metrics.family(d), settings.gamma, box,
                           is_closed_face(blocks.face(b, 2 * d + 1).code),
                           is_closed_face(blocks.face(b, 2 * d + 2).code),
                           settings.wall_pressure_type, ws.face_state[d]);

  // The flux of every face once, in place of its state (mass, x- and z-momentum, energy in the
  // rho, rho_u, rho_w, rho_e slots); then each cell's balance of its four faces.
  const Index base = local_base(box), sj = box.stride_j();
  for (int d = 0; d < 2; ++d) {
    FaceStates& st = ws.face_state[d];
    const FaceMetrics& m = metrics.family(d);
    double* __restrict rho = st.rho.data();
    double* __restrict ru = st.rho_u.data();
    double* __restrict rw = st.rho_w.data();
    double* __restrict re = st.rho_e.data();
    const double* __restrict pf = st.p.data();
    const double* __restrict area = m.area.data();
    const double* __restrict nxs = m.normal_x.data();
    const double* __restrict nzs = m.normal_z.data();
    parallel_face_rows(box, d, [&](Index n0, Index count) {
      for (Index n = n0; n < n0 + count; ++n) {
        const Index f = n - base;
        const double a = area[n], nx = nxs[n], nz = nzs[n];
        const double q = (ru[f] * nx + rw[f] * nz) * a / rho[f];
        const double p = pf[f];
        const double mass = rho[f] * q, mom_x = ru[f] * q + p * nx * a;
        const double mom_z = rw[f] * q + p * nz * a, energy = (re[f] + p) * q;
        rho[f] = mass;
        ru[f] = mom_x;
        rw[f] = mom_z;
        re[f] = energy;
      }
    });
  }
  const FaceStates &fi = ws.face_state[0], &fj = ws.face_state[1];
  parallel_cell_rows(box, [&](Index n0, Index count) {
    const double* __restrict im = fi.rho.data() - base;
    const double* __restrict ix = fi.rho_u.data() - base;
    const double* __restrict iz = fi.rho_w.data() - base;
    const double* __restrict ie = fi.rho_e.data() - base;
    const double* __restrict jm = fj.rho.data() - base;
    const double* __restrict jx = fj.rho_u.data() - base;
    const double* __restrict jz = fj.rho_w.data() - base;
    const double* __restrict je = fj.rho_e.data() - base;
    double* __restrict r0 = residual.rho.data();
    double* __restrict r1 = residual.rho_u.data();
    double* __restrict r2 = residual.rho_w.data();
    double* __restrict r3 = residual.rho_e.data();
    for (Index n = n0; n < n0 + count; ++n) {
      r0[n] = im[n + 1] - im[n] + jm[n + sj] - jm[n];
      r1[n] = ix[n + 1] - ix[n] + jx[n + sj] - jx[n];
      r2[n] = iz[n + 1] - iz[n] + jz[n + sj] - jz[n];
      r3[n] = ie[n + 1] - ie[n] + je[n + sj] - je[n];
    }
  });
}

void central_flux_3d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                     const CellMetrics& metrics, const CentralSettings& settings,
                     FlowResidual& residual, CentralFluxWorkspace& ws) {
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  ws.reserve(box.size());
  for (int d = 0; d < 3; ++d)
    central_face_states_3d(d, flow, metrics.family(d), settings.gamma, box,
                           is_closed_face(blocks.face(b, 2 * d + 1).code),
                           is_closed_face(blocks.face(b, 2 * d + 2).code),
                           settings.wall_pressure_type, ws.face_state[d]);

  // The convective part of every face's flux once, in place of its state (mass, momenta, energy
  // in the rho, rho_u, rho_v, rho_w, rho_e slots; the pressure stays). The momentum sums of a
  // cell take the six convective terms before the six pressure terms p n S.
  const Index base = local_base(box);
  const Index stride[3] = {1, box.stride_j(), box.stride_k()};
  for (int d = 0; d < 3; ++d) {
    FaceStates& st = ws.face_state[d];
    const FaceMetrics& m = metrics.family(d);
    parallel_face_rows(box, d, [&](Index n0, Index count) {
      double* __restrict rho = st.rho.data() - base;
      double* __restrict ru = st.rho_u.data() - base;
      double* __restrict rv = st.rho_v.data() - base;
      double* __restrict rw = st.rho_w.data() - base;
      double* __restrict re = st.rho_e.data() - base;
      const double* __restrict pf = st.p.data() - base;
      const double* __restrict area = m.area.data();
      const double* __restrict nxs = m.normal_x.data();
      const double* __restrict nys = m.normal_y.data();
      const double* __restrict nzs = m.normal_z.data();
      for (Index n = n0; n < n0 + count; ++n) {
        const double a = area[n], nx = nxs[n], ny = nys[n], nz = nzs[n];
        const double u = (ru[n] * nx + rv[n] * ny + rw[n] * nz) * a / rho[n];
        const double mass = rho[n] * u, cx = ru[n] * u, cy = rv[n] * u, cz = rw[n] * u;
        const double energy = (re[n] + pf[n]) * u;
        rho[n] = mass;
        ru[n] = cx;
        rv[n] = cy;
        rw[n] = cz;
        re[n] = energy;
      }
    });
  }
  // Each cell's balance: the three directions written out, so that the inner loop over i reads
  // unit-stride rows through restrict pointers. Per variable the face differences are added in
  // direction order (i, j, k), the pressure terms of the momenta after all convective ones.
  const Index sj = stride[1], sk = stride[2];
  const FaceStates &si = ws.face_state[0], &sj_ = ws.face_state[1], &sk_ = ws.face_state[2];
  const FaceMetrics &mi = metrics.i, &mj = metrics.j, &mk = metrics.k;
  parallel_cell_rows(box, [&](Index n0, Index count) {
    const double *__restrict im = si.rho.data() - base, *__restrict ix = si.rho_u.data() - base,
                 *__restrict iy = si.rho_v.data() - base, *__restrict iz = si.rho_w.data() - base,
                 *__restrict ie = si.rho_e.data() - base, *__restrict ip = si.p.data() - base;
    const double *__restrict jm = sj_.rho.data() - base, *__restrict jx = sj_.rho_u.data() - base,
                 *__restrict jy = sj_.rho_v.data() - base, *__restrict jz = sj_.rho_w.data() - base,
                 *__restrict je = sj_.rho_e.data() - base, *__restrict jp = sj_.p.data() - base;
    const double *__restrict km = sk_.rho.data() - base, *__restrict kx = sk_.rho_u.data() - base,
                 *__restrict ky = sk_.rho_v.data() - base, *__restrict kz = sk_.rho_w.data() - base,
                 *__restrict ke = sk_.rho_e.data() - base, *__restrict kp = sk_.p.data() - base;
    const double *__restrict ia = mi.area.data(), *__restrict inx = mi.normal_x.data(),
                 *__restrict iny = mi.normal_y.data(), *__restrict inz = mi.normal_z.data();
    const double *__restrict ja = mj.area.data(), *__restrict jnx = mj.normal_x.data(),
                 *__restrict jny = mj.normal_y.data(), *__restrict jnz = mj.normal_z.data();
    const double *__restrict ka = mk.area.data(), *__restrict knx = mk.normal_x.data(),
                 *__restrict kny = mk.normal_y.data(), *__restrict knz = mk.normal_z.data();
    double* __restrict r0 = residual.rho.data();
    double* __restrict r1 = residual.rho_u.data();
    double* __restrict r2 = residual.rho_v.data();
    double* __restrict r3 = residual.rho_w.data();
    double* __restrict r4 = residual.rho_e.data();
    for (Index n = n0; n < n0 + count; ++n) {
      const Index hi = n + 1, hj = n + sj, hk = n + sk;
      double mass = im[hi] - im[n], en = ie[hi] - ie[n];
      double mx = ix[hi] - ix[n], my = iy[hi] - iy[n];
      double mz = iz[hi] - iz[n];
      mass = mass + jm[hj] - jm[n];
      en = en + je[hj] - je[n];
      mx = mx + jx[hj] - jx[n];
      my = my + jy[hj] - jy[n];
      mz = mz + jz[hj] - jz[n];
      mass = mass + km[hk] - km[n];
      en = en + ke[hk] - ke[n];
      mx = mx + kx[hk] - kx[n];
      my = my + ky[hk] - ky[n];
      mz = mz + kz[hk] - kz[n];
      {
        const double ph = ip[hi], pl = ip[n], ah = ia[hi], al = ia[n];
        mx = mx + ph * inx[hi] * ah - pl * inx[n] * al;
        my = my + ph * iny[hi] * ah - pl * iny[n] * al;
        mz = mz + ph * inz[hi] * ah - pl * inz[n] * al;
      }
      {
        const double ph = jp[hj], pl = jp[n], ah = ja[hj], al = ja[n];
        mx = mx + ph * jnx[hj] * ah - pl * jnx[n] * al;
        my = my + ph * jny[hj] * ah - pl * jny[n] * al;
        mz = mz + ph * jnz[hj] * ah - pl * jnz[n] * al;
      }
      {
        const double ph = kp[hk], pl = kp[n], ah = ka[hk], al = ka[n];
        mx = mx + ph * knx[hk] * ah - pl * knx[n] * al;
        my = my + ph * kny[hk] * ah - pl * kny[n] * al;
        mz = mz + ph * knz[hk] * ah - pl * knz[n] * al;
      }
      r0[n] = mass;
      r1[n] = mx;
      r2[n] = my;
      r3[n] = mz;
      r4[n] = en;
    }
  });
}

namespace {

// The upwind residual of a "VAN" or "ROE" dispatch.
void upwind_dispatch(SchemeKey scheme, const BlockTable& blocks, int b, int level,
                     const FlowState& flow, const CellMetrics& metrics, FlowResidual& residual,
                     const UpwindCall& up) {
  if (!up.settings || !up.workspace)
    fatal("ERROR: CONVECTIVE SCHEME " + std::string(code_word(scheme)) +
          " (UPWIND) CALLED WITHOUT ITS SETTINGS");
  const upwind::UpwindFlux kind =
      scheme == SchemeKey::VAN ? upwind::UpwindFlux::VanLeer : upwind::UpwindFlux::Roe;
  upwind::upwind_residual(kind, blocks, b, level, flow, metrics, *up.settings, residual,
                          *up.workspace);
}

}  // namespace

void convective_flux_2d(SchemeKey scheme, const BlockTable& blocks, int b, int level,
                        const FlowState& flow, const CellMetrics& metrics,
                        const CentralSettings& settings, FlowResidual& residual,
                        CentralFluxWorkspace& ws, const UpwindCall& upwind) {
  if (scheme == SchemeKey::VAN || scheme == SchemeKey::ROE)
    return upwind_dispatch(scheme, blocks, b, level, flow, metrics, residual, upwind);
  if (scheme != SchemeKey::JAM) refuse_scheme(scheme);
  central_flux_2d(blocks, b, level, flow, metrics, settings, residual, ws);
}

void convective_flux_3d(SchemeKey scheme, const BlockTable& blocks, int b, int level,
                        const FlowState& flow, const CellMetrics& metrics,
                        const CentralSettings& settings, FlowResidual& residual,
                        CentralFluxWorkspace& ws, const UpwindCall& upwind) {
  if (scheme == SchemeKey::VAN || scheme == SchemeKey::ROE)
    return upwind_dispatch(scheme, blocks, b, level, flow, metrics, residual, upwind);
  if (scheme != SchemeKey::JAM) refuse_scheme(scheme);
  central_flux_3d(blocks, b, level, flow, metrics, settings, residual, ws);
}

}  // namespace kes::solver::central
