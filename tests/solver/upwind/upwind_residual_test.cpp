// The upwind residual on hand-built curved grids: free-stream preservation on every level (also
// with rotating-frame face speeds), one block against the same grid split into linked blocks, and
// thin walled blocks.
#include "solver/upwind/upwind_residual.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/error.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/core/parallel.hpp"
#include "upwind_cases.hpp"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using namespace kes::solver;
using namespace kes::solver::upwind;
using namespace kes::solver::upwind::testing;
namespace t = kes::solver::central::testing;

UpwindSettings settings_for(const Case& c, int face_type = kFaceUpwind, int pressure = 2) {
  UpwindSettings s;
  s.gamma = c.gamma;
  s.mach = 0.6;
  s.wall_face_type = face_type;
  s.wall_pressure_type = pressure;
  s.nmesh = c.blocks.nmesh;
  s.cycle = 1;
  s.num_samples = 2;
  return s;
}

void residual_of_level(const Case& c, int level, UpwindFlux kind, const UpwindSettings& s,
                       ConservedArrays& res) {
  UpwindWorkspace ws;
  ws.allocate(c.blocks);
  for (int b : c.blocks.block_order)
    upwind_residual(kind, c.blocks, b, level, c.flow, c.metrics, s, res, ws);
}

double largest_interior(const Case& c, int level, ConservedArrays& a) {
  double worst = 0.0;
  const int nvar = c.two_d ? 4 : 5;
  for (int b : c.blocks.block_order)
    for_interior_cells(c.blocks.level_box(b, level), [&](int, int, int, Index n) {
      for (int v = 0; v < nvar; ++v)
        worst = std::max(worst, std::abs(c.two_d ? a.eq2d(v)[n] : a.eq3d(v)[n]));
    });
  return worst;
}

// Two curved blocks linked i-max to i-min, far field on every other face, three levels.
Case two_linked_blocks(bool two_d, Mapping (*map)(double)) {
  BlockSpec a, b;
  a.ni = 8;
  a.nj = 8;
  a.nk = two_d ? 1 : 4;
  b = a;
  b.ni = 4;
  a.map = map(0.0);
  b.map = map(8.0);
  for (auto* s : {&a, &b})
    for (auto& f : s->faces) f = code(1);
  a.faces[1] = link(2, 2, 1);
  b.faces[0] = link(2, 1, 2);
  return build_case({a, b}, two_d, 3);
}

TEST(UpwindFreeStream, CurvedLinkedBlocksGiveZeroResidualOnEveryLevel) {
  for (bool two_d : {true, false})
    for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe}) {
      Case c = two_linked_blocks(two_d, two_d ? t::curved_2d : t::curved_3d);
      c.set_flow([&](Vec) { return two_d ? t::free_stream_2d() : t::free_stream(); });
      for (int level = 1; level <= 3; ++level) t::exchange_flow(c, level, 0, 0);
      for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(::testing::Message() << "2D " << two_d << " Roe "
                                          << (kind == UpwindFlux::Roe) << " level " << level);
        ConservedArrays res;
        res.allocate(c.nijknb);
        for (double& x : res.rho_e) x = 7.0;  // every interior entry must be assigned
        residual_of_level(c, level, kind, settings_for(c), res);
        EXPECT_LT(largest_interior(c, level, res), 1e-13);
      }
    }
}

// A grid curved in the x-y plane and extruded straight along z: every face is planar and the
// i and j faces are rectangles, so the face speeds of a rotation about z close exactly.
Mapping extruded(double shift) {
  return [shift](double xi, double eta, double zeta) {
    xi += shift;
    return Vec{0.5 + 0.1 * xi + 0.015 * std::sin(0.7 * eta),
               0.1 * eta + 0.012 * std::sin(0.6 * xi), 0.1 * zeta};
  };
}

