// Physics of the upwind schemes against exact solutions: the Sod shock tube marched in time with
// the stage update, and the steady oblique shock of a Mach 2 flow over a 10 degree ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cases.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/multigrid/stage.hpp"
#include "solver/upwind/upwind_residual.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::upwind;
using kes::solver::central::testing::BlockSpec;
using kes::solver::central::testing::Case;
using kes::solver::central::testing::Primitive;
using kes::solver::central::testing::Vec;
using kes::solver::central::testing::build_case;
using kes::solver::central::testing::code;

constexpr double kGamma = 1.4;

// Cell volumes of a two-dimensional case (grid one unit deep in y) from its node mapping.
void set_volumes_2d(Case& c) {
  const LevelBox& box = c.blocks.level_box(1, 1);
  for (int j = -1; j <= box.nj + 2; ++j)
    for (int i = -1; i <= box.ni + 2; ++i) {
      auto node = [&](int a, int b) { return c.specs[0].map(double(i - 1 + a), double(j - 1 + b), 0.0); };
      const Vec p00 = node(0, 0), p11 = node(1, 1), p10 = node(1, 0), p01 = node(0, 1);
      const double ax = p11.x - p00.x, az = p11.z - p00.z, bx = p01.x - p10.x, bz = p01.z - p10.z;
      c.metrics.cell_volume[box.index(i, j, 1)] = 0.5 * std::abs(ax * bz - az * bx);
    }
}

Primitive primitive(const FlowState& f, Index n) {
  return {f.rho[n], f.rho_u[n] / f.rho[n], 0.0, f.rho_w[n] / f.rho[n], f.p[n]};
}

// One multistage step of every interior cell with the cell steps `dt` (global or local); `halos`
// sets the boundary halos before every stage.
template <class Halos>
void multistage_step(Case& c, UpwindFlux kind, const UpwindSettings& s, const FlatArray& dt,
                     Halos&& halos, ConservedArrays& saved, ConservedArrays& res,
                     ConservedArrays& zero, FlatArray& step, UpwindWorkspace& ws) {
  static constexpr double alpha[5] = {0.25, 1.0 / 6.0, 0.375, 0.5, 1.0};
  saved.rho = c.flow.rho;
  saved.rho_u = c.flow.rho_u;
  saved.rho_w = c.flow.rho_w;
  saved.rho_e = c.flow.rho_e;
  for (double a : alpha) {
    halos();
    upwind_residual(kind, c.blocks, 1, 1, c.flow, c.metrics, s, res, ws);
    for (std::size_t e = 0; e < step.size(); ++e) step[e] = a * dt[e];
    update_cells_2d(c.blocks, 1, 1, kGamma, 1.0, step, c.metrics.cell_volume, saved, res, zero,
                    zero, zero, c.flow);
  }
  halos();
}

UpwindSettings settings(int face_type) {
  UpwindSettings s;
  s.gamma = kGamma;
  s.wall_face_type = face_type;
  s.wall_pressure_type = 1;
  s.nmesh = 1;
  return s;
}

