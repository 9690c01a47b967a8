// One block against the same grid split into linked blocks: the upwind residual agrees in every
// cell, for splits in every direction (with walls, symmetry planes, far field and boundary-data
// faces across) and across a periodic sector.
#include <gtest/gtest.h>

#include <cmath>

#include "cases.hpp"
#include "solver/upwind/residual.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::upwind;
using kes::solver::central::testing::BlockSpec;
using kes::solver::central::testing::Case;
using kes::solver::central::testing::FlowField;
using kes::solver::central::testing::Mapping;
using kes::solver::central::testing::Primitive;
using kes::solver::central::testing::Vec;
using kes::solver::central::testing::build_case;
using kes::solver::central::testing::code;
using kes::solver::central::testing::link;
namespace t = kes::solver::central::testing;

ConservedArrays run(const Case& c, int level, UpwindFlux kind) {
  ConservedArrays res;
  res.allocate(c.nijknb);
  UpwindSettings s;
  s.gamma = c.gamma;
  s.mach = 0.6;
  s.wall_face_type = kFaceUpwind;
  s.wall_pressure_type = 3;
  s.nmesh = c.blocks.nmesh;
  s.cycle = 3;
  s.num_samples = 2;
  UpwindWorkspace ws;
  ws.allocate(c.blocks);
  for (int b : c.blocks.block_order) upwind_residual(kind, c.blocks, b, level, c.flow, c.metrics, s, res, ws);
  return res;
}

double compare(const Case& a, ConservedArrays& ra, int ba, std::array<int, 3> shift, const Case& b,
               ConservedArrays& rb, int bb, int level, double& scale) {
  const LevelBox& xa = a.blocks.level_box(ba, level);
  const LevelBox& xb = b.blocks.level_box(bb, level);
  double worst = 0.0;
  for_interior_cells(xb, [&](int i, int j, int k, Index nb) {
    const Index na = xa.index(i + shift[0], j + shift[1], k + shift[2]);
    for (int v = 0; v < (a.two_d ? 4 : 5); ++v) {
      const double va = a.two_d ? ra.eq2d(v)[na] : ra.eq3d(v)[na];
      const double vb = b.two_d ? rb.eq2d(v)[nb] : rb.eq3d(v)[nb];
      worst = std::max(worst, std::abs(va - vb));
      scale = std::max(scale, std::abs(va));
    }
  });
  return worst;
}

Mapping shifted(const Mapping& m, int d, double cells) {
  return [m, d, cells](double xi, double eta, double zeta) {
    return m(xi + (d == 0 ? cells : 0.0), eta + (d == 1 ? cells : 0.0),
             zeta + (d == 2 ? cells : 0.0));
  };
}

TEST(UpwindSplit, OneBlockAndLinkedPiecesAgreeInEveryCell) {
  for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe})
    for (bool two_d : {true, false})
      for (int d = 0; d < (two_d ? 2 : 3); ++d) {
        BlockSpec whole;
        whole.ni = whole.nj = whole.nk = 4;
        if (two_d) whole.nk = 1;
        (d == 0 ? whole.ni : d == 1 ? whole.nj : whole.nk) = 12;
        whole.map = two_d ? t::curved_2d() : t::curved_3d();
        const FaceLink across[4] = {code(0), code(-2), code(1), code(-4)};
        for (int f = 0, c = 0; f < 6; ++f) whole.faces[f] = f / 2 == d ? code(1) : across[c++];
        BlockSpec a = whole, b = whole;
        (d == 0 ? a.ni : d == 1 ? a.nj : a.nk) = 8;
        (d == 0 ? b.ni : d == 1 ? b.nj : b.nk) = 4;
        b.map = shifted(whole.map, d, 8.0);
        a.faces[2 * d + 1] = link(2, 2, 2 * d + 1);
        b.faces[2 * d] = link(2, 1, 2 * d + 2);
        Case one = build_case({whole}, two_d, 2);
        Case two = build_case({a, b}, two_d, 2);
        auto field = two_d ? t::smooth_flow_2d : t::smooth_flow;
        one.set_flow(field);
        two.set_flow(field);
        for (int level = 1; level <= 2; ++level) t::exchange_flow(two, level, 0, 0);
        for (int level = 1; level <= 2; ++level) {
          SCOPED_TRACE(::testing::Message() << "Roe " << (kind == UpwindFlux::Roe) << " 2D "
                                            << two_d << " split " << d << " level " << level);
          ConservedArrays r1 = run(one, level, kind), r2 = run(two, level, kind);
          double scale = 0.0;
          std::array<int, 3> offset{0, 0, 0};
          offset[d] = 8 >> (level - 1);
          const double d1 = compare(one, r1, 1, {0, 0, 0}, two, r2, 1, level, scale);
          const double d2 = compare(one, r1, 1, offset, two, r2, 2, level, scale);
          EXPECT_GT(scale, 1e-4);
          EXPECT_LE(d1, 1e-14 * scale);
          EXPECT_LE(d2, 1e-14 * scale);
        }
      }
}

