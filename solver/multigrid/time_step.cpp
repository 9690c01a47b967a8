#include "solver/multigrid/time_step.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/format.hpp"
#include "solver/core/parallel.hpp"

namespace kes::solver {

namespace {

// A block face whose ghost cell does not enter the face radius: walls and symmetry planes.
bool closed_face(int code) { return code == 0 || code == -1 || code == -2; }

// Spectral radius of a face from the summed states of its two cells (or one cell's state, passed
// as both sums): sound speed plus the magnitude of the relative normal velocity, times the area.
// The 2D and 3D members order the two terms differently; both orders are kept.
inline double radius_2d(double rho, double ru, double rw, double p, double nx, double nz,
                        double s, double area, double gamma) {
  return (std::sqrt(gamma * p / rho) + std::fabs((ru * nx + rw * nz) / rho - s)) * area;
}

inline double radius_3d(double rho, double ru, double rv, double rw, double p, double nx,
                        double ny, double nz, double s, double area, double gamma) {
  return (std::fabs((ru * nx + rv * ny + rw * nz) / rho - s) + std::sqrt(gamma * p / rho)) * area;
}

// Copies the adjacent interior step into the first ghost layer of faces that are not block links
// (walls, symmetry, far field, interfaces, and boundary-data faces, whose ghosts nothing else
// sets; copying keeps them from cutting their neighbours' steps).
void copy_step_ghosts(const BlockTable& blocks, int level, int b, bool three_d, FlatArray& dt) {
  const LevelBox& box = blocks.level_box(b, level);
  auto v = view(dt, box);
  const int nk = three_d ? box.nk : 1;
  const int nfaces = three_d ? 6 : 4;
  for (int f = 1; f <= nfaces; ++f) {
    if (is_block_link(blocks.face(b, f).code)) continue;
    const int d = (f - 1) / 2;
    const bool high = (f % 2) == 0;
    const int n = box.cells(d);
    const int ghost = high ? n + 1 : 0, inner = high ? n : 1;
    // Loop over the two tangential directions' interior cells.
    const int t1 = d == 0 ? 1 : 0, t2 = d == 2 ? 1 : 2;
    const int n1 = box.cells(t1), n2 = (t2 == 2) ? nk : box.cells(t2);
    for (int b2 = 1; b2 <= n2; ++b2)
      for (int b1 = 1; b1 <= n1; ++b1) {
        int g[3], s[3];
        g[t1] = s[t1] = b1;
        g[t2] = s[t2] = b2;
        g[d] = ghost;
        s[d] = inner;
        v(g[0], g[1], g[2]) = v(s[0], s[1], s[2]);
      }
  }
}

void smooth_block(const BlockTable& blocks, int level, int b, bool three_d, FlatArray& dt,
                  std::vector<double>& scratch) {
  const LevelBox& box = blocks.level_box(b, level);
  auto v = view(dt, box);
  const int nk = three_d ? box.nk : 1;
  if (box.ni < 1 || box.nj < 1 || nk < 1) return;
  scratch.resize(static_cast<std::size_t>(box.ni) * box.nj * nk);
  // Every cell's weighted neighbour mean first, from the steps as they stand; then the lowering.
  auto at = [&](int j, int k) { return static_cast<std::size_t>(box.ni) * ((j - 1) + box.nj * (k - 1)); };
  parallel::for_rows(1, box.nj, 1, nk, box.ni, [&](int j, int k) {
    std::size_t n = at(j, k);
    for (int i = 1; i <= box.ni; ++i) {
      double t;
      if (three_d)
        t = (v(i + 1, j, k) + v(i - 1, j, k) + v(i, j + 1, k) + v(i, j - 1, k) + v(i, j, k + 1) +
             v(i, j, k - 1) + 6 * v(i, j, k)) /
            12;
      else
        t = (4 * v(i, j, k) + v(i - 1, j, k) + v(i + 1, j, k) + v(i, j - 1, k) +
             v(i, j + 1, k)) *
            0.125;
      scratch[n++] = t;
    }
  });
  parallel::for_rows(1, box.nj, 1, nk, box.ni, [&](int j, int k) {
    std::size_t n = at(j, k);
    for (int i = 1; i <= box.ni; ++i) {
      double& x = v(i, j, k);
      x = std::min(x, scratch[n++]);
    }
  });
}

}  // namespace

void smooth_local_step_pass(const BlockTable& blocks, int level, bool three_d,
                            FlatArray& local_step, std::vector<double>& scratch) {
  for (int b : blocks.block_order) copy_step_ghosts(blocks, level, b, three_d, local_step);
  for (int b : blocks.block_order) smooth_block(blocks, level, b, three_d, local_step, scratch);
}

void smooth_local_step_pass(const BlockTable& blocks, int level, bool three_d,
                            FlatArray& local_step) {
  std::vector<double> scratch;
  smooth_local_step_pass(blocks, level, three_d, local_step, scratch);
}

void local_time_step_2d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        Console& console, TimeStepWorkspace& ws) {
  const double g = in.gamma;
  std::vector<double>& li = ws.radius[0];
  std::vector<double>& lj = ws.radius[1];
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    const int I = box.ni, J = box.nj;
    if (I < 1 || J < 1) continue;
    // Face radii: li(f, j) for i-faces f = 1..I+1, lj(i, f) for j-faces f = 1..J+1 (every entry
    // read below is written first).
    li.resize(static_cast<std::size_t>(I + 2) * (J + 2));
    lj.resize(static_cast<std::size_t>(I + 2) * (J + 2));
    auto at = [&](int a, int c) { return static_cast<std::size_t>(a) + (I + 2) * c; };
    auto face_radius = [&](const FaceMetrics& fm, Index face, Index l, Index r, bool one_cell) {
      if (one_cell)
        return radius_2d(w.rho[l], w.rho_u[l], w.rho_w[l], w.p[l], fm.normal_x[face],
                         fm.normal_z[face], fm.face_grid_speed[face], fm.area[face], g);
      return radius_2d(w.rho[l] + w.rho[r], w.rho_u[l] + w.rho_u[r], w.rho_w[l] + w.rho_w[r],
                       w.p[l] + w.p[r], fm.normal_x[face], fm.normal_z[face],
                       fm.face_grid_speed[face], fm.area[face], g);
    };
    const bool imin_closed = closed_face(blocks.face(b, IMin).code);
    const bool imax_closed = closed_face(blocks.face(b, IMax).code);
    const bool jmin_closed = closed_face(blocks.face(b, JMin).code);
    const bool jmax_closed = closed_face(blocks.face(b, JMax).code);
    // Rows of i-faces j = 1..J, then rows of j-faces f = 1..J+1; the closed ends outside the
    // inner loops.
    parallel::for_rows(1, J, 1, 1, I + 1, [&](int j, int) {
      const Index row = box.index(0, j, 1);  // cell f - 1 of face f
      const std::size_t at_row = at(0, j);
      for (int f = 1; f <= I + 1; ++f)
        li[at_row + f] = face_radius(m.i, row + f, row + f - 1, row + f, false);
      if (imin_closed) li[at(1, j)] = face_radius(m.i, row + 1, box.index(1, j, 1), 0, true);
      if (imax_closed) li[at(I + 1, j)] = face_radius(m.i, row + I + 1, box.index(I, j, 1), 0, true);
    });
    parallel::for_rows(1, J + 1, 1, 1, I, [&](int f, int) {
      const bool lo = f == 1 && jmin_closed, hi = f == J + 1 && jmax_closed;
      for (int i = 1; i <= I; ++i) {
        const Index face = box.index(i, f, 1);
        if (lo)
          lj[at(i, f)] = face_radius(m.j, face, box.index(i, 1, 1), 0, true);
        else if (hi)
          lj[at(i, f)] = face_radius(m.j, face, box.index(i, J, 1), 0, true);
        else
          lj[at(i, f)] = face_radius(m.j, face, box.index(i, f - 1, 1), face, false);
      }
    });
    const double cfl = std::pow(in.prolong_cfl, double(level - 1)) * in.cfl_number;
    ws.bad_row.assign(static_cast<std::size_t>(J) + 1, 0);
    parallel::for_rows(0, J, 1, 1, I + 1, [&](int j, int) {
      if (j >= 1)
        for (int i = 1; i <= I; ++i) {
          const Index n = box.index(i, j, 1);
          double dt = m.cell_volume[n] * cfl /
                      ((li[at(i, j)] + li[at(i + 1, j)] + lj[at(i, j)] + lj[at(i, j + 1)]) * 0.5);
          dt = std::min(0.62 * in.physical_step, dt);
          local_step[n] = dt;
          if (!(dt > 0.0)) ws.bad_row[static_cast<std::size_t>(j)] = 1;
        }
      const Index row = box.index(0, j, 1);
      for (Index n = row; n <= row + I; ++n) {
        saved.rho[n] = w.rho[n];
        saved.rho_u[n] = w.rho_u[n];
        saved.rho_w[n] = w.rho_w[n];
        saved.rho_e[n] = w.rho_e[n];
      }
    });
    // Non-positive steps are reported in cell order.
    for (int j = 1; j <= J; ++j)
      if (ws.bad_row[static_cast<std::size_t>(j)])
        for (int i = 1; i <= I; ++i)
          if (!(local_step[box.index(i, j, 1)] > 0.0))
            console.line((fmt::FreeLine() << i << j << 1 << b).str());
  }
  for (int pass = 0; pass < 4; ++pass) {
    import_links(local_step);
    smooth_local_step_pass(blocks, level, false, local_step, ws.smoothed);
  }
}