// Sod's tube on a channel of 400 x 2 cells between symmetry planes, to t = 0.2.
TEST(UpwindPhysics, SodShockTubePlateaus) {
  const int n = 400;
  for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe}) {
    SCOPED_TRACE(kind == UpwindFlux::Roe ? "Roe" : "van Leer");
    BlockSpec spec;
    spec.ni = n;
    spec.nj = 2;
    spec.nk = 1;
    spec.map = [n](double xi, double eta, double zeta) {
      return Vec{xi / n, zeta, eta * 0.01};
    };
    spec.faces = {code(1), code(1), code(-2), code(-2), code(1), code(1)};
    Case c = build_case({spec}, true, 1);
    set_volumes_2d(c);
    const LevelBox& box = c.blocks.level_box(1, 1);
    c.set_flow([](Vec x) {
      return x.x < 0.5 ? Primitive{1.0, 0, 0, 0, 1.0} : Primitive{0.125, 0, 0, 0, 0.1};
    });
    auto halos = [&] {  // open ends: copies of the end cells; the symmetry planes need none
      for (int j = -1; j <= box.nj + 2; ++j)
        for (int h : {-1, 0, n + 1, n + 2}) {
          const Index to = box.index(h, j, 1), from = box.index(h <= 0 ? 1 : n, std::clamp(j, 1, box.nj), 1);
          for (FlatArray* a : {&c.flow.rho, &c.flow.rho_u, &c.flow.rho_w, &c.flow.rho_e, &c.flow.p})
            (*a)[to] = (*a)[from];
        }
      for (int i = -1; i <= n + 2; ++i)
        for (int h : {-1, 0, box.nj + 1, box.nj + 2}) {
          const Index to = box.index(i, h, 1), from = box.index(i, h <= 0 ? 1 : box.nj, 1);
          for (FlatArray* a : {&c.flow.rho, &c.flow.rho_u, &c.flow.rho_w, &c.flow.rho_e, &c.flow.p})
            (*a)[to] = (*a)[from];
        }
    };
    ConservedArrays saved, res, zero;
    for (ConservedArrays* a : {&saved, &res, &zero}) a->allocate(c.nijknb);
    FlatArray step(c.flow.rho.size()), dt(c.flow.rho.size());
    UpwindWorkspace ws;
    ws.allocate(c.blocks);
    const UpwindSettings s = settings(kFaceUpwind);
    const double t_end = 0.2, dx = 1.0 / n, h = 0.4 * dx / 2.0;  // largest |u| + c below 2
    const int steps = int(std::ceil(t_end / h));
    std::fill(dt.begin(), dt.end(), t_end / steps);
    for (int k = 0; k < steps; ++k) multistage_step(c, kind, s, dt, halos, saved, res, zero, step, ws);

    auto mean = [&](double x0, double x1, auto get) {
      double sum = 0;
      int count = 0;
      for (int i = 1; i <= n; ++i) {
        const double x = (i - 0.5) * dx;
        if (x < x0 || x > x1) continue;
        sum += get(primitive(c.flow, box.index(i, 1, 1)));
        ++count;
      }
      return sum / count;
    };
    const double p_star = mean(0.53, 0.82, [](Primitive q) { return q.p; });
    const double u_star = mean(0.53, 0.82, [](Primitive q) { return q.u; });
    const double rho_l = mean(0.53, 0.66, [](Primitive q) { return q.rho; });
    const double rho_r = mean(0.72, 0.82, [](Primitive q) { return q.rho; });
    // Shock position: where the density crosses halfway between the plateau and the gas ahead.
    const double mid = 0.5 * (0.26557 + 0.125);
    double x_shock = 0;
    for (int i = n; i > 1; --i) {
      const double r0 = c.flow.rho[box.index(i - 1, 1, 1)], r1 = c.flow.rho[box.index(i, 1, 1)];
      if (r0 >= mid && r1 < mid) {
        x_shock = (i - 1.5 + (r0 - mid) / (r0 - r1)) * dx;
        break;
      }
    }
    const double speed = (x_shock - 0.5) / t_end;
    EXPECT_NEAR(p_star, 0.30313, 0.02 * 0.30313);
    EXPECT_NEAR(u_star, 0.92745, 0.02 * 0.92745);
    EXPECT_NEAR(rho_l, 0.42632, 0.02 * 0.42632);
    EXPECT_NEAR(rho_r, 0.26557, 0.02 * 0.26557);
    EXPECT_NEAR(speed, 1.7522, 0.02 * 1.7522);
    std::printf("Sod %s: p* %.5f u* %.5f rhoL* %.5f rhoR* %.5f shock speed %.5f\n",
                kind == UpwindFlux::Roe ? "Roe" : "van Leer", p_star, u_star, rho_l, rho_r, speed);
  }
}