// Rotating-frame face speeds (omega x face centre) . n on every face of every box.
void set_rotation_face_speeds(Case& c, double omega) {
  for (int b = 1; b <= c.blocks.nblock; ++b)
    for (int l = 1; l <= c.blocks.nmesh; ++l) {
      const LevelBox& box = c.blocks.level_box(b, l);
      const int f = 1 << (l - 1);
      for (int k = -1; k <= box.nk + 2; ++k)
        for (int j = -1; j <= box.nj + 2; ++j)
          for (int i = -1; i <= box.ni + 2; ++i) {
            const Index n = box.index(i, j, k);
            for (int d = 0; d < 3; ++d) {
              // Low face of cell (i, j, k) in direction d: node parameters of its four corners.
              double cx = 0, cy = 0;
              const int a1 = (d + 1) % 3, a2 = (d + 2) % 3;
              for (int corner = 0; corner < 4; ++corner) {
                int node[3] = {i - 1, j - 1, k - 1};
                node[a1] += corner & 1;
                node[a2] += corner >> 1;
                const Vec x = c.specs[b - 1].map(double(node[0]) * f, double(node[1]) * f,
                                                 double(node[2]) * f);
                cx += 0.25 * x.x;
                cy += 0.25 * x.y;
              }
              FaceMetrics& m = c.metrics.family(d);
              m.face_grid_speed[n] = -omega * cy * m.normal_x[n] + omega * cx * m.normal_y[n];
            }
          }
    }
}

TEST(UpwindFreeStream, RotatingFrameFaceSpeedsAboutTheAxis) {
  const double omega = 0.7;
  for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe})
    for (bool at_rest : {false, true}) {
      Case c = two_linked_blocks(false, extruded);
      set_rotation_face_speeds(c, omega);
      // A flow along the axis, or a gas at rest in the absolute frame.
      c.set_flow([&](Vec) { return Primitive{1.0, 0.0, 0.0, at_rest ? 0.0 : 0.5, 1 / 1.4}; });
      for (int level = 1; level <= 3; ++level) t::exchange_flow(c, level, 0, 0);
      UpwindSettings s = settings_for(c);
      s.rotation_axis = 3;
      s.frame_rotation_rate = omega;
      s.span = 1.0;
      for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(::testing::Message() << "Roe " << (kind == UpwindFlux::Roe) << " rest "
                                          << at_rest << " level " << level);
        ConservedArrays res;
        res.allocate(c.nijknb);
        residual_of_level(c, level, kind, s, res);
        EXPECT_LT(largest_interior(c, level, res), 1e-13);
      }
    }
}

// Thin blocks between walls (the coarse levels of a channel): one and two cells across, the
// inverse spacing of the wall faces zero as the ghost geometry gives it. The results stay finite
// and no mass crosses a wall face.
TEST(UpwindWalls, ThinWalledBlocksStayFiniteAndCarryNoMassThroughWalls) {
  for (bool two_d : {true, false})
    for (int across : {1, 2, 3})
      for (int type : {kFaceLinear, kFaceThird, kFaceCombined, kFaceUpwind})
        for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe}) {
          BlockSpec a;
          a.ni = 4;
          a.nj = across;
          a.nk = two_d ? 1 : 2;
          a.map = two_d ? t::curved_2d() : t::curved_3d();
          a.faces = {code(1), code(1), code(0), code(0), code(1), code(1)};
          Case c = build_case({a}, two_d, 1);
          c.set_flow([&](Vec x) { return two_d ? t::smooth_flow_2d(x) : t::smooth_flow(x); });
          const LevelBox& box = c.blocks.level_box(1, 1);
          for (int k = two_d ? 1 : -1; k <= (two_d ? 1 : box.nk + 2); ++k)
            for (int i = -1; i <= box.ni + 2; ++i) {
              c.metrics.j.inverse_spacing[box.index(i, 1, k)] = 0.0;
              c.metrics.j.inverse_spacing[box.index(i, box.nj + 1, k)] = 0.0;
            }
          UpwindSettings s = settings_for(c, type, 3);
          s.nmesh = 1;
          ConservedArrays res;
          res.allocate(c.nijknb);
          UpwindWorkspace ws;
          ws.allocate(c.blocks);
          ws.keep_face_fluxes = true;
          upwind_residual(kind, c.blocks, 1, 1, c.flow, c.metrics, s, res, ws);
          SCOPED_TRACE(::testing::Message() << "2D " << two_d << " cells " << across << " type "
                                            << type << " Roe " << (kind == UpwindFlux::Roe));
          for_interior_cells(box, [&](int, int, int, Index n) {
            for (int v = 0; v < (two_d ? 4 : 5); ++v)
              ASSERT_TRUE(std::isfinite(two_d ? res.eq2d(v)[n] : res.eq3d(v)[n]));
          });
          // The mass flux of the j-direction wall faces (the last direction reconstructed in 2D;
          // in 3D the j fluxes are kept in their own family).
          for (int k = 1; k <= box.nk; ++k)
            for (int i = 1; i <= box.ni; ++i)
              for (int jf : {1, box.nj + 1}) {
                const Index f = box.index(i, jf, k) - local_base(box);
                ASSERT_EQ(ws.flux[1][0][f], 0.0) << i << " " << jf << " " << k;
              }
        }
}

