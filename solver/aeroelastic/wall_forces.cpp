#include "solver/aeroelastic/wall_forces.hpp"

#include <string>

#include "common/error.hpp"
#include "solver/output/loads.hpp"

namespace kes::solver::aeroelastic {

void compute_wall_force_vectors(const BlockTable& blocks, const NodeCoordinates& xyz,
                                const FlatArray& p, const CellMetrics& metrics,
                                const std::vector<LoadSurface>& surfaces, int wall_pressure_type,
                                int nloadpts, LoadMesh& out) {
  // First load point of every load surface.
  std::vector<std::size_t> first(surfaces.size() + 1, 0);
  for (std::size_t s = 0; s < surfaces.size(); ++s)
    first[s + 1] = first[s] + static_cast<std::size_t>(surfaces[s].cell_count);
  if (first.back() != static_cast<std::size_t>(nloadpts))
    fatal("ERROR: ./COUPLING/loadmeshcc.xyz: " + std::to_string(nloadpts) +
          " LOAD POINTS, BUT THE LOAD SURFACES (FACE CODE -1) HOLD " + std::to_string(first.back()) +
          " FACE CELLS");
  const std::size_t n = static_cast<std::size_t>(nloadpts);
  out.x.assign(n, 0.0);
  out.y.assign(n, 0.0);
  out.z.assign(n, 0.0);

  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    for (int face = 1; face <= 6; ++face) {
      const FaceLink& link = blocks.face(b, face);
      const int surface = blocks.load_surface[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(face - 1)];
      if (link.code != -1 || link.neighbour_block <= 0 || surface <= 0) continue;
      const int d = (face - 1) / 2;
      if (box.two_d() && d == 2) continue;
      const bool min = (face % 2) == 1;
      // Tangential directions in face-position order: s runs fastest.
      const int sd = d == 0 ? 1 : 0, td = d == 2 ? 1 : 2;
      const int ns = box.cells(sd), nt = box.cells(td), nn = box.cells(d);
      const FaceMetrics& fm = metrics.family(d);
      const double sign = (d == 1) == min ? 1.0 : -1.0;
      auto at = [&](int normal, int a, int c) {
        int idx[3];
        idx[d] = normal;
        idx[sd] = a;
        idx[td] = c;
        return box.index(idx[0], idx[1], idx[2]);
      };
      const int node_plane = min ? 0 : nn;
      std::size_t pos = first[static_cast<std::size_t>(surface - 1)];
      for (int c = 1; c <= nt; ++c)
        for (int a = 1; a <= ns; ++a, ++pos) {
          const Index c1 = at(min ? 1 : nn, a, c), c2 = at(min ? 2 : nn - 1, a, c),
                      c3 = at(min ? 3 : nn - 2, a, c);
          const double dist = min ? fm.low_face_distance[c1] : fm.high_face_distance[c1];
          // The inverse spacing of the pair (m - 1, m) is stored at cell m.
          const double e1 = min ? fm.inverse_spacing[c2] : fm.inverse_spacing[c1];
          const double e2 = min ? fm.inverse_spacing[c3] : fm.inverse_spacing[c2];
          const double pw = output::extrapolate_wall_pressure(p[c1], p[c2], p[c3], dist, e1, e2,
                                                              wall_pressure_type);
          const Index n00 = at(node_plane, a - 1, c - 1), n11 = at(node_plane, a, c),
                      n10 = at(node_plane, a, c - 1), n01 = at(node_plane, a - 1, c);
          const double d1x = xyz.x[n11] - xyz.x[n00], d1y = xyz.y[n11] - xyz.y[n00],
                       d1z = xyz.z[n11] - xyz.z[n00];
          const double d2x = xyz.x[n10] - xyz.x[n01], d2y = xyz.y[n10] - xyz.y[n01],
                       d2z = xyz.z[n10] - xyz.z[n01];
          const double f = sign * 0.5 * pw;
          out.x[pos] = f * (d1y * d2z - d1z * d2y);
          out.y[pos] = f * (d1z * d2x - d1x * d2z);
          out.z[pos] = f * (d1x * d2y - d1y * d2x);
        }
    }
  }
}

}  // namespace kes::solver::aeroelastic
