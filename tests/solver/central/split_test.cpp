#include <gtest/gtest.h>

#include <cmath>

#include "cases.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

struct Result {
  FlowResidual residual;
  DissipationArrays dissipation;
};

Result run(const Case& c, int level, int nsym = 0, int axis = 0) {
  Result r;
  r.residual.allocate(c.nijknb);
  r.dissipation.allocate(c.nijknb);
  const CentralSettings s{c.gamma, 2};
  residual_of_level(c, level, s, r.residual);
  DissipationWorkspace ws;
  ws.allocate(c.blocks, c.nijknb, c.two_d ? 2 : 3);
  dissipation_with_links(c, level, s, nsym, axis, r.dissipation, ws);
  return r;
}

// Compares cell (i, j, k) + shift of block `ba` of case a with cell (i, j, k) of block `bb` of
// case b, for every interior cell of bb; returns the largest difference (and the largest value
// of case a in `scale`).
double compare(const Case& a, Result& ra, int ba, std::array<int, 3> shift, const Case& b,
               Result& rb, int bb, int level, double& scale) {
  const LevelBox& xa = a.blocks.level_box(ba, level);
  const LevelBox& xb = b.blocks.level_box(bb, level);
  const int nvar = a.two_d ? 4 : 5;
  double worst = 0.0;
  for (int k = 1; k <= xb.nk; ++k)
    for (int j = 1; j <= xb.nj; ++j)
      for (int i = 1; i <= xb.ni; ++i) {
        const Index na = xa.index(i + shift[0], j + shift[1], k + shift[2]);
        const Index nb = xb.index(i, j, k);
        for (int v = 0; v < nvar; ++v)
          for (auto [x, y] : {std::pair{&ra.residual, &rb.residual},
                              std::pair{&ra.dissipation, &rb.dissipation}}) {
            const double va = a.two_d ? x->eq2d(v)[na] : x->eq3d(v)[na];
            const double vb = b.two_d ? y->eq2d(v)[nb] : y->eq3d(v)[nb];
            worst = std::max(worst, std::abs(va - vb));
            scale = std::max(scale, std::abs(va));
          }
      }
  return worst;
}

// The mapping m moved by `cells` along direction d.
Mapping shifted(const Mapping& m, int d, double cells) {
  return [m, d, cells](double xi, double eta, double zeta) {
    return m(xi + (d == 0 ? cells : 0.0), eta + (d == 1 ? cells : 0.0),
             zeta + (d == 2 ? cells : 0.0));
  };
}

