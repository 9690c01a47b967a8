/*
 * Checks the three component rotation functions through one helper that assembles their results
 * into a vector. The cases cover turns that must change nothing, the right-handed sense about each
 * axis, a turn undone by its opposite, and the axis codes 4 and -1, which must give zeros.
 * Unchanged components are compared exactly, rotated ones within a small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/axis_rotation.hpp"

using namespace kes;

namespace {
struct V { double x, y, z; };
// All three calls get the original v; feeding in a component already turned would spoil the
// others.
V turn(int axis, V v, double a) {
  return {rotate_x_component(axis, v.x, v.y, v.z, a), rotate_y_component(axis, v.x, v.y, v.z, a),
          rotate_z_component(axis, v.x, v.y, v.z, a)};
}
}  // namespace

TEST(Rotation, AxisZeroAndAngleZeroKeepEveryComponent) {
  const V v{0.3, -1.7, 2.5};
  for (double a : {0.0, 1.234}) {
    const V r = turn(0, v, a);
    EXPECT_EQ(r.x, v.x); EXPECT_EQ(r.y, v.y); EXPECT_EQ(r.z, v.z);
  }
  for (int axis = 1; axis <= 3; ++axis) {
    const V r = turn(axis, v, 0.0);
    EXPECT_EQ(r.x, v.x); EXPECT_EQ(r.y, v.y); EXPECT_EQ(r.z, v.z);
  }
}

TEST(Rotation, ComponentAlongTheAxisIsUnchanged) {
  const V v{0.3, -1.7, 2.5};
  EXPECT_EQ(turn(1, v, 0.9).x, v.x);
  EXPECT_EQ(turn(2, v, 0.9).y, v.y);
  EXPECT_EQ(turn(3, v, 0.9).z, v.z);
}

TEST(Rotation, QuarterTurnsAreRightHanded) {
  const double h = std::numbers::pi / 2;
  // The double nearest to pi / 2 has a cosine of about 6e-17, not 0, hence the tolerance below.
  const V a = turn(3, {1, 0, 0}, h), b = turn(1, {0, 1, 0}, h), c = turn(2, {0, 0, 1}, h);
  EXPECT_NEAR(a.x, 0, 1e-15); EXPECT_NEAR(a.y, 1, 1e-15); EXPECT_NEAR(a.z, 0, 1e-15);
  EXPECT_NEAR(b.x, 0, 1e-15); EXPECT_NEAR(b.y, 0, 1e-15); EXPECT_NEAR(b.z, 1, 1e-15);
  EXPECT_NEAR(c.x, 1, 1e-15); EXPECT_NEAR(c.y, 0, 1e-15); EXPECT_NEAR(c.z, 0, 1e-15);
}

TEST(Rotation, ForthAndBackRestoresTheVector) {
  const double a = 2 * std::numbers::pi / 7;
  for (int axis = 1; axis <= 3; ++axis) {
    const V v{0.3, -1.7, 2.5};
    const V r = turn(axis, turn(axis, v, a), -a);
    EXPECT_NEAR(r.x, v.x, 1e-14); EXPECT_NEAR(r.y, v.y, 1e-14); EXPECT_NEAR(r.z, v.z, 1e-14);
  }
}

TEST(Rotation, InPlaneVectorAboutYStaysInPlaneAndOtherCodesGiveZero) {
  EXPECT_EQ(turn(2, {0.4, 0.0, -0.8}, 0.7).y, 0.0);
  for (int axis : {4, -1}) {
    const V r = turn(axis, {1, 2, 3}, 0.5);
    EXPECT_EQ(r.x, 0.0); EXPECT_EQ(r.y, 0.0); EXPECT_EQ(r.z, 0.0);
  }
}
