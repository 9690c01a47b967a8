// The face frames that the upwind residual keeps from call to call (two-dimensional blocks): the
// same bits as the frames formed face by face from the normals, formed again when the face
// metrics are formed anew (a moving grid) or changed by hand; a residual through a workspace that
// holds the frames of the grid before it moved equals one through a fresh workspace (in three
// dimensions too, where no frames are kept).
#include "solver/upwind/face_frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "solver/core/interior_cells.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/upwind/reconstruction.hpp"
#include "solver/upwind/upwind_residual.hpp"
#include "upwind_cases.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::upwind;
using namespace kes::solver::upwind::testing;
namespace t = kes::solver::central::testing;

// The suite's three-dimensional grids run i, j, k with (a x b) . c < 0: i along x, j along z,
// k along y.
Mapping left_handed_3d(double shift) {
  const Mapping m = t::curved_3d(shift);
  return [m](double xi, double eta, double zeta) {
    const Vec p = m(xi, eta, zeta);
    return Vec{p.x, p.z, p.y};
  };
}

// Two curved blocks linked i-max to i-min, walls and far field around them, three levels.
Case linked_blocks(bool two_d) {
  BlockSpec a;
  a.ni = 8;
  a.nj = 8;
  a.nk = two_d ? 1 : 4;
  a.faces = {code(1), code(1), code(0), code(1), code(-2), code(-2)};
  BlockSpec b = a;
  b.ni = 4;
  a.map = two_d ? t::curved_2d(0.0) : left_handed_3d(0.0);
  b.map = two_d ? t::curved_2d(8.0) : left_handed_3d(8.0);
  a.faces[1] = link(2, 2, 1);
  b.faces[0] = link(2, 1, 2);
  return build_case({a, b}, two_d, 3);
}

// Every kept tangent of every face that the residual reads is the bit pattern of the frame formed
// from that face's normal.
void expect_face_by_face_frames(const Case& c, FaceFrames& frames) {
  for (int b = 1; b <= c.blocks.nblock; ++b)
    for (int l = 1; l <= c.blocks.nmesh; ++l) {
      const FrameView v = frames.of(c.blocks, b, l, c.metrics);
      const LevelBox& box = c.blocks.level_box(b, l);
      for (int d = 0; d < 2; ++d) {
        const FaceMetrics& m = c.metrics.family(d);
        for (int j = 1; j <= box.nj + (d == 1); ++j)
          for (int i = 1; i <= box.ni + (d == 0); ++i) {
            const Index n = box.index(i, j, 1);
            const FaceFrame f = face_frame_2d(m.normal_x[n], m.normal_z[n]);
            const double tx = v.at(d, 0, n)[0], tz = v.at(d, 1, n)[0];
            ASSERT_EQ(std::memcmp(&tx, &f.t1x, sizeof tx), 0)
                << "block " << b << " level " << l << " family " << d << " face " << i << " " << j;
            ASSERT_EQ(std::memcmp(&tz, &f.t1z, sizeof tz), 0)
                << "block " << b << " level " << l << " family " << d << " face " << i << " " << j;
          }
      }
    }
}

TEST(UpwindFaceFrames, KeptTangentsAreTheFramesFormedFaceByFace) {
  Case c = linked_blocks(true);
  FaceFrames frames;
  expect_face_by_face_frames(c, frames);
  // Metrics changed by hand carry no revision: their frames are formed on every call.
  for (int d = 0; d < 2; ++d) {
    FaceMetrics& m = c.metrics.family(d);
    for (std::size_t n = 0; n < m.normal_x.size(); ++n) {
      const double x = m.normal_x[n], z = m.normal_z[n];
      m.normal_x[n] = 0.8 * x - 0.6 * z;
      m.normal_z[n] = 0.6 * x + 0.8 * z;
    }
  }
  ASSERT_EQ(c.metrics.revision, 0u);
  expect_face_by_face_frames(c, frames);
}

