#include "solver/multigrid/time_step.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/format.hpp"
#include "solver/core/parallel.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/core/rows.hpp"
#include "solver/core/strips.hpp"
#include "solver/exchange/ghost_rows.hpp"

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

// Row kernels on restrict parameters and named rows (rows.hpp): the loops over i vectorise.
// Faces n0 .. n0 + count - 1 by the flat position of their high cell, s the stride to the low
// cell; out[0 .. count - 1]. kOneCell: the radius from cell c = n - s alone (s = 0: the face's
// high cell); otherwise from the summed states of the two cells beside the face.
template <bool kOneCell>
KES_ROW_KERNEL
void radius_row_2d(Index n0, Index count, Index s, double gamma, FlowRows2d<const double> w,
                   NormalRows2d m, const double* __restrict gs, double* __restrict out) {
  for (Index q = 0; q < count; ++q) {
    const Index n = n0 + q, l = n - s;
    if constexpr (kOneCell)
      out[q] = radius_2d(w.rho[l], w.rho_u[l], w.rho_w[l], w.p[l], m.normal_x[n], m.normal_z[n],
                         gs[n], m.area[n], gamma);
    else
      out[q] = radius_2d(w.rho[l] + w.rho[n], w.rho_u[l] + w.rho_u[n], w.rho_w[l] + w.rho_w[n],
                         w.p[l] + w.p[n], m.normal_x[n], m.normal_z[n], gs[n], m.area[n], gamma);
  }
}

template <bool kOneCell>
KES_ROW_KERNEL
void radius_row_3d(Index n0, Index count, Index s, double gamma, FlowRows3d<const double> w,
                   NormalRows3d m, const double* __restrict gs, double* __restrict out) {
  for (Index q = 0; q < count; ++q) {
    const Index n = n0 + q, l = n - s;
    if constexpr (kOneCell)
      out[q] = radius_3d(w.rho[l], w.rho_u[l], w.rho_v[l], w.rho_w[l], w.p[l], m.normal_x[n],
                         m.normal_y[n], m.normal_z[n], gs[n], m.area[n], gamma);
    else
      out[q] = radius_3d(w.rho[l] + w.rho[n], w.rho_u[l] + w.rho_u[n], w.rho_v[l] + w.rho_v[n],
                         w.rho_w[l] + w.rho_w[n], w.p[l] + w.p[n], m.normal_x[n], m.normal_y[n],
                         m.normal_z[n], gs[n], m.area[n], gamma);
  }
}

// What the viscous radii of a row read: the density, the eddy viscosity (null: mu = 1), the
// face areas of each family by the flat position of the face's high cell, the stride to a cell's
// high face of each family, and the factor C (4/3) (M / Re).
struct ViscousStepRows {
  const double* __restrict rho;
  const double* __restrict eddy;
  const double* __restrict area[3];
  Index high[3];
  double factor;
};

// The viscous radius of the cell at flat position n (2D: the i and j families).
inline double viscous_radius_2d(const ViscousStepRows& v, const double* __restrict vol, Index n) {
  const double mu = v.eddy ? 1.0 + v.eddy[n] : 1.0;
  const double ai = 0.5 * (v.area[0][n] + v.area[0][n + v.high[0]]);
  const double aj = 0.5 * (v.area[1][n] + v.area[1][n + v.high[1]]);
  return viscous_step_radius(v.factor, mu, v.rho[n], vol[n], ai, aj);
}
inline double viscous_radius_3d(const ViscousStepRows& v, const double* __restrict vol, Index n) {
  const double ai = 0.5 * (v.area[0][n] + v.area[0][n + v.high[0]]);
  const double aj = 0.5 * (v.area[1][n] + v.area[1][n + v.high[1]]);
  const double ak = 0.5 * (v.area[2][n] + v.area[2][n + v.high[2]]);
  return viscous_step_radius(v.factor, 1.0, v.rho[n], vol[n], ai, aj, ak);
}

// 2D steps of a row of cells from the radii of their i-faces (li[q], li[q + 1]) and j-faces (lo[q]
// below, hi[q] above), and in viscous runs (kViscous) their viscous radii; returns whether a step
// is not positive.
template <bool kViscous>
KES_ROW_KERNEL
bool step_row_2d(Index n0, Index count, double cfl, double cap, const double* __restrict vol,
                 const double* __restrict li, const double* __restrict lo,
                 const double* __restrict hi, ViscousStepRows visc, double* __restrict dt_out) {
  int bad = 0;
  for (Index q = 0; q < count; ++q) {
    double sum = (li[q] + li[q + 1] + lo[q] + hi[q]) * 0.5;
    if constexpr (kViscous) sum += viscous_radius_2d(visc, vol, n0 + q);
    double dt = vol[n0 + q] * cfl / sum;
    dt = std::min(cap, dt);
    dt_out[n0 + q] = dt;
    bad |= !(dt > 0.0);
  }
  return bad != 0;
}