void local_time_step_2d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        Console& console) {
  TimeStepWorkspace ws;
  local_time_step_2d(w, m, blocks, level, in, local_step, saved, import_links, console, ws);
}

void local_time_step_3d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        TimeStepWorkspace& ws) {
  const double g = in.gamma;
  std::vector<double>* lam = ws.radius;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    const int I = box.ni, J = box.nj, K = box.nk;
    if (I < 1 || J < 1 || K < 1) continue;
    const auto at = [&](int i, int j, int k) {
      return static_cast<std::size_t>(i) + (I + 2) * (static_cast<std::size_t>(j) + (J + 2) * k);
    };
    // Every entry read below is written first.
    for (int d = 0; d < 3; ++d) lam[d].resize(static_cast<std::size_t>(I + 2) * (J + 2) * (K + 2));
    // Face radii per family d; face f of direction d sits at cell f.
    for (int d = 0; d < 3; ++d) {
      const FaceMetrics& fm = m.family(d);
      const bool lo_closed = closed_face(blocks.face(b, 2 * d + 1).code);
      const bool hi_closed = closed_face(blocks.face(b, 2 * d + 2).code);
      const int N = box.cells(d);
      const Index step = box.stride(d);
      const int ei = d == 0, ej = d == 1, ek = d == 2;
      parallel::for_rows(1, J + ej, 1, K + ek, I + ei, [&](int j, int k) {
          for (int i = 1; i <= I + ei; ++i) {
            const int f = d == 0 ? i : d == 1 ? j : k;
            const Index face = box.index(i, j, k);
            double r;
            if ((f == 1 && lo_closed) || (f == N + 1 && hi_closed)) {
              const Index c = f == 1 ? face : face - step;
              r = radius_3d(w.rho[c], w.rho_u[c], w.rho_v[c], w.rho_w[c], w.p[c],
                            fm.normal_x[face], fm.normal_y[face], fm.normal_z[face],
                            fm.face_grid_speed[face], fm.area[face], g);
            } else {
              const Index l = face - step, c = face;
              r = radius_3d(w.rho[l] + w.rho[c], w.rho_u[l] + w.rho_u[c], w.rho_v[l] + w.rho_v[c],
                            w.rho_w[l] + w.rho_w[c], w.p[l] + w.p[c], fm.normal_x[face],
                            fm.normal_y[face], fm.normal_z[face], fm.face_grid_speed[face],
                            fm.area[face], g);
            }
            lam[d][at(i, j, k)] = r;
          }
      });
    }
    const double cfl = in.cfl_number * std::pow(in.prolong_cfl, double(level - 1));
    parallel::for_rows(1, J, 1, K, I, [&](int j, int k) {
        for (int i = 1; i <= I; ++i) {
          const double ri = lam[0][at(i, j, k)] + lam[0][at(i + 1, j, k)];
          const double rj = lam[1][at(i, j, k)] + lam[1][at(i, j + 1, k)];
          const double rk = lam[2][at(i, j, k)] + lam[2][at(i, j, k + 1)];
          const double dd = std::max({0.5 * (ri + rj), 0.5 * (ri + rk), 0.5 * (rj + rk)});
          const Index n = box.index(i, j, k);
          local_step[n] = std::min(0.6 * in.physical_step, cfl * m.cell_volume[n] / dd);
          saved.rho[n] = w.rho[n];
          saved.rho_u[n] = w.rho_u[n];
          saved.rho_v[n] = w.rho_v[n];
          saved.rho_w[n] = w.rho_w[n];
          saved.rho_e[n] = w.rho_e[n];
        }
    });
  }
  for (int pass = 0; pass < 4; ++pass) {
    import_links(local_step);
    smooth_local_step_pass(blocks, level, true, local_step, ws.smoothed);
  }
}

void local_time_step_3d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links) {
  TimeStepWorkspace ws;
  local_time_step_3d(w, m, blocks, level, in, local_step, saved, import_links, ws);
}

}  // namespace kes::solver
