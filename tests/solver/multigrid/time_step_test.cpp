// The local time step works by strips of rows (three dimensions: block strips): the face radii,
// steps and saved state of a row in one pass over the state, and (two dimensions) each smoothing
// pass in one pass over the steps. Every thread count gives the bits of the plain definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "blocks_fixture.hpp"
#include "common/console.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/core/parallel.hpp"
#include "solver/multigrid/time_step.hpp"

namespace {

using namespace kes::solver;
using kes::solver::testing::link;
using kes::solver::testing::make_blocks;

bool same_bits(const FlatArray& a, const FlatArray& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Two blocks linked along i (6 x 5 and 4 x 5 cells, then 3 x 2 and 2 x 2 on level 2) with a wall,
// a symmetry plane, a far field and a boundary-data face among their other faces.
BlockTable linked_blocks(Index* nijknb) {
  BlockTable t = make_blocks({{6, 5, 1}, {4, 5, 1}}, true, 2);
  link(t, 1, IMax, 2, IMin);
  t.face(1, IMin).code = 0;
  t.face(1, JMin).code = -2;
  t.face(1, JMax).code = 1;
  t.face(2, IMax).code = -4;
  t.face(2, JMin).code = 0;
  t.face(2, JMax).code = -1;
  *nijknb = kes::solver::testing::flat_size(t) - 1;
  return t;
}

// Runs fn with 1, 2, 3 and 5 threads, every loop on the threads however small.
template <class Fn>
void for_thread_counts(Fn&& fn) {
#ifdef _OPENMP
  const int saved = omp_get_max_threads();
#endif
  for (int threads : {1, 2, 3, 5}) {
#ifdef _OPENMP
    omp_set_num_threads(threads);
#endif
    parallel::set_cells_per_thread(1);
    fn(threads);
    parallel::set_cells_per_thread(parallel::kCellsPerThread);
  }
#ifdef _OPENMP
  omp_set_num_threads(saved);
#endif
}

// A flow state and metrics that vary from entry to entry (3D: normals out of the x-z plane).
void varied_state(Index n, bool three_d, FlowState& w, CellMetrics& m) {
  w.allocate(n);
  m.allocate(n);
  for (Index q = 0; q <= n; ++q) {
    const double x = double(q);
    w.rho[q] = 1.0 + 0.2 * std::sin(0.3 * x);
    w.rho_u[q] = 0.5 + 0.1 * std::cos(0.7 * x);
    if (three_d) w.rho_v[q] = -0.2 + 0.1 * std::sin(0.8 * x);
    w.rho_w[q] = 0.1 * std::sin(1.1 * x);
    w.rho_e[q] = 2.5 + 0.1 * std::cos(0.5 * x);
    w.p[q] = 0.7 + 0.1 * std::sin(0.9 * x);
    m.cell_volume[q] = 0.01 * (1.0 + 0.3 * std::cos(0.4 * x));
    for (int d = 0; d < (three_d ? 3 : 2); ++d) {
      FaceMetrics& f = m.family(d);
      f.area[q] = 0.1 * (1.0 + 0.2 * std::sin(0.6 * x + d));
      if (!three_d) {
        const double a = 0.3 * std::sin(0.2 * x) + (d == 0 ? 0.0 : 1.5);
        f.normal_x[q] = std::cos(a);
        f.normal_z[q] = std::sin(a);
        continue;
      }
      const double a = 0.3 * std::sin(0.2 * x) + 0.7 * d, b = 0.2 * std::cos(0.3 * x) + 0.4 * d;
      f.normal_x[q] = std::cos(a) * std::cos(b);
      f.normal_y[q] = std::sin(a) * std::cos(b);
      f.normal_z[q] = std::sin(b);
    }
  }
}

// A uniform flow along x at u = 0.5 and the speed of sound 1 on equal cells whose faces face along
// the index directions (2D: j along z): by default rho = 1 on unit cells.
struct UniformCells {
  double rho = 1.0;
  double volume = 1.0;
  double area[3] = {1.0, 1.0, 1.0};  // i, j, k faces
};
void uniform_state(Index n, bool three_d, FlowState& w, CellMetrics& m,
                   const UniformCells& c = {}) {
  w.allocate(n);
  m.allocate(n);
  for (Index q = 0; q <= n; ++q) {
    w.rho[q] = c.rho;
    w.rho_u[q] = 0.5 * c.rho;
    w.p[q] = c.rho / 1.4;
    m.cell_volume[q] = c.volume;
    m.i.area[q] = c.area[0];
    m.j.area[q] = c.area[1];
    m.i.normal_x[q] = 1.0;
    if (three_d) {
      m.k.area[q] = c.area[2];
      m.j.normal_y[q] = m.k.normal_z[q] = 1.0;
    } else {
      m.j.normal_z[q] = 1.0;
    }
  }
}

// The steps of a three-dimensional run on level 1 whose link ghosts hold `start` already, as the
// import would bring them.
FlatArray steps_3d(const FlowState& w, const CellMetrics& m, const BlockTable& t, Index n,
                   const TimeStepInputs& in, double start) {
  ConservedArrays saved;
  saved.allocate(n);
  FlatArray dt(static_cast<std::size_t>(n + 1), start);
  local_time_step_3d(w, m, t, 1, in, dt, saved, [](FlatArray&) {});
  return dt;
}

// steps_3d with 1, 2, 3 and 5 threads: check(step, where) on every interior step of level 1.
template <class Check>
void check_steps_3d(const FlowState& w, const CellMetrics& m, const BlockTable& t, Index n,
                    const TimeStepInputs& in, double start, Check&& check) {
  for_thread_counts([&](int threads) {
    const FlatArray dt = steps_3d(w, m, t, n, in, start);
    for (int b : t.block_order)
      for_interior_cells(t.level_box(b, 1), [&](int i, int j, int k, Index c) {
        check(dt[c], ::testing::Message() << threads << " threads, block " << b << " cell " << i
                                          << " " << j << " " << k);
      });
  });
}

// step(dt, saved) with 1, 2, 3 and 5 threads: every count gives the steps and saved state of one
// thread, bit for bit; check_one(dt, saved) looks at the one-thread result.
template <class Step, class Check>
void expect_the_same_for_every_thread_count(Index n, Step&& step, Check&& check_one) {
  FlatArray dt_one;
  ConservedArrays saved_one;
  for_thread_counts([&](int threads) {
    FlatArray dt(static_cast<std::size_t>(n + 1), 0.0);
    ConservedArrays saved;
    saved.allocate(n);
    step(dt, saved);
    if (threads == 1) {
      dt_one = dt;
      saved_one = saved;
      check_one(dt, saved);
      return;
    }
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    EXPECT_TRUE(same_bits(dt, dt_one));
    EXPECT_TRUE(same_bits(saved.rho, saved_one.rho));
    EXPECT_TRUE(same_bits(saved.rho_u, saved_one.rho_u));
    EXPECT_TRUE(same_bits(saved.rho_v, saved_one.rho_v));
    EXPECT_TRUE(same_bits(saved.rho_w, saved_one.rho_w));
    EXPECT_TRUE(same_bits(saved.rho_e, saved_one.rho_e));
  });
}

TEST(LocalTimeStepStrips, SmoothingPassGivesThePlainDefinition) {
  Index n = 0;
  const BlockTable t = linked_blocks(&n);
  FlatArray start(static_cast<std::size_t>(n + 1));
  for (Index q = 0; q <= n; ++q) start[q] = 0.5 + 0.4 * std::sin(1.7 * double(q));
  for (int level = 1; level <= 2; ++level) {
    // Ghost layers of faces that are not links take the adjacent step; then every interior step
    // is lowered to the weighted mean of itself and its four neighbours as they stood.
    FlatArray ref = start;
    for (int b : t.block_order) {
      const LevelBox& box = t.level_box(b, level);
      auto v = [&](int i, int j, int k) -> double& { return ref[box.index(i, j, k)]; };
      const int I = box.ni, J = box.nj;
      if (!is_block_link(t.face(b, IMin).code))
        for (int j = 1; j <= J; ++j) v(0, j, 1) = v(1, j, 1);
      if (!is_block_link(t.face(b, IMax).code))
        for (int j = 1; j <= J; ++j) v(I + 1, j, 1) = v(I, j, 1);
      if (!is_block_link(t.face(b, JMin).code))
        for (int i = 1; i <= I; ++i) v(i, 0, 1) = v(i, 1, 1);
      if (!is_block_link(t.face(b, JMax).code))
        for (int i = 1; i <= I; ++i) v(i, J + 1, 1) = v(i, J, 1);
    }
    const FlatArray before = ref;
    for (int b : t.block_order) {
      const LevelBox& box = t.level_box(b, level);
      auto old = [&](int i, int j, int k) { return before[box.index(i, j, k)]; };
      auto v = [&](int i, int j, int k) -> double& { return ref[box.index(i, j, k)]; };
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const double mean = (4 * old(i, j, 1) + old(i - 1, j, 1) + old(i + 1, j, 1) +
                               old(i, j - 1, 1) + old(i, j + 1, 1)) *
                              0.125;
          v(i, j, 1) = std::min(old(i, j, 1), mean);
        }
    }
    for_thread_counts([&](int threads) {
      FlatArray dt = start;
      TimeStepWorkspace ws;
      smooth_local_step_pass(t, level, false, dt, ws);
      EXPECT_TRUE(same_bits(dt, ref)) << "level " << level << " threads " << threads;
    });
  }
}

TEST(LocalTimeStepStrips, EveryThreadCountGivesTheSameSteps) {
  Index n = 0;
  const BlockTable t = linked_blocks(&n);
  FlowState w;
  CellMetrics m;
  varied_state(n, false, w, m);
  TimeStepInputs in;
  in.cfl_number = 1.9;
  in.prolong_cfl = 0.5;
  for (int level = 1; level <= 2; ++level) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    expect_the_same_for_every_thread_count(
        n,
        [&](FlatArray& dt, ConservedArrays& saved) {
          std::ostringstream out;
          std::istringstream no_input;
          kes::Console console(out, no_input);
          TimeStepWorkspace ws;
          local_time_step_2d(w, m, t, level, in, dt, saved, [](FlatArray&) {}, console, ws);
          EXPECT_EQ(out.str(), "");
        },
        [&](const FlatArray& dt, const ConservedArrays& saved) {
          // Every interior step is set and positive; the saved state holds cells i = 0..I,
          // j = 0..J.
          for (int b : t.block_order) {
            const LevelBox& box = t.level_box(b, level);
            for (int j = 0; j <= box.nj; ++j)
              for (int i = 0; i <= box.ni; ++i) {
                const Index c = box.index(i, j, 1);
                if (i > 0 && j > 0) {
                  EXPECT_GT(dt[c], 0.0);
                }
                EXPECT_EQ(saved.rho_e[c], w.rho_e[c]);
              }
            EXPECT_EQ(saved.rho[box.index(box.ni + 1, 1, 1)], 0.0);
            EXPECT_EQ(saved.rho[box.index(1, box.nj + 1, 1)], 0.0);
          }
        });
  }
}

