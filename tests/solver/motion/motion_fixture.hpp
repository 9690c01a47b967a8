#pragma once
// Grids and motion files for the mesh-motion tests.
#include <cmath>
#include <sstream>
#include <string>

#include "solver/motion/grid_motion.hpp"
#include "support/tempdir.hpp"
#include "tests/solver/geometry/grid_fixture.hpp"

namespace kes::solver::testing {

// A Cartesian box of n^3 cells of size h in the suite's handedness (i along x, j along z, k along
// y), or its 2D counterpart (n x n cells, span h in y), with nmesh levels.
inline TestGrid box_grid(int n, double h, int nmesh, bool two_d, double span = 1.0) {
  TestBlock b;
  b.ni = n;
  b.nj = n;
  b.nk = two_d ? 1 : n;
  b.node = [=](int i, int j, int k) {
    return suite_point((i - 1) * h, (j - 1) * h, two_d ? (k - 1) * span : (k - 1) * h);
  };
  return make_grid({b}, nmesh, two_d);
}

inline GridCoordinates grid_of(const TestGrid& g) {
  GridCoordinates c;
  c.allocate(g.nijknb);
  c.reference = g.nodes;
  c.current = g.nodes;
  c.level_n = g.nodes;
  c.level_n_minus_1 = g.nodes;
  return c;
}

// Writes the motion files of a run whose moving surface is the i-min face (x = 0) of block 1:
// surfdata.dat with its nodes (node plane k = 1 only on 2D grids), every point a centre, the
// nearest surface point of every node found by brute force, rbfmesh.ctr with the given basis and
// radii, and gridmotion.ctr with one rotation about y through (0, 0, zc) of the given amplitude
// and frequency.
inline void write_motion_files(const kes::testing::TempDir& dir, const TestGrid& g, int code,
                               double radius, double correction_radius, double amplitude,
                               double frequency, double zc) {
  const LevelBox& box = g.blocks.level_box(1, 1);
  const int kmax = g.blocks.two_d ? 1 : box.nk + 1;
  std::vector<Vec3> points;
  for (int k = 1; k <= kmax; ++k)
    for (int j = 1; j <= box.nj + 1; ++j) points.push_back(geometry::load(g.nodes, box.node_index(1, j, k)));
  std::ostringstream surf;
  surf << "1\n" << points.size() << "\n";
  surf.precision(17);
  for (const Vec3& p : points) surf << p.x << " " << p.y << " " << p.z << " 0\n";
  dir.write("MOTION/surfdata.dat", surf.str());
  std::ostringstream centres;
  centres << points.size() << "\n";
  for (std::size_t p = 1; p <= points.size(); ++p) centres << p << "\n";
  dir.write("MOTION/surfpoints.dat", centres.str());
  std::ostringstream nb;
  const int nkn = g.blocks.two_d ? 2 : box.nk + 1;
  for (int k = 1; k <= nkn; ++k)
    for (int j = 1; j <= box.nj + 1; ++j)
      for (int i = 1; i <= box.ni + 1; ++i) {
        const Vec3 x = geometry::load(g.nodes, box.node_index(i, j, k));
        std::size_t best = 0;
        double d = 1e300;
        for (std::size_t p = 0; p < points.size(); ++p) {
          const double e = geometry::norm(x - points[p]);
          if (e < d) {
            d = e;
            best = p;
          }
        }
        nb << " 0 " << best + 1 << " " << d << "\n";
      }
  dir.write("MOTION/neighbours_0001", nb.str());
  std::ostringstream rbf;
  rbf << code << "\n" << radius << "\n" << correction_radius << "\n0.0\n0\n";
  dir.write("rbfmesh.ctr", rbf.str());
  std::ostringstream gm;
  gm.precision(17);
  gm << "1\n0.0 0.0 0.0\n"
     << "0 0 0 0 0 0 0\n"
     << "0.000   0.000 " << zc << "\n" << amplitude << " 0.0 " << frequency << "\n0.0\n"
     << "0.0  0.0  0.0  0.0  0.0  0.0  0.0\n";
  dir.write("gridmotion.ctr", gm.str());
}

}  // namespace kes::solver::testing