// A steady Mach 2 stream over a 10 degree ramp: the oblique shock leaves the corner at 39.31
// degrees and the pressure behind it is 1.7066 times the free stream's. The grid (the test's
// own) runs from x = -0.5 to 1.5, the ramp starting at x = 0, up to y = 1.5; the shock leaves
// through the outflow face.
TEST(UpwindPhysics, MachTwoRampShockAngleAndPlateau) {
  const int ni = 64, nj = 48;
  const double x0 = -0.5, dx = 2.0 / ni, height = 1.5, slope = std::tan(10.0 * M_PI / 180.0);
  for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe}) {
    SCOPED_TRACE(kind == UpwindFlux::Roe ? "Roe" : "van Leer");
    BlockSpec spec;
    spec.ni = ni;
    spec.nj = nj;
    spec.nk = 1;
    spec.map = [=](double xi, double eta, double zeta) {
      const double x = x0 + xi * dx;  // the corner x = 0 is node 16
      const double wall = x > 0.0 ? x * slope : 0.0;
      return Vec{x, zeta, wall + (height - wall) * eta / nj};
    };
    spec.faces = {code(1), code(1), code(0), code(1), code(1), code(1)};
    Case c = build_case({spec}, true, 1);
    set_volumes_2d(c);
    const LevelBox& box = c.blocks.level_box(1, 1);
    const Primitive inflow{1.0, 2.0, 0.0, 0.0, 1.0 / kGamma};
    c.set_flow([&](Vec) { return inflow; });
    auto copy_cell = [&](Index to, Index from) {
      for (FlatArray* a : {&c.flow.rho, &c.flow.rho_u, &c.flow.rho_w, &c.flow.rho_e, &c.flow.p})
        (*a)[to] = (*a)[from];
    };
    auto halos = [&] {
      for (int j = -1; j <= nj + 2; ++j)
        for (int h : {-1, 0, ni + 1, ni + 2}) {
          const Index to = box.index(h, j, 1);
          if (h <= 0)
            c.set_cell(to, inflow);
          else
            copy_cell(to, box.index(ni, std::clamp(j, 1, nj), 1));
        }
      for (int i = 1; i <= ni; ++i) {
        for (int h : {nj + 1, nj + 2}) c.set_cell(box.index(i, h, 1), inflow);
        for (int h : {0, -1}) copy_cell(box.index(i, h, 1), box.index(i, 1 - h, 1));
      }
    };
    ConservedArrays saved, res, zero;
    for (ConservedArrays* a : {&saved, &res, &zero}) a->allocate(c.nijknb);
    FlatArray step(c.flow.rho.size()), dt(c.flow.rho.size());
    UpwindWorkspace ws;
    ws.allocate(c.blocks);
    const UpwindSettings s = settings(kFaceUpwind);
    const double cfl = 1.2;
    for (int it = 0; it < 450; ++it) {
      for_interior_cells(box, [&](int, int, int, Index n) {
        const Primitive q = primitive(c.flow, n);
        const double snd = std::sqrt(kGamma * q.p / q.rho);
        double lambda = 0.0;
        for (int d = 0; d < 2; ++d) {
          const FaceMetrics& m = c.metrics.family(d);
          const Index up = n + box.stride(d);
          const double un = std::abs(q.u * m.normal_x[n] + q.w * m.normal_z[n]);
          lambda += 0.5 * (m.area[n] + m.area[up]) * (un + snd);
        }
        dt[n] = cfl * c.metrics.cell_volume[n] / lambda;
      });
      multistage_step(c, kind, s, dt, halos, saved, res, zero, step, ws);
    }
    const double p_inf = inflow.p, p2 = 1.7066 * p_inf;
    // Plateau: the first cells above the ramp, well behind the shock and away from the corner.
    double sum = 0.0;
    int count = 0;
    for (int i = 1; i <= ni; ++i) {
      const double x = x0 + (i - 0.5) * dx;
      if (x < 0.6 || x > 1.4) continue;
      for (int j = 1; j <= 3; ++j, ++count) sum += c.flow.p[box.index(i, j, 1)];
    }
    const double plateau = sum / count / p_inf;
    // Shock: in every column over the ramp, where the pressure rises through the halfway value.
    const double half = 0.5 * (p_inf + p2);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int points = 0;
    for (int i = 1; i <= ni; ++i) {
      const double x = x0 + (i - 0.5) * dx;
      if (x < 0.3 || x > 1.35) continue;
      const double wall = x * slope;
      for (int j = nj; j > 1; --j) {
        const double pa = c.flow.p[box.index(i, j - 1, 1)], pb = c.flow.p[box.index(i, j, 1)];
        if (pa >= half && pb < half) {
          const double ya = wall + (height - wall) * (j - 1.5) / nj;
          const double yb = wall + (height - wall) * (j - 0.5) / nj;
          const double y = ya + (yb - ya) * (pa - half) / (pa - pb);
          sx += x;
          sy += y;
          sxx += x * x;
          sxy += x * y;
          ++points;
          break;
        }
      }
    }
    const double b = (points * sxy - sx * sy) / (points * sxx - sx * sx);
    const double angle = std::atan(b) * 180.0 / M_PI;
    std::printf("Ramp %s: plateau %.5f p_inf, shock angle %.3f deg (%d columns)\n",
                kind == UpwindFlux::Roe ? "Roe" : "van Leer", plateau, angle, points);
    EXPECT_GT(points, 20);
    EXPECT_NEAR(angle, 39.31, 1.0);
    EXPECT_NEAR(plateau, 1.7066, 0.01 * 1.7066);
  }
}

}  // namespace
