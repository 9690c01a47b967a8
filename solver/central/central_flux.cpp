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
  parallel_cell_rows(box, [&](Index n0, Index count) {
    const double* fm[3];
    const double* fx[3];
    const double* fy[3];
    const double* fz[3];
    const double* fe[3];
    const double* fp[3];
    const double* ar[3];
    const double* nx[3];
    const double* ny[3];
    const double* nz[3];
    for (int d = 0; d < 3; ++d) {
      const FaceStates& st = ws.face_state[d];
      fm[d] = st.rho.data() - base;
      fx[d] = st.rho_u.data() - base;
      fy[d] = st.rho_v.data() - base;
      fz[d] = st.rho_w.data() - base;
      fe[d] = st.rho_e.data() - base;
      fp[d] = st.p.data() - base;
      const FaceMetrics& m = metrics.family(d);
      ar[d] = m.area.data();
      nx[d] = m.normal_x.data();
      ny[d] = m.normal_y.data();
      nz[d] = m.normal_z.data();
    }
    double* __restrict r0 = residual.rho.data();
    double* __restrict r1 = residual.rho_u.data();
    double* __restrict r2 = residual.rho_v.data();
    double* __restrict r3 = residual.rho_w.data();
    double* __restrict r4 = residual.rho_e.data();
    for (Index n = n0; n < n0 + count; ++n) {
      double mass = fm[0][n + 1] - fm[0][n], en = fe[0][n + 1] - fe[0][n];
      double mx = fx[0][n + 1] - fx[0][n], my = fy[0][n + 1] - fy[0][n];
      double mz = fz[0][n + 1] - fz[0][n];
      for (int d = 1; d < 3; ++d) {
        const Index h = n + stride[d];
        mass = mass + fm[d][h] - fm[d][n];
        en = en + fe[d][h] - fe[d][n];
        mx = mx + fx[d][h] - fx[d][n];
        my = my + fy[d][h] - fy[d][n];
        mz = mz + fz[d][h] - fz[d][n];
      }
      for (int d = 0; d < 3; ++d) {
        const Index h = n + stride[d];
        const double ph = fp[d][h], pl = fp[d][n], ah = ar[d][h], al = ar[d][n];
        mx = mx + ph * nx[d][h] * ah - pl * nx[d][n] * al;
        my = my + ph * ny[d][h] * ah - pl * ny[d][n] * al;
        mz = mz + ph * nz[d][h] * ah - pl * nz[d][n] * al;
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
