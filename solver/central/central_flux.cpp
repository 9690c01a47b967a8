#include "solver/central/central_flux.hpp"

#include <algorithm>
#include <string>

#include "common/error.hpp"
#include "solver/central/loops.hpp"
#include "solver/core/row_kernel.hpp"

namespace kes::solver::central {

Index largest_box(const BlockTable& blocks) {
  Index largest = 0;
  for (const auto& levels : blocks.levels)
    for (const LevelBox& box : levels) largest = std::max(largest, box.local_size());
  return largest;
}

void CentralFluxWorkspace::allocate(const BlockTable& blocks) {
  capacity = 0;
  directions = 0;
  reserve(largest_box(blocks), blocks.two_d ? 2 : 3);
}

void CentralFluxWorkspace::reserve(Index box_entries, int dirs) {
  if (box_entries <= capacity && dirs <= directions && capacity > 0) return;
  capacity = std::max({box_entries, capacity, Index(1)});
  directions = std::max(directions, dirs);
  for (int d = 0; d < directions; ++d) face_state[static_cast<std::size_t>(d)].allocate(capacity);
}

void CentralFluxWorkspace::reserve_strips(int strips, Index width) {
  const Index have = row_width > 0 ? Index(strip_buffers.size()) / (12 * row_width) : 0;
  if (width <= row_width && strips <= have) return;
  row_width = std::max(width, row_width);
  strip_buffers.assign(static_cast<std::size_t>(std::max<Index>(strips, have) * 12 * row_width),
                       0.0);
}

namespace {

void refuse_scheme(SchemeKey) {
  fatal("ERROR: SOLVER.CONVECTIVE_SCHEME NOT RECOGNISED: USE JAMESON, VANLEER OR ROE");
}

}  // namespace

namespace {

// Row kernels: restrict parameters, so that the loops over i vectorise. Face arrays are indexed
// by the flat position of the face's high cell.

// 2D flux of every face of a row in place of its state: mass, x- and z-momentum, energy.
KES_ROW_KERNEL
void face_flux_row_2d(Index n0, Index count, double* __restrict rho, double* __restrict ru,
                      double* __restrict rw, double* __restrict re,
                      const double* __restrict pf, const double* __restrict area,
                      const double* __restrict nxs, const double* __restrict nzs) {
  for (Index n = n0; n < n0 + count; ++n) {
    const double a = area[n], nx = nxs[n], nz = nzs[n];
    const double q = (ru[n] * nx + rw[n] * nz) * a / rho[n];
    const double p = pf[n];
    const double mass = rho[n] * q, mom_x = ru[n] * q + p * nx * a;
    const double mom_z = rw[n] * q + p * nz * a, energy = (re[n] + p) * q;
    rho[n] = mass;
    ru[n] = mom_x;
    rw[n] = mom_z;
    re[n] = energy;
  }
}

// 2D balance of one variable over a row of cells from the row's buffers: high less low face of i
// (fi holds the row's count + 1 faces), then of j (fl the faces below the row, fh above); with
// `add`, the cell's value of add follows. r and add are indexed from the row's first cell n0.
KES_ROW_KERNEL
void row_balance_2d(Index count, const double* __restrict fi, const double* __restrict fl,
                    const double* __restrict fh, double* __restrict r) {
  for (Index i = 0; i < count; ++i) r[i] = fi[i + 1] - fi[i] + fh[i] - fl[i];
}
KES_ROW_KERNEL
void row_balance_add_2d(Index count, const double* __restrict fi, const double* __restrict fl,
                        const double* __restrict fh, const double* __restrict add,
                        double* __restrict r) {
  for (Index i = 0; i < count; ++i) r[i] = fi[i + 1] - fi[i] + fh[i] - fl[i] + add[i];
}

// 3D convective flux of every face of a row in place of its state (the pressure stays).
KES_ROW_KERNEL
void face_flux_row_3d(Index n0, Index count, double* __restrict rho, double* __restrict ru,
                      double* __restrict rv, double* __restrict rw, double* __restrict re,
                      const double* __restrict pf, const double* __restrict area,
                      const double* __restrict nxs, const double* __restrict nys,
                      const double* __restrict nzs) {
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
}

// 3D balance of a scalar (mass, energy) over a row: the face differences of i, j, k in order.
KES_ROW_KERNEL
void scalar_balance_row_3d(Index n0, Index count, Index sj, Index sk,
                           const double* __restrict fi, const double* __restrict fj,
                           const double* __restrict fk, double* __restrict r) {
  for (Index n = n0; n < n0 + count; ++n) {
    double b = fi[n + 1] - fi[n];
    b = b + fj[n + sj] - fj[n];
    b = b + fk[n + sk] - fk[n];
    r[n] = b;
  }
}

// 3D balance of the three momentum components over a row: per component the three convective
// face differences, then the pressure terms p n S of the high less the low face of i, j, k.
KES_ROW_KERNEL
void momentum_balance_row_3d(Index n0, Index count, Index sj, Index sk,
                             const double* __restrict xi, const double* __restrict xj,
                             const double* __restrict xk, const double* __restrict yi,
                             const double* __restrict yj, const double* __restrict yk,
                             const double* __restrict zi, const double* __restrict zj,
                             const double* __restrict zk, const double* __restrict pi,
                             const double* __restrict pj, const double* __restrict pk,
                             const double* __restrict nxi, const double* __restrict nxj,
                             const double* __restrict nxk, const double* __restrict nyi,
                             const double* __restrict nyj, const double* __restrict nyk,
                             const double* __restrict nzi, const double* __restrict nzj,
                             const double* __restrict nzk, const double* __restrict ai,
                             const double* __restrict aj, const double* __restrict ak,
                             double* __restrict rx, double* __restrict ry,
                             double* __restrict rz) {
  for (Index n = n0; n < n0 + count; ++n) {
    const Index hi = n + 1, hj = n + sj, hk = n + sk;
    double mx = xi[hi] - xi[n], my = yi[hi] - yi[n], mz = zi[hi] - zi[n];
    mx = mx + xj[hj] - xj[n];
    my = my + yj[hj] - yj[n];
    mz = mz + zj[hj] - zj[n];
    mx = mx + xk[hk] - xk[n];
    my = my + yk[hk] - yk[n];
    mz = mz + zk[hk] - zk[n];
    {
      const double ph = pi[hi], pl = pi[n], ah = ai[hi], al = ai[n];
      mx = mx + ph * nxi[hi] * ah - pl * nxi[n] * al;
      my = my + ph * nyi[hi] * ah - pl * nyi[n] * al;
      mz = mz + ph * nzi[hi] * ah - pl * nzi[n] * al;
    }
    {
      const double ph = pj[hj], pl = pj[n], ah = aj[hj], al = aj[n];
      mx = mx + ph * nxj[hj] * ah - pl * nxj[n] * al;
      my = my + ph * nyj[hj] * ah - pl * nyj[n] * al;
      mz = mz + ph * nzj[hj] * ah - pl * nzj[n] * al;
    }
    {
      const double ph = pk[hk], pl = pk[n], ah = ak[hk], al = ak[n];
      mx = mx + ph * nxk[hk] * ah - pl * nxk[n] * al;
      my = my + ph * nyk[hk] * ah - pl * nyk[n] * al;
      mz = mz + ph * nzk[hk] * ah - pl * nzk[n] * al;
    }
    rx[n] = mx;
    ry[n] = my;
    rz[n] = mz;
  }
}

// The face state (as central_face_states_2d forms it on an open face) and its flux in one pass:
// mass, x- and z-momentum, energy.
KES_ROW_KERNEL
void state_flux_row_2d(Index n0, Index count, Index s, double gamma,
                       const double* __restrict rho, const double* __restrict mx,
                       const double* __restrict mz, const double* __restrict e,
                       const double* __restrict dlo, const double* __restrict r,
                       const double* __restrict area, const double* __restrict nxs,
                       const double* __restrict nzs, double* __restrict o_mass,
                       double* __restrict o_mx, double* __restrict o_mz,
                       double* __restrict o_e) {
  for (Index n = n0; n < n0 + count; ++n) {
    const FaceState f = interpolated_face_state_2d(rho, mx, mz, e, n, n - s, dlo[n] * r[n], gamma);
    const double rf = f.rho, mxf = f.mx, mzf = f.mz, ef = f.e, p = f.p;
    const double a = area[n], nx = nxs[n], nz = nzs[n];
    const double q = (mxf * nx + mzf * nz) * a / rf;
    o_mass[n] = rf * q;
    o_mx[n] = mxf * q + p * nx * a;
    o_mz[n] = mzf * q + p * nz * a;
    o_e[n] = (ef + p) * q;
  }
}

// The face state (the plain mean, as central_face_states_3d forms it on an open face), its
// convective flux and its pressure in one pass.
KES_ROW_KERNEL
void state_flux_row_3d(Index n0, Index count, Index s, double gamma,
                       const double* __restrict rho, const double* __restrict mx,
                       const double* __restrict my, const double* __restrict mz,
                       const double* __restrict e, const double* __restrict area,
                       const double* __restrict nxs, const double* __restrict nys,
                       const double* __restrict nzs, double* __restrict o_mass,
                       double* __restrict o_cx, double* __restrict o_cy,
                       double* __restrict o_cz, double* __restrict o_e,
                       double* __restrict o_p) {
  for (Index n = n0; n < n0 + count; ++n) {
    const FaceState f = mean_face_state_3d(rho, mx, my, mz, e, n, n - s, gamma);
    const double rf = f.rho, mxf = f.mx, myf = f.my, mzf = f.mz, ef = f.e, p = f.p;
    const double a = area[n], nx = nxs[n], ny = nys[n], nz = nzs[n];
    const double u = (mxf * nx + myf * ny + mzf * nz) * a / rf;
    o_mass[n] = rf * u;
    o_cx[n] = mxf * u;
    o_cy[n] = myf * u;
    o_cz[n] = mzf * u;
    o_e[n] = (ef + p) * u;
    o_p[n] = p;
  }
}

}  // namespace

void central_flux_2d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                     const CellMetrics& metrics, const CentralSettings& settings,
                     FlowResidual& residual, CentralFluxWorkspace& ws,
                     const ConservedArrays* add) {
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  ws.reserve(box.local_size(), 2);

  // The closed end faces (walls, symmetry planes) first: their states in the face-state slots,
  // replaced there by their flux (mass, x- and z-momentum, energy in the rho, rho_u, rho_w, rho_e
  // slots).
  const Index base = local_base(box), sj = box.stride_j();
  bool wall_min[2], wall_max[2];
  for (int d = 0; d < 2; ++d) {
    wall_min[d] = is_closed_face(blocks.face(b, 2 * d + 1).code);
    wall_max[d] = is_closed_face(blocks.face(b, 2 * d + 2).code);
    if (!wall_min[d] && !wall_max[d]) continue;
    FaceStates& st = ws.face_state[static_cast<std::size_t>(d)];
    const FaceMetrics& m = metrics.family(d);
    const Index s = box.stride(d);
    central_wall_face_states_2d(d, flow, m, settings.gamma, box, wall_min[d], wall_max[d],
                                settings.wall_pressure_type, st);
    auto flux = [&](Index n0, Index count) {
      face_flux_row_2d(n0, count, st.rho.data() - base, st.rho_u.data() - base,
                       st.rho_w.data() - base, st.rho_e.data() - base, st.p.data() - base,
                       m.area.data(), m.normal_x.data(), m.normal_z.data());
    };
    if (wall_min[d]) for_layer_rows(box, d, 1, flux);
    if (wall_max[d])
      for_layer_rows(box, d, box.cells(d), [&](Index n0, Index c) { flux(n0 + s, c); });
  }

  // Then the rows of cells, strip by strip: the fluxes of a row's i faces and of the j faces
  // above it into the strip's row buffers (the open faces straight from the cells beside them,
  // the closed ones from the face states), and each cell's balance of its four faces at once.
  // The j faces above a row are those below the next: each flux is formed once per strip, and
  // no face flux passes through memory.
  const int ni = box.ni, nj = box.nj;
  const int strips = parallel::strip_count(1, nj, ni);
  ws.reserve_strips(strips, ni + 1);
  const FaceMetrics &mi = metrics.family(0), &mj = metrics.family(1);
  FlatArray* const r[4] = {&residual.rho, &residual.rho_u, &residual.rho_w, &residual.rho_e};
  const FlatArray* const plus[4] = {add ? &add->rho : nullptr, add ? &add->rho_u : nullptr,
                                    add ? &add->rho_w : nullptr, add ? &add->rho_e : nullptr};
  const double gamma = settings.gamma;
  parallel::for_strips(1, nj, ni, strips, [&](int strip, int first, int last) {
    double* fi[4];
    double* below[4];
    double* above[4];
    for (int v = 0; v < 4; ++v) {
      fi[v] = ws.strip_buffer(strip, v);
      below[v] = ws.strip_buffer(strip, 4 + v);
      above[v] = ws.strip_buffer(strip, 8 + v);
    }
    // The fluxes of the faces n0 .. n0 + count - 1 of direction d into out[v][0 ..], the closed
    // ones (the first (d = 0), or all of a closed j layer) from the face states.
    auto fluxes = [&](int d, Index n0, Index count, bool closed_layer, double* const* out) {
      const FaceMetrics& m = d == 0 ? mi : mj;
      const FaceStates& st = ws.face_state[static_cast<std::size_t>(d)];
      const FlatArray* const slot[4] = {&st.rho, &st.rho_u, &st.rho_w, &st.rho_e};
      if (closed_layer) {
        for (int v = 0; v < 4; ++v)
          std::copy_n(slot[v]->data() + (n0 - base), count, out[v]);
        return;
      }
      state_flux_row_2d(n0, count, d == 0 ? 1 : sj, gamma, flow.rho.data(), flow.rho_u.data(),
                        flow.rho_w.data(), flow.rho_e.data(), m.low_face_distance.data(),
                        m.inverse_spacing.data(), m.area.data(), m.normal_x.data(),
                        m.normal_z.data(), out[0] - n0, out[1] - n0, out[2] - n0, out[3] - n0);
    };
    fluxes(1, box.index(1, first, 1), ni, first == 1 && wall_min[1], below);
    for (int j = first; j <= last; ++j) {
      const Index row = box.index(1, j, 1);
      fluxes(0, row, ni + 1, false, fi);
      const FaceStates& si = ws.face_state[0];
      const FlatArray* const slot_i[4] = {&si.rho, &si.rho_u, &si.rho_w, &si.rho_e};
      for (int v = 0; v < 4; ++v) {
        if (wall_min[0]) fi[v][0] = (*slot_i[v])[static_cast<std::size_t>(row - base)];
        if (wall_max[0]) fi[v][ni] = (*slot_i[v])[static_cast<std::size_t>(row + ni - base)];
      }
      fluxes(1, row + sj, ni, j == nj && wall_max[1], above);
      for (int v = 0; v < 4; ++v) {
        double* out = r[v]->data() + row;
        if (add)
          row_balance_add_2d(ni, fi[v], below[v], above[v], plus[v]->data() + row, out);
        else
          row_balance_2d(ni, fi[v], below[v], above[v], out);
      }
      std::swap(below, above);
    }
  });
}

