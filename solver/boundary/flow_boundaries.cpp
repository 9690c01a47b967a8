#include "solver/boundary/flow_boundaries.hpp"

#include <algorithm>
#include <cmath>
#include <memory_resource>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "solver/core/parallel.hpp"
#include "solver/core/stack_arena.hpp"
#include "solver/exchange/faces.hpp"

namespace kes::solver::boundary {

namespace {

using exchange::face_cell;
using exchange::face_frame;
using exchange::FaceFrame;

const char* face_word(int f) {
  static const char* const words[] = {"I-MIN", "I-MAX", "J-MIN", "J-MAX", "K-MIN", "K-MAX"};
  return words[f - 1];
}

[[noreturn]] void far_field_fault(int b, int f, const std::array<int, 3>& c, const std::string& what) {
  std::ostringstream m;
  m.precision(17);
  m << "ERROR: FAR-FIELD BOUNDARY, FACE " << f << " (" << face_word(f) << ") OF BLOCK " << b << ", CELL ("
    << c[0] << ", " << c[1] << ", " << c[2] << "): " << what;
  fatal(m.str());
}

struct State {
  double rho, mx, my, mz, e, p;
};

// The constants of one call.
struct Constants {
  double g, gm1, a, rho0, p0, rhoe_inf, sin_a, cos_a;
};

Constants constants(const FarField& ff) {
  Constants k{};
  k.g = ff.gamma;
  k.gm1 = ff.gamma - 1.0;
  k.a = 1.0 + 0.5 * k.gm1 * ff.mach * ff.mach;
  k.rho0 = std::pow(k.a, 1.0 / k.gm1);
  k.p0 = std::pow(k.a, k.g / k.gm1) / k.g;
  k.rhoe_inf = 0.5 * ff.rho * (ff.u * ff.u + ff.w * ff.w) + ff.p / k.gm1;
  k.sin_a = std::sin(ff.alpha);
  k.cos_a = std::cos(ff.alpha);
  return k;
}

// One physical boundary face of a block: the pieces of its rows of cells (t2 = 1, 2, ..., each
// cut into `pieces` runs of at most kPiece cells along t1) are the items first, first + 1, ...
// of the call's loop, row by row.
struct BoundaryFace {
  int b, f, pieces;
  Index first;
};
// A face of a two-dimensional block is a single row: its far field (a power and a root or two per
// cell) would run on one thread.
constexpr int kPiece = 64;

void run(const BlockTable& blocks, int level, FlowState& flow, const CellMetrics& metrics,
         const NodeCoordinates& nodes, const FarField& ff, bool three_d) {
  const Constants K = constants(ff);
  const int nfaces = three_d ? 6 : 4;
  // The rows of every wall face of every block, in block order, face by face, go onto the threads
  // in one loop, and those of every far-field face in another: the faces of a block are small (a
  // 257 x 97 x 16 grid has 4096 cells on its wall), and a loop per face would wake the threads a
  // dozen times for each call. A wall row is a copy, a far-field row costs several cells of a
  // sweep's kernels (powers and roots): in one loop the threads that drew far-field rows would
  // work while the others waited. Each face cell sets its own two ghost cells, which no other
  // face touches.
  StackArena<2048> arena;
  std::pmr::vector<BoundaryFace> faces[2] = {std::pmr::vector<BoundaryFace>(arena.resource()),
                                             std::pmr::vector<BoundaryFace>(arena.resource())};
  for (auto& list : faces) list.reserve(blocks.block_order.size() * static_cast<std::size_t>(nfaces));
  Index items[2] = {0, 0}, cells[2] = {0, 0};
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      const bool wall = code == 0 || code == -1 || code == -2;
      if (!wall && code != 1) continue;
      const FaceFrame fr = face_frame(f);
      const int n1 = box.cells(fr.t1), n2 = three_d || fr.t2 != 2 ? box.cells(fr.t2) : 1;
      if (n1 < 1 || n2 < 1) continue;
      const int kind = wall ? 0 : 1;
      const int pieces = (n1 + kPiece - 1) / kPiece;
      faces[kind].push_back({b, f, pieces, items[kind]});
      items[kind] += Index(n2) * pieces;
      cells[kind] += Index(n1) * n2;
    }
  }
  for (int kind = 0; kind < 2; ++kind) {
    if (items[kind] == 0) continue;
    const std::pmr::vector<BoundaryFace>& list = faces[kind];
    const Index weight = kind == 0 ? 1 : 8;
    parallel::for_each(items[kind], weight * cells[kind] / items[kind], [&](Index item) {
      const BoundaryFace& at = parallel::run_of(list, item);
      const int b = at.b, f = at.f;
      const int t2 = static_cast<int>((item - at.first) / at.pieces) + 1;
      const int piece = static_cast<int>((item - at.first) % at.pieces);
      const LevelBox& box = blocks.level_box(b, level);
      const int code = blocks.face(b, f).code;
      const FaceFrame fr = face_frame(f);
      // The cells t1 = t1b .. t1e of row t2.
      const int t1b = 1 + piece * kPiece, t1e = std::min(box.cells(fr.t1), t1b + kPiece - 1);
      const int nn = box.cells(fr.normal);
      const int cell_n = fr.high ? nn : 1;
      const int g1_n = fr.high ? nn + 1 : 0;
      const int g2_n = fr.high ? nn + 2 : -1;
      const int normal_n = fr.high ? nn + 1 : 1;
      const FaceMetrics& fam = metrics.family(fr.normal);
      // Zero-Mach variants: j-min; j-max and (3D) k-max point their inflow toward the origin.
      const bool zm_jmin = ff.zero_mach && f == 3;
      const bool zm_origin = ff.zero_mach && (f == 4 || (three_d && f == 6));
      if (code != 1) {
        // Walls and symmetry planes: both ghost cells take the face cell's state, a row at a time
        // (along a row of the face the cells lie a fixed stride apart; one in the k faces of a
        // three-dimensional block, whose rows are rows of the arrays).
        const auto c = face_cell(fr, cell_n, t1b, t2);
        const auto c1 = face_cell(fr, g1_n, t1b, t2);
        const auto c2 = face_cell(fr, g2_n, t1b, t2);
        const Index e = box.index(c[0], c[1], c[2]), st = box.stride(fr.t1);
        const Index e1 = box.index(c1[0], c1[1], c1[2]), e2 = box.index(c2[0], c2[1], c2[2]);
        FlatArray* const arrays[] = {&flow.rho, &flow.rho_u, &flow.rho_w, &flow.rho_e, &flow.p,
                                     &flow.rho_v};
        for (int v = 0; v < (three_d ? 6 : 5); ++v) {
          double* const q = arrays[v]->data();
          const Index end = Index(t1e - t1b + 1) * st;
          for (Index t = 0; t < end; t += st) q[e1 + t] = q[e + t];
          for (Index t = 0; t < end; t += st) q[e2 + t] = q[e + t];
        }
        return;
      }
      for (int t1 = t1b; t1 <= t1e; ++t1) {
        const auto c = face_cell(fr, cell_n, t1, t2);
        const auto c1 = face_cell(fr, g1_n, t1, t2);
        const auto c2 = face_cell(fr, g2_n, t1, t2);
        const Index e = box.index(c[0], c[1], c[2]);
        const Index e1 = box.index(c1[0], c1[1], c1[2]);
        const Index e2 = box.index(c2[0], c2[1], c2[2]);
        State s{flow.rho[e], flow.rho_u[e], three_d ? flow.rho_v[e] : 0.0, flow.rho_w[e], flow.rho_e[e], flow.p[e]};
        State g = s;
        if (code == 1) {
          const auto cn = face_cell(fr, normal_n, t1, t2);
          const Index en = box.index(cn[0], cn[1], cn[2]);
          const double nx = fam.normal_x[en], ny = three_d ? fam.normal_y[en] : 0.0, nz = fam.normal_z[en];
          if (!(s.rho > 0.0) || !(s.p > 0.0)) {
            std::ostringstream v;
            v.precision(17);
            // The state comes from the interior update: the flow has blown up, in the first
            // cycles of a CFL scale beyond the multistage scheme's bound, or on the coarse levels
            // of a grid with thin, stretched cells, and the far field is only where the
            // finest level's first check meets it. The message says what to change.
            v << "NON-POSITIVE DENSITY OR PRESSURE (DENSITY = " << s.rho << ", PRESSURE = " << s.p
              << "): THE SOLUTION HAS DIVERGED. ";
            if (ff.advice != nullptr)
              v << *ff.advice;
            else
              v << "LOWER SOLVER.CFL_SCALE: THE CENTRAL SCHEME IS STABLE UP TO A SCALE OF ABOUT"
                   " 0.75, 0.68 AND 0.40 WITH 3, 4 AND 5 STAGES ON STRETCHED CELLS; IF IT IS BELOW"
                   " THAT, LOWER SOLVER.MULTIGRID.PROLONG_CFL TO 0.8, THEN"
                   " SOLVER.MULTIGRID.PROLONG_MAX BY A THIRD";
            far_field_fault(b, f, c, v.str());
          }
          const double mn = nx * s.mx + ny * s.my + nz * s.mz;
          const double mach_n = mn / (s.rho * std::sqrt(K.g * s.p / s.rho));
          const bool inflow = fr.high ? mn < -1e-7 : mn > 1e-7;
          // Free-stream total conditions at the cell's speed (steps a to d).
          auto total_state = [&](double& q2, double& rho_g, double& p_g) {
            const double ux = s.mx / s.rho, uy = s.my / s.rho, uz = s.mz / s.rho;
            q2 = ux * ux + uy * uy + uz * uz;
            const double c2 = K.gm1 * (0.5 * (ff.mach * ff.mach - q2) + 1.0 / K.gm1);
            if (!(c2 > 0.0)) {
              std::ostringstream v;
              v.precision(17);
              v << "NO SUBSONIC INFLOW STATE: SPEED OF SOUND SQUARED " << c2 << " AT SPEED SQUARED " << q2;
              far_field_fault(b, f, c, v.str());
            }
            const double t = 1.0 + 0.5 * K.gm1 * q2 / c2;
            rho_g = K.rho0 / std::pow(t, 1.0 / K.gm1);
            p_g = K.p0 / std::pow(t, K.g / K.gm1);
          };
          if (std::fabs(mach_n) >= 1.0) {
            if (inflow) g = {ff.rho, ff.rho * ff.u, 0.0, ff.rho * ff.w, K.rhoe_inf, ff.p};
          } else if (zm_jmin) {
            if (!inflow) {
              const double ux = s.mx / s.rho, uy = s.my / s.rho, uz = s.mz / s.rho;
              const double q2 = ux * ux + uy * uy + uz * uz;
              g = {ff.rho, ff.rho * ux, ff.rho * uy, ff.rho * uz, ff.p / K.gm1 + 0.5 * ff.rho * q2, ff.p};
            } else {
              double q2, rg, pg;
              total_state(q2, rg, pg);
              g = {rg, rg * (s.mx / s.rho), rg * (s.my / s.rho), rg * (s.mz / s.rho), 0.5 * rg * q2 + pg / K.gm1, pg};
            }
          } else if (zm_origin) {
            double q2, rg, pg;
            total_state(q2, rg, pg);
            // Mean of the face's four corner nodes; nodes of a max face lie at normal index N.
            double xs = 0.0, ys = 0.0, zs = 0.0;
            for (int db = -1; db <= 0; ++db)
              for (int da = -1; da <= 0; ++da) {
                const auto nc = face_cell(fr, nn, t1 + da, t2 + db);
                const Index ne = box.index(nc[0], nc[1], nc[2]);
                xs += nodes.x[ne];
                if (three_d) ys += nodes.y[ne];
                zs += nodes.z[ne];
              }
            const double xm = 0.25 * xs, ym = three_d ? 0.25 * ys : 0.0, zm = 0.25 * zs;
            const double len = std::sqrt(xm * xm + ym * ym + zm * zm);
            if (!(len > 0.0) || !std::isfinite(len)) {
              far_field_fault(b, f, c, "ZERO-MACH INFLOW DIRECTION UNDEFINED: THE FACE CENTRE LIES AT THE ORIGIN");
            }
            const double dx = -xm / len, dy = -ym / len, dz = -zm / len;
            const double q = std::sqrt(q2);
            g = {rg, rg * q * dx, rg * q * dy, rg * q * dz, 0.5 * rg * q2 + pg / K.gm1, pg};
          } else if (!inflow) {
            const double m2 = s.mx * s.mx + s.my * s.my + s.mz * s.mz;
            g = {s.rho, s.mx, s.my, s.mz, 0.5 * m2 / s.rho + ff.p / K.gm1, ff.p};
          } else {
            double q2, rg, pg;
            total_state(q2, rg, pg);
            const double q = std::sqrt(q2);
            g = {rg, rg * q * K.cos_a, 0.0, rg * q * K.sin_a, 0.5 * rg * q2 + pg / K.gm1, pg};
          }
        }
        for (Index ge : {e1, e2}) {
          flow.rho[ge] = g.rho;
          flow.rho_u[ge] = g.mx;
          if (three_d) flow.rho_v[ge] = g.my;
          flow.rho_w[ge] = g.mz;
          flow.rho_e[ge] = g.e;
          flow.p[ge] = g.p;
        }
      }
    });
  }
}

}  // namespace

void apply_flow_boundaries_3d(const BlockTable& blocks, int level, FlowState& flow, const CellMetrics& metrics,
                              const NodeCoordinates& nodes, const FarField& far_field) {
  run(blocks, level, flow, metrics, nodes, far_field, true);
}

void apply_flow_boundaries_2d(const BlockTable& blocks, int level, FlowState& flow, const CellMetrics& metrics,
                              const NodeCoordinates& nodes, const FarField& far_field) {
  run(blocks, level, flow, metrics, nodes, far_field, false);
}

}  // namespace kes::solver::boundary