Mapping sector_map(bool two_d, double dphi, double shift) {
  return [=](double xi, double eta, double zeta) {
    const double phi = (xi + shift) * dphi;
    const double r = 1.0 + 0.1 * eta + 0.01 * eta * eta;
    if (two_d) return Vec{r * std::cos(phi), 0.1 * zeta, r * std::sin(phi)};
    return Vec{r * std::cos(phi), r * std::sin(phi), 0.1 * zeta + 0.01 * std::sin(eta)};
  };
}

FlowField sector_flow(bool two_d, int nsym) {
  return [=](Vec x) {
    const double a = two_d ? x.z : x.y, b = x.x;
    const double phi = std::atan2(a, b), r = std::sqrt(a * a + b * b);
    const double m = nsym * phi;
    const double ur = 0.1 * std::cos(m) + 0.05 * r, ut = 0.5 + 0.1 * std::sin(m + r);
    const double ua = 0.2 + 0.05 * std::sin(m) * r;
    const double ub = ur * std::cos(phi) - ut * std::sin(phi);
    const double uc = ur * std::sin(phi) + ut * std::cos(phi);
    Primitive q{1.0 + 0.1 * std::sin(m) * r, ub, 0.0, 0.0, 0.7 + 0.05 * std::cos(m + 2 * r)};
    if (two_d) {
      q.w = uc;
    } else {
      q.v = uc;
      q.w = ua;
    }
    return q;
  };
}

TEST(UpwindSplit, PeriodicSectorAgreesWithTheUnrolledGrid) {
  const int nsym = 12, n = 6;
  for (UpwindFlux kind : {UpwindFlux::VanLeer, UpwindFlux::Roe})
    for (bool two_d : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "Roe " << (kind == UpwindFlux::Roe) << " 2D " << two_d);
      const double dphi = 2 * M_PI / nsym / n;
      const int axis = two_d ? 2 : 3;
      const int up = two_d ? 4 : 3, down = two_d ? 3 : 4;
      BlockSpec base;
      base.nj = 4;
      base.nk = two_d ? 1 : 2;
      base.faces = {code(1), code(1), code(0), code(1), code(-2), code(1)};
      BlockSpec big = base;
      big.ni = 3 * n;
      big.map = sector_map(two_d, dphi, -n);
      BlockSpec sector = base;
      sector.ni = n;
      sector.map = sector_map(two_d, dphi, 0);
      sector.faces[0] = link(up, 1, 2);
      sector.faces[1] = link(down, 1, 1);
      BlockSpec a = sector, b = sector;
      a.ni = 4;
      b.ni = 2;
      b.map = sector_map(two_d, dphi, 4);
      a.faces[0] = link(up, 2, 2);
      a.faces[1] = link(2, 2, 1);
      b.faces[0] = link(2, 1, 2);
      b.faces[1] = link(down, 1, 1);
      Case c_big = build_case({big}, two_d), c_sector = build_case({sector}, two_d),
           c_split = build_case({a, b}, two_d);
      for (Case* c : {&c_big, &c_sector, &c_split}) c->set_flow(sector_flow(two_d, nsym));
      for (Case* c : {&c_sector, &c_split}) t::exchange_flow(*c, 1, nsym, axis);
      ConservedArrays r_big = run(c_big, 1, kind), r_sector = run(c_sector, 1, kind),
                      r_split = run(c_split, 1, kind);
      double scale = 0.0;
      const std::array<int, 3> middle{n, 0, 0}, past_split{n + 4, 0, 0};
      const double d_sector = compare(c_big, r_big, 1, middle, c_sector, r_sector, 1, 1, scale);
      const double d_a = compare(c_big, r_big, 1, middle, c_split, r_split, 1, 1, scale);
      const double d_b = compare(c_big, r_big, 1, past_split, c_split, r_split, 2, 1, scale);
      EXPECT_LE(d_sector, 1e-12 * scale);
      EXPECT_LE(d_a, 1e-12 * scale);
      EXPECT_LE(d_b, 1e-12 * scale);
      EXPECT_GT(scale, 1e-3);
    }
}

}  // namespace
