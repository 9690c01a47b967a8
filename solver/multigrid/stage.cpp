#include "solver/multigrid/stage.hpp"

#include <type_traits>

#include "solver/core/parallel.hpp"
#include "solver/core/row_kernel.hpp"

namespace kes::solver {

void scale_local_step(const BlockTable& blocks, int level, int block, int stage,
                      const std::array<double, 7>& alpha, FlatArray& local_step) {
  const double a = alpha[stage], b = alpha[stage - 1];
  parallel::for_interior_cells(blocks.level_box(block, level), [&](int, int, int, Index n) {
    local_step[n] = local_step[n] * a / b;
  });
}

namespace {

// Row kernels on restrict parameters, so that the loops over i vectorise.

// One row of the 2D stage update. Inviscid runs hold no viscous arrays: kViscous = false adds
// their zero terms as constants, in the same order, so that the sums (down to the sign of a zero)
// are those of a run that holds them (g and h are then not read). kForcing = false does the same
// for a forcing that is zero (f is not read); kScale scales the step first, and kSave takes the
// start of the sweep from w and saves it into s (StageUpdateOptions).
template <bool kViscous, bool kForcing, bool kScale, bool kSave>
KES_ROW_KERNEL
void update_row_2d(Index n0, Index count, double gamma, double update_factor, double a, double b,
                   double* __restrict dt, const double* __restrict vol, double* __restrict s0,
                   double* __restrict s1, double* __restrict s2, double* __restrict s3,
                   const double* __restrict r0, const double* __restrict r1,
                   const double* __restrict r2, const double* __restrict r3,
                   const double* __restrict g1, const double* __restrict g2,
                   const double* __restrict g3, const double* __restrict f0,
                   const double* __restrict f1, const double* __restrict f2,
                   const double* __restrict f3, const double* __restrict h1,
                   const double* __restrict h2, const double* __restrict h3,
                   double* __restrict w0, double* __restrict w1, double* __restrict w2,
                   double* __restrict w3, double* __restrict wp) {
  for (Index n = n0; n < n0 + count; ++n) {
    double step = dt[n];
    if constexpr (kScale) {
      step = step * a / b;
      dt[n] = step;
    }
    const double q = step / vol[n] * update_factor;
    const double fr = kForcing ? f0[n] : 0.0, fu = kForcing ? f1[n] : 0.0;
    const double fw = kForcing ? f2[n] : 0.0, fe = kForcing ? f3[n] : 0.0;
    double b0, b1, b2, b3;  // the state at the start of the sweep
    if constexpr (kSave) {
      b0 = w0[n], b1 = w1[n], b2 = w2[n], b3 = w3[n];
      s0[n] = b0, s1[n] = b1, s2[n] = b2, s3[n] = b3;
    } else {
      b0 = s0[n], b1 = s1[n], b2 = s2[n], b3 = s3[n];
    }
    const double rho = b0 - q * (r0[n] + fr);
    double ru, rw, re;
    if constexpr (kViscous) {
      ru = b1 - q * (r1[n] + g1[n] + fu + h1[n]);
      rw = b2 - q * (r2[n] + g2[n] + fw + h2[n]);
      re = b3 - q * (r3[n] + g3[n] + fe + h3[n]);
    } else {
      ru = b1 - q * (r1[n] + 0.0 + fu + 0.0);
      rw = b2 - q * (r2[n] + 0.0 + fw + 0.0);
      re = b3 - q * (r3[n] + 0.0 + fe + 0.0);
    }
    w0[n] = rho;
    w1[n] = ru;
    w2[n] = rw;
    w3[n] = re;
    wp[n] = (re - (ru * ru + rw * rw) * 0.5 / rho) * (gamma - 1.0);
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
    const double *g1 = nullptr, *g2 = nullptr, *g3 = nullptr;
    const double *h1 = nullptr, *h2 = nullptr, *h3 = nullptr;
    const double *f0 = nullptr, *f1 = nullptr, *f2 = nullptr, *f3 = nullptr;
    if constexpr (kViscous) {
      g1 = g.rho_u.data(), g2 = g.rho_w.data(), g3 = g.rho_e.data();
      h1 = h.rho_u.data(), h2 = h.rho_w.data(), h3 = h.rho_e.data();
    }
    if constexpr (kForcing)
      f0 = f.rho.data(), f1 = f.rho_u.data(), f2 = f.rho_w.data(), f3 = f.rho_e.data();
    update_row_2d<kViscous, kForcing, kScale, kSave>(
        box.index(1, j, 1), box.ni, gamma, update_factor, o.a, o.b, local_step.data(),
        volume.data(), saved.rho.data(), saved.rho_u.data(), saved.rho_w.data(),
        saved.rho_e.data(), r.rho.data(), r.rho_u.data(), r.rho_w.data(), r.rho_e.data(), g1, g2,
        g3, f0, f1, f2, f3, h1, h2, h3, w.rho.data(), w.rho_u.data(), w.rho_w.data(),
        w.rho_e.data(), w.p.data());
  });
}

// One row of the 3D stage update (kForcing and kScale as in two dimensions).
template <bool kForcing, bool kScale>
KES_ROW_KERNEL
void update_row_3d(Index n0, Index count, double gamma, double update_factor, double a, double b,
                   double* __restrict dt, const double* __restrict vol,
                   const double* __restrict s0, const double* __restrict s1,
                   const double* __restrict s2, const double* __restrict s3,
                   const double* __restrict s4, const double* __restrict r0,
                   const double* __restrict r1, const double* __restrict r2,
                   const double* __restrict r3, const double* __restrict r4,
                   const double* __restrict f0, const double* __restrict f1,
                   const double* __restrict f2, const double* __restrict f3,
                   const double* __restrict f4, double* __restrict w0, double* __restrict w1,
                   double* __restrict w2, double* __restrict w3, double* __restrict w4,
                   double* __restrict wp) {
  for (Index n = n0; n < n0 + count; ++n) {
    double step = dt[n];
    if constexpr (kScale) {
      step = step * a / b;
      dt[n] = step;
    }
    const double q = step / vol[n] * update_factor;
    const double rho = s0[n] - (r0[n] + (kForcing ? f0[n] : 0.0)) * q;
    const double ru = s1[n] - (r1[n] + (kForcing ? f1[n] : 0.0)) * q;
    const double rv = s2[n] - (r2[n] + (kForcing ? f2[n] : 0.0)) * q;
    const double rw = s3[n] - (r3[n] + (kForcing ? f3[n] : 0.0)) * q;
    const double re = s4[n] - (r4[n] + (kForcing ? f4[n] : 0.0)) * q;
    w0[n] = rho;
    w1[n] = ru;
    w2[n] = rv;
    w3[n] = rw;
    w4[n] = re;
    const double m2 = ru * ru + rv * rv + rw * rw;
    wp[n] = (gamma - 1.0) * (re - 0.5 * m2 / rho);
  }
}

template <bool kForcing, bool kScale>
void update_rows_3d(const LevelBox& box, double gamma, double update_factor,
                    const StageUpdateOptions& o, FlatArray& local_step, const FlatArray& volume,
                    const ConservedArrays& saved, const ConservedArrays& r,
                    const ConservedArrays& f, FlowState& w) {
  parallel::for_rows(1, box.nj, 1, box.nk, o.row_weight * box.ni, [&](int j, int k) {
    const double *f0 = nullptr, *f1 = nullptr, *f2 = nullptr, *f3 = nullptr, *f4 = nullptr;
    if constexpr (kForcing)
      f0 = f.rho.data(), f1 = f.rho_u.data(), f2 = f.rho_v.data(), f3 = f.rho_w.data(),
      f4 = f.rho_e.data();
    update_row_3d<kForcing, kScale>(
        box.index(1, j, k), box.ni, gamma, update_factor, o.a, o.b, local_step.data(),
        volume.data(), saved.rho.data(), saved.rho_u.data(), saved.rho_v.data(),
        saved.rho_w.data(), saved.rho_e.data(), r.rho.data(), r.rho_u.data(), r.rho_v.data(),
        r.rho_w.data(), r.rho_e.data(), f0, f1, f2, f3, f4, w.rho.data(), w.rho_u.data(),
        w.rho_v.data(), w.rho_w.data(), w.rho_e.data(), w.p.data());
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
    const double *f0 = nullptr, *f1 = nullptr, *f2 = nullptr, *f3 = nullptr;
    if constexpr (kForcing)
      f0 = f.rho.data(), f1 = f.rho_u.data(), f2 = f.rho_w.data(), f3 = f.rho_e.data();
    update_row_2d<false, kForcing, kScale, kSave>(
        n0, count, u.gamma_, u.update_factor_, u.options_.a, u.options_.b, u.local_step_.data(),
        u.volume_.data(), s.rho.data(), s.rho_u.data(), s.rho_w.data(), s.rho_e.data(),
        r[0] - n0, r[1] - n0, r[2] - n0, r[3] - n0, nullptr, nullptr, nullptr, f0, f1, f2, f3,
        nullptr, nullptr, nullptr, u.w_.rho.data(), u.w_.rho_u.data(), u.w_.rho_w.data(),
        u.w_.rho_e.data(), u.w_.p.data());
  } else {
    const double *f0 = nullptr, *f1 = nullptr, *f2 = nullptr, *f3 = nullptr, *f4 = nullptr;
    if constexpr (kForcing)
      f0 = f.rho.data(), f1 = f.rho_u.data(), f2 = f.rho_v.data(), f3 = f.rho_w.data(),
      f4 = f.rho_e.data();
    update_row_3d<kForcing, kScale>(
        n0, count, u.gamma_, u.update_factor_, u.options_.a, u.options_.b, u.local_step_.data(),
        u.volume_.data(), s.rho.data(), s.rho_u.data(), s.rho_v.data(), s.rho_w.data(),
        s.rho_e.data(), r[0] - n0, r[1] - n0, r[2] - n0, r[3] - n0, r[4] - n0, f0, f1, f2, f3,
        f4, u.w_.rho.data(), u.w_.rho_u.data(), u.w_.rho_v.data(), u.w_.rho_w.data(),
        u.w_.rho_e.data(), u.w_.p.data());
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