TEST(SplitBlocks, OneBlockAndLinkedPiecesAgreeInEveryCell) {
  for (bool two_d : {true, false})
    for (int d = 0; d < (two_d ? 2 : 3); ++d) {
      BlockSpec whole;
      whole.ni = whole.nj = whole.nk = 4;
      if (two_d) whole.nk = 1;
      (d == 0 ? whole.ni : d == 1 ? whole.nj : whole.nk) = 12;
      whole.map = two_d ? curved_2d() : curved_3d();
      // Open at both ends of the split direction; walls, symmetry planes, far field and
      // boundary data across.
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
      auto field = two_d ? smooth_flow_2d : smooth_flow;
      one.set_flow(field);
      two.set_flow(field);
      // Linked ghost cells from the neighbour's interior (the analytic values agree).
      for (int level = 1; level <= 2; ++level) exchange_flow(two, level, 0, 0);
      for (int level = 1; level <= 2; ++level) {
        SCOPED_TRACE(::testing::Message() << "2D " << two_d << " split " << d << " level "
                                          << level);
        Result r1 = run(one, level), r2 = run(two, level);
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

// A sector of an annulus about the rotation axis (z in 3D, y in 2D), cells across the sector in
// i; `shift` in cells along the angle.
Mapping sector_map(bool two_d, double dphi, double shift) {
  return [=](double xi, double eta, double zeta) {
    const double phi = (xi + shift) * dphi;
    const double r = 1.0 + 0.1 * eta + 0.01 * eta * eta;
    if (two_d) return Vec{r * std::cos(phi), 0.1 * zeta, r * std::sin(phi)};
    return Vec{r * std::cos(phi), r * std::sin(phi), 0.1 * zeta + 0.01 * std::sin(eta)};
  };
}

// A flow repeating from sector to sector, its vectors turning with the sector.
FlowField sector_flow(bool two_d, int nsym) {
  return [=](Vec x) {
    const double a = two_d ? x.z : x.y, b = x.x;  // in-plane coordinates of the rotation
    const double phi = std::atan2(a, b), r = std::sqrt(a * a + b * b);
    const double m = nsym * phi;
    const double ur = 0.1 * std::cos(m) + 0.05 * r, ut = 0.5 + 0.1 * std::sin(m + r);
    const double ua = 0.2 + 0.05 * std::sin(m) * r;  // along the axis
    const double ub = ur * std::cos(phi) - ut * std::sin(phi);
    const double uc = ur * std::sin(phi) + ut * std::cos(phi);
    Primitive q{1.0 + 0.1 * std::sin(m) * r, ub, 0.0, 0.0, 0.7 + 0.05 * std::cos(m + 2 * r)};
    if (two_d) {
      q.w = uc;  // 2D: x-z plane, no axial velocity
    } else {
      q.v = uc;
      q.w = ua;
    }
    return q;
  };
}

TEST(SplitBlocks, PeriodicSectorAgreesWithTheUnrolledGrid) {
  const int nsym = 12, n = 6;
  for (bool two_d : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "2D " << two_d);
    const double dphi = 2 * M_PI / nsym / n;
    const int axis = two_d ? 2 : 3;
    // A face sends its vectors turned by +2pi/nsym (code 3) or -2pi/nsym (code 4). Turning by
    // +2pi/nsym about z raises atan2(y, x); about y it lowers atan2(z, x). The sector's i-min
    // face sends to the ghost cells beyond its i-max face, one sector up in angle.
    const int up = two_d ? 4 : 3, down = two_d ? 3 : 4;
    BlockSpec base;
    base.nj = 4;
    base.nk = two_d ? 1 : 2;
    base.faces = {code(1), code(1), code(0), code(1), code(-2), code(1)};
    // Three sectors side by side, the middle one the reference.
    BlockSpec big = base;
    big.ni = 3 * n;
    big.map = sector_map(two_d, dphi, -n);
    // One sector linked to itself across the period.
    BlockSpec sector = base;
    sector.ni = n;
    sector.map = sector_map(two_d, dphi, 0);
    sector.faces[0] = link(up, 1, 2);
    sector.faces[1] = link(down, 1, 1);
    // The sector split in two, linked plainly in the middle and periodically at its sides.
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
    for (Case* c : {&c_sector, &c_split}) exchange_flow(*c, 1, nsym, axis);
    Result r_big = run(c_big, 1), r_sector = run(c_sector, 1, nsym, axis),
           r_split = run(c_split, 1, nsym, axis);
    double scale = 0.0;
    const std::array<int, 3> middle{n, 0, 0}, past_split{n + 4, 0, 0};
    const double d_sector = compare(c_big, r_big, 1, middle, c_sector, r_sector, 1, 1, scale);
    const double d_split_a = compare(c_big, r_big, 1, middle, c_split, r_split, 1, 1, scale);
    const double d_split_b = compare(c_big, r_big, 1, past_split, c_split, r_split, 2, 1, scale);
    EXPECT_GT(scale, 1e-3);
    EXPECT_LE(d_sector, 1e-12 * scale);
    EXPECT_LE(d_split_a, 1e-12 * scale);
    EXPECT_LE(d_split_b, 1e-12 * scale);

    // Momentum Laplacians copied unturned across the period give a different dissipation.
    Result r_unturned;
    r_unturned.residual = r_sector.residual;
    r_unturned.dissipation.allocate(c_sector.nijknb);
    {
      DissipationWorkspace ws;
      dissipation_unturned(c_sector, 1, CentralSettings{c_sector.gamma, 2}, nsym, axis,
                           r_unturned.dissipation, ws);
    }
    double unused = 0.0;
    EXPECT_GT(compare(c_big, r_big, 1, middle, c_sector, r_unturned, 1, 1, unused),
              1e-6 * scale);
  }
}

}  // namespace
