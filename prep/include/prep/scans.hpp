#pragma once
// The surface scans of the split grid: the wall-surface points for the solver's wall distances
// (`surfacedatacc.dat`) and the moving-surface points of deforming and aeroelastic runs
// (`./MOTION/surfdata.dat`, with the `gridmotion.ctr` dialogue when that file is missing).
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/gridfile.hpp"

namespace kes::prep {

// The solver's tables hold this many moving surfaces.
inline constexpr int kMaxMovingSurfaces = 12;

struct Point {
  double x = 0.0, y = 0.0, z = 0.0;
  bool operator==(const Point&) const = default;
};

// Points of the wall patches (face code 0 or -1) of one block: the centre of every cell face of a
// wall face (mean of its four corner nodes); on a two-dimensional grid (`two_d`) the midpoints of
// the edges of i- and j-faces, and for k-faces an error record on the console and the four-node
// means of the single plane. A face with two wall patches adds its points twice.
void collect_wall_points(const kes::grid::GridBlock& block, bool two_d, Console& console,
                         std::vector<Point>& points);

// Reads `<grid>.head` and the block files `<grid>.NNNN` of the grid named `grid_name` (up to its
// first blank), collects the wall points of every block and writes `surfacedatacc.dat`.
// Returns the number of points.
long scan_wall_surfaces(const std::string& grid_name, Console& console);

// The nodes of a face, in file-loop order (i-faces k outer, j inner; j-faces k outer, i inner;
// k-faces j outer, i inner).
void append_face_nodes(const kes::grid::GridBlock& block, int face, std::vector<Point>& points);

// Keeps the first of every group of points that lie within 1.0e-8 of a point kept before them;
// the kept points stay in list order.
std::vector<Point> remove_common_points(const std::vector<Point>& points);

// One moving surface's answers of the gridmotion.ctr dialogue.
struct SurfaceMotion {
  float rotation[3] = {0.0f, 0.0f, 0.0f};  // about x, y, z from the default axis, degrees
  bool prescribed = false;
  // Per axis X, Y, Z: centre x, y, z, theta_sin, theta_cos, reduced frequency, thetaoffset.
  float axis[3][7] = {};
};

// The dialogue: shows the axis drawing and, per surface, its extent (single precision) and the
// questions; an answer that is not a number is asked again; the end of input stops the program
// (FatalError) before anything is written. Returns the answers.
std::vector<SurfaceMotion> ask_surface_motion(const std::vector<std::vector<Point>>& surfaces,
                                              Console& console);

// The text of gridmotion.ctr for the answers.
std::string gridmotion_text(const std::vector<SurfaceMotion>& motions);

// The text of ./MOTION/surfdata.dat for the retained points of each surface.
std::string surfdata_text(const std::vector<std::vector<Point>>& surfaces);

// The moving-surface scan: reads the split grid, gathers the nodes of every wall patch with a
// surface number of 1 or more, removes the common points, holds the dialogue and writes
// gridmotion.ctr when that file is missing, and writes ./MOTION/surfdata.dat. Returns NPSURF, the
// total number of retained points. A surface number above kMaxMovingSurfaces is refused.
long scan_moving_surfaces(const std::string& grid_name, Console& console);

}  // namespace kes::prep