void central_flux_3d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                     const CellMetrics& metrics, const CentralSettings& settings,
                     FlowResidual& residual, CentralFluxWorkspace& ws) {
  const LevelBox& box = blocks.level_box(b, level);
  if (!box_has_cells(box)) return;
  ws.reserve(box.local_size(), 3);

  // The convective part of every face's flux once, in the rho, rho_u, rho_v, rho_w, rho_e slots
  // of the direction's face states (mass, momenta, energy), the face pressure in the p slot:
  // open faces straight from the cells beside them, the closed end faces then from their own
  // states. The momentum sums of a cell take the six convective terms before the six pressure
  // terms p n S.
  const Index base = local_base(box);
  for (int d = 0; d < 3; ++d) {
    FaceStates& st = ws.face_state[d];
    const FaceMetrics& m = metrics.family(d);
    const Index s = box.stride(d);
    parallel_face_rows(box, d, [&](Index n0, Index count) {
      state_flux_row_3d(n0, count, s, settings.gamma, flow.rho.data(), flow.rho_u.data(),
                        flow.rho_v.data(), flow.rho_w.data(), flow.rho_e.data(), m.area.data(),
                        m.normal_x.data(), m.normal_y.data(), m.normal_z.data(),
                        st.rho.data() - base, st.rho_u.data() - base, st.rho_v.data() - base,
                        st.rho_w.data() - base, st.rho_e.data() - base, st.p.data() - base);
    });
    const bool wall_min = is_closed_face(blocks.face(b, 2 * d + 1).code);
    const bool wall_max = is_closed_face(blocks.face(b, 2 * d + 2).code);
    if (!wall_min && !wall_max) continue;
    central_wall_face_states_3d(d, flow, m, settings.gamma, box, wall_min, wall_max,
                                settings.wall_pressure_type, st);
    auto flux = [&](Index n0, Index count) {
      face_flux_row_3d(n0, count, st.rho.data() - base, st.rho_u.data() - base,
                       st.rho_v.data() - base, st.rho_w.data() - base, st.rho_e.data() - base,
                       st.p.data() - base, m.area.data(), m.normal_x.data(), m.normal_y.data(),
                       m.normal_z.data());
    };
    if (wall_min) for_layer_rows(box, d, 1, flux);
    if (wall_max)
      for_layer_rows(box, d, box.cells(d), [&](Index n0, Index c) { flux(n0 + s, c); });
  }
  // Each cell's balance, one variable at a time over a row: per variable the face differences
  // in direction order (i, j, k), the pressure terms of the momenta after all convective ones.
  const Index sj = box.stride_j(), sk = box.stride_k();
  const FaceStates &si = ws.face_state[0], &sjf = ws.face_state[1], &skf = ws.face_state[2];
  const FaceMetrics &mi = metrics.i, &mj = metrics.j, &mk = metrics.k;
  parallel_cell_rows(box, [&](Index n0, Index count) {
    auto local = [&](const FlatArray& a) { return a.data() - base; };
    scalar_balance_row_3d(n0, count, sj, sk, local(si.rho), local(sjf.rho), local(skf.rho),
                          residual.rho.data());
    momentum_balance_row_3d(
        n0, count, sj, sk, local(si.rho_u), local(sjf.rho_u), local(skf.rho_u), local(si.rho_v),
        local(sjf.rho_v), local(skf.rho_v), local(si.rho_w), local(sjf.rho_w), local(skf.rho_w),
        local(si.p), local(sjf.p), local(skf.p), mi.normal_x.data(), mj.normal_x.data(),
        mk.normal_x.data(), mi.normal_y.data(), mj.normal_y.data(), mk.normal_y.data(),
        mi.normal_z.data(), mj.normal_z.data(), mk.normal_z.data(), mi.area.data(),
        mj.area.data(), mk.area.data(), residual.rho_u.data(), residual.rho_v.data(),
        residual.rho_w.data());
    scalar_balance_row_3d(n0, count, sj, sk, local(si.rho_e), local(sjf.rho_e), local(skf.rho_e),
                          residual.rho_e.data());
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
                        CentralFluxWorkspace& ws, const UpwindCall& upwind,
                        const ConservedArrays* add) {
  if (scheme == SchemeKey::VAN || scheme == SchemeKey::ROE) {
    if (add) fatal("ERROR: THE UPWIND SCHEMES ADD NO DISSIPATION TO THEIR RESIDUAL");
    return upwind_dispatch(scheme, blocks, b, level, flow, metrics, residual, upwind);
  }
  if (scheme != SchemeKey::JAM) refuse_scheme(scheme);
  central_flux_2d(blocks, b, level, flow, metrics, settings, residual, ws, add);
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
