/*
 * Keeps the face tangents of two-dimensional blocks in shared arrays, so that repeated calls with
 * unchanged metrics only read them. A call first compares the stored layout with the block table
 * and lays the arrays out anew if they differ, then forms the requested box if its stamp is out of
 * date, and returns pointers into the arrays. Those pointers hold only until the next new layout.
 */
#include "solver/upwind/face_frames.hpp"

#include "solver/core/parallel.hpp"
#include "solver/core/row_kernel.hpp"
#include "solver/upwind/reconstruction.hpp"

namespace kes::solver::upwind {

namespace {

struct FrameRow {
  int count;
  const double *nx, *nz;
  double *tx, *tz;
};

KES_UPWIND_INLINE void frame_row(const FrameRow& r) {
  double *tx = r.tx, *tz = r.tz;
#pragma omp simd
  for (int i = 0; i < r.count; ++i) {
    const FaceFrame f = face_frame_2d(r.nx[i], r.nz[i]);
    tx[i] = f.t1x;
    tz[i] = f.t1z;
  }
}
KES_ROW_KERNEL void frame_row_wide(const FrameRow& r) { frame_row(r); }

bool same_box(const LevelBox& a, const LevelBox& b) {
  return a.ni == b.ni && a.nj == b.nj && a.nk == b.nk && a.offset == b.offset &&
         a.plane_shift == b.plane_shift;
}

}  // namespace

FrameView FaceFrames::of(const BlockTable& blocks, int b, int level, const CellMetrics& metrics) {
  const std::size_t slots = std::size_t(blocks.nblock) * std::size_t(blocks.nmesh);
  // The slot count alone is ambiguous: 2 blocks of 3 levels and 3 blocks of 2 both give 6, so
  // nmesh, the stride of the slots, must match too.
  bool laid_out = nmesh == blocks.nmesh && boxes.size() == slots;
  for (int bb = 1; laid_out && bb <= blocks.nblock; ++bb)
    for (int l = 1; laid_out && l <= blocks.nmesh; ++l)
      laid_out = same_box(boxes[std::size_t(bb - 1) * nmesh + (l - 1)], blocks.level_box(bb, l));
  if (!laid_out) {
    nmesh = blocks.nmesh;
    boxes.assign(slots, LevelBox{});
    start.assign(slots, 0);
    formed.assign(slots, 0);
    Index total = 0;
    for (int bb = 1; bb <= blocks.nblock; ++bb)
      for (int l = 1; l <= blocks.nmesh; ++l) {
        const std::size_t s = std::size_t(bb - 1) * nmesh + (l - 1);
        const LevelBox& box = blocks.level_box(bb, l);
        boxes[s] = box;
        start[s] = total;
        // Other boxes take no room; their start equals that of the box after them.
        if (box.two_d() && box.ni > 0 && box.nj > 0) total += box.local_size();
      }
    for (auto& family : t)
      for (FlatArray& a : family) a = FlatArray(static_cast<std::size_t>(std::max<Index>(total, 1)));
  }

  const std::size_t s = std::size_t(b - 1) * nmesh + (level - 1);
  const LevelBox& box = boxes[s];
  const Index base = box.local_base();
  if (metrics.revision == 0 || formed[s] != metrics.revision) {
    for (int d = 0; d < 2; ++d) {
      const FaceMetrics& m = metrics.family(d);
      // The faces of family d: one more along d than there are cells.
      const int count = box.ni + (d == 0 ? 1 : 0), je = box.nj + (d == 1 ? 1 : 0);
      // With ni = 8 and nj = 4, family 0 runs 4 rows of 9 faces and family 1 runs 5 rows of 8.
      parallel::for_rows(1, je, 1, 1, count, [&](int j, int) {
        // Metrics are read at the global position, tangents written box by box: start 500, base
        // 2000 and n0 2013 give 513.
        const Index n0 = box.index(1, j, 1), at = start[s] + (n0 - base);
        frame_row_wide(FrameRow{count, m.normal_x.data() + n0, m.normal_z.data() + n0,
                          t[d][0].data() + at, t[d][1].data() + at});
      });
    }
    // Stamped only after both families are filled; a revision of 0 leaves the box marked unformed.
    formed[s] = metrics.revision;
  }
  FrameView v;
  v.base = base;
  for (int d = 0; d < 2; ++d)
    for (int c = 0; c < 2; ++c) v.t[d][c] = t[d][c].data() + start[s];
  return v;
}

}  // namespace kes::solver::upwind
