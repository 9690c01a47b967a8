#pragma once
// The input files of the mesh motion, read afresh at every call of a deformation:
//   ./MOTION/surfdata.dat      the reference points of the moving surfaces (MovingSurfacePoints)
//   gridmotion.ctr             the prescribed harmonic motion of each surface (PrescribedMotion)
//   rbfmesh.ctr                basis code, support radius and correction radius
//   ./MOTION/surfpoints.dat    the centres of the interpolant (RbfCentreList)
//   ./MOTION/neighbours_BBBB   per block, the nearest surface point of every finest-level node
// A missing or short file, and values the deformation cannot use, end the run with a message
// naming the file.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "solver/motion/rbf.hpp"

namespace kes::solver::motion {

// The solver's tables hold this many moving surfaces.
constexpr int kMaxMovingSurfaces = 12;

// ./MOTION/surfdata.dat: per patch its point count, then the points of all patches in order.
struct MovingSurfaces {
  std::vector<int> count;     // points of patch p at p - 1
  std::vector<Point> points;  // reference x, y, z, patch after patch
  int patches() const { return static_cast<int>(count.size()); }
  // Index in `points` of the first point of patch p (1-based).
  std::size_t first_point(int p) const;
};
// Refuses more than 12 patches and negative counts.
MovingSurfaces read_moving_surfaces(const std::filesystem::path& path = "./MOTION/surfdata.dat");

// gridmotion.ctr, one record per surface.
struct AxisMotion {
  Point centre{0, 0, 0};  // rotation centre x0, y0, z0
  double theta_sin = 0.0;  // sine amplitude, degrees
  double theta_cos = 0.0;  // cosine amplitude, degrees
  double frequency = 0.0;  // reduced frequency k, radians per unit time
  double offset = 0.0;     // phase offset, degrees
};
struct SurfaceMotion {
  std::array<double, 3> base_angles{0, 0, 0};  // degrees, about x, y, z
  std::array<AxisMotion, 3> axis;               // rotations about x, y, z
};
// Refuses a negative count and more than 12 surfaces.
std::vector<SurfaceMotion> read_prescribed_motion(const std::filesystem::path& path = "gridmotion.ctr");

// rbfmesh.ctr: one value from each of five records.
struct RbfMeshSettings {
  int code = kWendlandC2;
  double radius = 1.0;             // support radius c
  double correction_radius = 1.0;  // cc
  double record4 = 0.0;            // read; no effect
  int record5 = 0;                 // read; no effect
};
// Refuses a basis code outside 0..8, the codes whose nearest-point correction grows with
// distance (1 and 2, see correction_is_bounded) and non-positive radii, naming the record.
RbfMeshSettings read_rbf_mesh_settings(const std::filesystem::path& path = "rbfmesh.ctr");
void check_rbf_mesh_settings(const RbfMeshSettings& s, const std::string& file = "rbfmesh.ctr");

// ./MOTION/surfpoints.dat: the centre count, then one point number per record.
std::vector<int> read_rbf_centres(const std::filesystem::path& path = "./MOTION/surfpoints.dat");
// The centre count alone (record 1).
int read_rbf_centre_count(const std::filesystem::path& path = "./MOTION/surfpoints.dat");

// "./MOTION/neighbours_BBBB".
std::string neighbours_file_name(int block);
// The second field of each of the first `nodes` records: the nearest surface point of every node
// (i fastest, then j, then k). FatalError for a point number outside 1..ns.
std::vector<int> read_neighbours(const std::filesystem::path& path, std::size_t nodes, int ns);

}  // namespace kes::solver::motion
