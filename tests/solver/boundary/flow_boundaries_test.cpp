#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../exchange/fixture.hpp"
#include "common/error.hpp"
#include "solver/boundary/flow_boundaries.hpp"
#include "solver/core/parallel.hpp"

using namespace kes::solver;
using namespace kes::solver::boundary;
using kes::solver::testing::flat_size;
using kes::solver::testing::make_blocks;

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

constexpr double kGamma = 1.4;

FarField free_stream(double mach, double alpha_deg) {
  FarField f;
  f.gamma = kGamma;
  f.mach = mach;
  f.alpha = alpha_deg * 3.141592653589793 / 180.0;
  f.p = 1.0 / kGamma;
  f.rho = 1.0;
  f.u = mach * std::cos(f.alpha);
  f.w = mach * std::sin(f.alpha);
  f.zero_mach = std::fabs(mach) < 1e-9;
  return f;
}

double rhoe_inf(const FarField& f) { return 0.5 * f.rho * (f.u * f.u + f.w * f.w) + f.p / (f.gamma - 1.0); }

// One block with unit normals along the index directions (j runs along z in 2D), node
// coordinates (i + 10, j + 20, k + 30) at node (i, j, k), and every cell in `state`.
struct Case {
  BlockTable blocks;
  FlowState flow;
  CellMetrics metrics;
  NodeCoordinates nodes;
  bool three_d;
  Case(bool three_d_, std::array<double, 6> state, std::array<int, 3> cells = {3, 4, 2})
      : three_d(three_d_) {
    blocks = make_blocks({{cells[0], cells[1], three_d ? cells[2] : 1}}, !three_d);
    const Index n = flat_size(blocks) - 1;
    flow.allocate(n);
    metrics.allocate(n);
    nodes.allocate(n);
    const LevelBox& box = blocks.level_box(1, 1);
    for (Index e = box.begin(); e < box.end(); ++e) {
      flow.rho[e] = state[0];
      flow.rho_u[e] = state[1];
      flow.rho_v[e] = state[2];
      flow.rho_e[e] = state[3];
      flow.rho_w[e] = state[4];
      flow.p[e] = state[5];
      metrics.i.normal_x[e] = 1.0;
      if (three_d) {
        metrics.j.normal_y[e] = 1.0;
        metrics.k.normal_z[e] = 1.0;
      } else {
        metrics.j.normal_z[e] = 1.0;
      }
    }
    const int kl = three_d ? -1 : 0, kh = three_d ? box.nk + 2 : 1;
    for (int k = kl; k <= kh; ++k)
      for (int j = -1; j <= box.nj + 2; ++j)
        for (int i = -1; i <= box.ni + 2; ++i) {
          const Index e = box.index(i, j, k);
          nodes.x[e] = i + 1 + 10.0;
          nodes.y[e] = three_d ? j + 1 + 20.0 : 0.0;
          nodes.z[e] = three_d ? k + 1 + 30.0 : j + 1 + 20.0;
        }
  }
  const LevelBox& box() const { return blocks.level_box(1, 1); }
  void apply(const FarField& f) {
    if (three_d) apply_flow_boundaries_3d(blocks, 1, flow, metrics, nodes, f);
    else apply_flow_boundaries_2d(blocks, 1, flow, metrics, nodes, f);
  }
  std::array<double, 6> at(int i, int j, int k) const {
    const Index e = box().index(i, j, k);
    return {flow.rho[e], flow.rho_u[e], flow.rho_v[e], flow.rho_e[e], flow.rho_w[e], flow.p[e]};
  }
  void set(int i, int j, int k, std::array<double, 6> s) {
    const Index e = box().index(i, j, k);
    flow.rho[e] = s[0]; flow.rho_u[e] = s[1]; flow.rho_v[e] = s[2];
    flow.rho_e[e] = s[3]; flow.rho_w[e] = s[4]; flow.p[e] = s[5];
  }
  void only(int face, int code) {
    for (int f = 1; f <= 6; ++f) blocks.face(1, f).code = 2;  // linked codes: left alone
    for (int f = 1; f <= 6; ++f) blocks.face(1, f).neighbour_face = 0;
    blocks.face(1, face).code = code;
  }
};

std::array<double, 6> free_state(const FarField& f) {
  return {f.rho, f.rho * f.u, 0.0, rhoe_inf(f), f.rho * f.w, f.p};
}

}  // namespace

