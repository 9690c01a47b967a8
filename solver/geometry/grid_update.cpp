/*
 * Rebuilds the metrics in dependency order: faces, cell centres, ghost centres, optional grid
 * speeds, then volumes. The ghost step extrapolates from the face and cell centres, so it must
 * follow both. The centres are only intermediate storage, while the results stay in metrics.
 */
#include "solver/geometry/grid_update.hpp"

#include <algorithm>

#include "solver/core/parallel.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/geometry/ghost_layers.hpp"
#include "solver/geometry/link_imports.hpp"

namespace kes::solver::geometry {

void update_moved_geometry(const BlockTable& t, const NodeCoordinates& nodes,
                           const NodeCoordinates* velocity, const MovedGridSettings& s,
                           const TimeLevelState* levels, const TimeLevelCoefficients* c,
                           CellMetrics& metrics, std::ostream& console, Centres* scratch) {
  Centres own;
  Centres& centres = scratch ? *scratch : own;
  centres.allocate(static_cast<Index>(metrics.cell_volume.size()) - 1);
  const CentreImport import_centres = centre_import(t, s.nsym, s.rotation_axis);
  compute_face_metrics(t, nodes, centres, metrics, s.rotation_axis, s.frame_rate, console);
  compute_cell_centres(t, nodes, centres, metrics);
  if (t.two_d)
    build_ghost_centres_2d(t, centres, metrics, import_centres);
  else
    build_ghost_centres_3d(t, centres, metrics, import_centres);
  if (velocity) {
    // The rotation speeds added below come from compute_face_metrics above, so this block cannot
    // move ahead of that call. The sum reads rotation_face_speed at each index of face_grid_speed,
    // so with velocity it must be at least as long.
    compute_face_grid_speeds(t, *velocity, metrics);
    for (int d = 0; d < 3; ++d) {
      FaceMetrics& f = metrics.family(d);
      const Index size = static_cast<Index>(f.face_grid_speed.size());
      const Index chunk = 4096;
      // Rounding up keeps the short last chunk: 10000 entries give 3 chunks, the last covering
      // 8192 to 9999. Inside the lambda c is the chunk number and hides the coefficients pointer.
      parallel::for_each((size + chunk - 1) / chunk, chunk, [&](Index c) {
        const Index end = std::min(size, (c + 1) * chunk);
        for (Index n = c * chunk; n < end; ++n) f.face_grid_speed[n] += f.rotation_face_speed[n];
      });
    }
  }
  switch (s.volumes) {
    case VolumeUpdate::Keep:
      break;
    case VolumeUpdate::ConservationLaw:
      if (t.two_d)
        update_cell_volumes_gcl_2d(t, metrics, *levels, *c, console);
      else
        update_cell_volumes_gcl_3d(t, metrics, *levels, *c, console);
      break;
    case VolumeUpdate::Recompute:
      if (t.two_d)
        compute_cell_volumes_2d(t, centres, metrics, s.span, console);
      else
        compute_cell_volumes_3d(t, centres, metrics, console);
      break;
  }
}

}  // namespace kes::solver::geometry
