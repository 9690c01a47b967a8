/*
 * Builds small block grids from node mappings and runs the central scheme on them. Geometry is
 * never stored as nodes: every node, cell centre and face is recomputed from the block's mapping,
 * so metrics and flow fields agree on where a cell lies, ghosts included. A test first calls
 * build_case, which lays out the boxes and fills the metrics, then set_flow, and then the
 * dissipation or residual helpers, whose output arrays it allocates itself. The helpers choose the
 * 2D or 3D routines from the case's two_d flag.
 */
#include "test_grid.hpp"

#include <cmath>
#include <stdexcept>

#include "solver/central/central_flux.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/exchange/import.hpp"

namespace kes::solver::central::testing {
namespace {

Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(Vec a) { return std::sqrt(dot(a, a)); }

// Evaluates one block's mapping at the nodes of one level. It only points at the spec, which must
// outlive it.
struct LevelGeometry {
  const BlockSpec* spec;
  int factor;
  bool two_d;
  Vec node(int i, int j, int k) const {
    // Coarse nodes coincide with every factor-th finest node: with factor 2, i = 3 gives xi = 4,
    // the finest node 5. In 2D zeta stays unscaled because the single cell layer is never
    // coarsened and lies between planes 0 and 1 on every level.
    const double zeta = two_d ? double(k - 1) : double(k - 1) * factor;
    return spec->map(double(i - 1) * factor, double(j - 1) * factor, zeta);
  }
  Vec centre(int i, int j, int k) const {
    Vec s{};
    // The three low bits of c pick the low or high node along i, j and k, so the eight values
    // visit each corner once.
    for (int c = 0; c < 8; ++c) s = s + node(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1));
    return 0.125 * s;
  }
  // Corner nodes of the low face of cell c in direction d, in the cyclic order of the other axes.
  std::array<Vec, 4> face_nodes(int d, std::array<int, 3> c) const {
    const int a1 = (d + 1) % 3, a2 = (d + 2) % 3;
    auto at = [&](int s1, int s2) {
      std::array<int, 3> n = c;
      n[a1] += s1;
      n[a2] += s2;
      return node(n[0], n[1], n[2]);
    };
    // The order runs round the face, so entries 0 and 2, and 1 and 3, are opposite corners; the
    // area formula in build_case depends on this.
    return {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
  }
};

}  // namespace

Vec Case::centre(int b, int level, int i, int j, int k) const {
  LevelGeometry g{&specs[b - 1], 1 << (level - 1), two_d};
  return g.centre(i, j, k);
}

// Stores conserved variables plus pressure. The energy uses the case's gamma, so a changed gamma
// must be set before the flow.
void Case::set_cell(Index n, const Primitive& q) {
  flow.rho[n] = q.rho;
  flow.rho_u[n] = q.rho * q.u;
  flow.rho_v[n] = q.rho * q.v;
  flow.rho_w[n] = q.rho * q.w;
  flow.p[n] = q.p;
  flow.rho_e[n] = q.p / (gamma - 1.0) + 0.5 * q.rho * (q.u * q.u + q.v * q.v + q.w * q.w);
}

void Case::set_flow(int b, int level, const FlowField& field) {
  const LevelBox& box = blocks.level_box(b, level);
  // Cells 1 to n are interior, with two ghost layers on either side; a 2D box has no ghost layers
  // in k.
  const int kb = two_d ? 1 : -1, ke = two_d ? 1 : box.nk + 2;
  for (int k = kb; k <= ke; ++k)
    for (int j = -1; j <= box.nj + 2; ++j)
      for (int i = -1; i <= box.ni + 2; ++i)
        set_cell(box.index(i, j, k), field(centre(b, level, i, j, k)));
}

// Each level samples the field at its own cell centres; coarse values are not averaged from finer
// ones. Ghosts are overwritten too, so exchange_flow has to come after this call, not before.
void Case::set_flow(const FlowField& field) {
  for (int b = 1; b <= blocks.nblock; ++b)
    for (int l = 1; l <= blocks.nmesh; ++l) set_flow(b, l, field);
}

Case build_case(const std::vector<BlockSpec>& specs, bool two_d, int levels) {
  Case c;
  c.specs = specs;
  c.two_d = two_d;
  BlockTable& t = c.blocks;
  t.nblock = int(specs.size());
  t.nmesh = levels;
  t.two_d = two_d;
  t.faces.resize(specs.size());
  t.levels.resize(specs.size());
  t.dump_flag.assign(specs.size(), 0);
  t.load_surface.resize(specs.size());
  // Boxes lie end to end in shared arrays, block by block and level by level within a block. The
  // arrays can be allocated only after this loop, when the total size is known.
  Index offset = 0;
  for (int b = 1; b <= t.nblock; ++b) {
    const BlockSpec& s = specs[b - 1];
    t.faces[b - 1] = s.faces;
    t.block_order.push_back(b);
    for (int l = 1; l <= levels; ++l) {
      const int f = 1 << (l - 1);
      // The division truncates, so cell counts should be multiples of 2^(levels - 1) for coarse
      // levels to cover the whole block: 8 cells give 4 on level 2.
      LevelBox box{s.ni / f, s.nj / f, two_d ? 1 : s.nk / f, offset, two_d ? -1 : 0};
      t.level_box(b, l) = box;
      offset += box.size();
    }
  }
  c.nijknb = offset;
  c.flow.allocate(offset);
  c.metrics.allocate(offset);
  const int dims = two_d ? 2 : 3;
  for (int b = 1; b <= t.nblock; ++b)
    for (int l = 1; l <= levels; ++l) {
      const LevelBox& box = t.level_box(b, l);
      LevelGeometry g{&specs[b - 1], 1 << (l - 1), two_d};
      const int kb = two_d ? 1 : -1, ke = two_d ? 1 : box.nk + 2;
      for (int k = kb; k <= ke; ++k)
        for (int j = -1; j <= box.nj + 2; ++j)
          for (int i = -1; i <= box.ni + 2; ++i) {
            const Index n = box.index(i, j, k);
            const std::array<int, 3> cell{i, j, k};
            const Vec centre = g.centre(i, j, k);
            for (int d = 0; d < dims; ++d) {
              FaceMetrics& m = c.metrics.family(d);
              std::array<int, 3> below = cell, above = cell;
              // At the outermost ghosts this reaches one cell further, so a mapping must be
              // defined from xi = -3 to ni + 2 on the finest level, and likewise along the other
              // directions.
              below[d] -= 1;
              above[d] += 1;
              const auto lo = g.face_nodes(d, cell), hi = g.face_nodes(d, above);
              // Half the cross product of the diagonals is the area vector: a unit square has
              // diagonals (1,1) and (-1,1), whose cross product is 2, giving 1.
              Vec area = 0.5 * cross(lo[2] - lo[0], lo[3] - lo[1]);
              // Normals must point towards increasing index, from the cell below into this one,
              // whichever handedness the mapping has.
              if (dot(area, centre - g.centre(below[0], below[1], below[2])) < 0)
                area = -1.0 * area;
              const double a = norm(area);
              m.area[n] = a;
              // A collapsed face gets the unit normal (1, 0, 0) instead of dividing zero by zero.
              m.normal_x[n] = a > 0 ? area.x / a : 1.0;
              m.normal_y[n] = a > 0 ? area.y / a : 0.0;
              m.normal_z[n] = a > 0 ? area.z / a : 0.0;
              const Vec fc_lo = 0.25 * (lo[0] + lo[1] + lo[2] + lo[3]);
              const Vec fc_hi = 0.25 * (hi[0] + hi[1] + hi[2] + hi[3]);
              m.low_face_distance[n] = norm(centre - fc_lo);
              m.high_face_distance[n] = norm(centre - fc_hi);
              // Spacing is between the centres on either side of the low face, so neighbouring
              // centres must not coincide.
              m.inverse_spacing[n] = 1.0 / norm(centre - g.centre(below[0], below[1], below[2]));
            }
          }
    }
  return c;
}

namespace {
// Lets tests pass 0 for both values when there is no periodicity; anything below 1 becomes 1.
boundary::ExchangeSettings halo(int nsym, int axis) {
  boundary::ExchangeSettings h;
  h.nsym = nsym > 0 ? nsym : 1;
  h.rotation_axis = axis > 0 ? axis : 1;
  return h;
}
}  // namespace

void dissipation_with_links(const Case& c, int level, const CentralSettings& s, int nsym,
                            int axis, DissipationArrays& out, DissipationWorkspace& ws) {
  if (c.two_d)
    artificial_dissipation_2d(kes::SchemeKey::JAM, c.blocks, level, c.flow, c.metrics, s,
                              halo(nsym, axis), out, ws);
  else
    artificial_dissipation_3d(kes::SchemeKey::JAM, c.blocks, level, c.flow, c.metrics, s,
                              halo(nsym, axis), out, ws);
}

void dissipation_unturned(const Case& c, int level, const CentralSettings& s, int nsym,
                          int axis, DissipationArrays& out, DissipationWorkspace& ws) {
  exchange::ImportSettings im;
  im.depth = 1;
  im.nsym = nsym;
  im.rotation_axis = axis;
  if (c.two_d) {
    // The passes communicate through ws: the second takes neither metrics nor settings, so the
    // first must have run on the same level, with the ghosts filled and imported in between.
    dissipation_first_pass_2d(c.blocks, level, c.flow, c.metrics, s, ws);
    fill_dissipation_ghosts_2d(c.blocks, level, ws);
    // Four Laplacians and two radii here, against five and three in 3D. Listing every array as a
    // scalar is what leaves the momentum components unturned.
    exchange::import_halo_scalars_2d(c.blocks, level,
                                     {&ws.laplacian[0], &ws.laplacian[1], &ws.laplacian[2],
                                      &ws.laplacian[3], &ws.direction_radius[0],
                                      &ws.direction_radius[1], &ws.pressure_sensor},
                                     im);
    dissipation_second_pass_2d(c.blocks, level, c.flow, ws, out);
  } else {
    dissipation_first_pass_3d(c.blocks, level, c.flow, c.metrics, s, ws);
    fill_dissipation_ghosts_3d(c.blocks, level, ws);
    exchange::import_halo_scalars_3d(c.blocks, level,
                                     {&ws.laplacian[0], &ws.laplacian[1], &ws.laplacian[2],
                                      &ws.laplacian[3], &ws.laplacian[4],
                                      &ws.direction_radius[0], &ws.direction_radius[1],
                                      &ws.direction_radius[2], &ws.pressure_sensor},
                                     im);
    dissipation_second_pass_3d(c.blocks, level, c.flow, ws, out);
  }
}

// Takes the case as non-const because the exchange writes into its flow arrays.
void exchange_flow(Case& c, int level, int nsym, int axis) {
  if (c.two_d)
    boundary::exchange_flow_2d(c.blocks, level, c.flow, halo(nsym, axis));
  else
    boundary::exchange_flow_3d(c.blocks, level, c.flow, halo(nsym, axis));
}

void residual_of_level(const Case& c, int level, const CentralSettings& s, FlowResidual& res) {
  CentralFluxWorkspace ws;
  ws.allocate(c.blocks);
  // The flux routines work on one block at a time, unlike the dissipation, which takes the whole
  // level; one workspace serves all blocks in turn.
  for (int b : c.blocks.block_order) {
    if (c.two_d)
      central_flux_2d(c.blocks, b, level, c.flow, c.metrics, s, res, ws);
    else
      central_flux_3d(c.blocks, b, level, c.flow, c.metrics, s, res, ws);
  }
}

}  // namespace kes::solver::central::testing
