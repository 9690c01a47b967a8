// Split invariance: the same grid on few blocks and cut into more linked blocks gives the same
// flow in every cell.
//  - An O-mesh around a circular wall, on one block whose i faces are linked to each other and
//    on the same cells cut along i into linked blocks (or on one block whose cut lies elsewhere),
//    where every cut meets the wall at one end and the far field at the other.
//  - A C-mesh around a thin section with a sharp trailing edge, on the three blocks of a grid
//    generator's C-mesh (the lower wake, the section, the upper wake, the wake cut joining the
//    wakes' j-min faces with the index reversed) and on the same cells cut anywhere: in i (the
//    wake blocks both at once, as their cut demands), and across every block at a j node. The
//    cuts near the trailing edge lie inside the layers where the central scheme's dissipation
//    takes the whole radius sum, and make blocks shorter than those layers are deep.
// On one level every cycle gives the few blocks' flow in every cell, bit for bit. With multigrid
// the converged flow is the same; the path there is not: the corner cells of the coarse
// correction's ghost layer are the means of their two face neighbours also beside a link, so a
// cut that meets the wall changes the correction of the fine cells next to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_fixture.hpp"
#include "solver/central/wall_end_layers.hpp"
#include "solver/drivers/driver.hpp"
#include "support/tempdir.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::testing;

constexpr int kCellsAround = 32, kCellsOut = 8;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

// Node (i, j, k) of part b of `parts`: i runs clockwise round the wall (radius 1) from the cut at
// node `shift` of the unshifted ring, j outwards to radius 4, both stretched a little so that no
// two cells are alike, k along y (3D).
NodeMap ring_map(int parts, int shift) {
  return NodeMap{[parts, shift](int b, int i, int j, int k, double& x, double& y, double& z) {
    // (The node of the cut is one node, wherever the cut lies.)
    const int ig = (i - 1 + (b - 1) * (kCellsAround / parts) + shift) % kCellsAround;
    const double s = static_cast<double>(ig) / kCellsAround, t = (j - 1.0) / kCellsOut;
    const double theta = -kTwoPi * (s + 0.02 * std::sin(kTwoPi * s));
    const double r = 1.0 + 3.0 * t * (0.6 + 0.4 * t);
    x = r * std::cos(theta);
    z = r * std::sin(theta);
    y = 0.25 * (k - 1);
  }};
}

// The run of every grid of the table: Mach 0.5 at 3 degrees, `cycles` cycles and no fewer.
RunSpec split_run(bool two_d, int nmesh, int cycles) {
  RunSpec spec;
  spec.two_d = two_d;
  spec.nmesh = nmesh;
  spec.mach = 0.5;
  spec.incidence_degrees = 3.0;
  spec.max_cycles = cycles;
  return spec;
}

