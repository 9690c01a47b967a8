#include "solver/multigrid/stage.hpp"

#include <type_traits>

#include "solver/core/parallel.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/core/rows.hpp"

namespace kes::solver {

void scale_local_step(const BlockTable& blocks, int level, int block, int stage,
                      const std::array<double, 7>& alpha, FlatArray& local_step) {
  const double a = alpha[stage], b = alpha[stage - 1];
  parallel::for_interior_cells(blocks.level_box(block, level), [&](int, int, int, Index n) {
    local_step[n] = local_step[n] * a / b;
  });
}

namespace {

// Row kernels on restrict parameters and named rows (rows.hpp), so that the loops over i
// vectorise.

// One row of the 2D stage update. Inviscid runs hold no viscous arrays: kViscous = false adds
// their zero terms as constants, in the same order, so that the sums (down to the sign of a zero)
// are those of a run that holds them (g and h are then not read). kForcing = false does the same
// for a forcing that is zero (f is not read); kScale scales the step first, and kSave takes the
// start of the sweep from w and saves it into s (StageUpdateOptions).
template <bool kViscous, bool kForcing, bool kScale, bool kSave>
KES_ROW_KERNEL
void update_row_2d(Index n0, Index count, double gamma, double update_factor, double a, double b,
                   double* __restrict dt, const double* __restrict vol, ConservedRows2d<double> s,
                   ConservedRows2d<const double> r, ConservedRows2d<const double> g,
                   ConservedRows2d<const double> f, ConservedRows2d<const double> h,
                   FlowRows2d<double> w) {
  for (Index n = n0; n < n0 + count; ++n) {
    double step = dt[n];
    if constexpr (kScale) {
      step = step * a / b;
      dt[n] = step;
    }
    const double q = step / vol[n] * update_factor;
    const double fr = kForcing ? f.rho[n] : 0.0, fu = kForcing ? f.rho_u[n] : 0.0;
    const double fw = kForcing ? f.rho_w[n] : 0.0, fe = kForcing ? f.rho_e[n] : 0.0;
    double b0, b1, b2, b3;  // the state at the start of the sweep
    if constexpr (kSave) {
      b0 = w.rho[n], b1 = w.rho_u[n], b2 = w.rho_w[n], b3 = w.rho_e[n];
      s.rho[n] = b0, s.rho_u[n] = b1, s.rho_w[n] = b2, s.rho_e[n] = b3;
    } else {
      b0 = s.rho[n], b1 = s.rho_u[n], b2 = s.rho_w[n], b3 = s.rho_e[n];
    }
    const double rho = b0 - q * (r.rho[n] + fr);
    double ru, rw, re;
    if constexpr (kViscous) {
      ru = b1 - q * (r.rho_u[n] + g.rho_u[n] + fu + h.rho_u[n]);
      rw = b2 - q * (r.rho_w[n] + g.rho_w[n] + fw + h.rho_w[n]);
      re = b3 - q * (r.rho_e[n] + g.rho_e[n] + fe + h.rho_e[n]);
    } else {
      ru = b1 - q * (r.rho_u[n] + 0.0 + fu + 0.0);
      rw = b2 - q * (r.rho_w[n] + 0.0 + fw + 0.0);
      re = b3 - q * (r.rho_e[n] + 0.0 + fe + 0.0);
    }
    w.rho[n] = rho;
    w.rho_u[n] = ru;
    w.rho_w[n] = rw;
    w.rho_e[n] = re;
    w.p[n] = (re - (ru * ru + rw * rw) * 0.5 / rho) * (gamma - 1.0);
  }
}

template <bool kViscous, bool kForcing, bool kScale, bool kSave>
void update_rows_2d(const LevelBox& box, double gamma, double update_factor,
                    const StageUpdateOptions& o, FlatArray& local_step, const FlatArray& volume,
                    ConservedArrays& saved, const ConservedArrays& r,
                    const ConservedArrays& g, const ConservedArrays& f,
                    const ConservedArrays& h, FlowState& w) {
  // Row by row; each cell's pressure follows from its own updated values.
  parallel::for_rows(1, box.nj, 1, 1, o.row_weight * box.ni, [&](int j, int) {
    ConservedRows2d<const double> gv{}, hv{}, fv{};  // rows that are not read stay null
    if constexpr (kViscous) gv = conserved_rows_2d(g), hv = conserved_rows_2d(h);
    if constexpr (kForcing) fv = conserved_rows_2d(f);
    update_row_2d<kViscous, kForcing, kScale, kSave>(
        box.index(1, j, 1), box.ni, gamma, update_factor, o.a, o.b, local_step.data(),
        volume.data(), conserved_rows_2d(saved), conserved_rows_2d(r), gv, fv, hv,
        flow_rows_2d(w));
  });
}

// One row of the 3D stage update (kForcing and kScale as in two dimensions).
template <bool kForcing, bool kScale>
KES_ROW_KERNEL
void update_row_3d(Index n0, Index count, double gamma, double update_factor, double a, double b,
                   double* __restrict dt, const double* __restrict vol,
                   ConservedRows3d<const double> s, ConservedRows3d<const double> r,
                   ConservedRows3d<const double> f, FlowRows3d<double> w) {
  for (Index n = n0; n < n0 + count; ++n) {
    double step = dt[n];
    if constexpr (kScale) {
      step = step * a / b;
      dt[n] = step;
    }
    const double q = step / vol[n] * update_factor;
    const double rho = s.rho[n] - (r.rho[n] + (kForcing ? f.rho[n] : 0.0)) * q;
    const double ru = s.rho_u[n] - (r.rho_u[n] + (kForcing ? f.rho_u[n] : 0.0)) * q;
    const double rv = s.rho_v[n] - (r.rho_v[n] + (kForcing ? f.rho_v[n] : 0.0)) * q;
    const double rw = s.rho_w[n] - (r.rho_w[n] + (kForcing ? f.rho_w[n] : 0.0)) * q;
    const double re = s.rho_e[n] - (r.rho_e[n] + (kForcing ? f.rho_e[n] : 0.0)) * q;
    w.rho[n] = rho;
    w.rho_u[n] = ru;
    w.rho_v[n] = rv;
    w.rho_w[n] = rw;
    w.rho_e[n] = re;
    const double m2 = ru * ru + rv * rv + rw * rw;
    w.p[n] = (gamma - 1.0) * (re - 0.5 * m2 / rho);
  }
}

template <bool kForcing, bool kScale>
void update_rows_3d(const LevelBox& box, double gamma, double update_factor,
                    const StageUpdateOptions& o, FlatArray& local_step, const FlatArray& volume,
                    const ConservedArrays& saved, const ConservedArrays& r,
                    const ConservedArrays& f, FlowState& w) {
  parallel::for_rows(1, box.nj, 1, box.nk, o.row_weight * box.ni, [&](int j, int k) {
    ConservedRows3d<const double> fv{};  // not read without forcing
    if constexpr (kForcing) fv = conserved_rows_3d(f);
    update_row_3d<kForcing, kScale>(box.index(1, j, k), box.ni, gamma, update_factor, o.a, o.b,
                                    local_step.data(), volume.data(), conserved_rows_3d(saved),
                                    conserved_rows_3d(r), fv, flow_rows_3d(w));
  });
}

// Calls fn with the two options as compile-time flags.
template <class Fn>
void with_options(const StageUpdateOptions& o, Fn&& fn) {
  if (o.zero_forcing) {
    if (o.scale_step)
      fn(std::false_type{}, std::true_type{});
    else
      fn(std::false_type{}, std::false_type{});
  } else {
    if (o.scale_step)
      fn(std::true_type{}, std::true_type{});
    else
      fn(std::true_type{}, std::false_type{});
  }
}

// The same with the save of the sweep's start (2D) as a compile-time flag too.
template <class Fn>
void with_save_options(const StageUpdateOptions& o, Fn&& fn) {
  with_options(o, [&](auto forcing_read, auto scale) {
    if (o.save_start)
      fn(forcing_read, scale, std::true_type{});
    else
      fn(forcing_read, scale, std::false_type{});
  });
}

}  // namespace

void update_cells_2d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, FlatArray& local_step, const FlatArray& volume,
                     ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& viscous, const ConservedArrays& forcing,
                     const ConservedArrays& viscous_forcing, FlowState& w,
                     const StageUpdateOptions& options) {
  const LevelBox& box = blocks.level_box(block, level);
  if (box.ni < 1) return;
  const bool viscous_held = !viscous.rho_u.empty() && !viscous_forcing.rho_u.empty();
  with_save_options(options, [&](auto forcing_read, auto scale, auto save) {
    constexpr bool kF = decltype(forcing_read)::value, kS = decltype(scale)::value;
    constexpr bool kV = decltype(save)::value;
    if (viscous_held)
      update_rows_2d<true, kF, kS, kV>(box, gamma, update_factor, options, local_step, volume,
                                       saved, residual, viscous, forcing, viscous_forcing, w);
    else
      update_rows_2d<false, kF, kS, kV>(box, gamma, update_factor, options, local_step, volume,
                                        saved, residual, viscous, forcing, viscous_forcing, w);
  });
}