// save_interior = false: the saved state takes its ghost cells i = 0 and j = 0 only (the first
// stage saves the interior), and the steps are those of a time step that saves all.
TEST(LocalTimeStepStrips, GhostsAloneAreSavedWhenTheFirstStageSavesTheInterior) {
  Index n = 0;
  const BlockTable t = linked_blocks(&n);
  FlowState w;
  w.allocate(n);
  CellMetrics m;
  m.allocate(n);
  for (Index q = 0; q <= n; ++q) {
    w.rho[q] = 1.0 + 0.1 * std::sin(double(q));
    w.rho_u[q] = 0.4;
    w.rho_w[q] = 0.1 * std::cos(double(q));
    w.rho_e[q] = 2.5;
    w.p[q] = 0.7;
    m.cell_volume[q] = 0.01;
    m.i.area[q] = m.j.area[q] = 0.1;
    m.i.normal_x[q] = m.j.normal_z[q] = 1.0;
  }
  std::ostringstream out;
  std::istringstream no_input;
  kes::Console console(out, no_input);
  TimeStepInputs in;
  in.cfl_number = 1.9;
  FlatArray dt_all(static_cast<std::size_t>(n + 1), 0.0), dt_ghosts = dt_all;
  ConservedArrays all, ghosts;
  all.allocate(n);
  ghosts.allocate(n);
  for (Index q = 0; q <= n; ++q) ghosts.rho[q] = ghosts.rho_e[q] = 99.0;
  local_time_step_2d(w, m, t, 1, in, dt_all, all, [](FlatArray&) {}, console);
  in.save_interior = false;
  local_time_step_2d(w, m, t, 1, in, dt_ghosts, ghosts, [](FlatArray&) {}, console);
  EXPECT_TRUE(same_bits(dt_all, dt_ghosts));
  for (int b : t.block_order) {
    const LevelBox& box = t.level_box(b, 1);
    for (int j = 0; j <= box.nj; ++j)
      for (int i = 0; i <= box.ni; ++i) {
        const Index c = box.index(i, j, 1);
        const bool ghost = i == 0 || j == 0;
        EXPECT_EQ(ghosts.rho[c], ghost ? w.rho[c] : 99.0) << b << " " << i << " " << j;
        EXPECT_EQ(ghosts.rho_e[c], ghost ? w.rho_e[c] : 99.0) << b << " " << i << " " << j;
        EXPECT_EQ(all.rho[c], w.rho[c]);
      }
  }
}

