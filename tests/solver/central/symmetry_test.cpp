#include <gtest/gtest.h>

#include <cmath>

#include "cases.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

// A two-dimensional flow on a grid extruded along z between two symmetry planes: every layer
// of cells gets the sensor and dissipation of the middle ones, and no dissipation along the span,
// whatever lies across (wall, symmetry plane, far field). A symmetry plane is a mirror; counted
// as a wall in the sensor's pressure sums, it gave the layers beside it a sensor 6/5 as large.
TEST(SymmetryPlanes, ExtrudedFlowGetsTheSameDissipationInEveryLayer) {
  BlockSpec s;
  s.ni = 8;
  s.nj = 6;
  s.nk = 5;
  s.map = [](double xi, double eta, double zeta) {
    return Vec{0.1 * xi + 0.02 * std::sin(0.5 * eta),
               0.1 * eta + 0.015 * std::sin(0.6 * xi) + 0.01 * eta * eta, 0.1 * zeta};
  };
  for (int across : {0, -2, 1}) {
    s.faces = {code(1), code(1), code(across), code(1), code(-2), code(-2)};
    Case c = build_case({s}, false, 1);
    c.set_flow([](Vec x) {
      const Primitive q = smooth_flow(Vec{x.x, 0.0, x.y});
      return Primitive{q.rho, q.u, q.w, 0.0, q.p};
    });
    DissipationArrays out;
    out.allocate(c.nijknb);
    DissipationWorkspace ws;
    ws.allocate(c.blocks, c.nijknb, 3);
    dissipation_with_links(c, 1, CentralSettings{c.gamma, 2}, 0, 0, out, ws);
    const LevelBox& box = c.blocks.level_box(1, 1);
    double scale = 0.0;
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i)
        scale = std::max(scale, std::abs(out.eq3d(0)[box.index(i, j, 3)]));
    ASSERT_GT(scale, 0.0);
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index n = box.index(i, j, k), mid = box.index(i, j, 3);
          EXPECT_NEAR(ws.pressure_sensor[n], ws.pressure_sensor[mid],
                      1e-14 * ws.pressure_sensor[mid])
              << across << " " << i << " " << j << " " << k;
          for (int v : {0, 1, 2, 4})
            EXPECT_NEAR(out.eq3d(v)[n], out.eq3d(v)[mid], 1e-12 * scale)
                << across << " variable " << v << " cell " << i << " " << j << " " << k;
          EXPECT_EQ(out.eq3d(3)[n], 0.0);
        }
  }
}

// Half a grid with a symmetry plane against the whole grid carrying a flow symmetric about the
// plane: the central flux balance of every cell of the half equals that of its cell in the whole
// (the face pressure at the plane is the cell's own whatever the wall-pressure type; the whole
// grid's mean of the cell and its image adds the kinetic energy of the small velocity across the
// plane, of the order of 1e-9 here), and so does the dissipation of every variable but the
// momentum across the plane (which the whole grid passes through the plane and the half does
// not).
TEST(SymmetryPlanes, HalfGridBalancesAsTheWholeGridOfASymmetricFlow) {
  auto map = [](double shift) {
    return Mapping([shift](double xi, double eta, double zeta) {
      return Vec{0.1 * xi + 0.02 * std::sin(0.5 * eta),
                 0.1 * eta + 0.015 * std::sin(0.6 * xi) + 0.01 * eta * eta, 0.1 * (zeta - shift)};
    });
  };
  BlockSpec half, whole;
  half.ni = whole.ni = 8;
  half.nj = whole.nj = 6;
  half.nk = 4;
  whole.nk = 8;
  half.map = map(0.0);
  whole.map = map(4.0);
  half.faces = {code(1), code(1), code(0), code(1), code(-2), code(1)};
  whole.faces = {code(1), code(1), code(0), code(1), code(1), code(1)};
  const FlowField symmetric = [](Vec x) {
    const Primitive q = smooth_flow(Vec{x.x, 0.0, x.y});
    const double z2 = x.z * x.z;
    return Primitive{q.rho + 0.3 * z2, q.u - 0.2 * z2, q.w + 0.1 * z2, 0.01 * x.z * (1.0 + x.x),
                     q.p + 0.5 * z2};
  };
  for (int order : {0, 1, 2, 3}) {
    Case a = build_case({half}, false, 1), b = build_case({whole}, false, 1);
    a.set_flow(symmetric);
    b.set_flow(symmetric);
    const CentralSettings st{a.gamma, order};
    FlowResidual ra, rb;
    ra.allocate(a.nijknb);
    rb.allocate(b.nijknb);
    residual_of_level(a, 1, st, ra);
    residual_of_level(b, 1, st, rb);
    DissipationArrays da, db;
    da.allocate(a.nijknb);
    db.allocate(b.nijknb);
    DissipationWorkspace wa, wb;
    wa.allocate(a.blocks, a.nijknb, 3);
    wb.allocate(b.blocks, b.nijknb, 3);
    dissipation_with_links(a, 1, st, 0, 0, da, wa);
    dissipation_with_links(b, 1, st, 0, 0, db, wb);
    const LevelBox& xa = a.blocks.level_box(1, 1);
    const LevelBox& xb = b.blocks.level_box(1, 1);
    for (int k = 1; k <= 4; ++k)
      for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= 8; ++i) {
          const Index na = xa.index(i, j, k), nb = xb.index(i, j, k + 4);
          for (int v = 0; v < 5; ++v) {
            EXPECT_NEAR(ra.eq3d(v)[na], rb.eq3d(v)[nb], 1e-8)
                << "order " << order << " residual " << v << " cell " << i << " " << j << " " << k;
            if (v != 3) {
              EXPECT_NEAR(da.eq3d(v)[na], db.eq3d(v)[nb], 1e-12)
                  << "order " << order << " dissipation " << v << " cell " << i << " " << j << " "
                  << k;
            }
          }
        }
  }
}

}  // namespace
