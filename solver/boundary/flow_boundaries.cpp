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

// What one call works on.
struct BoundaryCall {
  const BlockTable& blocks;
  int level;
  FlowState& flow;
  const CellMetrics& metrics;
  const NodeCoordinates& nodes;
  const FarField& ff;
  const Constants& K;
  bool three_d;
};

// The faces of one kind (0: walls and symmetry planes, 1: far field), with their items and cells.
struct FaceList {
  std::pmr::vector<BoundaryFace> faces;
  Index items = 0, cells = 0;
};

// The wall faces and the far-field faces of every block, in block order, face by face.
void list_faces(const BlockTable& blocks, int level, int nfaces, bool three_d, FaceList (&lists)[2]) {
  for (auto& list : lists) list.faces.reserve(blocks.block_order.size() * static_cast<std::size_t>(nfaces));
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    for (int f = 1; f <= nfaces; ++f) {
      const int code = blocks.face(b, f).code;
      const bool wall = code == 0 || code == -1 || code == -2;
      if (!wall && code != 1) continue;
      const FaceFrame fr = face_frame(f);
      const int n1 = box.cells(fr.t1), n2 = three_d || fr.t2 != 2 ? box.cells(fr.t2) : 1;
      if (n1 < 1 || n2 < 1) continue;
      FaceList& list = lists[wall ? 0 : 1];
      const int pieces = (n1 + kPiece - 1) / kPiece;
      list.faces.push_back({b, f, pieces, list.items});
      list.items += Index(n2) * pieces;
      list.cells += Index(n1) * n2;
    }
  }
}

// The cells t1 = t1b .. t1e of row t2 of face f of a block, and the normal indices of the face
// cell, its two ghost cells and the face's own metrics.
//
// The steps of a row item (this one, the wall copy and the far-field row) are inlined into the
// call's loop: as calls, the many short rows of a three-dimensional grid's faces took 0.2 % more
// instructions than the loop that holds them.
struct RowPiece {
  int b, f, t2, t1b, t1e, nn;
  FaceFrame fr;
  int cell_n, g1_n, g2_n, normal_n;
};

[[gnu::always_inline]] inline RowPiece row_piece(const BoundaryCall& call, const BoundaryFace& at, Index item) {
  RowPiece r{};
  r.b = at.b;
  r.f = at.f;
  r.t2 = static_cast<int>((item - at.first) / at.pieces) + 1;
  const int piece = static_cast<int>((item - at.first) % at.pieces);
  const LevelBox& box = call.blocks.level_box(r.b, call.level);
  r.fr = face_frame(r.f);
  r.t1b = 1 + piece * kPiece;
  r.t1e = std::min(box.cells(r.fr.t1), r.t1b + kPiece - 1);
  r.nn = box.cells(r.fr.normal);
  r.cell_n = r.fr.high ? r.nn : 1;
  r.g1_n = r.fr.high ? r.nn + 1 : 0;
  r.g2_n = r.fr.high ? r.nn + 2 : -1;
  r.normal_n = r.fr.high ? r.nn + 1 : 1;
  return r;
}

// Walls and symmetry planes: both ghost cells take the face cell's state, a row at a time
// (along a row of the face the cells lie a fixed stride apart; one in the k faces of a
// three-dimensional block, whose rows are rows of the arrays).
[[gnu::always_inline]] inline void copy_wall_row(const BoundaryCall& call, const RowPiece& r) {
  const LevelBox& box = call.blocks.level_box(r.b, call.level);
  const FaceFrame fr = r.fr;
  FlowState& flow = call.flow;
  const auto c = face_cell(fr, r.cell_n, r.t1b, r.t2);
  const auto c1 = face_cell(fr, r.g1_n, r.t1b, r.t2);
  const auto c2 = face_cell(fr, r.g2_n, r.t1b, r.t2);
  const Index e = box.index(c[0], c[1], c[2]), st = box.stride(fr.t1);
  const Index e1 = box.index(c1[0], c1[1], c1[2]), e2 = box.index(c2[0], c2[1], c2[2]);
  FlatArray* const arrays[] = {&flow.rho, &flow.rho_u, &flow.rho_w, &flow.rho_e, &flow.p,
                               &flow.rho_v};
  for (int v = 0; v < (call.three_d ? 6 : 5); ++v) {
    double* const q = arrays[v]->data();
    const Index end = Index(r.t1e - r.t1b + 1) * st;
    for (Index t = 0; t < end; t += st) q[e1 + t] = q[e + t];
    for (Index t = 0; t < end; t += st) q[e2 + t] = q[e + t];
  }
}