// A uniform flow across a grid of unit cells: every face radius is the same in each direction
// (walls and symmetry planes take the one-cell radius of the same state), so every step is
// V CFL / (half the radius sum) and the smoothing keeps it.
TEST(LocalTimeStepStrips, UniformFlowOnAUniformGridGivesOneStep2d) {
  Index n = 0;
  const BlockTable t = linked_blocks(&n);
  FlowState w;
  CellMetrics m;
  uniform_state(n, false, w, m);
  ConservedArrays saved;
  saved.allocate(n);
  // The ghost steps of the link hold the step already, as the import would bring them.
  FlatArray dt(static_cast<std::size_t>(n + 1), 2.0 / 2.5);
  std::ostringstream out;
  std::istringstream no_input;
  kes::Console console(out, no_input);
  TimeStepInputs in;
  in.cfl_number = 2.0;
  local_time_step_2d(w, m, t, 1, in, dt, saved, [](FlatArray&) {}, console);
  // Radii: i faces 1 + 0.5, j faces 1; half their sum 2.5.
  for (int b : t.block_order)
    for_interior_cells(t.level_box(b, 1), [&](int i, int j, int, Index c) {
      EXPECT_DOUBLE_EQ(dt[c], 2.0 / 2.5) << b << " " << i << " " << j;
    });
}