// The ring on `parts` blocks: the wall at j-min, the far field at j-max, each part's i-max face
// linked to the next part's i-min face and the last part's to the first's; in 3D four cells
// across y between two symmetry planes.
void make_ring(SolverContext& ctx, bool two_d, int parts, int shift, int nmesh, int cycles) {
  RunSpec spec = split_run(two_d, nmesh, cycles);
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

// The C-mesh: global nodes I = 1 .. kCNodesI round the C (the lower wake from the outflow to the
// trailing edge at kLowerEdge, the section's lower surface, leading edge and upper surface to the
// trailing edge at kUpperEdge, the upper wake to the outflow), J = 1 .. kCellsOut + 1 outwards.
constexpr int kWakeCells = 16, kSectionCells = 32;
constexpr int kLowerEdge = kWakeCells + 1, kUpperEdge = kWakeCells + kSectionCells + 1;
constexpr int kCNodesI = 2 * kWakeCells + kSectionCells + 1, kCNodesJ = kCellsOut + 1;

// Node (I, J): straight lines from the inner curve (the wake line z = 0 behind the edge at x = 1,
// the section z = -+0.3 sqrt(x) (1 - x) with its leading edge at x = 0) out to a C of radius 4
// round the edge, the cells finer towards the wall and towards the edge along the wake. The two
// sides of the wake cut are one node each, bit for bit.
void c_mesh_node(int I, int J, double& x, double& z) {
  double px, pz, qx, qz;
  if (I <= kLowerEdge || I >= kUpperEdge) {
    const int from_edge = I <= kLowerEdge ? kLowerEdge - I : I - kUpperEdge;
    const double u = static_cast<double>(from_edge) / kWakeCells;
    px = qx = 1.0 + 2.0 * u * (0.4 + 0.6 * u);
    pz = 0.0;
    qz = I <= kLowerEdge ? -4.0 : 4.0;
  } else {
    const double s = static_cast<double>(I - kLowerEdge) / kSectionCells;
    const double r = 1.0 - 2.0 * s;  // -1 .. 1 from the lower edge round to the upper
    px = r * r;
    pz = (r < 0.0 ? 0.3 : -0.3) * std::fabs(r) * (1.0 - px);
    const double phi = -0.5 * kTwoPi / 2.0 - 0.5 * kTwoPi * s;
    qx = 1.0 + 4.0 * std::cos(phi);
    qz = 4.0 * std::sin(phi);
  }
  const double t = (J - 1.0) / kCellsOut, f = t * (0.25 + 0.75 * t);
  x = px + f * (qx - px);
  z = pz + f * (qz - pz);
}

// A block of the C-mesh: nodes I0 .. I1, J0 .. J1.
struct CPart {
  int i0, i1, j0, j1;
};

// The blocks of the C-mesh cut at the global i nodes `i_cuts` (a cut in one wake is made in the
// other at the mirror node too) and across every block at the j nodes `j_cuts`; without cuts the
// three blocks of the generator's grid.
std::vector<CPart> c_mesh_parts(const std::vector<int>& i_cuts, const std::vector<int>& j_cuts) {
  std::set<int> is{1, kLowerEdge, kUpperEdge, kCNodesI}, js{1, kCNodesJ};
  for (int c : i_cuts) {
    is.insert(c);
    if (c < kLowerEdge) is.insert(kCNodesI + 1 - c);
    if (c > kUpperEdge) is.insert(kCNodesI + 1 - c);
  }
  js.insert(j_cuts.begin(), j_cuts.end());
  std::vector<CPart> parts;
  for (auto j = js.begin(); std::next(j) != js.end(); ++j)
    for (auto i = is.begin(); std::next(i) != is.end(); ++i)
      parts.push_back({*i, *std::next(i), *j, *std::next(j)});
  return parts;
}

// The C-mesh on `parts` (in 3D two cells along y between symmetry planes), every face that is not
// the grid's own boundary linked to the face it shares with another part: the wall on the
// section's j-min faces, the far field at J = J max and at the outflow, the wake cut joining the
// j-min faces of mirror-image wake parts.
void make_c_mesh(SolverContext& ctx, const std::vector<CPart>& parts, int nmesh, int cycles,
                 bool laminar, bool two_d, bool roe = false) {
  RunSpec spec = split_run(two_d, nmesh, cycles);
  for (const CPart& p : parts) spec.cells.push_back({p.i1 - p.i0, p.j1 - p.j0, 2});
  make_run(ctx, spec, NodeMap{[&](int b, int i, int j, int k, double& x, double& y, double& z) {
             const CPart& p = parts[b - 1];
             c_mesh_node(p.i0 + i - 1, p.j0 + j - 1, x, z);
             y = 0.25 * (k - 1);
           }});
  ctx.settings.min_cycles = cycles;
  ctx.settings.cfl_scale = 0.65;  // the four stages on stretched cells
  auto find = [&](auto same) {
    for (std::size_t q = 0; q < parts.size(); ++q)
      if (same(parts[q])) return static_cast<int>(q) + 1;
    ADD_FAILURE() << "no part to link to";
    return 0;
  };
  for (int b = 1; b <= static_cast<int>(parts.size()); ++b) {
    const CPart p = parts[b - 1];
    FaceLink* f = &ctx.blocks.face(b, IMin);
    f[0] = p.i0 == 1 ? FaceLink{1, 0, 0}
                     : FaceLink{2, find([&](const CPart& q) { return q.i1 == p.i0 && q.j0 == p.j0; }), IMax};
    f[1] = p.i1 == kCNodesI
               ? FaceLink{1, 0, 0}
               : FaceLink{2, find([&](const CPart& q) { return q.i0 == p.i1 && q.j0 == p.j0; }), IMin};
    if (p.j0 > 1)
      f[2] = FaceLink{2, find([&](const CPart& q) { return q.j1 == p.j0 && q.i0 == p.i0; }), JMax};
    else if (p.i0 >= kLowerEdge && p.i1 <= kUpperEdge)
      f[2] = FaceLink{0, 0, 0};
    else
      f[2] = FaceLink{2, find([&](const CPart& q) {
                        return q.j0 == 1 && q.i0 == kCNodesI + 1 - p.i1;
                      }), JMin};
    f[3] = p.j1 == kCNodesJ
               ? FaceLink{1, 0, 0}
               : FaceLink{2, find([&](const CPart& q) { return q.j0 == p.j1 && q.i0 == p.i0; }), JMin};
    if (!two_d) ctx.blocks.face(b, KMin) = ctx.blocks.face(b, KMax) = FaceLink{-2, 0, 0};
  }
  if (roe) {
    // The Roe scheme: five stages, upwind wall faces (as the turbulent plate runs it).
    ctx.settings.scheme = kes::SchemeKey::ROE;
    ctx.settings.stages = 5;
    ctx.settings.wall_face_type = 4;
  }
  if (laminar) {
    ctx.settings.method = kes::MethodKey::LAMR;
    ctx.settings.reynolds_number = 500.0;
    ctx.sizes.nvisc = ctx.sizes.nijknb;
    ctx.viscous.allocate(ctx.sizes.nvisc);
  }
  compute_geometry(ctx);
  fill_free_stream(ctx);
}

// A cut of the C-mesh (empty in both: the generator's three blocks).
struct CCuts {
  std::vector<int> i, j;
  bool laminar = false;
  bool roe = false;  // the Roe scheme in place of the central one
};

struct SplitCase {
  bool two_d = true;
  int parts = 1, nmesh = 1, cycles = 1;
  int shift = 0;  // cells by which the cut is turned (whole coarsest-level cells)
  double tolerance = 0.0;  // largest difference allowed in any cell
  // The C-mesh and its cuts in place of the ring (`parts` unused), and the name
  // of the cut.
  bool c_mesh = false;
  CCuts cuts;
  const char* name = "";
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << (c.c_mesh ? c.name : "ring") << ", " << c.nmesh << " level(s), " << c.cycles << " cycles";
}

// Every interior cell of the finest level of every block of `ctx`, keyed by its place in the
// whole grid (block, i, j, k of the few blocks' grid).
using CellKey = std::array<int, 4>;
std::map<CellKey, Index> cells_by_place(const SolverContext& ctx, const SplitCase& c, bool split) {
  std::map<CellKey, Index> out;
  const std::vector<CPart> parts =
      c.c_mesh ? c_mesh_parts(split ? c.cuts.i : std::vector<int>{},
                              split ? c.cuts.j : std::vector<int>{})
               : std::vector<CPart>{};
  const int ring_parts = split ? c.parts : 1, shift = split ? c.shift : 0;
  for (int b = 1; b <= ctx.blocks.nblock; ++b) {
    const LevelBox& box = ctx.blocks.level_box(b, 1);
    const int nk = c.two_d ? 1 : box.nk;
    for (int k = 1; k <= nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          CellKey key;
          if (c.c_mesh) {
            key = {0, parts[b - 1].i0 + i - 1, parts[b - 1].j0 + j - 1, k};
          } else {
            const int width = kCellsAround / ring_parts;
            key = {0, (i - 1 + width * (b - 1) + shift) % kCellsAround + 1, j, k};
          }
          out[key] = box.index(i, j, k);
        }
  }
  return out;
}

class SplitRing : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRing, LinkedPartsRunAsTheOneBlock) {
  const SplitCase c = GetParam();
  kes::testing::TempDir dir;  // the runs write their loads
  SolverContext one, split;
  if (c.c_mesh) {
    make_c_mesh(one, c_mesh_parts({}, {}), c.nmesh, c.cycles, c.cuts.laminar, c.two_d,
                c.cuts.roe);
    make_c_mesh(split, c_mesh_parts(c.cuts.i, c.cuts.j), c.nmesh, c.cycles, c.cuts.laminar,
                c.two_d, c.cuts.roe);
    // The cuts lie inside the trailing-edge layers, in two dimensions and in three alike: the
    // table holds the layers' cells to the cut as well as the rest.
    EXPECT_FALSE(central::wall_end_layers(one.blocks).empty());
    EXPECT_FALSE(central::wall_end_layers(split.blocks).empty());
  } else {
    make_ring(one, c.two_d, 1, 0, c.nmesh, c.cycles);
    make_ring(split, c.two_d, c.parts, c.shift, c.nmesh, c.cycles);
  }
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  run_solver(one, console);
  run_solver(split, console);