// 3D steps of a row: the largest of the three halved pairwise radius sums, and in viscous runs
// the viscous radius beside it.
template <bool kViscous>
KES_ROW_KERNEL
void step_row_3d(Index n0, Index count, double cfl, double cap, const double* __restrict vol,
                 const double* __restrict ri, const double* __restrict rj0,
                 const double* __restrict rj1, const double* __restrict rk0,
                 const double* __restrict rk1, ViscousStepRows visc, double* __restrict dt_out) {
  for (Index q = 0; q < count; ++q) {
    const double a = ri[q] + ri[q + 1];
    const double b = rj0[q] + rj1[q];
    const double c = rk0[q] + rk1[q];
    double dd = std::max({0.5 * (a + b), 0.5 * (a + c), 0.5 * (b + c)});
    if constexpr (kViscous) dd += viscous_radius_3d(visc, vol, n0 + q);
    dt_out[n0 + q] = std::min(cap, cfl * vol[n0 + q] / dd);
  }
}

// The weighted neighbour means of a row of steps (2D weights 4 and 1/8, 3D 6 and 1/12).
KES_ROW_KERNEL
void neighbour_mean_row_2d(Index n0, Index count, Index sj, const double* __restrict v,
                           double* __restrict out) {
  for (Index q = 0; q < count; ++q) {
    const Index n = n0 + q;
    out[q] = (4 * v[n] + v[n - 1] + v[n + 1] + v[n - sj] + v[n + sj]) * 0.125;
  }
}
// The same for a row whose neighbours below and above come from rows of their own (steps of the
// cells at the same i): v from the row's first cell (v[-1] and v[count] its ghost steps).
KES_ROW_KERNEL
void neighbour_mean_rows_2d(Index count, const double* __restrict v,
                            const double* __restrict below, const double* __restrict above,
                            double* __restrict out) {
  for (Index q = 0; q < count; ++q)
    out[q] = (4 * v[q] + v[q - 1] + v[q + 1] + below[q] + above[q]) * 0.125;
}
KES_ROW_KERNEL
void neighbour_mean_row_3d(Index n0, Index count, Index sj, Index sk, const double* __restrict v,
                           double* __restrict out) {
  for (Index q = 0; q < count; ++q) {
    const Index n = n0 + q;
    out[q] = (v[n + 1] + v[n - 1] + v[n + sj] + v[n - sj] + v[n + sk] + v[n - sk] + 6 * v[n]) / 12;
  }
}
// Each step lowered to its mean where that is smaller.
KES_ROW_KERNEL
void lower_row(Index n0, Index count, const double* __restrict mean, double* __restrict v) {
  for (Index q = 0; q < count; ++q) v[n0 + q] = std::min(v[n0 + q], mean[q]);
}

// Copies the adjacent interior step into the first ghost layer of faces that are not block links
// (walls, symmetry, far field, interfaces, and boundary-data faces, whose ghosts nothing else
// sets; copying keeps them from cutting their neighbours' steps). Each face writes only its own
// ghost layer (over the interior cells).
void copy_step_ghosts(const BlockTable& blocks, int level, bool three_d, FlatArray& dt) {
  double* const v = dt.data();
  exchange::for_ghost_layer_rows(
      blocks, level, three_d, 1, [](const FaceLink& link) { return !is_block_link(link.code); },
      [&](Index ghost, Index inner, Index step, int count) {
        const Index end = Index(count) * step;
        for (Index q = 0; q < end; q += step) v[ghost + q] = v[inner + q];
      });
}