// A far-field cell whose state the interior update left non-physical.
[[noreturn]] void diverged_fault(const FarField& ff, int b, int f, const std::array<int, 3>& c, const State& s) {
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

// Free-stream total conditions at the speed of face cell c, state s (steps a to d).
void total_state(const BoundaryCall& call, const RowPiece& r, const std::array<int, 3>& c, const State& s,
                 double& q2, double& rho_g, double& p_g) {
  const Constants& K = call.K;
  const FarField& ff = call.ff;
  const double ux = s.mx / s.rho, uy = s.my / s.rho, uz = s.mz / s.rho;
  q2 = ux * ux + uy * uy + uz * uz;
  const double c2 = K.gm1 * (0.5 * (ff.mach * ff.mach - q2) + 1.0 / K.gm1);
  if (!(c2 > 0.0)) {
    std::ostringstream v;
    v.precision(17);
    v << "NO SUBSONIC INFLOW STATE: SPEED OF SOUND SQUARED " << c2 << " AT SPEED SQUARED " << q2;
    far_field_fault(r.b, r.f, c, v.str());
  }
  const double t = 1.0 + 0.5 * K.gm1 * q2 / c2;
  rho_g = K.rho0 / std::pow(t, 1.0 / K.gm1);
  p_g = K.p0 / std::pow(t, K.g / K.gm1);
}

// The zero-Mach inflow toward the origin of face cell c (t1, t2): the total state at the
// cell's speed, along the line from the face centre to the origin.
State inflow_toward_origin(const BoundaryCall& call, const RowPiece& r, int t1, const std::array<int, 3>& c,
                           const State& s) {
  const LevelBox& box = call.blocks.level_box(r.b, call.level);
  const FaceFrame fr = r.fr;
  const int t2 = r.t2;
  const NodeCoordinates& nodes = call.nodes;
  const bool three_d = call.three_d;
  double q2, rg, pg;
  total_state(call, r, c, s, q2, rg, pg);
  // Mean of the face's four corner nodes; nodes of a max face lie at normal index N.
  double xs = 0.0, ys = 0.0, zs = 0.0;
  for (int db = -1; db <= 0; ++db)
    for (int da = -1; da <= 0; ++da) {
      const auto nc = face_cell(fr, r.nn, t1 + da, t2 + db);
      const Index ne = box.index(nc[0], nc[1], nc[2]);
      xs += nodes.x[ne];
      if (three_d) ys += nodes.y[ne];
      zs += nodes.z[ne];
    }
  const double xm = 0.25 * xs, ym = three_d ? 0.25 * ys : 0.0, zm = 0.25 * zs;
  const double len = std::sqrt(xm * xm + ym * ym + zm * zm);
  if (!(len > 0.0) || !std::isfinite(len)) {
    far_field_fault(r.b, r.f, c, "ZERO-MACH INFLOW DIRECTION UNDEFINED: THE FACE CENTRE LIES AT THE ORIGIN");
  }
  const double dx = -xm / len, dy = -ym / len, dz = -zm / len;
  const double q = std::sqrt(q2);
  return {rg, rg * q * dx, rg * q * dy, rg * q * dz, 0.5 * rg * q2 + pg / call.K.gm1, pg};
}

// The far field: both ghost cells of each face cell take the state that the cell's normal Mach
// number and the direction of its flow call for.
[[gnu::always_inline]] inline void far_field_row(const BoundaryCall& call, const RowPiece& r) {
  const LevelBox& box = call.blocks.level_box(r.b, call.level);
  const FaceFrame fr = r.fr;
  const int b = r.b, f = r.f, t2 = r.t2;
  const bool three_d = call.three_d;
  const FarField& ff = call.ff;
  const Constants& K = call.K;
  FlowState& flow = call.flow;
  const FaceMetrics& fam = call.metrics.family(fr.normal);
  // Zero-Mach variants: j-min; j-max and (3D) k-max point their inflow toward the origin.
  const bool zm_jmin = ff.zero_mach && f == 3;
  const bool zm_origin = ff.zero_mach && (f == 4 || (three_d && f == 6));
  for (int t1 = r.t1b; t1 <= r.t1e; ++t1) {
    const auto c = face_cell(fr, r.cell_n, t1, t2);
    const auto c1 = face_cell(fr, r.g1_n, t1, t2);
    const auto c2 = face_cell(fr, r.g2_n, t1, t2);
    const Index e = box.index(c[0], c[1], c[2]);
    const Index e1 = box.index(c1[0], c1[1], c1[2]);
    const Index e2 = box.index(c2[0], c2[1], c2[2]);
    State s{flow.rho[e], flow.rho_u[e], three_d ? flow.rho_v[e] : 0.0, flow.rho_w[e], flow.rho_e[e], flow.p[e]};
    State g = s;
    const auto cn = face_cell(fr, r.normal_n, t1, t2);
    const Index en = box.index(cn[0], cn[1], cn[2]);
    const double nx = fam.normal_x[en], ny = three_d ? fam.normal_y[en] : 0.0, nz = fam.normal_z[en];
    if (!(s.rho > 0.0) || !(s.p > 0.0)) diverged_fault(ff, b, f, c, s);
    const double mn = nx * s.mx + ny * s.my + nz * s.mz;
    const double mach_n = mn / (s.rho * std::sqrt(K.g * s.p / s.rho));
    const bool inflow = fr.high ? mn < -1e-7 : mn > 1e-7;
    if (std::fabs(mach_n) >= 1.0) {
      if (inflow) g = {ff.rho, ff.rho * ff.u, 0.0, ff.rho * ff.w, K.rhoe_inf, ff.p};
    } else if (zm_jmin) {
      if (!inflow) {
        const double ux = s.mx / s.rho, uy = s.my / s.rho, uz = s.mz / s.rho;
        const double q2 = ux * ux + uy * uy + uz * uz;
        g = {ff.rho, ff.rho * ux, ff.rho * uy, ff.rho * uz, ff.p / K.gm1 + 0.5 * ff.rho * q2, ff.p};
      } else {
        double q2, rg, pg;
        total_state(call, r, c, s, q2, rg, pg);
        g = {rg, rg * (s.mx / s.rho), rg * (s.my / s.rho), rg * (s.mz / s.rho), 0.5 * rg * q2 + pg / K.gm1, pg};
      }
    } else if (zm_origin) {
      g = inflow_toward_origin(call, r, t1, c, s);
    } else if (!inflow) {
      const double m2 = s.mx * s.mx + s.my * s.my + s.mz * s.mz;
      g = {s.rho, s.mx, s.my, s.mz, 0.5 * m2 / s.rho + ff.p / K.gm1, ff.p};
    } else {
      double q2, rg, pg;
      total_state(call, r, c, s, q2, rg, pg);
      const double q = std::sqrt(q2);
      g = {rg, rg * q * K.cos_a, 0.0, rg * q * K.sin_a, 0.5 * rg * q2 + pg / K.gm1, pg};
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
}

void run(const BlockTable& blocks, int level, FlowState& flow, const CellMetrics& metrics,
         const NodeCoordinates& nodes, const FarField& ff, bool three_d) {
  const Constants K = constants(ff);
  const BoundaryCall call{blocks, level, flow, metrics, nodes, ff, K, three_d};
  const int nfaces = three_d ? 6 : 4;
  // The rows of every wall face of every block, in block order, face by face, go onto the threads
  // in one loop, and those of every far-field face in another: the faces of a block are small (a
  // 257 x 97 x 16 grid has 4096 cells on its wall), and a loop per face would wake the threads a
  // dozen times for each call. A wall row is a copy, a far-field row costs several cells of a
  // sweep's kernels (powers and roots): in one loop the threads that drew far-field rows would
  // work while the others waited. Each face cell sets its own two ghost cells, which no other
  // face touches.
  StackArena<2048> arena;
  FaceList lists[2] = {{std::pmr::vector<BoundaryFace>(arena.resource())},
                       {std::pmr::vector<BoundaryFace>(arena.resource())}};
  list_faces(blocks, level, nfaces, three_d, lists);
  for (int kind = 0; kind < 2; ++kind) {
    const FaceList& list = lists[kind];
    if (list.items == 0) continue;
    const Index weight = kind == 0 ? 1 : 8;
    parallel::for_each(list.items, weight * list.cells / list.items, [&](Index item) {
      const RowPiece r = row_piece(call, parallel::run_of(list.faces, item), item);
      if (kind == 0)
        copy_wall_row(call, r);
      else
        far_field_row(call, r);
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
