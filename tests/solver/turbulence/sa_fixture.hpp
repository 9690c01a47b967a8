#pragma once
// Small turbulence cases on the analytic grids of the central-scheme tests: a flow, the three
// turbulence arrays, the velocity gradients, the wall distance and the driver's work arrays.
#include <cmath>
#include <functional>

#include "solver/core/interior_cells.hpp"
#include "solver/turbulence/sa_residual.hpp"
#include "solver/turbulence/sa_transfer.hpp"
#include "tests/solver/central/cases.hpp"
#include "tests/solver/central/test_grid.hpp"

namespace kes::solver::turbulence::testing {

using central::testing::BlockSpec;
using central::testing::Case;
using central::testing::Mapping;
using central::testing::Vec;
using central::testing::code;
using central::testing::link;

using Field = std::function<double(Vec)>;

// A curved two-dimensional mapping shifted by whole cells in i and j.
inline Mapping curved(double si = 0.0, double sj = 0.0) {
  return [si, sj](double xi, double eta, double zeta) {
    xi += si;
    eta += sj;
    return Vec{0.1 * xi + 0.02 * std::sin(0.5 * eta), 0.1 * zeta,
               0.05 + 0.1 * eta + 0.015 * std::sin(0.6 * xi)};
  };
}

struct SaCase {
  Case c;
  ViscousArrays v;
  SaWorkArrays work;
  FlatArray du_dz, dw_dx;
  SaScales scales{0.5, 2000.0};
  boundary::ExchangeSettings xs;

  SaFields fields() { return sa_fields(v); }

  // nu~ of every interior cell of `level` from the field (rho nu~ and mu_t by the rule).
  void set_nu(int level, const Field& nu) {
    for (int b : c.blocks.block_order) {
      const LevelBox& box = c.blocks.level_box(b, level);
      for_interior_cells(box, [&](int i, int j, int k, Index n) {
        store_rule(fields(), n, nu(c.centre(b, level, i, j, k)) * c.flow.rho[n], c.flow.rho[n]);
      });
    }
  }
  // Every cell (ghosts included) of every level of an array from a field.
  void set_all(FlatArray& a, const Field& f) {
    for (int b : c.blocks.block_order)
      for (int l = 1; l <= c.blocks.nmesh; ++l) {
        const LevelBox& box = c.blocks.level_box(b, l);
        for (int j = -1; j <= box.nj + 2; ++j)
          for (int i = -1; i <= box.ni + 2; ++i)
            a[box.index(i, j, 1)] = f(c.centre(b, l, i, j, 1));
      }
  }
  SaResidualInputs inputs() {
    SaResidualInputs in;
    in.rho = &c.flow.rho;
    in.rho_u = &c.flow.rho_u;
    in.rho_w = &c.flow.rho_w;
    in.du_dz = &du_dz;
    in.dw_dx = &dw_dx;
    in.nu_tilde = &v.nu_tilde;
    in.rho_nu_tilde = &v.rho_nu_tilde;
    in.wall_distance = &v.wall_distance;
    in.scales = scales;
    return in;
  }
  // The stage's sequence on `level`: boundary values and exchange of the turbulence arrays,
  // the residual of every block.
  void residual(int level) {
    sa_farfield_boundary_2d(c.blocks, level, c.flow, c.metrics, fields());
    exchange_sa_variable_2d(c.blocks, level, fields(), xs);
    const SaResidualInputs in = inputs();
    for (int b : c.blocks.block_order)
      spalart_allmaras_residual_2d(c.blocks, b, level, c.metrics, in, work.sa_residual,
                                   work.residual_ws);
  }
};

inline SaCase make_sa_case(const std::vector<BlockSpec>& specs, int levels) {
  SaCase s;
  s.c = central::testing::build_case(specs, true, levels);
  s.v.allocate(s.c.nijknb);
  s.work.allocate(s.c.nijknb);
  s.du_dz.assign(static_cast<std::size_t>(s.c.nijknb + 1), 0.0);
  s.dw_dx.assign(static_cast<std::size_t>(s.c.nijknb + 1), 0.0);
  // Cell volumes (the grid builder leaves them): the quadrilateral's area in the x-z plane times
  // the cell width in y.
  for (int b : s.c.blocks.block_order)
    for (int l = 1; l <= s.c.blocks.nmesh; ++l) {
      const LevelBox& box = s.c.blocks.level_box(b, l);
      const double f = double(1 << (l - 1));
      const Mapping& map = specs[static_cast<std::size_t>(b - 1)].map;
      auto node = [&](int i, int j) { return map((i - 1) * f, (j - 1) * f, 0.0); };
      const double width = map(0, 0, 1).y - map(0, 0, 0).y;
      for (int j = -1; j <= box.nj + 2; ++j)
        for (int i = -1; i <= box.ni + 2; ++i) {
          const Vec d1 = node(i + 1, j + 1) - node(i, j), d2 = node(i, j + 1) - node(i + 1, j);
          s.c.metrics.cell_volume[box.index(i, j, 1)] =
              0.5 * std::fabs(d1.x * d2.z - d1.z * d2.x) * width;
        }
    }
  return s;
}

}  // namespace kes::solver::turbulence::testing
