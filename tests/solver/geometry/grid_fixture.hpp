#pragma once
// Small in-memory multiblock grids for the geometry tests: block tables with their level boxes,
// node coordinates on every level, and the metric arrays.
#include <functional>
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/layout.hpp"
#include "solver/geometry/vec3.hpp"

namespace kes::solver::testing {

using geometry::Vec3;

struct TestBlock {
  int ni = 1, nj = 1, nk = 1;                    // finest-level cells (nk 1 on 2D grids)
  std::function<Vec3(int i, int j, int k)> node;  // finest-level node (1-based)
  std::array<FaceLink, 6> faces{};               // all walls unless set
};

struct TestGrid {
  BlockTable blocks;
  NodeCoordinates nodes;
  Centres centres;
  CellMetrics metrics;
  TimeLevelState levels;
  Index nijknb = 0;
};

inline TestGrid make_grid(const std::vector<TestBlock>& in, int nmesh, bool two_d) {
  TestGrid g;
  BlockTable& t = g.blocks;
  t.nblock = static_cast<int>(in.size());
  t.nmesh = nmesh;
  t.two_d = two_d;
  t.faces.resize(in.size());
  t.levels.resize(in.size());
  t.dump_flag.assign(in.size(), 1);
  t.load_surface.resize(in.size());
  for (std::size_t b = 0; b < in.size(); ++b) {
    t.faces[b] = in[b].faces;
    t.levels[b] = level_slots(in[b].ni + 1, in[b].nj + 1, two_d ? 1 : in[b].nk + 1, two_d);
    t.block_order.push_back(static_cast<int>(b) + 1);
  }
  g.nijknb = assign_box_offsets(t);
  g.nodes.allocate(g.nijknb);
  g.centres.allocate(g.nijknb);
  g.metrics.allocate(g.nijknb);
  g.levels.allocate(g.nijknb);
  for (std::size_t b = 0; b < in.size(); ++b) {
    const LevelBox& box = t.levels[b][0];
    for (int k = 1; k <= box.nk + 1; ++k)
      for (int j = 1; j <= box.nj + 1; ++j)
        for (int i = 1; i <= box.ni + 1; ++i)
          geometry::store(g.nodes, box.node_index(i, j, k), in[b].node(i, j, k));
  }
  inject_coarse_nodes(t, g.nodes);
  return g;
}

// Suite handedness: i along x, j along z, k along y.
inline Vec3 suite_point(double x, double z, double y) { return {x, y, z}; }

}  // namespace kes::solver::testing
