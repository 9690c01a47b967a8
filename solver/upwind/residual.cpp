#include "solver/upwind/residual.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/error.hpp"
#include "solver/core/parallel.hpp"

namespace kes::solver::upwind {

double higher_order_weight(int cycle, int num_samples, int nmesh, int level) {
  double w = 1.0;
  if (nmesh > 1) {
    const int m = num_samples;
    if (cycle < m)
      w = 0.0;
    else if (cycle > 3 * m)
      w = 1.0;
    else
      w = double(cycle - m) / double(2 * m);
  }
  if (level > 1) w = std::min(w, 0.5);
  return w;
}

double reference_mach(const UpwindSettings& s) {
  const double rate =
      s.rotation_axis == 0 ? 0.0 : std::max(std::abs(s.frame_rotation_rate), std::abs(s.grid_rotation_rate));
  return std::max(s.mach, rate * s.span);
}

double mach_threshold(int cycle, int num_samples, int nmesh, double mref) {
  if (nmesh <= 1) return 1.75 * mref;
  const int m = num_samples;
  if (cycle < m) return 1.3 * mref;
  if (cycle > 3 * m) return 1.75 * mref;
  const double w = double(cycle - m) / double(2 * m);
  return mref * (0.45 * w + 1.3);
}

int full_weight_cycle(int num_samples, int nmesh) {
  return nmesh <= 1 ? 1 : std::max(3 * num_samples, 1);
}

void UpwindWorkspace::allocate(const BlockTable& blocks) {
  Index largest = 0;
  for (const auto& levels : blocks.levels)
    for (const LevelBox& box : levels) largest = std::max(largest, box.size());
  capacity = 0;
  reserve(largest);
}

void UpwindWorkspace::reserve(Index box_entries) {
  if (box_entries <= capacity && capacity > 0) return;
  capacity = std::max(box_entries, Index(1));
  left.allocate(capacity);
  right.allocate(capacity);
  for (auto& family : flux)
    for (FlatArray& a : family) a.assign(static_cast<std::size_t>(capacity), 0.0);
}

namespace {

// Fluxes of every face of direction d that bounds an interior cell, times the face area, turned
// back to Cartesian components with the frame of the face.
template <bool kThreeD>
void face_fluxes(UpwindFlux kind, int d, const LevelBox& box, const FaceMetrics& fm,
                 double gamma, UpwindWorkspace& ws) {
  const Index st = box.stride(d), base = local_base(box);
  const int ie = box.ni + (d == 0), je = box.nj + (d == 1), ke = box.nk + (d == 2);
  auto& out = ws.flux[d];
  parallel::for_rows(1, je, 1, ke, ie, [&](int j, int k) {
      const Index row = box.index(1, j, k);
      for (int i = 0; i < ie; ++i) {
        const Index n = row + i, f = n - base;
        const FaceState l = ws.left.get(f - st), r = ws.right.get(f);
        const double vg = fm.face_grid_speed[n];
        const FaceFlux F = kind == UpwindFlux::Roe ? roe_face_flux<kThreeD>(r, l, vg, gamma)
                                                   : van_leer_face_flux<kThreeD>(l, r, vg, gamma);
        const FaceFrame fr = kThreeD ? face_frame_3d(fm.normal_x[n], fm.normal_y[n], fm.normal_z[n])
                                     : face_frame_2d(fm.normal_x[n], fm.normal_z[n]);
        const double a = fm.area[n];
        out[0][f] = F.mass * a;
        out[1][f] = ((fr.nx * F.normal + fr.t1x * F.t1) + fr.t2x * F.t2) * a;
        out[2][f] = kThreeD ? ((fr.ny * F.normal + fr.t1y * F.t1) + fr.t2y * F.t2) * a : 0.0;
        out[3][f] = ((fr.nz * F.normal + fr.t1z * F.t1) + fr.t2z * F.t2) * a;
        out[4][f] = F.energy * a;
      }
  });
}

}  // namespace

void upwind_residual(UpwindFlux kind, const BlockTable& blocks, int b, int level,
                     const FlowState& flow, const CellMetrics& metrics, const UpwindSettings& s,
                     ConservedArrays& residual, UpwindWorkspace& ws) {
  const LevelBox& box = blocks.level_box(b, level);
  if (box.ni < 1 || box.nj < 1 || box.nk < 1) return;
  ws.reserve(box.size());
  const bool three_d = !box.two_d();
  const int dims = three_d ? 3 : 2;

  ReconstructionSettings rs;
  rs.gamma = s.gamma;
  rs.kappa = s.kappa;
  rs.wall_pressure_type = s.wall_pressure_type;
  rs.wall_face_type = s.wall_face_type;
  rs.weight = higher_order_weight(s.cycle, s.num_samples, s.nmesh, level);
  rs.mach_gate = three_d;
  rs.mach_threshold = three_d ? mach_threshold(s.cycle, s.num_samples, s.nmesh, reference_mach(s))
                              : 0.0;

  for (int d = 0; d < dims; ++d) {
    const int low = wall_kind(blocks.face(b, 2 * d + 1).code, s.euler);
    const int high = wall_kind(blocks.face(b, 2 * d + 2).code, s.euler);
    reconstruct_faces(d, box, flow, metrics.family(d), rs, low, high, ws.left, ws.right);
    if (three_d)
      face_fluxes<true>(kind, d, box, metrics.family(d), s.gamma, ws);
    else
      face_fluxes<false>(kind, d, box, metrics.family(d), s.gamma, ws);
  }

  // Rotation vector of the frame (two-dimensional frames turn about y only; set-up refuses any
  // other axis with a non-zero rate).
  double wx = 0.0, wy = 0.0, wz = 0.0;
  const double rate = s.frame_rotation_rate;
  if (s.rotation_axis == 1 && three_d) wx = rate;
  if (s.rotation_axis == 2) wy = rate;
  if (s.rotation_axis == 3 && three_d) wz = rate;
  const bool rotating = wx != 0.0 || wy != 0.0 || wz != 0.0;

  const Index base = local_base(box);
  const Index st[3] = {1, box.stride_j(), box.stride_k()};
  parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
      const Index row = box.index(1, j, k);
      for (int i = 0; i < box.ni; ++i) {
        const Index n = row + i, f = n - base;
        double sum[5];
        for (int e = 0; e < 5; ++e) {
          if (!three_d && e == 2) continue;
          double r = ws.flux[0][e][f + st[0]] - ws.flux[0][e][f];
          r = r + (ws.flux[1][e][f + st[1]] - ws.flux[1][e][f]);
          if (three_d) r = r + (ws.flux[2][e][f + st[2]] - ws.flux[2][e][f]);
          sum[e] = r;
        }
        double sx = 0.0, sy = 0.0, sz = 0.0;
        if (rotating) {
          const double vol = metrics.cell_volume[n];
          const double mx = flow.rho_u[n], my = three_d ? flow.rho_v[n] : 0.0, mz = flow.rho_w[n];
          sx = (wy * mz - wz * my) * vol;
          sy = (wz * mx - wx * mz) * vol;
          sz = (wx * my - wy * mx) * vol;
        }
        residual.rho[n] = sum[0];
        residual.rho_u[n] = sx + sum[1];
        if (three_d) residual.rho_v[n] = sy + sum[2];
        residual.rho_w[n] = sz + sum[3];
        residual.rho_e[n] = sum[4];
      }
  });
}

void check_upwind_settings(int wall_face_type, bool two_d, double frame_rotation_rate,
                           int rotation_axis) {
  if (wall_face_type < kFaceLinear || wall_face_type > kFaceUpwind)
    fatal("ERROR: SOLVER.WALL_FACE_TYPE " + std::to_string(wall_face_type) +
          " NOT RECOGNISED: USE LINEAR, 3RD, COMBINED OR UPWIND");
  if (two_d && frame_rotation_rate != 0.0 && rotation_axis != 2)
    fatal("ERROR: A TWO-DIMENSIONAL ROTATING FRAME TURNS ABOUT Y:"
          " FLOW.ROTATION.AXIS MUST BE Y WHEN FLOW.ROTATION.OMEGA IS NOT ZERO");
}

}  // namespace kes::solver::upwind