// The wide-vector copies of the row loops (where the processor has them) and the baseline copies
// give the same residual and face fluxes bit for bit: on a perturbed flow with walls on both sides
// of every direction, moving faces, a rotating frame and cells above the Mach threshold of the
// limiter gate.
TEST(UpwindVectorWidth, WideAndBaselineLoopsAgreeBitForBit) {
  for (bool two_d : {true, false})
    for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe}) {
      BlockSpec a;
      a.ni = 7;  // rows of odd length: vector bodies and scalar remainders
      a.nj = 5;
      a.nk = two_d ? 1 : 3;
      a.map = two_d ? t::curved_2d() : t::curved_3d();
      a.faces = {code(0), code(-2), code(0), code(-1), code(-2), code(0)};
      Case c = build_case({a}, two_d, 1);
      c.set_flow([&](Vec x) {
        Primitive q = two_d ? t::smooth_flow_2d(x) : t::smooth_flow(x);
        q.u *= 0.5 + 10.0 * (two_d ? x.z : x.y);  // faster away from the j-min wall
        return q;
      });
      const LevelBox& box = c.blocks.level_box(1, 1);
      for (Index n = box.begin(); n < box.end(); ++n) {
        const double wobble = std::sin(0.37 * double(n));
        c.flow.rho[n] *= 1.0 + 0.1 * wobble;
        for (int d = 0; d < 3; ++d) c.metrics.family(d).face_grid_speed[n] = 0.05 * wobble;
      }
      UpwindSettings s = settings_for(c);
      s.mach = 1.0;  // gates the limiter of the faster cells (above Mach 1.3)
      s.rotation_axis = two_d ? 2 : 3;
      s.frame_rotation_rate = 0.4;
      s.span = 1.0;
      if (!two_d) {  // rows of cells with and without a gated cell
        ReconstructionSettings rs;
        rs.mach_threshold = mach_threshold(s.cycle, s.num_samples, s.nmesh, reference_mach(s));
        FlatArray gate(static_cast<std::size_t>(box.size()));
        limiter_gates(box, c.flow, rs, gate);
        int gated_rows = 0;
        for (int k = 1; k <= box.nk; ++k)
          for (int j = 1; j <= box.nj; ++j) {
            bool gated = false;
            for (int i = 0; i <= box.ni + 1; ++i)
              gated = gated || gate[box.index(i, j, k) - local_base(box)] >= 0.0;
            gated_rows += gated;
          }
        ASSERT_GT(gated_rows, 0);
        ASSERT_LT(gated_rows, box.nj * box.nk);
      }
      ConservedArrays wide, narrow;
      wide.allocate(c.nijknb);
      narrow.allocate(c.nijknb);
      UpwindWorkspace ws_wide, ws_narrow;
      ws_wide.allocate(c.blocks);
      ws_narrow.allocate(c.blocks);
      ws_wide.keep_face_fluxes = ws_narrow.keep_face_fluxes = true;
      upwind_residual(kind, c.blocks, 1, 1, c.flow, c.metrics, s, wide, ws_wide);
      s.wide_vectors = false;
      upwind_residual(kind, c.blocks, 1, 1, c.flow, c.metrics, s, narrow, ws_narrow);
      SCOPED_TRACE(::testing::Message() << "2D " << two_d << " Roe " << (kind == UpwindFlux::Roe));
      const int nvar = two_d ? 4 : 5;
      for_interior_cells(box, [&](int, int, int, Index n) {
        for (int v = 0; v < nvar; ++v) {
          const double x = two_d ? wide.eq2d(v)[n] : wide.eq3d(v)[n];
          const double y = two_d ? narrow.eq2d(v)[n] : narrow.eq3d(v)[n];
          ASSERT_TRUE(std::isfinite(x));
          ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << n << " " << v;
          // The zero dissipation is added already: adding it again changes no bit.
          const double again = x + 0.0;
          ASSERT_EQ(std::memcmp(&x, &again, sizeof x), 0) << n << " " << v;
        }
      });
      for (int d = 0; d < (two_d ? 2 : 3); ++d)
        for (int e = 0; e < 5; ++e) {
          if (two_d && e == 2) continue;
          const FlatArray &x = ws_wide.flux[d][e], &y = ws_narrow.flux[d][e];
          ASSERT_EQ(x.size(), y.size());
          ASSERT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0) << d << " " << e;
        }
    }
}

