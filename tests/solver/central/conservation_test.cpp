/*
 * Tests the central scheme's residual and artificial dissipation through properties that hold on
 * any grid, without reference values. Boxes closed by walls and symmetry planes must lose no mass
 * or energy, and their dissipation must sum to zero over the cells, even with collapsed faces.
 * Further tests fill arrays with marker values to show that other schemes leave the dissipation
 * alone and that work on one level stays within its interior. Grids and flows come from the shared
 * case builders, and sums are judged against the summed magnitudes of their terms.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cases.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/central/loops.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

// The magnitude adds up absolute values and sets the scale for rounding: a sum that should cancel
// is compared with a tiny fraction of it.
struct Sums {
  std::array<double, 5> sum{}, magnitude{};
};

// In 2D there are four equations, numbered by eq2d without a gap, so the last index, nvar - 1, is
// the energy in both cases.
Sums sum_interior(const Case& c, ConservedArrays& a) {
  Sums s;
  const int nvar = c.two_d ? 4 : 5;
  for_cells(c.blocks.level_box(1, 1), [&](Index n) {
    for (int v = 0; v < nvar; ++v) {
      const double x = c.two_d ? a.eq2d(v)[n] : a.eq3d(v)[n];
      s.sum[v] += x;
      s.magnitude[v] += std::abs(x);
    }
  });
  return s;
}

// A curved block closed by walls and symmetry planes on every side.
Case closed_box(bool two_d) {
  BlockSpec s;
  s.ni = 7;
  s.nj = 5;
  s.nk = two_d ? 1 : 4;
  s.map = two_d ? curved_2d() : curved_3d();
  s.faces = {code(0), code(-1), code(-2), code(0), code(0), code(-2)};
  Case c = build_case({s}, two_d);
  // Ghost cells hold nonsense: a closed box must not read them.
  c.set_flow([](Vec) { return Primitive{50.0, 9.0, -7.0, 8.0, 30.0}; });
  // Must follow set_flow, which fills the ghosts as well; the interior alone is overwritten with
  // the smooth flow, leaving the nonsense outside.
  const LevelBox& box = c.blocks.level_box(1, 1);
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) {
        const Vec x = c.centre(1, 1, i, j, k);
        c.set_cell(box.index(i, j, k), two_d ? smooth_flow_2d(x) : smooth_flow(x));
      }
  return c;
}

void run_dissipation(const Case& c, DissipationArrays& dis) {
  DissipationWorkspace ws;
  const CentralSettings s{c.gamma, 3};
  if (c.two_d)
    artificial_dissipation_2d(kes::SchemeKey::JAM, c.blocks, 1, c.flow, c.metrics, s, {}, dis, ws);
  else
    artificial_dissipation_3d(kes::SchemeKey::JAM, c.blocks, 1, c.flow, c.metrics, s, {}, dis, ws);
}

TEST(ClosedBox, MassResidualAndEveryDissipationSumToZero) {
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "2D " << two_d);
    Case c = closed_box(two_d);
    FlowResidual res;
    res.allocate(c.nijknb);
    residual_of_level(c, 1, CentralSettings{c.gamma, 3}, res);
    DissipationArrays dis;
    dis.allocate(c.nijknb);
    run_dissipation(c, dis);
    // A flux through an interior face leaves one cell and enters its neighbour, so it cancels in
    // the sum, and the closed sides add nothing. The residual's momentum sums are not checked,
    // because the walls exert a pressure force.
    const Sums r = sum_interior(c, res), d = sum_interior(c, dis);
    const int nvar = two_d ? 4 : 5;
    // Guards against an empty success: a residual of zeros would also sum to zero.
    EXPECT_GT(r.magnitude[0], 1e-3);
    EXPECT_LE(std::abs(r.sum[0]), 1e-14 * r.magnitude[0]);          // mass
    EXPECT_LE(std::abs(r.sum[nvar - 1]), 1e-14 * r.magnitude[nvar - 1]);  // energy
    for (int v = 0; v < nvar; ++v) {
      EXPECT_GT(d.magnitude[v], 1e-7) << v;
      EXPECT_LE(std::abs(d.sum[v]), 1e-13 * d.magnitude[v]) << v;
    }
  }
}

TEST(ClosedBox, WallFacesPassOnlyThePressureForce) {
  // One cell walled on every side, uniform state: the mass and energy residuals are zero and
  // the momentum residual is the wall pressure times the closed sum of area vectors.
  for (bool two_d : {true, false}) {
    BlockSpec s;
    s.ni = s.nj = 1;
    s.nk = 1;
    s.map = two_d ? curved_2d() : curved_3d();
    s.faces = {code(0), code(0), code(-1), code(-2), code(0), code(0)};
    Case c = build_case({s}, two_d);
    c.set_flow([&](Vec) { return two_d ? free_stream_2d() : free_stream(); });
    FlowResidual res;
    res.allocate(c.nijknb);
    residual_of_level(c, 1, CentralSettings{c.gamma, 0}, res);
    const Index n = c.blocks.level_box(1, 1).index(1, 1, 1);
    EXPECT_EQ(res.rho[n], 0.0);
    EXPECT_EQ(res.rho_e[n], 0.0);
    // The area vectors of a closed cell cancel only to rounding, so momentum gets a tolerance
    // where mass and energy must be exactly 0.
    EXPECT_NEAR(res.rho_u[n], 0.0, 1e-15);
    EXPECT_NEAR(res.rho_w[n], 0.0, 1e-15);
    // The sensor of a cell closed on every side is 0, not 0/0.
    DissipationArrays dis;
    dis.allocate(c.nijknb);
    run_dissipation(c, dis);
    for (FlatArray* a : {&dis.rho, &dis.rho_u, &dis.rho_v, &dis.rho_w, &dis.rho_e})
      EXPECT_EQ((*a)[n], 0.0);
  }
}

TEST(ClosedBox, CollapsedFacesGiveFiniteConservativeDissipation) {
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "2D " << two_d);
    Case c = closed_box(two_d);
    const LevelBox& box = c.blocks.level_box(1, 1);
    // A row of interior i-faces and a row of wall j-faces of zero area (a collapsed edge).
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j) c.metrics.i.area[box.index(4, j, k)] = 0.0;
    for (int k = 1; k <= box.nk; ++k)
      for (int i = 1; i <= box.ni; ++i) c.metrics.j.area[box.index(i, 1, k)] = 0.0;
    // And two neighbouring cells whose faces all have zero area: spectral-radius sums of 0.
    for (int d = 0; d < (two_d ? 2 : 3); ++d)
      for (int i : {2, 3}) {
        const Index n = box.index(i, 2, 1);
        // Entry n holds the cell's lower face in direction d and n + stride(d) the upper one, so
        // the two lines close both.
        c.metrics.family(d).area[n] = 0.0;
        c.metrics.family(d).area[n + box.stride(d)] = 0.0;
      }
    DissipationArrays dis;
    dis.allocate(c.nijknb);
    run_dissipation(c, dis);
    const Sums d = sum_interior(c, dis);
    for (int v = 0; v < (two_d ? 4 : 5); ++v) {
      // The magnitude adds absolute values, so a single NaN or infinity in any cell carries
      // through to it.
      EXPECT_TRUE(std::isfinite(d.magnitude[v])) << v;
      EXPECT_LE(std::abs(d.sum[v]), 1e-13 * d.magnitude[v]) << v;
    }
  }
}

TEST(Dissipation, OtherSchemesLeaveTheResultAlone) {
  for (bool two_d : {true, false}) {
    Case c = closed_box(two_d);
    DissipationArrays dis;
    dis.allocate(c.nijknb);
    // A marker other than 0 exposes a routine that clears the array before it looks at the scheme;
    // rho, left at 0, exposes one that adds to it.
    for (double& x : dis.rho_u) x = 3.25;
    DissipationWorkspace ws;
    for (kes::SchemeKey key : {kes::SchemeKey::VAN, kes::SchemeKey::ROE, kes::SchemeKey::None}) {
      if (two_d)
        artificial_dissipation_2d(key, c.blocks, 1, c.flow, c.metrics, {}, {}, dis, ws);
      else
        artificial_dissipation_3d(key, c.blocks, 1, c.flow, c.metrics, {}, {}, dis, ws);
    }
    for (double x : dis.rho_u) EXPECT_EQ(x, 3.25);
    for (double x : dis.rho) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(ws.flat_entries, 0);  // nothing allocated
  }
}

TEST(Dissipation, WritesOnlyTheInteriorOfTheLevel) {
  for (bool two_d : {true, false}) {
    BlockSpec s;
    s.ni = 4;
    s.nj = 4;
    s.nk = two_d ? 1 : 4;
    s.map = two_d ? curved_2d() : curved_3d();
    for (auto& f : s.faces) f = code(1);
    Case c = build_case({s}, two_d, 2);
    c.set_flow(two_d ? smooth_flow_2d : smooth_flow);
    DissipationArrays dis;
    dis.allocate(c.nijknb);
    FlowResidual res;
    res.allocate(c.nijknb);
    // All levels share one flat array. With the marker everywhere, a write to a ghost cell or to
    // level 1 shows up just as an interior cell of level 2 that was missed does.
    for (auto* set : {&dis, &res})
      for (FlatArray* a : {&set->rho, &set->rho_u, &set->rho_v, &set->rho_w, &set->rho_e})
        for (double& x : *a) x = -9.0;
    DissipationWorkspace ws;
    const CentralSettings cs{c.gamma, 1};
    if (two_d)
      artificial_dissipation_2d(kes::SchemeKey::JAM, c.blocks, 2, c.flow, c.metrics, cs, {}, dis,
                                ws);
    else
      artificial_dissipation_3d(kes::SchemeKey::JAM, c.blocks, 2, c.flow, c.metrics, cs, {}, dis,
                                ws);
    residual_of_level(c, 2, cs, res);
    const LevelBox& box = c.blocks.level_box(1, 2);
    // Marks the interior cells of level 2; whatever stays false must keep -9 after both routines.
    std::vector<bool> interior(c.flow.rho.size(), false);
    for_cells(box, [&](Index n) { interior[n] = true; });
    for (auto* set : {&dis, &res})
      for (FlatArray* a : {&set->rho, &set->rho_u, &set->rho_w, &set->rho_e})
        for (std::size_t n = 0; n < a->size(); ++n)
          if (interior[n])
            EXPECT_NE((*a)[n], -9.0);
          else
            EXPECT_EQ((*a)[n], -9.0) << n;
  }
}

}  // namespace
