/*
 * Reads the files that describe moving surfaces, their motion, the interpolation settings and the
 * nearest surface points, and ends with a fatal error when a checked value is out of range. Each
 * reader opens its file afresh and shares no state with the others, so they can be called in any
 * order. read_neighbours alone depends on its caller for sizes: the node count and the number of
 * surface points.
 */
#include "solver/motion/motion_files.hpp"

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes::solver::motion {

// Sums the counts of the patches before p, where p starts at 1. Counts of 4, 3 and 5 give 0 for
// patch 1 and 7 for patch 3.
std::size_t MovingSurfaces::first_point(int p) const {
  std::size_t n = 0;
  for (int q = 1; q < p; ++q) n += static_cast<std::size_t>(count[static_cast<std::size_t>(q - 1)]);
  return n;
}

MovingSurfaces read_moving_surfaces(const std::filesystem::path& path) {
  ListReader in(path);
  const std::int64_t patches = in.read_int();
  if (patches < 0 || patches > kMaxMovingSurfaces)
    fatal("ERROR: " + path.string() + ": " + std::to_string(patches) +
          " MOVING SURFACES; THE SOLVER HOLDS 0 TO " + std::to_string(kMaxMovingSurfaces));
  MovingSurfaces s;
  for (std::int64_t p = 1; p <= patches; ++p) {
    const std::int64_t n = in.read_int();
    // Zero is accepted: the surface keeps its number and adds no points, so the numbering of later
    // surfaces still holds.
    if (n < 0)
      fatal("ERROR: " + path.string() + ": SURFACE " + std::to_string(p) + " HAS A NEGATIVE POINT COUNT");
    s.count.push_back(static_cast<int>(n));
    for (std::int64_t k = 0; k < n; ++k) {
      const std::vector<double> v = in.reals(3);
      s.points.push_back({v[0], v[1], v[2]});
    }
  }
  return s;
}

std::vector<SurfaceMotion> read_prescribed_motion(const std::filesystem::path& path) {
  ListReader in(path);
  const std::int64_t ns = in.read_int();
  if (ns < 0 || ns > kMaxMovingSurfaces)
    fatal("ERROR: " + path.string() + ": " + std::to_string(ns) +
          " MOVING SURFACES; THE SOLVER HOLDS 0 TO " + std::to_string(kMaxMovingSurfaces));
  // Sized only after the range check, because a negative count would turn into a huge unsigned
  // size.
  std::vector<SurfaceMotion> motion(static_cast<std::size_t>(ns));
  for (SurfaceMotion& s : motion) {
    const std::vector<double> base = in.reals(3);
    s.base_angles = {base[0], base[1], base[2]};
    // The order is x, y, z with seven reals each, so a surface takes 3 + 21 = 24 reals in all.
    for (AxisMotion& a : s.axis) {
      const std::vector<double> v = in.reals(7);
      a.centre = {v[0], v[1], v[2]};
      a.theta_sin = v[3];
      a.theta_cos = v[4];
      a.frequency = v[5];
      a.offset = v[6];
    }
  }
  return motion;
}

void check_rbf_mesh_settings(const RbfMeshSettings& s, const std::string& file) {
  if (s.code < 0 || s.code > 8)
    fatal("ERROR: " + file + ": BASIS CODE " + std::to_string(s.code) +
          " (RECORD 1) IS NOT ONE OF 0 TO 8");
  // Follows the range test, so only codes from 0 to 8 reach this call.
  if (!correction_is_bounded(s.code))
    fatal("ERROR: " + file + ": BASIS CODE " + std::to_string(s.code) +
          " (RECORD 1) GROWS WITH DISTANCE, SO ITS NEAREST-POINT CORRECTION WOULD MOVE FAR NODES "
          "BY MULTIPLES OF THE SURFACE ERROR; USE CODE 0 OR 3 TO 8");
  // Written as a negated comparison so that a NaN is rejected too; `radius <= 0.0` would let it
  // through.
  if (!(s.radius > 0.0))
    fatal("ERROR: " + file + ": SUPPORT RADIUS (RECORD 2) " + fmt::real_text(s.radius) +
          " IS NOT POSITIVE");
  if (!(s.correction_radius > 0.0))
    fatal("ERROR: " + file + ": CORRECTION RADIUS (RECORD 3) " +
          fmt::real_text(s.correction_radius) + " IS NOT POSITIVE");
}

RbfMeshSettings read_rbf_mesh_settings(const std::filesystem::path& path) {
  ListReader in(path);
  RbfMeshSettings s;
  s.code = static_cast<int>(in.read_int());
  s.radius = in.read_real();
  s.correction_radius = in.read_real();
  // This value and the next are read and kept, but the check below looks at the first three only.
  s.record4 = in.read_real();
  s.record5 = static_cast<int>(in.read_int());
  check_rbf_mesh_settings(s, path.string());
  return s;
}

int read_rbf_centre_count(const std::filesystem::path& path) {
  ListReader in(path);
  const std::int64_t n = in.read_int();
  if (n < 0) fatal("ERROR: " + path.string() + ": NEGATIVE CENTRE COUNT " + std::to_string(n));
  return static_cast<int>(n);
}

std::vector<int> read_rbf_centres(const std::filesystem::path& path) {
  ListReader in(path);
  const std::int64_t n = in.read_int();
  if (n < 0) fatal("ERROR: " + path.string() + ": NEGATIVE CENTRE COUNT " + std::to_string(n));
  std::vector<int> c;
  c.reserve(static_cast<std::size_t>(n));
  // Numbers are kept in file order without a range test, as the size of the surface set is not
  // known here.
  for (std::int64_t k = 0; k < n; ++k) c.push_back(static_cast<int>(in.read_int()));
  return c;
}

std::string neighbours_file_name(int block) {
  // Block 7 gives ./MOTION/neighbours_0007.
  return "./MOTION/neighbours_" + zero_padded(block, 4, "./MOTION/neighbours_");
}

std::vector<int> read_neighbours(const std::filesystem::path& path, std::size_t nodes, int ns) {
  ListReader in(path);
  std::vector<int> nearest(nodes, 0);
  for (std::size_t k = 0; k < nodes; ++k) {
    // Records carry no node lookup: record k belongs to node k, in the order move_block_nodes
    // counts them. Only the second token is used, so the other two need not be numbers.
    const std::vector<std::string> t = in.tokens(3);
    std::int64_t n = 0;
    if (!parse_int(t[1], n))
      fatal("ERROR: " + path.string() + ": RECORD " + std::to_string(in.record()) +
            ": POINT NUMBER '" + t[1] + "' IS NOT AN INTEGER");
    // Guarantees that subtracting 1 later gives a valid index into the surface set. With ns = 0 no
    // number passes.
    if (n < 1 || n > ns)
      fatal("ERROR: " + path.string() + ": RECORD " + std::to_string(in.record()) +
            ": NEAREST SURFACE POINT " + std::to_string(n) + " OUTSIDE 1 TO " + std::to_string(ns));
    nearest[k] = static_cast<int>(n);
  }
  return nearest;
}

}  // namespace kes::solver::motion
