/*
 * Checks face areas, normals and centres, and the cell volumes and warnings derived from them, on
 * blocks small enough to work out by hand. The volume routine takes the CellGeometry as input, so
 * compute_post_cell_geometry has to run first on the same nodes. Nodes count from 0 but cells and
 * faces from 1, so face f lies on node plane f - 1. Further cases cover left-handed index systems,
 * collapsed faces, flat cells and folded cells.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "post/geometry.hpp"

using namespace kes::post;
using kes::post::testing::TestConsole;
using kes::post::testing::cartesian_nodes;

namespace {

// One cell: nodes 0..1 in every direction; `map` places node (i, j, k) in space.
template <class Map>
BlockNodes one_cell(Map map) {
  BlockDims d{2, 2, 2};
  BlockNodes n(d);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        auto p = map(i, j, k);
        n.x(i, j, k) = p[0];
        n.y(i, j, k) = p[1];
        n.z(i, j, k) = p[2];
      }
  return n;
}

}  // namespace

TEST(CellGeometry, UnitCubeRightHanded) {
  BlockDims d{2, 2, 2};
  BlockNodes n = cartesian_nodes(d);
  CellGeometry g(d);
  compute_post_cell_geometry(d, n, g);
  EXPECT_DOUBLE_EQ(g.xc(1, 1, 1), 0.5);
  EXPECT_DOUBLE_EQ(g.yc(1, 1, 1), 0.5);
  EXPECT_DOUBLE_EQ(g.zc(1, 1, 1), 0.5);
  // Both faces of each direction have the same normal sign: in a right-handed block normals point
  // towards the falling index, not out of the cell, so on face 2 the normal points into it.
  for (int f = 1; f <= 2; ++f) {
    EXPECT_DOUBLE_EQ(g.fi.area(f, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(g.fj.area(1, f, 1), 1.0);
    EXPECT_DOUBLE_EQ(g.fk.area(1, 1, f), 1.0);
    EXPECT_DOUBLE_EQ(g.fi.nx(f, 1, 1), -1.0);
    EXPECT_DOUBLE_EQ(g.fj.ny(1, f, 1), -1.0);
    EXPECT_DOUBLE_EQ(g.fk.nz(1, 1, f), -1.0);
  }
  // Face 2 is node plane 1, hence x = 1, while k face 1 is node plane 0, hence z = 0.
  EXPECT_DOUBLE_EQ(g.fi.cx(2, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(g.fi.cy(2, 1, 1), 0.5);
  EXPECT_DOUBLE_EQ(g.fk.cz(1, 1, 1), 0.0);
  TestConsole tc;
  BlockArray vol(d);
  VolumeReport r = compute_post_volumes(1, d, n, g, vol, tc.console);
  EXPECT_DOUBLE_EQ(vol(1, 1, 1), 1.0);
  EXPECT_EQ(r.non_positive, 0);
  EXPECT_EQ(r.inverted, 0);
  // A sound cell prints nothing, so any console text here is a false warning.
  EXPECT_EQ(tc.out.str(), "");
}

// Swapping y and z reverses the orientation, so the normals now point towards the rising index.
// The volume must still come out as +1.
TEST(CellGeometry, LeftHandedIndexSystemTurnsTheNormals) {
  // i, j, k along x, z, y.
  BlockNodes n = one_cell([](int i, int j, int k) { return std::array<double, 3>{double(i), double(k), double(j)}; });
  BlockDims d{2, 2, 2};
  CellGeometry g(d);
  compute_post_cell_geometry(d, n, g);
  EXPECT_DOUBLE_EQ(g.fi.nx(1, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(g.fj.nz(1, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(g.fk.ny(1, 1, 1), 1.0);
  TestConsole tc;
  BlockArray vol(d);
  compute_post_volumes(1, d, n, g, vol, tc.console);
  EXPECT_DOUBLE_EQ(vol(1, 1, 1), 1.0);
}

TEST(CellGeometry, SkewedHexahedronHasItsExactVolume) {
  // A parallelepiped: x = i + 0.3 j + 0.2 k, y = 2 j + 0.1 k, z = 1.5 k; volume = det = 3.
  BlockNodes n = one_cell([](int i, int j, int k) {
    return std::array<double, 3>{i + 0.3 * j + 0.2 * k, 2.0 * j + 0.1 * k, 1.5 * k};
  });
  BlockDims d{2, 2, 2};
  CellGeometry g(d);
  compute_post_cell_geometry(d, n, g);
  TestConsole tc;
  BlockArray vol(d);
  compute_post_volumes(1, d, n, g, vol, tc.console);
  // The coordinate matrix is triangular, so its determinant is the diagonal product 1 * 2 * 1.5 =
  // 3. The tolerance allows for coefficients such as 0.3 that have no exact binary form.
  EXPECT_NEAR(vol(1, 1, 1), 3.0, 1e-14);
}

TEST(CellGeometry, TriangleFaceAndDegenerateFaces) {
  // Low i face with nodes (0,0,1) and (0,1,1) merged: one zero-length edge.
  BlockNodes n = one_cell([](int i, int j, int k) {
    double y = j;
    if (i == 0 && k == 1) y = 0.0;
    return std::array<double, 3>{double(i), y, double(k)};
  });
  FaceFamily f(BlockDims{2, 2, 2});
  // The leading 0 selects the i family, and the face at (1, 1, 1) is the one on node plane i = 0.
  compute_face_geometry(0, 1, 1, 1, n, f);
  EXPECT_DOUBLE_EQ(f.area(1, 1, 1), 0.5);
  EXPECT_DOUBLE_EQ(f.nx(1, 1, 1), -1.0);
  // The corner y values are 0, 1, 0 and 0, whose mean is 0.25; the centroid of the triangle itself
  // would be 1/3.
  EXPECT_DOUBLE_EQ(f.cy(1, 1, 1), 0.25);  // the two coinciding corners both count

  // Three corners together: two zero-length edges.
  BlockNodes m = one_cell([](int i, int j, int k) {
    std::array<double, 3> p{double(i), double(j), double(k)};
    if (i == 0 && !(j == 1 && k == 1)) p = {0.0, 0.0, 0.0};
    return p;
  });
  // The face family is reused and still holds the triangle's area 0.5 and normal -1, so the zeros
  // below must be written, not merely left. The centre is zeroed too: the plain corner mean would
  // give 0.25 in y and z.
  compute_face_geometry(0, 1, 1, 1, m, f);
  EXPECT_EQ(f.area(1, 1, 1), 0.0);
  EXPECT_EQ(f.nx(1, 1, 1), 0.0);
  EXPECT_EQ(f.cx(1, 1, 1), 0.0);
  EXPECT_EQ(f.cy(1, 1, 1), 0.0);
  EXPECT_EQ(f.cz(1, 1, 1), 0.0);
}

TEST(CellVolumes, FlatCellIsReported) {
  BlockNodes n = one_cell([](int i, int j, int) { return std::array<double, 3>{double(i), double(j), 0.0}; });
  BlockDims d{2, 2, 2};
  CellGeometry g(d);
  compute_post_cell_geometry(d, n, g);
  TestConsole tc;
  BlockArray vol(d);
  VolumeReport r = compute_post_volumes(1, d, n, g, vol, tc.console);
  // Zero counts as non-positive, and the report line carries the cell's i, j and k.
  EXPECT_EQ(vol(1, 1, 1), 0.0);
  EXPECT_EQ(r.non_positive, 1);
  EXPECT_EQ(tc.out.str(), " volume 1 1 1  =  0.0\n");
}

TEST(CellVolumes, InvertedCellIsFlaggedAndKeepsItsStoredVolume) {
  // Three cells in i; the middle one is folded over (its two node planes swapped in x).
  BlockDims d{4, 2, 2};
  BlockNodes n = cartesian_nodes(d);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) {
      // The node planes now lie at x = 0, 2, 1, 3. Cell 2 runs backwards from 2 to 1, while cells
      // 1 and 3 still run forwards, each 2 long.
      n.x(1, j, k) = 2.0;
      n.x(2, j, k) = 1.0;
    }
  CellGeometry g(d);
  compute_post_cell_geometry(d, n, g);
  TestConsole tc;
  BlockArray vol(d);
  VolumeReport r = compute_post_volumes(7, d, n, g, vol, tc.console);
  // The stored volume is positive, so non_positive stays 0 and only the separate inversion check
  // can catch this cell.
  EXPECT_EQ(r.inverted, 1);
  EXPECT_EQ(r.non_positive, 0);
  // The sum of absolute pyramid terms does not see the fold.
  EXPECT_DOUBLE_EQ(vol(2, 1, 1), 1.0);
  EXPECT_NE(tc.out.str().find("INVERTED CELL IN BLOCK 7 AT 2 1 1"), std::string::npos) << tc.out.str();
}

// All eight cells share the reversed orientation, so a fixed sign cannot serve as the criterion: a
// uniformly left-handed block must pass without a message.
TEST(CellVolumes, LeftHandedBlockIsNotInverted) {
  BlockDims d{3, 3, 3};
  BlockNodes n(d);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        n.x(i, j, k) = i;
        n.y(i, j, k) = k;
        n.z(i, j, k) = j;
      }
  CellGeometry g(d);
  compute_post_cell_geometry(d, n, g);
  TestConsole tc;
  BlockArray vol(d);
  VolumeReport r = compute_post_volumes(1, d, n, g, vol, tc.console);
  EXPECT_EQ(r.inverted, 0);
  EXPECT_EQ(tc.out.str(), "");
}
