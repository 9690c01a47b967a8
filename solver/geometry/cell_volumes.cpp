/*
 * Fills the volume of every interior cell on all levels of the listed blocks, either from face
 * centres, normals and areas or by advancing stored volumes with the swept face fluxes. Both
 * routes share one helper that evaluates a per-cell formula on the threads and then checks the
 * results serially. Face metrics must be current before either route, and the conservation update
 * also needs the face grid speeds, which the last function here derives from node velocities. Each
 * volume function returns counts accumulated over all its blocks and levels.
 */
#include "solver/geometry/cell_volumes.hpp"

#include <algorithm>
#include <ostream>

#include "common/format.hpp"
#include "solver/core/parallel.hpp"
#include "solver/geometry/vec3.hpp"

namespace kes::solver::geometry {

namespace {

void report(std::ostream& console, int i, int j, int k, double v, VolumeCheck& check) {
  ++check.non_positive;
  console << (fmt::FreeLine() << "volume" << i << j << k << " = " << v).str() << '\n';
}

// Sets the volume of every interior cell of the box by volume(n), the rows of cells spread over
// the threads; then counts the cells and reports those whose volume is not positive on the
// calling thread, in cell order.
template <class Fn>
void set_volumes(const LevelBox& box, CellMetrics& metrics, std::ostream& console,
                 VolumeCheck& check, Fn&& volume) {
  // Each row writes only its own cells, so the threads need no locking as long as volume(n) reads
  // nothing that this loop writes.
  parallel::for_rows(1, box.nj, 1, box.nk, box.ni, [&](int j, int k) {
    for (int i = 1; i <= box.ni; ++i) {
      const Index n = box.index(i, j, k);
      metrics.cell_volume[n] = volume(n);
    }
  });
  // A separate serial pass, because the counters and the console are shared; reporting from the
  // threads would race and mix up the record order. Here i runs fastest, then j, then k.
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) {
        const double v = metrics.cell_volume[box.index(i, j, k)];
        ++check.cells;
        // Zero counts as non-positive too, so a fully collapsed cell is reported.
        if (v <= 0.0) report(console, i, j, k, v, check);
      }
}

// (c . n) A of face n of family d, in three or two (x, z) components.
double flux3(const Centres& centres, const FaceMetrics& m, int d, Index n) {
  const NodeCoordinates& c = centres.face[d];
  return (c.x[n] * m.normal_x[n] + c.y[n] * m.normal_y[n] + c.z[n] * m.normal_z[n]) * m.area[n];
}
double flux2(const Centres& centres, const FaceMetrics& m, int d, Index n) {
  const NodeCoordinates& c = centres.face[d];
  return (c.x[n] * m.normal_x[n] + c.z[n] * m.normal_z[n]) * m.area[n];
}

}  // namespace

VolumeCheck compute_cell_volumes_3d(const BlockTable& blocks, const Centres& centres,
                                    CellMetrics& metrics, std::ostream& console) {
  VolumeCheck check;
  for (int b : blocks.block_order)
    for (int l = 1; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      const Index sj = box.stride_j(), sk = box.stride_k();
      set_volumes(box, metrics, console, check, [&](Index n) {
        // Index n holds the cell's low faces; its high faces are stored as the low faces of the
        // next cell in each direction, hence the offsets 1, sj and sk.
        const double high = flux3(centres, metrics.i, 0, n + 1) +
                            flux3(centres, metrics.j, 1, n + sj) +
                            flux3(centres, metrics.k, 2, n + sk);
        const double low = flux3(centres, metrics.i, 0, n) + flux3(centres, metrics.j, 1, n) +
                           flux3(centres, metrics.k, 2, n);
        // Normals point towards increasing index, so the low faces enter with a minus sign to make
        // the flux outward. For a unit cube with one corner at the origin, the high faces give 1 +
        // 1 + 1, the low faces 0, and the volume is 3 / 3 = 1.
        return (high - low) / 3.0;
      });
    }
  return check;
}

VolumeCheck compute_cell_volumes_2d(const BlockTable& blocks, const Centres& centres,
                                    CellMetrics& metrics, double span, std::ostream& console) {
  VolumeCheck check;
  for (int b : blocks.block_order)
    for (int l = 1; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      const Index sj = box.stride_j();
      set_volumes(box, metrics, console, check, [&](Index n) {
        const double high =
            flux2(centres, metrics.i, 0, n + 1) + flux2(centres, metrics.j, 1, n + sj);
        const double low = flux2(centres, metrics.i, 0, n) + flux2(centres, metrics.j, 1, n);
        // The span term stands in for the difference between the two k faces, which have no
        // computed upper layer in 2D. A unit x-z square at the origin with span 2 and side-face
        // areas of 2 gives (4 + 2 * 1) / 3 = 2.
        return ((high - low) + span * metrics.k.area[n]) / 3.0;
      });
    }
  return check;
}