// A block with walls at its i faces and the same block without them give every i face's flux
// away from the walls bit for bit (the wall rule touches only the faces next to the walls): short
// and long rows, with cells above the Mach threshold of the limiter gate.
TEST(UpwindRows, LongRowsInStretchesMatchTheFaceStateSets) {
  for (bool two_d : {true, false})
    for (int ni : {21, 300, 700})
      for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe}) {
        Case cases[2];
        for (int walls = 0; walls < 2; ++walls) {
          BlockSpec a;
          a.ni = ni;
          a.nj = 2;
          a.nk = two_d ? 1 : 2;
          a.map = two_d ? t::curved_2d() : t::curved_3d();
          for (auto& f : a.faces) f = code(1);
          if (walls) a.faces[0] = a.faces[1] = code(-2);
          cases[walls] = build_case({a}, two_d, 1);
          cases[walls].set_flow([&](Vec x) {
            Primitive q = two_d ? t::smooth_flow_2d(x) : t::smooth_flow(x);
            q.u *= 1.0 + 0.3 * std::sin(0.05 * x.x * 10.0);
            return q;
          });
        }
        UpwindSettings s = settings_for(cases[0]);
        s.mach = 0.5;  // gates the limiter of the faster cells
        UpwindWorkspace ws[2];
        for (int walls = 0; walls < 2; ++walls) {
          ConservedArrays res;
          res.allocate(cases[walls].nijknb);
          ws[walls].allocate(cases[walls].blocks);
          ws[walls].keep_face_fluxes = true;
          upwind_residual(kind, cases[walls].blocks, 1, 1, cases[walls].flow,
                          cases[walls].metrics, s, res, ws[walls]);
        }
        SCOPED_TRACE(::testing::Message() << "2D " << two_d << " ni " << ni << " Roe "
                                          << (kind == UpwindFlux::Roe));
        const LevelBox& box = cases[0].blocks.level_box(1, 1);
        const Index base = local_base(box);
        for (int k = 1; k <= box.nk; ++k)
          for (int j = 1; j <= box.nj; ++j)
            for (int i = 3; i <= ni - 1; ++i)  // faces clear of the walls' rule
              for (int e = 0; e < 5; ++e) {
                if (two_d && e == 2) continue;
                const Index f = box.index(i, j, k) - base;
                const double x = ws[0].flux[0][e][f], y = ws[1].flux[0][e][f];
                ASSERT_TRUE(std::isfinite(x));
                ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << i << " " << j << " " << k << " " << e;
              }
      }
}

