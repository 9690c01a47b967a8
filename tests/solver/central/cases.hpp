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

}  // namespace kes::solver::central::testing