// Two three-dimensional blocks linked along i (6 x 5 x 4 and 4 x 5 x 4 cells, then 3 x 2 x 2 and
// 2 x 2 x 2 on level 2), with walls, symmetry planes and a far field on their other faces, so
// that closed faces lie at both ends of every direction somewhere.
BlockTable linked_blocks_3d(Index* nijknb) {
  BlockTable t = make_blocks({{6, 5, 4}, {4, 5, 4}}, false, 2);
  link(t, 1, IMax, 2, IMin);
  t.face(1, IMin).code = 0;
  t.face(1, JMin).code = -2;
  t.face(1, JMax).code = 1;
  t.face(1, KMin).code = 0;
  t.face(1, KMax).code = -1;
  t.face(2, IMax).code = -2;
  t.face(2, JMin).code = 0;
  t.face(2, JMax).code = -1;
  t.face(2, KMin).code = 1;
  t.face(2, KMax).code = 0;
  *nijknb = kes::solver::testing::flat_size(t) - 1;
  return t;
}

TEST(LocalTimeStepStrips, EveryThreadCountGivesTheSameSteps3d) {
  Index n = 0;
  const BlockTable t = linked_blocks_3d(&n);
  FlowState w;
  CellMetrics m;
  varied_state(n, true, w, m);
  TimeStepInputs in;
  in.cfl_number = 1.9;
  in.prolong_cfl = 0.5;
  in.physical_step = 1.0e9;
  for (int level = 1; level <= 2; ++level) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    expect_the_same_for_every_thread_count(
        n,
        [&](FlatArray& dt, ConservedArrays& saved) {
          TimeStepWorkspace ws;
          local_time_step_3d(w, m, t, level, in, dt, saved, [](FlatArray&) {}, ws);
        },
        [&](const FlatArray& dt, const ConservedArrays& saved) {
          for (int b : t.block_order)
            for_interior_cells(t.level_box(b, level), [&](int, int, int, Index c) {
              EXPECT_GT(dt[c], 0.0);
              EXPECT_EQ(saved.rho_v[c], w.rho_v[c]);
            });
        });
  }
}

