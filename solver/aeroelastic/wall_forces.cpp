/*
 * Turns wall pressure into one force vector per load point. Running totals of the surface cell
 * counts give each load surface its own range in the output, and their sum is checked against the
 * expected number of points. The blocks are then walked face by face, and each qualifying face
 * fills its range with pressure times cell area vector.
 */
#include "solver/aeroelastic/wall_forces.hpp"

#include <string>

#include "common/error.hpp"
#include "solver/output/wall_faces.hpp"

namespace kes::solver::aeroelastic {

void compute_wall_force_vectors(const BlockTable& blocks, const NodeCoordinates& xyz,
                                const FlatArray& p, const CellMetrics& metrics,
                                const std::vector<LoadSurface>& surfaces, int wall_pressure_type,
                                int nloadpts, LoadMesh& out) {
  // First load point of every load surface.
  std::vector<std::size_t> first(surfaces.size() + 1, 0);
  // With cell counts 12, 20 and 8 the offsets become 0, 12, 32 and 40: surface 2 starts at point
  // 12, and the last entry is the total tested below.
  for (std::size_t s = 0; s < surfaces.size(); ++s)
    first[s + 1] = first[s] + static_cast<std::size_t>(surfaces[s].cell_count);
  if (first.back() != static_cast<std::size_t>(nloadpts))
    fatal("ERROR: ./COUPLING/loadmeshcc.xyz: " + std::to_string(nloadpts) +
          " LOAD POINTS, BUT THE LOAD SURFACES (FACE CODE -1) HOLD " + std::to_string(first.back()) +
          " FACE CELLS");
  const std::size_t n = static_cast<std::size_t>(nloadpts);
  // Zeroed first because faces skipped below write nothing and their load points must still read
  // as no force.
  out.x.assign(n, 0.0);
  out.y.assign(n, 0.0);
  out.z.assign(n, 0.0);

  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    for (int face = 1; face <= 6; ++face) {
      const FaceLink& link = blocks.face(b, face);
      const int surface = blocks.load_surface[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(face - 1)];
      if (link.code != -1 || link.neighbour_block <= 0 || surface <= 0) continue;
      const output::FaceFrame f(box, face);
      if (box.two_d() && f.d == 2) continue;
      const FaceMetrics& fm = metrics.family(f.d);
      const double sign = f.force_sign();
      // The position depends on the surface number alone, so the block order does not affect the
      // numbering. Each number must belong to a single face, as a second one would start at the
      // same offset.
      std::size_t pos = first[static_cast<std::size_t>(surface - 1)];
      // Face positions run with the first tangential direction fastest.
      for (int c = 1; c <= f.nt; ++c)
        for (int a = 1; a <= f.ns; ++a, ++pos) {
          const double pw = output::wall_value(f, box, p, fm, a, c, wall_pressure_type);
          const Index n00 = f.node(box, a - 1, c - 1), n11 = f.node(box, a, c),
                      n10 = f.node(box, a, c - 1), n01 = f.node(box, a - 1, c);
          // Half the cross product of the diagonals is the cell's area vector, also when its four
          // corners are not in one plane. For a unit square with a along x and c along y, d1 = (1,
          // 1, 0) and d2 = (1, -1, 0) give z = -2, halved to -1: area 1, with the direction
          // settled by the face's sign.
          const double d1x = xyz.x[n11] - xyz.x[n00], d1y = xyz.y[n11] - xyz.y[n00],
                       d1z = xyz.z[n11] - xyz.z[n00];
          const double d2x = xyz.x[n10] - xyz.x[n01], d2y = xyz.y[n10] - xyz.y[n01],
                       d2z = xyz.z[n10] - xyz.z[n01];
          const double w = sign * 0.5 * pw;
          out.x[pos] = w * (d1y * d2z - d1z * d2y);
          out.y[pos] = w * (d1z * d2x - d1x * d2z);
          out.z[pos] = w * (d1x * d2y - d1y * d2x);
        }
    }
  }
}

}  // namespace kes::solver::aeroelastic