TEST(WallBoundaries, GhostsCopyTheBoundaryCellForWallAndSymmetryCodes) {
  for (int code : {0, -1, -2}) {
    Case c(true, {1, 0, 0, 2.5, 0, 0.7});
    for (int f = 1; f <= 6; ++f) c.blocks.face(1, f).code = code;
    const LevelBox& b = c.box();
    // Distinct boundary-cell values, momentum pointing into the wall.
    for (Index e = b.begin(); e < b.end(); ++e) {
      c.flow.rho[e] = 1.0 + 0.001 * double(e);
      c.flow.rho_u[e] = -0.3 + 0.002 * double(e);
      c.flow.rho_v[e] = 0.1 * double(e);
    }
    const FlowState before = c.flow;
    c.apply(free_stream(0.5, 2.0));
    for (int k = 1; k <= 2; ++k)
      for (int j = 1; j <= 4; ++j) {
        for (int g : {0, -1}) EXPECT_EQ(c.at(g, j, k), c.at(1, j, k));
        for (int g : {4, 5}) EXPECT_EQ(c.at(g, j, k), c.at(3, j, k));
      }
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(c.at(i, j, 0), c.at(i, j, 1));
        EXPECT_EQ(c.at(i, j, 4), c.at(i, j, 2));
      }
    // Edges and corners keep their values.
    for (auto [i, j, k] : {std::array<int, 3>{0, 0, 1}, {4, 5, 2}, {0, 1, 0}, {-1, -1, -1}, {5, 6, 4}}) {
      const Index e = b.index(i, j, k);
      EXPECT_EQ(c.flow.rho[e], before.rho[e]);
      EXPECT_EQ(c.flow.rho_u[e], before.rho_u[e]);
    }
  }
}

TEST(WallBoundaries, OtherCodesKeepTheirGhosts) {
  for (int code : {2, 3, 4, 101, -105, -7}) {
    Case c(true, {1, 0.2, 0, 2.5, 0, 0.7});
    for (int f = 1; f <= 6; ++f) c.blocks.face(1, f).code = code;
    const FlowState before = c.flow;
    c.apply(free_stream(0.5, 2.0));
    EXPECT_EQ(c.flow.rho, before.rho);
    EXPECT_EQ(c.flow.p, before.p);
  }
}

// A free-stream boundary cell gives free-stream ghosts, in every branch.
TEST(FarFieldBoundaries, FreeStreamIsReproduced) {
  for (bool three_d : {true, false})
    for (double mach : {0.5, 2.0}) {
      const FarField ff = free_stream(mach, 0.0);  // flow along +x: enters at i-min, leaves at i-max
      Case c(three_d, free_state(ff));
      for (int f = 1; f <= 6; ++f) c.blocks.face(1, f).code = 1;
      c.apply(ff);
      const auto fs = free_state(ff);
      const int k = 1;
      for (int j = 1; j <= 4; ++j) {
        for (int g : {0, -1, 4, 5}) {
          const auto s = c.at(g, j, k);
          if (mach > 1 || g > 0) {  // supersonic, and subsonic outflow: exact
            for (int v : {0, 1, 3, 4, 5}) EXPECT_EQ(s[v], fs[v]) << three_d << " M " << mach << " g " << g << " v " << v;
          } else {  // subsonic inflow: total conditions, within a few units in the last place
            for (int v : {0, 1, 3, 4, 5}) EXPECT_NEAR(s[v], fs[v], 8e-16 * std::fabs(fs[v]) + 1e-300) << v;
          }
          if (three_d) { EXPECT_EQ(s[2], 0.0); }
        }
      }
    }
}

TEST(FarFieldBoundaries, SubsonicInflowWithIncidenceIsNearlyFreeStream) {
  const FarField ff = free_stream(0.6, 5.0);
  Case c(true, free_state(ff));
  c.only(1, 1);
  c.apply(ff);
  const auto fs = free_state(ff);
  const auto s = c.at(0, 2, 1);
  for (int v : {0, 1, 3, 4, 5}) EXPECT_NEAR(s[v], fs[v], 4e-16 * std::fabs(fs[v]) + 1e-17) << v;
}