// Blocks run by strips of rows, one strip per thread: every thread count gives the residual and
// every face flux bit for bit, with walls at both ends of every direction (strips that hold a
// wall's row of faces, the row next to it, or both; strips that start inside a plane), blocks of
// one to seven rows and planes, and each wall-face type.
TEST(UpwindStrips, EveryThreadCountGivesTheSameBits) {
#ifdef _OPENMP
  const int saved = omp_get_max_threads();
#endif
  for (bool two_d : {true, false})
    for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe})
      for (int nj : {1, 2, 3, 4, 7})
        for (int type : {kFaceLinear, kFaceUpwind}) {
          BlockSpec a;
          a.ni = 5;
          a.nj = nj;
          a.nk = two_d ? 1 : 8 - nj;
          a.map = two_d ? t::curved_2d() : t::curved_3d();
          a.faces = {code(-2), code(0), code(0), code(-2), code(two_d ? 1 : -2), code(two_d ? 1 : 0)};
          Case c = build_case({a}, two_d, 1);
          c.set_flow([&](Vec x) { return two_d ? t::smooth_flow_2d(x) : t::smooth_flow(x); });
          const LevelBox& box = c.blocks.level_box(1, 1);
          for (Index n = box.begin(); n < box.end(); ++n)
            c.flow.rho[n] *= 1.0 + 0.1 * std::sin(0.37 * double(n));
          UpwindSettings s = settings_for(c, type, 3);
          s.mach = 0.4;  // gates the limiter of the faster cells (three dimensions)
          s.rotation_axis = two_d ? 2 : 3;
          s.frame_rotation_rate = 0.3;
          ConservedArrays res[2];
          UpwindWorkspace ws[2];
          const Index base = local_base(box);
          const int nvar = two_d ? 4 : 5;
          for (int threads : {1, 2, 3, 4, 8}) {
            const int at = threads == 1 ? 0 : 1;
#ifdef _OPENMP
            omp_set_num_threads(threads);
#endif
            parallel::set_cells_per_thread(1);
            res[at].allocate(c.nijknb);
            ws[at] = UpwindWorkspace();
            ws[at].keep_face_fluxes = true;
            ws[at].allocate(c.blocks);
            upwind_residual(kind, c.blocks, 1, 1, c.flow, c.metrics, s, res[at], ws[at]);
            parallel::set_cells_per_thread(parallel::kCellsPerThread);
            if (at == 0) continue;
            SCOPED_TRACE(::testing::Message() << "2D " << two_d << " nj " << nj << " type " << type
                                              << " threads " << threads << " Roe "
                                              << (kind == UpwindFlux::Roe));
            for_interior_cells(box, [&](int, int, int, Index n) {
              for (int v = 0; v < nvar; ++v) {
                const double x = two_d ? res[0].eq2d(v)[n] : res[0].eq3d(v)[n];
                const double y = two_d ? res[1].eq2d(v)[n] : res[1].eq3d(v)[n];
                ASSERT_TRUE(std::isfinite(x));
                ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << n << " " << v;
              }
            });
            for (int d = 0; d < (two_d ? 2 : 3); ++d)
              for (int e = 0; e < 5; ++e) {
                if (two_d && e == 2) continue;
                for (int k = 1; k <= box.nk + (d == 2); ++k)
                  for (int j = 1; j <= box.nj + (d == 1); ++j)
                    for (int i = 1; i <= box.ni + (d == 0); ++i) {
                      const Index f = box.index(i, j, k) - base;
                      const double x = ws[0].flux[d][e][f], y = ws[1].flux[d][e][f];
                      ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0)
                          << d << " " << e << " " << i << " " << j << " " << k;
                    }
              }
          }
        }
#ifdef _OPENMP
  omp_set_num_threads(saved);
#endif
}

TEST(UpwindSettingsCheck, RefusesUnknownFaceTypesAndTwoDimensionalAxesOtherThanY) {
  EXPECT_THROW(check_upwind_settings(0, false, 0.0, 0), kes::FatalError);
  EXPECT_THROW(check_upwind_settings(5, true, 0.0, 0), kes::FatalError);
  for (int type : {1, 2, 3, 4}) EXPECT_NO_THROW(check_upwind_settings(type, true, 0.0, 3));
  EXPECT_THROW(check_upwind_settings(1, true, 0.5, 3), kes::FatalError);
  EXPECT_THROW(check_upwind_settings(1, true, 0.5, 1), kes::FatalError);
  EXPECT_NO_THROW(check_upwind_settings(1, true, 0.5, 2));
  EXPECT_NO_THROW(check_upwind_settings(1, false, 0.5, 3));
}

}  // namespace