// The node coordinates of every level of a case from its mappings, turned by `angle` about y.
NodeCoordinates nodes_of(const Case& c, double angle) {
  NodeCoordinates nodes;
  nodes.allocate(c.nijknb);
  const double co = std::cos(angle), si = std::sin(angle);
  for (int b = 1; b <= c.blocks.nblock; ++b)
    for (int l = 1; l <= c.blocks.nmesh; ++l) {
      const LevelBox& box = c.blocks.level_box(b, l);
      const int f = 1 << (l - 1);
      const int nk_nodes = c.two_d ? 2 : box.nk + 1;
      for (int k = 1; k <= nk_nodes; ++k)
        for (int j = 1; j <= box.nj + 1; ++j)
          for (int i = 1; i <= box.ni + 1; ++i) {
            const double zeta = c.two_d ? double(k - 1) : double(k - 1) * f;
            const Vec p = c.specs[b - 1].map(double(i - 1) * f, double(j - 1) * f, zeta);
            const Index n = box.node_index(i, j, k);
            nodes.x[n] = co * p.x + si * p.z;
            nodes.y[n] = p.y;
            nodes.z[n] = -si * p.x + co * p.z;
          }
    }
  return nodes;
}

TEST(UpwindFaceFrames, FormedAgainWhenTheGridMoves) {
  for (bool two_d : {true, false})
    for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe}) {
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " Roe " << (kind == UpwindFlux::Roe));
      Case c = linked_blocks(two_d);
      c.set_flow([&](Vec x) { return two_d ? t::smooth_flow_2d(x) : t::smooth_flow(x); });
      Centres centres;
      centres.allocate(c.nijknb);
      std::ostringstream console;
      UpwindSettings s;
      s.gamma = c.gamma;
      s.mach = 0.6;
      s.wall_face_type = kFaceUpwind;
      s.nmesh = c.blocks.nmesh;
      UpwindWorkspace kept;
      const int nvar = two_d ? 4 : 5;
      FlatArray first_t1x;
      for (double angle : {0.0, 0.3}) {
        geometry::compute_face_metrics(c.blocks, nodes_of(c, angle), centres, c.metrics, 0, 0.0,
                                       console);
        ASSERT_NE(c.metrics.revision, 0u);
        for (int level = 1; level <= c.blocks.nmesh; ++level) {
          SCOPED_TRACE(::testing::Message() << "angle " << angle << " level " << level);
          ConservedArrays with_kept, with_fresh;
          with_kept.allocate(c.nijknb);
          with_fresh.allocate(c.nijknb);
          UpwindWorkspace fresh;
          for (int b : c.blocks.block_order) {
            upwind_residual(kind, c.blocks, b, level, c.flow, c.metrics, s, with_kept, kept);
            upwind_residual(kind, c.blocks, b, level, c.flow, c.metrics, s, with_fresh, fresh);
          }
          for (int b : c.blocks.block_order)
            for_interior_cells(c.blocks.level_box(b, level), [&](int, int, int, Index n) {
              for (int v = 0; v < nvar; ++v) {
                const double x = two_d ? with_kept.eq2d(v)[n] : with_kept.eq3d(v)[n];
                const double y = two_d ? with_fresh.eq2d(v)[n] : with_fresh.eq3d(v)[n];
                ASSERT_TRUE(std::isfinite(x));
                ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << n << " " << v;
              }
            });
        }
        if (!two_d) continue;  // three-dimensional frames are formed in every call
        expect_face_by_face_frames(c, kept.frames);
        // The grid turned: the kept tangents are no longer those of the first grid.
        if (angle == 0.0) {
          first_t1x = kept.frames.t[0][0];
        } else {
          int changed = 0;
          for (std::size_t n = 0; n < first_t1x.size(); ++n)
            changed += first_t1x[n] != kept.frames.t[0][0][n];
          EXPECT_GT(changed, 0);
        }
      }
    }
}

}  // namespace