// A uniform flow along x on a grid of unit cubes: every face radius is known (|u.n| + c on the i
// faces, c on the others, closed faces included), so every step is the exact CFL step before the
// smoothing, which leaves a uniform field alone.
TEST(LocalTimeStepStrips, UniformFlowGivesOneStepAtClosedFacesForEveryThreadCount3d) {
  Index n = 0;
  const BlockTable t = linked_blocks_3d(&n);
  FlowState w;
  CellMetrics m;
  uniform_state(n, true, w, m);
  TimeStepInputs in;
  in.cfl_number = 2.0;
  in.physical_step = 1.0e9;
  // Radii: i faces 1 + 0.5, j and k faces 1: the largest halved pair sum (3 + 2) / 2.
  const double step = 2.0 / 2.5;
  check_steps_3d(w, m, t, n, in, step, [&](double dt, const ::testing::Message& where) {
    EXPECT_DOUBLE_EQ(dt, step) << where;
  });
}

// Thin cells (0.2 long, 0.05 high, one wide: volume 0.01, i-face area 0.05, j-face area 0.2) in a
// uniform flow of density 0.8 along x at u = 0.5, c = 1. The convective radii are 0.075 on the i
// faces and 0.2 on the j faces (half their sum 0.275); a viscous run adds the viscous radius
// C (4/3) (M / Re) (mu / rho) (0.05^2 + 0.2^2) / 0.01, with mu = 1 + mu_t where the eddy viscosity
// is given. The field is uniform, so the smoothing keeps the step.
void thin_cells(Index n, bool three_d, FlowState& w, CellMetrics& m) {
  uniform_state(n, three_d, w, m, {0.8, 0.01, {0.05, 0.2, 0.1}});
}

FlatArray thin_cell_steps_2d(const BlockTable& t, Index n, const TimeStepInputs& in,
                             double start) {
  FlowState w;
  CellMetrics m;
  thin_cells(n, false, w, m);
  ConservedArrays saved;
  saved.allocate(n);
  // The link's ghost steps hold the step already, as the import would bring them.
  FlatArray dt(static_cast<std::size_t>(n + 1), start);
  std::ostringstream out;
  std::istringstream no_input;
  kes::Console console(out, no_input);
  local_time_step_2d(w, m, t, 1, in, dt, saved, [](FlatArray&) {}, console);
  EXPECT_EQ(out.str(), "");
  return dt;
}

TEST(LocalTimeStepViscous, ViscousRadiusEntersTheStepOfViscousRuns2d) {
  Index n = 0;
  const BlockTable t = linked_blocks(&n);
  EXPECT_EQ(kViscousStepWeight, 4.0);
  TimeStepInputs in;
  in.cfl_number = 2.0;
  // Mach 0.5 at the first cycles' Reynolds number 500.
  in.viscous_scale = (1.0 / 500.0) * 0.5;
  const double laminar = 0.02 / (0.275 + 4.0 * (4.0 / 3.0) * 1e-3 * (1.0 / 0.8) * (0.0425 / 0.01));
  FlatArray dt = thin_cell_steps_2d(t, n, in, laminar);
  for (int b : t.block_order)
    for_interior_cells(t.level_box(b, 1), [&](int i, int j, int, Index c) {
      EXPECT_NEAR(dt[c], laminar, 1e-15 * laminar) << b << " " << i << " " << j;
    });
  // An eddy viscosity of 2.5 (the viscosity 3.5).
  FlatArray eddy(static_cast<std::size_t>(n + 1), 2.5);
  in.eddy_viscosity = &eddy;
  const double turbulent =
      0.02 / (0.275 + 4.0 * (4.0 / 3.0) * 1e-3 * (3.5 / 0.8) * (0.0425 / 0.01));
  dt = thin_cell_steps_2d(t, n, in, turbulent);
  for (int b : t.block_order)
    for_interior_cells(t.level_box(b, 1), [&](int i, int j, int, Index c) {
      EXPECT_NEAR(dt[c], turbulent, 1e-15 * turbulent) << b << " " << i << " " << j;
    });
  // The laminar viscous radius is about a tenth of the convective sum here, the turbulent one
  // 3.5 times that.
  EXPECT_LT(turbulent, laminar);
}