// One smoothing pass over a two-dimensional block, by strips of rows in one pass over the steps:
// each row's weighted neighbour means from the steps as they stood before the pass, then the
// row lowered to them. The row below the one in hand has been lowered already: its steps from
// before come from a copy kept before it was lowered. A strip's first row takes the row below
// the strip, and its last row the row above it, from copies made before any strip lowers a row.
void smooth_block_2d(const LevelBox& box, FlatArray& dt, StripBuffers& buffers) {
  const int I = box.ni, J = box.nj;
  if (I < 1 || J < 1) return;
  const int strips = parallel::strip_count(1, J, I);
  buffers.reserve_strips(strips, 4, I);
  double* v = dt.data();
  parallel::for_strips(1, J, I, strips, [&](int s, int first, int last) {
    std::copy_n(v + box.index(1, first - 1, 1), I, buffers.strip_row(s, 0));
    std::copy_n(v + box.index(1, last + 1, 1), I, buffers.strip_row(s, 1));
  });
  parallel::for_strips(1, J, I, strips, [&](int s, int first, int last) {
    double* below = buffers.strip_row(s, 0);  // the steps from before of the row below
    const double* past_last = buffers.strip_row(s, 1);
    double* kept = buffers.strip_row(s, 2);
    double* mean = buffers.strip_row(s, 3);
    for (int j = first; j <= last; ++j) {
      const Index row = box.index(1, j, 1);
      const double* above = j == last ? past_last : v + row + box.stride_j();
      neighbour_mean_rows_2d(I, v + row, below, above, mean);
      std::copy_n(v + row, I, kept);
      lower_row(row, I, mean, v);
      std::swap(below, kept);
    }
  });
}

void smooth_block(const BlockTable& blocks, int level, int b, bool three_d, FlatArray& dt,
                  std::vector<double>& scratch) {
  const LevelBox& box = blocks.level_box(b, level);
  const int nk = three_d ? box.nk : 1;
  if (box.ni < 1 || box.nj < 1 || nk < 1) return;
  // Grown only: a vector grown back to the finest level's size after a coarse level's call would
  // fill the new part with zeros, on one thread, which every cell's mean overwrites anyway.
  const std::size_t cells = static_cast<std::size_t>(box.ni) * box.nj * nk;
  if (scratch.size() < cells) scratch.resize(cells);
  // Every cell's weighted neighbour mean first, from the steps as they stand; then the lowering.
  auto at = [&](int j, int k) {
    return static_cast<std::size_t>(box.ni) * ((j - 1) + box.nj * (k - 1));
  };
  // Both passes hand each thread the rows of the block strip (a range of j across the planes)
  // that the time step's loop gave it, which wrote the steps. Split by planes instead, a thread
  // read steps that the other threads had written: on sixteen threads the passes ran 2.8 and 4.4
  // times faster than on one, and took a sixth more time than they do now.
  const Index sj = box.stride_j(), sk = box.stride_k();
  const int strips = parallel::block_strip_count(box.nj, nk, box.ni);
  auto each_row = [&](auto&& fn) {
    parallel::for_block_strips(box.nj, nk, box.ni, strips, [&](int, const parallel::RowBlock& rb) {
      for (int k = rb.k0; k <= rb.k1; ++k)
        for (int j = rb.j0; j <= rb.j1; ++j) fn(j, k);
    });
  };
  each_row([&](int j, int k) {
    if (three_d)
      neighbour_mean_row_3d(box.index(1, j, k), box.ni, sj, sk, dt.data(), &scratch[at(j, k)]);
    else
      neighbour_mean_row_2d(box.index(1, j, k), box.ni, sj, dt.data(), &scratch[at(j, k)]);
  });
  each_row([&](int j, int k) {
    lower_row(box.index(1, j, k), box.ni, &scratch[at(j, k)], dt.data());
  });
}

// The viscous rows of a call (the factor 0 and no rows in inviscid runs).
ViscousStepRows viscous_step_rows(const FlowState& w, const CellMetrics& m, const LevelBox& box,
                                  const TimeStepInputs& in) {
  ViscousStepRows v{};
  if (in.viscous_scale == 0.0) return v;
  v.rho = w.rho.data();
  v.eddy = in.eddy_viscosity ? in.eddy_viscosity->data() : nullptr;
  for (int d = 0; d < 3; ++d) {
    v.area[d] = m.family(d).area.data();
    v.high[d] = box.stride(d);
  }
  v.factor = viscous_step_factor(in.viscous_scale);
  return v;
}

}  // namespace

void smooth_local_step_pass(const BlockTable& blocks, int level, bool three_d,
                            FlatArray& local_step, TimeStepWorkspace& ws) {
  copy_step_ghosts(blocks, level, three_d, local_step);
  for (int b : blocks.block_order) {
    if (three_d)
      smooth_block(blocks, level, b, three_d, local_step, ws.smoothed);
    else
      smooth_block_2d(blocks.level_box(b, level), local_step, ws.strips);
  }
}