// Branches against values worked out by hand: gamma 1.4, M = 0.5, alpha = 0.
TEST(FarFieldBoundaries, SubsonicBranchesByHand) {
  const FarField ff = free_stream(0.5, 0.0);
  // Cell: rho 1.2, velocity (0.4, 0.1, -0.2), pressure 0.8.
  const double rho = 1.2, u = 0.4, v = 0.1, w = -0.2, p = 0.8;
  const std::array<double, 6> cell{rho, rho * u, rho * v, p / 0.4 + 0.5 * rho * (u * u + v * v + w * w), rho * w, p};
  {
    // Outflow at i-max (m.n = 0.48 > 0 leaves the block): p = 1/1.4, energy from the cell's momentum.
    Case c(true, cell);
    c.only(2, 1);
    c.apply(ff);
    const auto g = c.at(4, 2, 1);
    EXPECT_EQ(g[0], rho);
    EXPECT_EQ(g[1], cell[1]);
    EXPECT_EQ(g[5], 1.0 / 1.4);
    EXPECT_NEAR(g[3], 0.5 * 1.2 * 0.21 + (1.0 / 1.4) / 0.4, 1e-15);
    EXPECT_EQ(c.at(5, 2, 1), g);
  }
  {
    // Inflow at i-min: q^2 = 0.21, c^2 = 0.4 (0.5 (0.25 - 0.21) + 2.5) = 1.008,
    // T = 1 + 0.2 * 0.21 / 1.008, A = 1.05, rho0 = 1.05^2.5, p0 = 1.05^3.5 / 1.4.
    Case c(true, cell);
    c.only(1, 1);
    c.apply(ff);
    const double T = 1.0 + 0.2 * 0.21 / 1.008;
    const double rg = std::pow(1.05, 2.5) / std::pow(T, 2.5), pg = std::pow(1.05, 3.5) / 1.4 / std::pow(T, 3.5);
    const auto g = c.at(0, 3, 2);
    EXPECT_NEAR(g[0], rg, 1e-15);
    EXPECT_NEAR(g[1], rg * std::sqrt(0.21), 1e-15);
    EXPECT_EQ(g[2], 0.0);
    EXPECT_NEAR(g[4], 0.0, 1e-15);
    EXPECT_NEAR(g[3], 0.5 * rg * 0.21 + pg / 0.4, 1e-14);
    EXPECT_NEAR(g[5], pg, 1e-15);
    EXPECT_EQ(c.at(-1, 3, 2), g);
  }
}

TEST(FarFieldBoundaries, ThresholdsOfInflowAndSupersonic) {
  const FarField ff = free_stream(0.5, 0.0);
  // m.n = 1e-7 exactly at a min face is outflow: pressure fixed, density kept.
  Case c(true, {2.0, 1e-7, 0.0, 5.0, 0.0, 0.9});
  c.only(1, 1);
  c.apply(ff);
  EXPECT_EQ(c.at(0, 1, 1)[0], 2.0);
  EXPECT_EQ(c.at(0, 1, 1)[5], 1.0 / 1.4);
  // |Mn| = 1 exactly is supersonic: inflow at i-min takes the free stream. rho 1, p 1/1.4, u = 1.
  Case d(true, {1.0, 1.0, 0.0, 5.0, 0.0, 1.0 / 1.4});
  d.only(1, 1);
  d.apply(ff);
  EXPECT_EQ(d.at(0, 1, 1), free_state(ff));
  // Supersonic outflow at i-max copies the cell.
  Case e(true, {1.0, 1.5, 0.2, 5.0, 0.1, 1.0 / 1.4});
  e.only(2, 1);
  e.apply(ff);
  EXPECT_EQ(e.at(4, 1, 1), e.at(3, 1, 1));
}

TEST(FarFieldBoundaries, ZeroMachStatesOfACellAtRest) {
  for (bool three_d : {true, false}) {
    const FarField ff = free_stream(0.0, 0.0);
    ASSERT_TRUE(ff.zero_mach);
    Case c(three_d, {1.3, 0, 0, 2.0, 0, 0.9});
    for (int f = 1; f <= 6; ++f) c.blocks.face(1, f).code = 1;
    c.apply(ff);
    const double e_expected = 1.0 / (1.4 * 0.4);
    auto check_free = [&](std::array<double, 6> g) {
      EXPECT_EQ(g[0], 1.0);
      EXPECT_EQ(g[5], 1.0 / 1.4);
      EXPECT_EQ(g[1], 0.0);
      EXPECT_EQ(g[4], 0.0);
      EXPECT_NEAR(g[3], e_expected, 1e-15);
    };
    check_free(c.at(2, 0, 1));  // j-min
    check_free(c.at(2, 5, 1));  // j-max
    if (three_d) check_free(c.at(2, 2, 3));  // k-max
    // i-min, i-max (and k-min): outflow, the cell's own density at the free-stream pressure.
    for (auto g : {c.at(0, 2, 1), c.at(4, 2, 1)}) {
      EXPECT_EQ(g[0], 1.3);
      EXPECT_EQ(g[5], 1.0 / 1.4);
    }
    if (three_d) { EXPECT_EQ(c.at(2, 2, 0)[0], 1.3); }
  }
}

