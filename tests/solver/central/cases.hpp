#pragma once
// Grids and flows shared by the central-scheme tests.
#include <cmath>

#include "test_grid.hpp"

namespace kes::solver::central::testing {

// Curved three-dimensional mapping; `shift` moves it along xi (a block split in i).
inline Mapping curved_3d(double shift = 0.0) {
  return [shift](double xi, double eta, double zeta) {
    xi += shift;
    return Vec{0.1 * xi + 0.015 * std::sin(0.7 * eta + 0.3 * zeta),
               0.1 * eta + 0.012 * std::sin(0.6 * xi) + 0.005 * zeta,
               0.1 * zeta + 0.01 * std::sin(0.5 * xi + 0.4 * eta)};
  };
}

// Curved two-dimensional mapping in the x-z plane, node planes y = 0 and y = 0.1.
inline Mapping curved_2d(double shift = 0.0) {
  return [shift](double xi, double eta, double zeta) {
    xi += shift;
    return Vec{0.1 * xi + 0.02 * std::sin(0.5 * eta), 0.1 * zeta,
               0.1 * eta + 0.015 * std::sin(0.6 * xi)};
  };
}

inline Primitive free_stream(double gamma = 1.4) {
  const double mach = 0.6, alpha = 0.05, beta = 0.02;
  return Primitive{1.0, mach * std::cos(alpha), mach * std::sin(beta), mach * std::sin(alpha),
                   1.0 / gamma};
}
inline Primitive free_stream_2d(double gamma = 1.4) {
  Primitive q = free_stream(gamma);
  q.v = 0.0;
  return q;
}

// A smooth flow that varies in every direction, with a pressure rise along x.
inline Primitive smooth_flow(Vec x) {
  return Primitive{1.0 + 0.1 * std::sin(3 * x.x + 2 * x.z) + 0.05 * x.y,
                   0.5 + 0.2 * std::cos(2 * x.z) + 0.1 * x.y,
                   0.05 * std::sin(4 * x.x),
                   0.1 + 0.15 * std::sin(5 * x.x - x.y),
                   0.7 + 0.2 * x.x + 0.05 * std::cos(4 * x.z + 3 * x.y)};
}
inline Primitive smooth_flow_2d(Vec x) {
  Primitive q = smooth_flow(x);
  q.v = 0.0;
  return q;
}

// The mapping m moved by `cells` along direction d.
inline Mapping shifted(const Mapping& m, int d, double cells) {
  return [m, d, cells](double xi, double eta, double zeta) {
    return m(xi + (d == 0 ? cells : 0.0), eta + (d == 1 ? cells : 0.0),
             zeta + (d == 2 ? cells : 0.0));
  };
}

// One curved block of 12 cells along direction d (4 across, 1 in k in 2D) and the same grid split
// 8 + 4 into two linked blocks, both on two levels and carrying the smooth flow; the linked ghost
// cells take the neighbour's interior (the analytic values agree). Open at both ends of the split
// direction; walls, symmetry planes, far field and boundary data across.
struct SplitCases {
  Case one, two;
};
inline SplitCases split_block_cases(bool two_d, int d) {
  BlockSpec whole;
  whole.ni = whole.nj = whole.nk = 4;
  if (two_d) whole.nk = 1;
  (d == 0 ? whole.ni : d == 1 ? whole.nj : whole.nk) = 12;
  whole.map = two_d ? curved_2d() : curved_3d();
  const FaceLink across[4] = {code(0), code(-2), code(1), code(-4)};
  for (int f = 0, c = 0; f < 6; ++f) whole.faces[f] = f / 2 == d ? code(1) : across[c++];
  BlockSpec a = whole, b = whole;
  (d == 0 ? a.ni : d == 1 ? a.nj : a.nk) = 8;
  (d == 0 ? b.ni : d == 1 ? b.nj : b.nk) = 4;
  b.map = shifted(whole.map, d, 8.0);
  a.faces[2 * d + 1] = link(2, 2, 2 * d + 1);
  b.faces[2 * d] = link(2, 1, 2 * d + 2);
  SplitCases s{build_case({whole}, two_d, 2), build_case({a, b}, two_d, 2)};
  auto field = two_d ? smooth_flow_2d : smooth_flow;
  s.one.set_flow(field);
  s.two.set_flow(field);
  for (int level = 1; level <= 2; ++level) exchange_flow(s.two, level, 0, 0);
  return s;
}

// A sector of an annulus about the rotation axis (z in 3D, y in 2D), cells across the sector in
// i; `shift` in cells along the angle.
inline Mapping sector_map(bool two_d, double dphi, double shift) {
  return [=](double xi, double eta, double zeta) {
    const double phi = (xi + shift) * dphi;
    const double r = 1.0 + 0.1 * eta + 0.01 * eta * eta;
    if (two_d) return Vec{r * std::cos(phi), 0.1 * zeta, r * std::sin(phi)};
    return Vec{r * std::cos(phi), r * std::sin(phi), 0.1 * zeta + 0.01 * std::sin(eta)};
  };
}

// A flow repeating from sector to sector, its vectors turning with the sector.
inline FlowField sector_flow(bool two_d, int nsym) {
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

// One period of nsym sectors of n cells each (n > 4) around the rotation axis, three ways, all
// carrying the sector flow: `big`, three sectors side by side, the middle one the reference;
// `sector`, one sector linked to itself across the period; `split`, that sector split 4 + n - 4,
// linked plainly in the middle and periodically at its sides. The linked grids have their flow
// ghost cells exchanged.
struct SectorCases {
  int axis;  // rotation axis code: y in 2D, z in 3D
  Case big, sector, split;
};
inline SectorCases periodic_sector_cases(bool two_d, int nsym, int n) {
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
  b.ni = n - 4;
  b.map = sector_map(two_d, dphi, 4);
  a.faces[0] = link(up, 2, 2);
  a.faces[1] = link(2, 2, 1);
  b.faces[0] = link(2, 1, 2);
  b.faces[1] = link(down, 1, 1);
  SectorCases s{axis, build_case({big}, two_d), build_case({sector}, two_d),
                build_case({a, b}, two_d)};
  for (Case* c : {&s.big, &s.sector, &s.split}) c->set_flow(sector_flow(two_d, nsym));
  for (Case* c : {&s.sector, &s.split}) exchange_flow(*c, 1, nsym, axis);
  return s;
}

}  // namespace kes::solver::central::testing
