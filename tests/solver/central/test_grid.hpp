#pragma once
// Small hand-built cases for the central-scheme tests: blocks given by analytic node mappings,
// their face metrics, cell distances and inverse spacings on every level (ghost cells included,
// from the same mapping), and flow fields given as functions of the cell centre.
#include <array>
#include <functional>
#include <vector>

#include "solver/central/dissipation.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::central::testing {

struct Vec {
  double x = 0, y = 0, z = 0;
};
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Node position from node parameters (xi, eta, zeta): finest-level node index minus 1 in each
// direction (zeta is the node plane 0 or 1 on two-dimensional grids).
using Mapping = std::function<Vec(double xi, double eta, double zeta)>;

struct BlockSpec {
  int ni = 1, nj = 1, nk = 1;  // finest-level cells (nk = 1 in 2D)
  Mapping map;
  std::array<FaceLink, 6> faces{};  // i-min .. k-max (the default code 0 is a wall)
};

// Primitive flow at a point: density, velocity, pressure.
struct Primitive {
  double rho = 1, u = 0, v = 0, w = 0, p = 1;
};
using FlowField = std::function<Primitive(Vec centre)>;

struct Case {
  BlockTable blocks;
  FlowState flow;
  CellMetrics metrics;
  Index nijknb = 0;
  std::vector<BlockSpec> specs;
  double gamma = 1.4;
  bool two_d = false;

  // Cell centre of block b (1-based), level l, cell (i, j, k), ghosts included.
  Vec centre(int b, int level, int i, int j, int k) const;
  // Sets every cell of every box (ghosts included) from the field.
  void set_flow(const FlowField& field);
  // Sets every cell of one box (ghosts included).
  void set_flow(int b, int level, const FlowField& field);
  void set_cell(Index n, const Primitive& q);
};

// Builds a case with `levels` multigrid levels (each halving the cell counts; 2D keeps nk = 1).
Case build_case(const std::vector<BlockSpec>& specs, bool two_d, int levels = 1);

// A block face code with no neighbour.
inline FaceLink code(int c) { return FaceLink{c, 0, 0}; }
inline FaceLink link(int c, int block, int face) { return FaceLink{c, block, face}; }

// The whole dissipation of a level, through the real exchange (periodic sectors nsym about
// `axis`, no interfaces).
void dissipation_with_links(const Case& c, int level, const CentralSettings& s, int nsym,
                            int axis, DissipationArrays& out, DissipationWorkspace& ws);

// The dissipation as it would be with every exchanged array imported as a scalar: momentum
// Laplacians not turned across periodic links.
void dissipation_unturned(const Case& c, int level, const CentralSettings& s, int nsym,
                          int axis, DissipationArrays& out, DissipationWorkspace& ws);

// The flow-variable exchange of a level (linked faces only).
void exchange_flow(Case& c, int level, int nsym, int axis);

// Central residual of every block of a level.
void residual_of_level(const Case& c, int level, const CentralSettings& s, FlowResidual& res);

}  // namespace kes::solver::central::testing