TEST(FarFieldBoundaries, ZeroMachJMaxPointsTowardTheOrigin) {
  const FarField ff = free_stream(0.0, 0.0);
  for (double vy : {0.05, -0.05}) {  // leaving or entering: the same treatment
    Case c(true, {1.0, 0.0, vy, 2.0, 0.0, 1.0 / 1.4});
    c.only(4, 1);
    c.apply(ff);
    // Node (a, b, c) lies at (a + 10, b + 20, c + 30); the j-max face of cell (2, 4, 1) has the
    // corners a = 2, 3; b = 5; c = 1, 2, whose mean is (12.5, 25, 31.5).
    const double xm = 12.5, ym = 25.0, zm = 31.5, len = std::sqrt(xm * xm + ym * ym + zm * zm);
    const auto g = c.at(2, 5, 1);
    const double q2 = 0.05 * 0.05, c2 = 0.4 * (0.5 * (0.0 - q2) + 2.5), T = 1.0 + 0.2 * q2 / c2;
    const double rg = 1.0 / std::pow(T, 2.5);
    EXPECT_NEAR(g[0], rg, 1e-15);
    EXPECT_NEAR(g[1], -rg * 0.05 * xm / len, 1e-15);
    EXPECT_NEAR(g[2], -rg * 0.05 * ym / len, 1e-15);
    EXPECT_NEAR(g[4], -rg * 0.05 * zm / len, 1e-15);
  }
  // Two-dimensional: j-max corners (x, z) only.
  Case d(false, {1.0, 0.03, 0.0, 2.0, 0.04, 1.0 / 1.4});
  d.only(4, 1);
  d.apply(ff);
  const auto g = d.at(1, 5, 1);
  // corners: nodes i = 1, 2 (x 11, 12), j = 5 (z 25): mean (11.5, 25).
  const double len = std::sqrt(11.5 * 11.5 + 25.0 * 25.0);
  EXPECT_NEAR(g[1] / g[4], 11.5 / 25.0, 1e-14);
  EXPECT_LT(g[1], 0.0);
  EXPECT_NEAR(std::hypot(g[1], g[4]) / g[0], 0.05, 1e-15);
  EXPECT_NEAR(g[4], -g[0] * 0.05 * 25.0 / len, 1e-15);
}

TEST(FarFieldBoundaries, ZeroMachJMinKeepsTheCellVelocity) {
  const FarField ff = free_stream(0.0, 0.0);
  // j-min, flow leaving (v < 0 at a min face): density 1, p 1/gamma, momentum 1 * velocity.
  Case c(true, {2.0, 0.2, -0.1, 3.0, 0.04, 0.8});
  c.only(3, 1);
  c.apply(ff);
  auto g = c.at(1, 0, 1);
  EXPECT_EQ(g[0], 1.0);
  EXPECT_EQ(g[1], 0.1);
  EXPECT_EQ(g[2], -0.05);
  EXPECT_EQ(g[5], 1.0 / 1.4);
  EXPECT_NEAR(g[3], 2.5 / 1.4 + 0.5 * (0.01 + 0.0025 + 0.0004), 1e-15);
  // Entering: total-condition density with the cell's velocity.
  Case d(true, {2.0, 0.2, 0.1, 3.0, 0.04, 0.8});
  d.only(3, 1);
  d.apply(ff);
  g = d.at(1, 0, 1);
  const double q2 = 0.0129, c2 = 0.4 * (0.5 * (0.0 - q2) + 2.5), T = 1.0 + 0.2 * q2 / c2;
  const double rg = 1.0 / std::pow(T, 2.5);
  EXPECT_NEAR(g[0], rg, 1e-15);
  EXPECT_NEAR(g[2], rg * 0.05, 1e-15);
}