template <int D>
StageRowUpdate<D>::StageRowUpdate(double gamma, double update_factor, FlatArray& local_step,
                                  const FlatArray& volume, ConservedArrays& saved,
                                  const ConservedArrays& forcing, FlowState& w,
                                  const StageUpdateOptions& options)
    : gamma_(gamma),
      update_factor_(update_factor),
      options_(options),
      local_step_(local_step),
      volume_(volume),
      saved_(saved),
      forcing_(forcing),
      w_(w) {
  // The three-dimensional time step saves the sweep's start itself.
  StageUpdateOptions o = options;
  if (D == 3) o.save_start = false;
  with_save_options(o, [&](auto forcing_read, auto scale, auto save) {
    update_fn_ =
        &update<decltype(forcing_read)::value, decltype(scale)::value, decltype(save)::value>;
  });
}

template <int D>
template <bool kForcing, bool kScale, bool kSave>
void StageRowUpdate<D>::update(const void* self, Index n0, Index count, const double* const* r) {
  const auto& u = *static_cast<const StageRowUpdate*>(self);
  const ConservedArrays& f = u.forcing_;
  ConservedArrays& s = u.saved_;
  // The row's residual is indexed from the row's first cell.
  if constexpr (D == 2) {
    ConservedRows2d<const double> fv{};  // not read without forcing
    if constexpr (kForcing) fv = conserved_rows_2d(f);
    const ConservedRows2d<const double> rv{r[0] - n0, r[1] - n0, r[2] - n0, r[3] - n0};
    update_row_2d<false, kForcing, kScale, kSave>(
        n0, count, u.gamma_, u.update_factor_, u.options_.a, u.options_.b, u.local_step_.data(),
        u.volume_.data(), conserved_rows_2d(s), rv, {}, fv, {}, flow_rows_2d(u.w_));
  } else {
    ConservedRows3d<const double> fv{};  // not read without forcing
    if constexpr (kForcing) fv = conserved_rows_3d(f);
    const ConservedRows3d<const double> rv{r[0] - n0, r[1] - n0, r[2] - n0, r[3] - n0,
                                           r[4] - n0};
    update_row_3d<kForcing, kScale>(n0, count, u.gamma_, u.update_factor_, u.options_.a,
                                    u.options_.b, u.local_step_.data(), u.volume_.data(),
                                    conserved_rows_3d(s), rv, fv,
                                    flow_rows_3d(u.w_));
  }
}

template class StageRowUpdate<2>;
template class StageRowUpdate<3>;

void update_cells_3d(const BlockTable& blocks, int level, int block, double gamma,
                     double update_factor, FlatArray& local_step, const FlatArray& volume,
                     const ConservedArrays& saved, const ConservedArrays& residual,
                     const ConservedArrays& forcing, FlowState& w,
                     const StageUpdateOptions& options) {
  const LevelBox& box = blocks.level_box(block, level);
  if (box.ni < 1) return;
  with_options(options, [&](auto forcing_read, auto scale) {
    update_rows_3d<decltype(forcing_read)::value, decltype(scale)::value>(
        box, gamma, update_factor, options, local_step, volume, saved, residual, forcing, w);
  });
}

}  // namespace kes::solver