namespace {

VolumeCheck gcl_update(const BlockTable& blocks, CellMetrics& metrics,
                       const TimeLevelState& levels, const TimeLevelCoefficients& c,
                       std::ostream& console, bool three_d) {
  VolumeCheck check;
  const FlatArray& vn = levels.n.volume;
  const FlatArray& vnm1 = levels.n_minus_1.volume;
  for (int b : blocks.block_order)
    for (int l = 1; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      const Index sj = box.stride_j(), sk = box.stride_k();
      // Volume swept per unit time by one face, positive when it moves along its normal.
      const auto sa = [](const FaceMetrics& m, Index n) { return m.face_grid_speed[n] * m.area[n]; };
      set_volumes(box, metrics, console, check, [&](Index n) {
        double high = sa(metrics.i, n + 1) + sa(metrics.j, n + sj);
        double low = sa(metrics.i, n) + sa(metrics.j, n);
        // The upper k faces are touched only in 3D, since the 2D metrics stop at layer nk.
        if (three_d) {
          high += sa(metrics.k, n + sk);
          low += sa(metrics.k, n);
        }
        // Solves the time-difference formula for the new volume, so c_np1 must not be zero. With
        // coefficients 1.5, -2 and 0.5, faces at rest and both old volumes 1, this gives (0 + 2 -
        // 0.5) / 1.5 = 1: an unmoved cell keeps its volume.
        return (high - low - c.c_n * vn[n] - c.c_nm1 * vnm1[n]) / c.c_np1;
      });
    }
  return check;
}

}  // namespace

VolumeCheck update_cell_volumes_gcl_3d(const BlockTable& blocks, CellMetrics& metrics,
                                       const TimeLevelState& levels,
                                       const TimeLevelCoefficients& c, std::ostream& console) {
  return gcl_update(blocks, metrics, levels, c, console, true);
}

VolumeCheck update_cell_volumes_gcl_2d(const BlockTable& blocks, CellMetrics& metrics,
                                       const TimeLevelState& levels,
                                       const TimeLevelCoefficients& c, std::ostream& console) {
  return gcl_update(blocks, metrics, levels, c, console, false);
}

void compute_face_grid_speeds(const BlockTable& blocks, const NodeVelocities& velocity,
                              CellMetrics& metrics) {
  // Mean node velocity of the four face nodes dotted with the unit normal.
  const auto speed = [&](const LevelBox& box, FaceMetrics& m, Index face, Index n1, Index n2,
                         Index n3, Index n4) {
    const double vx = velocity.x[n1] + velocity.x[n2] + velocity.x[n3] + velocity.x[n4];
    const double vy = velocity.y[n1] + velocity.y[n2] + velocity.y[n3] + velocity.y[n4];
    const double vz = velocity.z[n1] + velocity.z[n2] + velocity.z[n3] + velocity.z[n4];
    // The components were summed, not averaged, so the factor 0.25 is applied once here. Node x
    // velocities 1, 1, 3, 3 on a face with normal (1, 0, 0) give 0.25 * 8 = 2. The area is left
    // out; the volume update multiplies by it.
    m.face_grid_speed[face] =
        0.25 * (vx * m.normal_x[face] + vy * m.normal_y[face] + vz * m.normal_z[face]);
  };
  for (int b : blocks.block_order)
    for (int l = 1; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      const auto node = [&](int i, int j, int k) { return box.node_index(i, j, k); };
      // Each face's speed is its own: rows of faces on the threads.
      parallel::for_rows(1, box.nj, 1, box.nk, box.ni + 1, [&](int j, int k) {
        // Runs to ni + 1 because the high face of the last cell is stored one index past it; the j
        // and k families extend their own direction likewise.
        for (int i = 1; i <= box.ni + 1; ++i)
          speed(box, metrics.i, box.index(i, j, k), node(i, j, k), node(i, j + 1, k),
                node(i, j, k + 1), node(i, j + 1, k + 1));
      });
      parallel::for_rows(1, box.nj + 1, 1, box.nk, box.ni, [&](int j, int k) {
        for (int i = 1; i <= box.ni; ++i)
          speed(box, metrics.j, box.index(i, j, k), node(i, j, k), node(i + 1, j, k),
                node(i, j, k + 1), node(i + 1, j, k + 1));
      });
      if (!blocks.two_d)
        parallel::for_rows(1, box.nj, 1, box.nk + 1, box.ni, [&](int j, int k) {
          for (int i = 1; i <= box.ni; ++i)
            speed(box, metrics.k, box.index(i, j, k), node(i, j, k), node(i + 1, j, k),
                  node(i, j + 1, k), node(i + 1, j + 1, k));
        });
    }
  // The loops above skip the k family in 2D, so speeds left there by an earlier computation would
  // otherwise survive.
  if (blocks.two_d) set_zero(metrics.k.face_grid_speed);
}

}  // namespace kes::solver::geometry