TEST(FarFieldBoundaries, UndefinedStatesStopWithAMessage) {
  auto message = [](Case& c, const FarField& ff) -> std::string {
    try {
      c.apply(ff);
    } catch (const kes::FatalError& e) {
      return e.what();
    }
    return "";
  };
  {
    Case c(true, {0.0, 0.1, 0, 1.0, 0, 0.7});  // zero density
    c.only(2, 1);
    const std::string m = message(c, free_stream(0.5, 0.0));
    EXPECT_NE(m.find("BLOCK 1"), std::string::npos) << m;
    EXPECT_NE(m.find("FACE 2"), std::string::npos) << m;
  }
  {
    Case c(false, {1.0, 0.1, 0, 1.0, 0, -0.7});  // negative pressure
    c.only(3, 1);
    EXPECT_NE(message(c, free_stream(0.5, 0.0)).find("PRESSURE"), std::string::npos);
  }
  {
    // Small normal Mach number, but a tangential speed beyond the free-stream total enthalpy.
    Case c(true, {1.0, 0.01, 3.0, 1.0, 0.0, 1.0});
    c.only(1, 1);
    EXPECT_NE(message(c, free_stream(0.5, 0.0)).find("SPEED OF SOUND"), std::string::npos);
  }
  {
    Case c(true, {1.0, 0.0, 0.0, 2.0, 0.0, 1.0 / 1.4});
    c.only(6, 1);
    std::fill(c.nodes.x.begin(), c.nodes.x.end(), 0.0);
    std::fill(c.nodes.y.begin(), c.nodes.y.end(), 0.0);
    std::fill(c.nodes.z.begin(), c.nodes.z.end(), 0.0);
    EXPECT_NE(message(c, free_stream(0.0, 0.0)).find("ORIGIN"), std::string::npos);
  }
}

// A blown-up cell at the far field ends the run with the advice the run's settings give (the
// divergence may have begun on a coarse level: the far field is only where it is met first).
TEST(FarFieldBoundaries, ABlownUpCellEndsWithTheRunsAdvice) {
  auto message = [](const FarField& ff) -> std::string {
    Case c(true, {0.0, 0.1, 0, 1.0, 0, 0.7});
    c.only(4, 1);
    try {
      c.apply(ff);
    } catch (const kes::FatalError& e) {
      return e.what();
    }
    return "";
  };
  FarField ff = free_stream(0.5, 0.0);
  const std::string advice = "LOWER SOLVER.MULTIGRID.PROLONG_CFL FROM 1.00 TO 0.80";
  ff.advice = &advice;
  const std::string given = message(ff);
  EXPECT_NE(given.find("THE SOLUTION HAS DIVERGED. " + advice), std::string::npos) << given;
  ff.advice = nullptr;
  const std::string general = message(ff);
  EXPECT_NE(general.find("PROLONG_CFL TO 0.8"), std::string::npos) << general;
}

// The far-field rows go onto the threads in pieces: with bad states in several pieces and faces,
// the run stops naming the first bad cell of the first face, whatever the thread count.
TEST(FarFieldBoundaries, TheFirstBadCellIsNamedForEveryThreadCount) {
  for (int threads : {1, 3, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
#ifdef _OPENMP
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
#endif
    kes::solver::parallel::set_cells_per_thread(1);
    Case c(false, {1.0, 0.1, 0, 1.0, 0.05, 0.7}, {200, 3, 1});
    for (int f = 1; f <= 4; ++f) c.blocks.face(1, f).code = 2;
    for (int f = 1; f <= 4; ++f) c.blocks.face(1, f).neighbour_face = 0;
    c.blocks.face(1, 3).code = 1;
    c.blocks.face(1, 4).code = 1;
    for (int i : {150, 70, 20}) c.set(i, 1, 1, {0.0, 0.1, 0, 1.0, 0.05, 0.7});  // face 3
    c.set(5, 3, 1, {0.0, 0.1, 0, 1.0, 0.05, 0.7});                              // face 4
    std::string m;
    try {
      c.apply(free_stream(0.5, 0.0));
    } catch (const kes::FatalError& e) {
      m = e.what();
    }
    kes::solver::parallel::set_cells_per_thread(kes::solver::parallel::kCellsPerThread);
#ifdef _OPENMP
    omp_set_num_threads(saved);
#endif
    EXPECT_NE(m.find("FACE 3"), std::string::npos) << m;
    EXPECT_NE(m.find("CELL (20, 1, 1)"), std::string::npos) << m;
  }
}

TEST(FarFieldBoundaries, TwoDimensionalWritesOnlyTheCellPlaneAndNoYMomentum) {
  const FarField ff = free_stream(0.5, 3.0);
  Case c(false, free_state(ff));
  const LevelBox& b = c.box();
  for (Index e = b.begin(); e < b.end(); ++e) c.flow.rho_v[e] = 7.0;
  for (int f = 1; f <= 4; ++f) c.blocks.face(1, f).code = f == 1 ? 1 : -1;
  const FlowState before = c.flow;
  c.apply(ff);
  EXPECT_EQ(c.flow.rho_v, before.rho_v);
  for (int j = -1; j <= b.nj + 2; ++j)
    for (int i = -1; i <= b.ni + 2; ++i) EXPECT_EQ(c.flow.rho[b.index(i, j, 0)], before.rho[b.index(i, j, 0)]);
}