// Inviscid runs (viscous_scale 0) keep the convective step, bit for bit, whatever the eddy
// viscosity holds.
TEST(LocalTimeStepViscous, InviscidStepIsTheConvectiveOne2d) {
  Index n = 0;
  const BlockTable t = linked_blocks(&n);
  TimeStepInputs in;
  in.cfl_number = 2.0;
  const double convective = 0.02 / 0.275;
  const FlatArray plain = thin_cell_steps_2d(t, n, in, convective);
  FlatArray eddy(static_cast<std::size_t>(n + 1), 2.5);
  in.eddy_viscosity = &eddy;
  EXPECT_TRUE(same_bits(thin_cell_steps_2d(t, n, in, convective), plain));
  for (int b : t.block_order)
    for_interior_cells(t.level_box(b, 1), [&](int, int, int, Index c) {
      EXPECT_DOUBLE_EQ(plain[c], convective);
    });
}

// The same cells in 3D, one wide with k-face area 0.1 (k faces radius 0.1): directional sums
// 0.15, 0.4 and 0.2, the largest halved pair (0.4 + 0.2) / 2 = 0.3; the viscous radius sums the
// three directions, with the laminar viscosity (the 3D viscous flux takes no eddy viscosity).
TEST(LocalTimeStepViscous, ViscousRadiusEntersTheStepOfViscousRuns3d) {
  Index n = 0;
  const BlockTable t = linked_blocks_3d(&n);
  FlowState w;
  CellMetrics m;
  thin_cells(n, true, w, m);
  TimeStepInputs in;
  in.cfl_number = 2.0;
  in.physical_step = 1.0e9;
  const double convective = 0.02 / 0.3;
  const FlatArray plain = steps_3d(w, m, t, n, in, convective);
  for (int b : t.block_order)
    for_interior_cells(t.level_box(b, 1), [&](int, int, int, Index c) {
      EXPECT_DOUBLE_EQ(plain[c], convective);
    });
  in.viscous_scale = (1.0 / 500.0) * 0.5;
  const double viscous =
      0.02 / (0.3 + 4.0 * (4.0 / 3.0) * 1e-3 * (1.0 / 0.8) * (0.0525 / 0.01));
  check_steps_3d(w, m, t, n, in, viscous, [&](double dt, const ::testing::Message& where) {
    EXPECT_NEAR(dt, viscous, 1e-15 * viscous) << where;
  });
}

// The viscous radius of one cell by hand: C (4/3) (M / Re) (mu / rho) sum a_d^2 / v.
TEST(LocalTimeStepViscous, ViscousRadiusOfOneCell) {
  const double factor = viscous_step_factor(0.5 / 5000.0);
  EXPECT_DOUBLE_EQ(factor, 4.0 * 4.0 / 3.0 * 1e-4);
  EXPECT_DOUBLE_EQ(viscous_step_radius(factor, 2.0, 0.5, 0.004, 0.1, 0.02),
                   4.0 * 4.0 / 3.0 * 1e-4 * 4.0 * (0.0104 / 0.004));
  EXPECT_DOUBLE_EQ(viscous_step_radius(factor, 1.0, 1.0, 0.004, 0.1, 0.02, 0.04),
                   4.0 * 4.0 / 3.0 * 1e-4 * (0.012 / 0.004));
  EXPECT_EQ(viscous_step_factor(0.0), 0.0);
}

}  // namespace
