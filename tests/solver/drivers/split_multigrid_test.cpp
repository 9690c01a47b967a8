// Split invariance: an O-mesh around a circular wall, on one block whose i faces are linked to
// each other and on the same cells cut along i into linked blocks (or on one block whose cut lies
// elsewhere), where every cut meets the wall at one end and the far field at the other. On one
// level every cycle gives the one block's flow in every cell, bit for bit. With multigrid the
// converged flow is the one block's; the path there is not: the corner cells of the coarse
// correction's ghost layer are the means of their two face neighbours also beside a link, so a
// cut that meets the wall changes the correction of the fine cells next to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "run_fixture.hpp"
#include "solver/drivers/driver.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::testing;

constexpr int kCellsAround = 32, kCellsOut = 8;

// Node (i, j, k) of part b of `parts`: i runs clockwise round the wall (radius 1) from the cut at
// node `shift` of the unshifted ring, j outwards to radius 4, both stretched a little so that no
// two cells are alike, k along y (3D).
NodeMap ring_map(int parts, int shift) {
  return NodeMap{[parts, shift](int b, int i, int j, int k, double& x, double& y, double& z) {
    // (The node of the cut is one node, wherever the cut lies.)
    const int ig = (i - 1 + (b - 1) * (kCellsAround / parts) + shift) % kCellsAround;
    const double s = static_cast<double>(ig) / kCellsAround, t = (j - 1.0) / kCellsOut;
    const double two_pi = 2.0 * 3.14159265358979323846;
    const double theta = -two_pi * (s + 0.02 * std::sin(two_pi * s));
    const double r = 1.0 + 3.0 * t * (0.6 + 0.4 * t);
    x = r * std::cos(theta);
    z = r * std::sin(theta);
    y = 0.25 * (k - 1);
  }};
}

// The ring on `parts` blocks: the wall at j-min, the far field at j-max, each part's i-max face
// linked to the next part's i-min face and the last part's to the first's; in 3D four cells
// across y between two symmetry planes.
void make_ring(SolverContext& ctx, bool two_d, int parts, int shift, int nmesh, int cycles) {
  RunSpec spec;
  spec.two_d = two_d;
  spec.nmesh = nmesh;
  spec.mach = 0.5;
  spec.incidence_degrees = 3.0;
  spec.max_cycles = cycles;
  for (int b = 1; b <= parts; ++b) spec.cells.push_back({kCellsAround / parts, kCellsOut, 4});
  make_run(ctx, spec, ring_map(parts, shift));
  ctx.settings.min_cycles = cycles;
  for (int b = 1; b <= parts; ++b) {
    const int next = b % parts + 1, previous = (b + parts - 2) % parts + 1;
    ctx.blocks.face(b, IMax) = FaceLink{2, next, IMin};
    ctx.blocks.face(b, IMin) = FaceLink{2, previous, IMax};
    ctx.blocks.face(b, JMin) = FaceLink{0, 0, 0};
    if (!two_d) ctx.blocks.face(b, KMin) = ctx.blocks.face(b, KMax) = FaceLink{-2, 0, 0};
  }
  compute_geometry(ctx);
  fill_free_stream(ctx);
}

struct SplitCase {
  bool two_d;
  int parts, nmesh, cycles;
  int shift = 0;  // cells by which the cut is turned (whole coarsest-level cells)
  double tolerance = 0.0;  // largest difference allowed in any cell
};

class SplitRing : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRing, LinkedPartsRunAsTheOneBlock) {
  const SplitCase c = GetParam();
  kes::testing::TempDir dir;  // the runs write their loads
  SolverContext one, split;
  make_ring(one, c.two_d, 1, 0, c.nmesh, c.cycles);
  make_ring(split, c.two_d, c.parts, c.shift, c.nmesh, c.cycles);
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  run_solver(one, console);
  run_solver(split, console);

  const LevelBox& whole = one.blocks.level_box(1, 1);
  const int width = kCellsAround / c.parts;
  double change = 0.0, difference = 0.0;
  std::string worst;
  const int nk = c.two_d ? 1 : whole.nk;
  for (int b = 1; b <= c.parts; ++b) {
    const LevelBox& part = split.blocks.level_box(b, 1);
    for (int k = 1; k <= nk; ++k)
      for (int j = 1; j <= part.nj; ++j)
        for (int i = 1; i <= part.ni; ++i) {
          const int i1 = (i - 1 + width * (b - 1) + c.shift) % kCellsAround + 1;
          const Index n1 = whole.index(i1, j, k), n2 = part.index(i, j, k);
          change = std::max(change, std::fabs(one.flow.rho_u[n1] - one.free_stream.u));
          for (auto a : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_v,
                         &FlowState::rho_w, &FlowState::rho_e, &FlowState::p}) {
            const double d = std::fabs((one.flow.*a)[n1] - (split.flow.*a)[n2]);
            if (d > difference) {
              difference = d;
              worst = "cell (" + std::to_string(i1) + ", " + std::to_string(j) +
                      ", " + std::to_string(k) + ")";
            }
          }
        }
  }
  EXPECT_GT(change, 1e-3);  // the wall has turned the stream
  if (c.tolerance == 0.0)
    EXPECT_EQ(difference, 0.0) << "largest at " << worst;
  else
    EXPECT_LT(difference, c.tolerance) << "largest at " << worst;
}

INSTANTIATE_TEST_SUITE_P(Parts, SplitRing,
                         ::testing::Values(
                             // One level: every cycle, bit for bit.
                             SplitCase{true, 2, 1, 2}, SplitCase{true, 4, 1, 3},
                             SplitCase{false, 2, 1, 2}, SplitCase{false, 4, 1, 2},
                             SplitCase{true, 1, 1, 3, 8}, SplitCase{false, 1, 1, 2, 8},
                             // Multigrid: the converged flow (two-dimensional: the three-dimensional
                             // ring, four cells between symmetry planes, does not converge).
                             SplitCase{true, 2, 2, 3000, 0, 1e-9}, SplitCase{true, 4, 3, 3000, 0, 1e-9},
                             SplitCase{true, 1, 3, 3000, 8, 1e-9}),
                         [](const auto& info) {
                           return std::string(info.param.two_d ? "TwoD" : "ThreeD") +
                                  std::to_string(info.param.parts) + "Parts" +
                                  std::to_string(info.param.nmesh) + "Levels" +
                                  std::to_string(info.param.cycles) + "Cycles" +
                                  (info.param.shift ? "CutTurned" : "");
                         });

}  // namespace