void smooth_local_step_pass(const BlockTable& blocks, int level, bool three_d,
                            FlatArray& local_step) {
  TimeStepWorkspace ws;
  smooth_local_step_pass(blocks, level, three_d, local_step, ws);
}

void local_time_step_2d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links,
                        Console& console, TimeStepWorkspace& ws) {
  const double g = in.gamma;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    const int I = box.ni, J = box.nj;
    if (I < 1 || J < 1) continue;
    const bool imin_closed = closed_face(blocks.face(b, IMin).code);
    const bool imax_closed = closed_face(blocks.face(b, IMax).code);
    const bool jmin_closed = closed_face(blocks.face(b, JMin).code);
    const bool jmax_closed = closed_face(blocks.face(b, JMax).code);
    const Index sj = box.stride_j();
    // Radii of faces n0 .. n0 + count - 1 of direction d into out: from the two cells' summed
    // states, or from cell n - s alone (s = 0: the face's high cell) at walls and symmetry planes.
    auto radii = [&](const FaceMetrics& fm, Index n0, Index count, Index s, bool one_cell,
                     double* out) {
      (one_cell ? radius_row_2d<true> : radius_row_2d<false>)(
          n0, count, s, g, flow_rows_2d(w), normal_rows_2d(fm), fm.face_grid_speed.data(), out);
    };
    // The radii of the j faces of row f (f = 1..J+1): the closed low face takes its high cell
    // (cell 1), the closed high face its low cell J.
    auto j_radii = [&](int f, double* out) {
      const bool lo = f == 1 && jmin_closed, hi = f == J + 1 && jmax_closed;
      radii(m.j, box.index(1, f, 1), I, lo ? 0 : sj, lo || hi, out);
    };
    const double cfl = std::pow(in.prolong_cfl, double(level - 1)) * in.cfl_number;
    const bool viscous = in.viscous_scale != 0.0;
    const ViscousStepRows visc = viscous_step_rows(w, m, box, in);
    ws.bad_row.assign(static_cast<std::size_t>(J) + 1, 0);
    // The state saved from cells i = 0..I of row j (its ghost cell i = 0 alone when the first
    // stage saves the interior).
    auto save_row = [&](int j) {
      const Index row = box.index(0, j, 1);
      const Index count = j == 0 || in.save_interior ? I + 1 : 1;
      for (const auto& [from, to] :
           {std::pair{&w.rho, &saved.rho}, std::pair{&w.rho_u, &saved.rho_u},
            std::pair{&w.rho_w, &saved.rho_w}, std::pair{&w.rho_e, &saved.rho_e}})
        std::copy_n(from->data() + row, count, to->data() + row);
    };
    // By strips of rows, in one pass over the state: the radii of a row's i faces and of the j
    // faces above it in row buffers (the j faces above a row are those below the next), the
    // row's steps, and the row's saved state (row 0 with the first strip's first row).
    const int strips = parallel::strip_count(1, J, I + 1);
    ws.strips.reserve_strips(strips, 3, I + 1);
    parallel::for_strips(1, J, I + 1, strips, [&](int s, int first, int last) {
      double* li = ws.strips.strip_row(s, 0);
      double* lo = ws.strips.strip_row(s, 1);
      double* hi = ws.strips.strip_row(s, 2);
      if (first == 1) save_row(0);
      j_radii(first, lo);
      for (int j = first; j <= last; ++j) {
        const Index row = box.index(0, j, 1);  // cell f - 1 of i face f
        radii(m.i, row + 1, I + 1, 1, false, li);
        if (imin_closed) radii(m.i, row + 1, 1, 0, true, li);
        if (imax_closed) radii(m.i, row + I + 1, 1, 1, true, li + I);
        j_radii(j + 1, hi);
        if ((viscous ? step_row_2d<true> : step_row_2d<false>)(
                box.index(1, j, 1), I, cfl, 0.62 * in.physical_step, m.cell_volume.data(), li,
                lo, hi, visc, local_step.data()))
          ws.bad_row[static_cast<std::size_t>(j)] = 1;
        save_row(j);
        std::swap(lo, hi);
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
    smooth_local_step_pass(blocks, level, false, local_step, ws);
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
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    const int I = box.ni, J = box.nj, K = box.nk;
    if (I < 1 || J < 1 || K < 1) continue;
    bool lo_closed[3], hi_closed[3];
    for (int d = 0; d < 3; ++d) {
      lo_closed[d] = closed_face(blocks.face(b, 2 * d + 1).code);
      hi_closed[d] = closed_face(blocks.face(b, 2 * d + 2).code);
    }
    // Radii of faces n0 .. n0 + count - 1 of direction d into out: from the two cells' summed
    // states, or from cell n - s alone (s = 0: the face's high cell) at walls and symmetry planes.
    auto radii = [&](int d, Index n0, Index count, Index s, bool one_cell, double* out) {
      const FaceMetrics& fm = m.family(d);
      (one_cell ? radius_row_3d<true> : radius_row_3d<false>)(
          n0, count, s, g, flow_rows_3d(w), normal_rows_3d(fm), fm.face_grid_speed.data(), out);
    };
    // The radii of the faces of direction d (1 or 2) in face row f (along j or k) of the row of
    // cells j, k: a closed low face takes its high cell (cell 1), a closed high face its low cell.
    auto layer_radii = [&](int d, int j, int k, double* out) {
      const int f = d == 1 ? j : k, n = box.cells(d);
      const bool lo = f == 1 && lo_closed[d], hi = f == n + 1 && hi_closed[d];
      radii(d, box.index(1, j, k), I, lo ? 0 : box.stride(d), lo || hi, out);
    };
    const double cfl = in.cfl_number * std::pow(in.prolong_cfl, double(level - 1));
    const bool viscous = in.viscous_scale != 0.0;
    const ViscousStepRows visc = viscous_step_rows(w, m, box, in);
    // By block strips, in one pass over the state: the radii of a row's i faces and of the j and
    // k faces above it in row buffers (the j faces above a row are those below the next row of
    // the plane, the k faces above it those below the same row of the next plane), the row's
    // steps and its saved state.
    const int strips = parallel::block_strip_count(J, K, I + 1);
    ws.strips.reserve_strips(strips, 4 + J, I + 1, J);
    parallel::for_block_strips(J, K, I + 1, strips, [&](int s, const parallel::RowBlock& rb) {
      double* li = ws.strips.strip_row(s, 0);
      double* j_below = ws.strips.strip_row(s, 1);
      double* j_above = ws.strips.strip_row(s, 2);
      double* k_above = ws.strips.strip_row(s, 3);
      double** k_below = ws.strips.strip_slot(s);
      for (int j = 1; j <= J; ++j) k_below[j - 1] = ws.strips.strip_row(s, 3 + j);
      for (int k = rb.k0; k <= rb.k1; ++k)
        for (int j = rb.j0; j <= rb.j1; ++j) {
          const Index row = box.index(1, j, k);
          double*& k_low = k_below[j - 1];
          if (j == rb.j0) layer_radii(1, j, k, j_below);
          if (k == rb.k0) layer_radii(2, j, k, k_low);
          radii(0, row, I + 1, 1, false, li);
          if (lo_closed[0]) radii(0, row, 1, 0, true, li);
          if (hi_closed[0]) radii(0, row + I, 1, 1, true, li + I);
          layer_radii(1, j + 1, k, j_above);
          layer_radii(2, j, k + 1, k_above);
          (viscous ? step_row_3d<true> : step_row_3d<false>)(
              row, I, cfl, 0.6 * in.physical_step, m.cell_volume.data(), li, j_below, j_above,
              k_low, k_above, visc, local_step.data());
          for (const auto& [from, to] :
               {std::pair{&w.rho, &saved.rho}, std::pair{&w.rho_u, &saved.rho_u},
                std::pair{&w.rho_v, &saved.rho_v}, std::pair{&w.rho_w, &saved.rho_w},
                std::pair{&w.rho_e, &saved.rho_e}})
            std::copy_n(from->data() + row, I, to->data() + row);
          std::swap(j_below, j_above);
          std::swap(k_low, k_above);
        }
    });
  }
  for (int pass = 0; pass < 4; ++pass) {
    import_links(local_step);
    smooth_local_step_pass(blocks, level, true, local_step, ws);
  }
}

void local_time_step_3d(const FlowState& w, const CellMetrics& m, const BlockTable& blocks,
                        int level, const TimeStepInputs& in, FlatArray& local_step,
                        ConservedArrays& saved, const LinkImport& import_links) {
  TimeStepWorkspace ws;
  local_time_step_3d(w, m, blocks, level, in, local_step, saved, import_links, ws);
}

}  // namespace kes::solver
