// Conforming interfaces: a face coded as a non-matching interface whose partner's cells meet its
// own one for one is found as the block link it equals; a partner shifted along the face, of
// other cell counts, or one of several faces of the same number is not.
#include <gtest/gtest.h>

#include <functional>

#include "solver/exchange/faces.hpp"
#include "fixture.hpp"

using namespace kes::solver;
using namespace kes::solver::exchange;
using kes::solver::testing::flat_size;
using kes::solver::testing::make_blocks;

namespace {

// Nodes of every block of `t` on level 1 from (block, i, j, k) (in 2D node planes k = 1, 2).
NodeCoordinates nodes_of(const BlockTable& t,
                         const std::function<void(int, int, int, int, double&, double&, double&)>& at) {
  NodeCoordinates n;
  n.allocate(flat_size(t));
  for (int b = 1; b <= t.nblock; ++b) {
    const LevelBox& box = t.level_box(b, 1);
    for (int k = 1; k <= box.nk + 1; ++k)
      for (int j = 1; j <= box.nj + 1; ++j)
        for (int i = 1; i <= box.ni + 1; ++i) {
          const Index p = box.node_index(i, j, k);
          at(b, i, j, k, n.x[p], n.y[p], n.z[p]);
        }
  }
  return n;
}

// Two blocks side by side along x, block 2 from x = 4 on, curved so that no two faces are alike;
// `shift` moves block 2's nodes along its i-min face (z) by that fraction of a cell.
NodeCoordinates side_by_side(const BlockTable& t, double shift) {
  return nodes_of(t, [&](int b, int i, int j, int k, double& x, double& y, double& z) {
    const double u = (b == 1 ? i - 1 : 4 + i - 1), v = j - 1 + (b == 2 ? shift : 0.0);
    x = u + 0.05 * v * v;
    z = v + 0.02 * u * u;
    y = k - 1;
  });
}

TEST(ConformingInterfaces, FoundAsTheLinkTheyEqual) {
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(two_d ? "2D" : "3D");
    BlockTable t = make_blocks({{4, 3, 2}, {5, 3, 2}}, two_d);
    t.face(1, IMax) = FaceLink{-101, 0, 0};
    t.face(2, IMin) = FaceLink{101, 0, 0};
    auto links = conforming_interface_links(t, side_by_side(t, 0.0));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0][IMax - 1].code, 2);
    EXPECT_EQ(links[0][IMax - 1].neighbour_block, 2);
    EXPECT_EQ(links[0][IMax - 1].neighbour_face, IMin);
    EXPECT_EQ(links[1][IMin - 1].code, 2);
    EXPECT_EQ(links[1][IMin - 1].neighbour_block, 1);
    EXPECT_EQ(links[1][IMin - 1].neighbour_face, IMax);
    for (int f : {IMin, JMin, JMax}) EXPECT_EQ(links[0][f - 1].code, 0);

    // Half a cell along the face: the cells do not meet.
    links = conforming_interface_links(t, side_by_side(t, 0.5));
    EXPECT_EQ(links[0][IMax - 1].code, 0);
    EXPECT_EQ(links[1][IMin - 1].code, 0);
  }
}

TEST(ConformingInterfaces, NotWhereTheFacesCannotMeetOneForOne) {
  // Other cell counts along the face.
  BlockTable t = make_blocks({{4, 3, 1}, {5, 4, 1}}, true);
  t.face(1, IMax) = FaceLink{-101, 0, 0};
  t.face(2, IMin) = FaceLink{101, 0, 0};
  EXPECT_EQ(conforming_interface_links(t, side_by_side(t, 0.0))[0][IMax - 1].code, 0);
  // A third face of the same interface: the partner is not one face.
  t = make_blocks({{4, 3, 1}, {5, 3, 1}}, true);
  t.face(1, IMax) = FaceLink{-101, 0, 0};
  t.face(2, IMin) = FaceLink{101, 0, 0};
  t.face(2, IMax) = FaceLink{101, 0, 0};
  EXPECT_EQ(conforming_interface_links(t, side_by_side(t, 0.0))[0][IMax - 1].code, 0);
}

}  // namespace