  const std::map<CellKey, Index> whole = cells_by_place(one, c, false);
  const std::map<CellKey, Index> cut = cells_by_place(split, c, true);
  ASSERT_EQ(whole.size(), cut.size());
  double change = 0.0, difference = 0.0;
  std::string worst;
  for (const auto& [key, n1] : whole) {
    const auto found = cut.find(key);
    ASSERT_NE(found, cut.end());
    const Index n2 = found->second;
    change = std::max(change, std::fabs(one.flow.rho_u[n1] - one.free_stream.u));
    for (auto a : {&FlowState::rho, &FlowState::rho_u, &FlowState::rho_v, &FlowState::rho_w,
                   &FlowState::rho_e, &FlowState::p}) {
      const double d = std::fabs((one.flow.*a)[n1] - (split.flow.*a)[n2]);
      if (d > difference) {
        difference = d;
        worst = "cell (" + std::to_string(key[1]) + ", " + std::to_string(key[2]) + ", " +
                std::to_string(key[3]) + ")";
      }
    }
  }
  EXPECT_GT(change, 1e-3);  // the wall has turned the stream
  if (c.tolerance == 0.0)
    EXPECT_EQ(difference, 0.0) << "largest at " << worst;
  else
    EXPECT_LT(difference, c.tolerance) << "largest at " << worst;
}

