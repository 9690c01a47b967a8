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

  const Index base = local_base(box), sj = box.stride_j();
  const FaceStates &fi = ws.face_state[0], &fj = ws.face_state[1];
  const FaceMetrics &mi = metrics.i, &mj = metrics.j;
  // Flux of the face state at local position f through the face metrics at flat position n.
  struct Flux {
    double mass, mom_x, mom_z, energy;
  };
  auto flux = [](const FaceStates& st, Index f, const FaceMetrics& m, Index n) {
    const double a = m.area[n], nx = m.normal_x[n], nz = m.normal_z[n];
    const double q = (st.rho_u[f] * nx + st.rho_w[f] * nz) * a / st.rho[f];
    const double p = st.p[f];
    return Flux{st.rho[f] * q, st.rho_u[f] * q + p * nx * a, st.rho_w[f] * q + p * nz * a,
                (st.rho_e[f] + p) * q};
  };
  parallel_cells(box, [&](Index n) {
    const Index f = n - base;
    const Flux e = flux(fi, f + 1, mi, n + 1), w = flux(fi, f, mi, n);
    const Flux no = flux(fj, f + sj, mj, n + sj), so = flux(fj, f, mj, n);
    residual.rho[n] = e.mass - w.mass + no.mass - so.mass;
    residual.rho_u[n] = e.mom_x - w.mom_x + no.mom_x - so.mom_x;
    residual.rho_w[n] = e.mom_z - w.mom_z + no.mom_z - so.mom_z;
    residual.rho_e[n] = e.energy - w.energy + no.energy - so.energy;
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

  const Index base = local_base(box);
  const Index stride[3] = {1, box.stride_j(), box.stride_k()};
  // Convective and pressure parts of the flux of one face, kept apart: the momentum sums take
  // the six convective terms before the six pressure terms.
  struct Flux {
    double mass, cx, cy, cz, px, py, pz, energy;
  };
  auto flux = [&](int d, Index n) {
    const FaceStates& st = ws.face_state[d];
    const FaceMetrics& m = metrics.family(d);
    const Index f = n - base;
    const double a = m.area[n], nx = m.normal_x[n], ny = m.normal_y[n], nz = m.normal_z[n];
    const double u = (st.rho_u[f] * nx + st.rho_v[f] * ny + st.rho_w[f] * nz) * a / st.rho[f];
    const double p = st.p[f];
    return Flux{st.rho[f] * u,   st.rho_u[f] * u, st.rho_v[f] * u, st.rho_w[f] * u,
                p * nx * a,      p * ny * a,      p * nz * a,      (st.rho_e[f] + p) * u};
  };
  parallel_cells(box, [&](Index n) {
    Flux hi[3], lo[3];
    for (int d = 0; d < 3; ++d) {
      hi[d] = flux(d, n + stride[d]);
      lo[d] = flux(d, n);
    }
    double mass = hi[0].mass - lo[0].mass, en = hi[0].energy - lo[0].energy;
    double mx = hi[0].cx - lo[0].cx, my = hi[0].cy - lo[0].cy, mz = hi[0].cz - lo[0].cz;
    for (int d = 1; d < 3; ++d) {
      mass = mass + hi[d].mass - lo[d].mass;
      en = en + hi[d].energy - lo[d].energy;
      mx = mx + hi[d].cx - lo[d].cx;
      my = my + hi[d].cy - lo[d].cy;
      mz = mz + hi[d].cz - lo[d].cz;
    }
    for (int d = 0; d < 3; ++d) {
      mx = mx + hi[d].px - lo[d].px;
      my = my + hi[d].py - lo[d].py;
      mz = mz + hi[d].pz - lo[d].pz;
    }
    residual.rho[n] = mass;
    residual.rho_u[n] = mx;
    residual.rho_v[n] = my;
    residual.rho_w[n] = mz;
    residual.rho_e[n] = en;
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