// The ring on `parts` blocks.
SplitCase ring(bool two_d, int parts, int nmesh, int cycles, int shift = 0,
               double tolerance = 0.0) {
  SplitCase c;
  c.two_d = two_d;
  c.parts = parts;
  c.nmesh = nmesh;
  c.cycles = cycles;
  c.shift = shift;
  c.tolerance = tolerance;
  return c;
}

// The C-mesh's cuts: nodes counted from the lower wake's outflow (the trailing edge at node 17 on
// the lower side, 49 on the upper), j nodes from the wall.
SplitCase c_cut(const char* name, std::vector<int> i, std::vector<int> j, bool laminar = false,
                bool two_d = true, bool roe = false) {
  SplitCase c = ring(two_d, 0, 1, 3);
  c.c_mesh = true;
  c.cuts = {std::move(i), std::move(j), laminar, roe};
  c.name = name;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SplitRing,
    ::testing::Values(
        // One level: every cycle, bit for bit.
        ring(true, 2, 1, 2), ring(true, 4, 1, 3), ring(false, 2, 1, 2),
        ring(false, 4, 1, 2), ring(true, 1, 1, 3, 8), ring(false, 1, 1, 2, 8),
        // The C-mesh: the section cut four cells from the trailing edge on both sides, both wakes
        // four cells from it, every block across at the wall's third j node, blocks of three and
        // two cells at the edge (shorter than the layers are deep), cuts far from the edge (near
        // the leading edge, far down the wake), all of them at once, laminar, extruded, and
        // with the Roe scheme.
        c_cut("SectionNearTheEdge", {kLowerEdge + 4, kUpperEdge - 4}, {}),
        c_cut("WakesNearTheEdge", {kLowerEdge - 4}, {}),
        c_cut("AcrossInsideTheLayer", {}, {3}),
        c_cut("BlocksShorterThanTheLayers", {kLowerEdge + 3, kUpperEdge - 2, kLowerEdge - 2}, {2}),
        c_cut("FarFromTheEdge", {kLowerEdge + kSectionCells / 2, 4}, {}),
        c_cut("Everywhere", {kLowerEdge + 4, kUpperEdge - 3, kLowerEdge - 4, 5}, {3, 6}),
        c_cut("EverywhereLaminar", {kLowerEdge + 4, kUpperEdge - 3, kLowerEdge - 4, 5}, {3, 6},
              true),
        c_cut("EverywhereThreeD", {kLowerEdge + 4, kUpperEdge - 3, kLowerEdge - 4, 5}, {3, 6},
              false, false),
        c_cut("EverywhereRoe", {kLowerEdge + 4, kUpperEdge - 3, kLowerEdge - 4, 5}, {3, 6},
              false, true, true),
        // Multigrid: the converged flow (two-dimensional: the three-dimensional ring, four cells
        // between symmetry planes, does not converge).
        ring(true, 2, 2, 3000, 0, 1e-9), ring(true, 4, 3, 3000, 0, 1e-9),
        ring(true, 1, 3, 3000, 8, 1e-9)),
    [](const auto& info) {
      const SplitCase& c = info.param;
      const std::string levels = std::to_string(c.nmesh) + "Levels" + std::to_string(c.cycles) + "Cycles";
      if (c.c_mesh) return std::string("CMesh") + c.name + levels;
      return std::string(c.two_d ? "TwoD" : "ThreeD") + std::to_string(c.parts) + "Parts" + levels +
             (c.shift ? "CutTurned" : "");
    });

}  // namespace
