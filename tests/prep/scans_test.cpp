/*
 * Tests the scans that pull surface points out of a split grid, the merging of coincident points,
 * and the question dialogue that produces gridmotion.ctr. A scan test builds small blocks, puts
 * patches on their faces, writes them as g.head and g.NNNN in a temporary folder, and runs the
 * scan on the name "g". It then compares the returned count, the console text and the written
 * files with values worked out by hand. The moving-surface scan chains the other pieces: it
 * collects nodes per surface, merges them, and starts the dialogue when no gridmotion.ctr is
 * present. Paths are relative, so the grid, MOTION and the results have to share the current
 * folder.
 */
#include "prep/scans.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/error.hpp"
#include "prep_support.hpp"
#include "support/grids.hpp"
#include "support/tempdir.hpp"

namespace fs = std::filesystem;
using kes::FatalError;
using kes::grid::GridBlock;
using kes::grid::Patch;
using kes::prep::Point;
using kes::testing::TempDir;
using prep_test::CapturedConsole;

namespace {

// Writes a split grid "g" (g.head and g.NNNN) directly, in the layout of `version`.
void write_split(const std::vector<GridBlock>& blocks, float version = 2.6f) {
  // The block count in the head comes from the vector, while the block files are numbered from 1.
  // A test that needs the two to disagree has to rewrite the head afterwards.
  kes::grid::write_grid_head("g.head", {static_cast<int>(blocks.size()), 1, version});
  for (std::size_t b = 0; b < blocks.size(); ++b)
    kes::grid::write_block_file(kes::grid::block_file_name("g", static_cast<int>(b + 1)),
                                blocks[b], version);
}

// Takes the block by value, so the caller's block keeps its own faces. The six patches go in the
// order i-min, i-max, j-min, j-max, k-min, k-max, with one patch to a face; tests that need two
// patches on a face assign b.faces directly.
GridBlock block_with(GridBlock b, const std::array<Patch, 6>& faces) {
  kes::testing::set_faces(b, faces);
  return b;
}

// Fills the faces a test does not care about. Code 1 adds no points in either scan, so the
// expected counts come from the remaining patches alone.
const Patch far{1, 0, 0};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Wall surfaces.

TEST(WallScan, ThreeDimensionalFaceCentresHandWorked) {
  TempDir dir;
  // 3 x 3 x 2 nodes, spacing 1 in x, 2 in y, 4 in z; i-min wall (0), j-max load surface (-1).
  auto b = block_with(kes::testing::cartesian_block(3, 3, 2, 0, 0, 0, 1, 2, 4),
                      {Patch{0, 0, 0}, far, far, Patch{-1, 0, 0}, far, far});
  // The i-min face has 2 x 1 cells with centres at y = (0 + 2) / 2 = 1 and (2 + 4) / 2 = 3, z = (0
  // + 4) / 2 = 2. The j-max face lies at y = 4 with centres at x = 0.5 and 1.5. That makes 2 + 2 =
  // 4 points, listed face by face.
  write_split({b}, 2.5f);
  CapturedConsole c;
  EXPECT_EQ(kes::prep::scan_wall_surfaces("g", c.console), 4);
  EXPECT_EQ(c.lines(), (std::vector<std::string>{
                           "  ", "  SCAN GRID FOR MOVING SURFACES TO COMPUTE WALL DISTANCES.", "  ",
                           " 4 SURFACE FACE POINTS IDENTIFIED"}));
  EXPECT_EQ(dir.read("surfacedatacc.dat"),
            " 4\n"
            "    0.000000000000    1.000000000000    2.000000000000\n"
            "    0.000000000000    3.000000000000    2.000000000000\n"
            "    0.500000000000    4.000000000000    2.000000000000\n"
            "    1.500000000000    4.000000000000    2.000000000000\n");
}

TEST(WallScan, OnlyWallCodesAddPoints) {
  TempDir dir;
  // The list holds 1 and -2, the codes on either side of the wall codes 0 and -1, so a loose
  // comparison such as "code <= 0" would fail here.
  for (int code : {1, -2, 2, 3, 4, -3, -98, 101, -101}) {
    auto b = block_with(kes::testing::cartesian_block(2, 2, 2),
                        {Patch{code, 1, 2}, far, far, far, far, far});
    write_split({b});
    CapturedConsole c;
    EXPECT_EQ(kes::prep::scan_wall_surfaces("g", c.console), 0) << code;
    // A scan without walls still writes its file, holding just the zero count. As the loop stays
    // in one folder, this also shows that the file is replaced on each pass and not appended to.
    EXPECT_EQ(dir.read("surfacedatacc.dat"), " 0\n");
    EXPECT_EQ(c.lines().back(), " 0 SURFACE FACE POINTS IDENTIFIED");
  }
}

TEST(WallScan, TwoWallPatchesOnOneFaceAddTheFaceTwice) {
  TempDir dir;
  auto b = kes::testing::cartesian_block(2, 3, 2);
  b.faces[kes::grid::IMin] = {Patch{0, 0, 0}, Patch{-1, 0, 0}};
  write_split({b}, 2.6f);
  CapturedConsole c;
  EXPECT_EQ(kes::prep::scan_wall_surfaces("g", c.console), 4);
  auto lines = prep_test::file_lines("surfacedatacc.dat");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], lines[3]);
  EXPECT_EQ(lines[2], lines[4]);
}

TEST(WallScan, TwoDimensionalEdgeMidpointsAndKFaceReport) {
  TempDir dir;
  // 3 x 2 x 1 in the x-z plane: x = i - 1, z = 0.5 (j - 1).
  auto b = kes::testing::cartesian_block(3, 2, 1, 0, 0, 0, 1, 0, 0);
  // Nodes are stored with i running fastest, so with 3 nodes in i the integer division n / 3 gives
  // j - 1: nodes 0 to 2 get z = 0 and nodes 3 to 5 get z = 0.5.
  for (std::size_t n = 0; n < b.z.size(); ++n) b.z[n] = 0.5 * static_cast<double>(n / 3);
  b = block_with(b, {far, Patch{0, 0, 0}, Patch{-1, 0, 0}, far, far, far});
  write_split({b}, 2.5f);
  CapturedConsole c;
  // With a single k plane, the i- and j-faces shrink to edges and their midpoints are taken. The
  // i-max edge gives one point at x = 2, z = (0 + 0.5) / 2 = 0.25, and the j-min edge gives two at
  // x = 0.5 and 1.5, so 3 in all.
  EXPECT_EQ(kes::prep::scan_wall_surfaces("g", c.console), 3);
  EXPECT_EQ(c.text().find("ERROR"), std::string::npos);
  EXPECT_EQ(dir.read("surfacedatacc.dat"),
            " 3\n"
            "    2.000000000000    0.000000000000    0.250000000000\n"
            "    0.500000000000    0.000000000000    0.000000000000\n"
            "    1.500000000000    0.000000000000    0.000000000000\n");

  b.faces[kes::grid::KMin] = {Patch{0, 0, 0}};
  write_split({b}, 2.5f);
  CapturedConsole c2;
  EXPECT_EQ(kes::prep::scan_wall_surfaces("g", c2.console), 5);
  auto lines = c2.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " ERROR in kmin FLAG: SET TO VISCOUS SURFACE"), 1);
  auto points = prep_test::file_lines("surfacedatacc.dat");
  EXPECT_EQ(points[4], "    0.500000000000    0.000000000000    0.250000000000");
  EXPECT_EQ(points[5], "    1.500000000000    0.000000000000    0.250000000000");

  // The k-min face goes back to a non-wall code so that the report can come from k-max alone. The
  // two messages differ in their capitals as well as in the face name.
  b.faces[kes::grid::KMin] = {far};
  b.faces[kes::grid::KMax] = {Patch{-1, 0, 0}};
  write_split({b}, 2.5f);
  CapturedConsole c3;
  kes::prep::scan_wall_surfaces("g", c3.console);
  EXPECT_NE(c3.text().find(" ERROR IN kmax FLAG: SET TO VISCOUS SURFACE"), std::string::npos);
}

TEST(WallScan, SinglePlaneBlockInAThreeDimensionalGrid) {
  TempDir dir;
  auto thick = kes::testing::cartesian_block(2, 2, 2);
  auto flat = block_with(kes::testing::cartesian_block(3, 3, 1),
                         {Patch{0, 0, 0}, far, Patch{0, 0, 0}, far, Patch{-1, 0, 0}, far});
  // Whether the grid is two-dimensional is decided over all its blocks: the thick block has two k
  // planes, so the flat one is treated as three-dimensional too. Its i- and j-faces then have 2 x
  // 0 cells and add nothing, while its k-face has 2 x 2 = 4 and raises no error.
  write_split({thick, flat});
  CapturedConsole c;
  // No points from the i- and j-faces of the flat block, one per cell from its k-face.
  EXPECT_EQ(kes::prep::scan_wall_surfaces("g", c.console), 4);
  EXPECT_EQ(c.text().find("ERROR"), std::string::npos);
}

TEST(WallScan, CoordinateThatFillsItsFieldIsRefused) {
  TempDir dir;
  // Readers take any width; the wall points' field holds less than the node field.
  dir.write("g.head", "1 1 2.5\n");
  // The i-min edge joins y = -2000 and y = -1999, so its midpoint is -1999.5. With twelve
  // decimals, "-1999.500000000000" takes all 18 columns of the field and would touch the x value
  // before it.
  dir.write("g.0001",
            "2 2 1\n0 -2000 0\n1 -2000 0\n0 -1999 0\n1 -1999 0\n"
            "0 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n");
  CapturedConsole c;
  EXPECT_THROW(kes::prep::scan_wall_surfaces("g", c.console), FatalError);
  // The refusal must not leave a partly written file that a later step could read.
  EXPECT_FALSE(fs::exists("surfacedatacc.dat"));
}

TEST(WallScan, MissingSplitFilesStop) {
  TempDir dir;
  CapturedConsole c;
  EXPECT_THROW(kes::prep::scan_wall_surfaces("g", c.console), FatalError);
  kes::grid::write_grid_head("g.head", {2, 1, 2.5f});
  write_split({kes::testing::cartesian_block(2, 2, 2)}, 2.5f);
  // write_split has just set the count in g.head back to 1, so the count of 2 has to be written
  // after it.
  kes::grid::write_grid_head("g.head", {2, 1, 2.5f});  // names a second block that is missing
  EXPECT_THROW(kes::prep::scan_wall_surfaces("g", c.console), FatalError);
}

// ---------------------------------------------------------------------------------------------
// Common points.

TEST(CommonPoints, MergeWithinOneHundredMillionthKeepingTheFirst) {
  // A point is dropped when it lies no more than 1e-8 from one already kept. The second point is
  // exactly at the limit and merges with the origin; the third is 2.1e-8 from the origin and
  // stays. The exact repeat of the origin goes, as does the point 0.5e-8 from (1, 1, 1), and the
  // one 1.5e-8 away in y stays. Survivors keep their input order.
  const std::vector<Point> in = {{0, 0, 0},        {1e-8, 0, 0}, {2.1e-8, 0, 0}, {0, 0, 0},
                                 {1, 1, 1},        {1 + 0.5e-8, 1, 1}, {0, 1.5e-8, 0},
                                 {-3, 2, 7}};
  EXPECT_EQ(kes::prep::remove_common_points(in),
            (std::vector<Point>{{0, 0, 0}, {2.1e-8, 0, 0}, {1, 1, 1}, {0, 1.5e-8, 0}, {-3, 2, 7}}));
  EXPECT_TRUE(kes::prep::remove_common_points({}).empty());
}

TEST(CommonPoints, SameAsComparingWithEveryKeptPoint) {
  // Points on a fine lattice around the merge distance, in a scrambled order.
  std::vector<Point> in;
  // The fixed seed gives the same points on each run, so a failure can be repeated. Unsigned
  // arithmetic wraps without undefined behaviour, and the shift drops the low bits, which repeat
  // after short periods in this kind of generator.
  unsigned s = 12345;
  auto next = [&] { s = s * 1103515245u + 12345u; return (s >> 8) % 1000; };
  // The lattice has 13 x 11 x 7 = 1001 places, so 3000 draws must contain exact repeats. Its steps
  // are below the merge distance: two steps in x are 0.74e-8 apart and merge, three are 1.11e-8
  // apart and do not. The braces evaluate the three draws from left to right, which fixes the
  // sequence.
  for (int n = 0; n < 3000; ++n)
    in.push_back({0.37e-8 * (next() % 13), 0.41e-8 * (next() % 11), 5.0 + 0.6e-8 * (next() % 7)});
  std::vector<Point> brute;
  // The reference answer compares each point with all the points kept so far. The result depends
  // on the order, since a dropped point does not absorb later ones, so the function under test has
  // to visit the points in the same order.
  for (const Point& p : in) {
    double nearest = 1e30;
    for (const Point& q : brute)
      nearest = std::min(nearest, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                            (p.z - q.z) * (p.z - q.z)));
    if (brute.empty() || nearest > 1.0e-8) brute.push_back(p);
  }
  EXPECT_EQ(kes::prep::remove_common_points(in), brute);
  // Guards against a lattice that collapses to a few points, which would make the comparison above
  // prove little.
  EXPECT_GT(brute.size(), 20u);
}

// ---------------------------------------------------------------------------------------------
// Moving surfaces.

namespace {

// Block 1: x 0..1, y 0..1, z 0..1; block 2 on top of it in y (y 1..2). Surface 1: the i-min faces
// of both blocks (sharing the line y = 1). Surface 2: j-min and k-min of block 1 (sharing the
// edge y = 0, z = 0). A link face with a positive neighbour and a wall of surface 0 add nothing.
void write_moving_grid() {
  // In a patch with a wall code, the second number is the moving surface it belongs to. Patch{2,
  // 2, 3} also carries a 2 there, but its positive code keeps it out of surface 2.
  auto b1 = block_with(kes::testing::cartesian_block(2, 2, 2),
                       {Patch{-1, 1, 0}, far, Patch{0, 2, 0}, Patch{2, 2, 3}, Patch{-1, 2, 0},
                        Patch{0, 0, 0}});
  auto b2 = block_with(kes::testing::cartesian_block(2, 2, 2, 0, 1, 0),
                       {Patch{0, 1, 0}, far, Patch{2, 1, 4}, far, far, far});
  write_split({b1, b2});
}

// The number of surfaces comes first, then for each surface its point count and its points. These
// are face nodes, not cell centres. In surface 1 the first block gives four nodes, and the second
// adds just the two at y = 2, because its nodes at y = 1 are already listed. Surface 2 likewise
// has four j-min nodes and then the two k-min nodes at y = 1.
const char* kSurfdata =
    " 2\n"
    " 6\n"
    "   0.0000000000   0.0000000000   0.0000000000      0\n"
    "   0.0000000000   1.0000000000   0.0000000000      0\n"
    "   0.0000000000   0.0000000000   1.0000000000      0\n"
    "   0.0000000000   1.0000000000   1.0000000000      0\n"
    "   0.0000000000   2.0000000000   0.0000000000      0\n"
    "   0.0000000000   2.0000000000   1.0000000000      0\n"
    " 6\n"
    "   0.0000000000   0.0000000000   0.0000000000      0\n"
    "   1.0000000000   0.0000000000   0.0000000000      0\n"
    "   0.0000000000   0.0000000000   1.0000000000      0\n"
    "   1.0000000000   0.0000000000   1.0000000000      0\n"
    "   0.0000000000   1.0000000000   0.0000000000      0\n"
    "   1.0000000000   1.0000000000   0.0000000000      0\n";

}  // namespace

TEST(MovingScan, SharedNodesAppearOnceAtTheirFirstPlace) {
  TempDir dir;
  write_moving_grid();
  // The scan does not create MOTION and stops without it, so the tests that expect a result make
  // it first.
  fs::create_directory("MOTION");
  // An existing gridmotion.ctr makes the scan skip the dialogue, which is why this console needs
  // no answers. The file has to survive byte for byte.
  dir.write("gridmotion.ctr", "user's own file\n");
  CapturedConsole c;
  EXPECT_EQ(kes::prep::scan_moving_surfaces("g", c.console), 12);
  // Each surface collects two faces of 4 nodes, 8 in all, and loses the 2 on the shared edge. The
  // return value is the total after merging, 6 + 6 = 12.
  EXPECT_EQ(c.lines(), (std::vector<std::string>{
                           "  ", "  DEFORMING CASE. SCAN GRID FOR MOVING SURFACES.", "  ",
                           " NPSURF  1  =  8", " NPSURF  2  =  8", "  REMOVE COMMON POINTS",
                           " NPSURF  1  =  6", " NPSURF  2  =  6"}));
  EXPECT_EQ(dir.read("MOTION/surfdata.dat"), kSurfdata);
  EXPECT_EQ(dir.read("gridmotion.ctr"), "user's own file\n");
}

TEST(MovingScan, FaceWithTwoPatchesOfOneSurface) {
  TempDir dir;
  auto b = kes::testing::cartesian_block(2, 2, 2);
  // Both patches add all four nodes of the i-min face to surface 1, giving 8, and merging brings
  // them back to 4.
  b.faces[kes::grid::IMin] = {Patch{0, 1, 0}, Patch{-1, 1, 0}};
  write_split({b});
  fs::create_directory("MOTION");
  dir.write("gridmotion.ctr", "1\n");
  CapturedConsole c;
  EXPECT_EQ(kes::prep::scan_moving_surfaces("g", c.console), 4);
  EXPECT_NE(c.text().find(" NPSURF  1  =  8\n  REMOVE COMMON POINTS\n NPSURF  1  =  4\n"),
            std::string::npos);
}

TEST(MovingScan, NoMovingSurface) {
  TempDir dir;
  write_split({block_with(kes::testing::cartesian_block(2, 2, 2),
                          {Patch{0, 0, 0}, Patch{2, 1, 1}, far, far, far, far})});
  fs::create_directory("MOTION");
  CapturedConsole c;
  // There is no gridmotion.ctr here, so the dialogue does start: it prints the axis drawing, finds
  // no surface to ask about and writes a zero count. The merge heading appears too, though no
  // NPSURF line goes with it.
  EXPECT_EQ(kes::prep::scan_moving_surfaces("g", c.console), 0);
  EXPECT_EQ(dir.read("MOTION/surfdata.dat"), " 0\n");
  EXPECT_EQ(dir.read("gridmotion.ctr"), " 0\n");
  const std::string out = c.text();
  EXPECT_EQ(out.find("NPSURF"), std::string::npos);
  EXPECT_NE(out.find("  REMOVE COMMON POINTS\n"), std::string::npos);
  EXPECT_NE(out.find(" AXIS SYSTEM :\n"), std::string::npos);
}

TEST(MovingScan, MoreSurfacesThanTheSolverHoldsAreRefused) {
  TempDir dir;
  write_split({block_with(kes::testing::cartesian_block(2, 2, 2),
                          {Patch{0, 13, 0}, far, far, far, far, far})});
  fs::create_directory("MOTION");
  CapturedConsole c;
  // The exception is caught by hand because the message must name the surface number, which
  // EXPECT_THROW does not check. FAIL() covers the case where nothing is thrown.
  try {
    kes::prep::scan_moving_surfaces("g", c.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("MOVING SURFACE 13"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists("MOTION/surfdata.dat"));
  EXPECT_FALSE(fs::exists("gridmotion.ctr"));
}

// ---------------------------------------------------------------------------------------------
// The gridmotion.ctr dialogue.

namespace {

// For surface 1 these are the rotation, the 1 that asks for prescribed motion, and then, for each
// axis, the centre, the sine and cosine amplitudes, and the frequency with its offset. A comma
// separates values just as a blank does, text after the last value needed is ignored, and empty
// lines are passed over. Surface 2 gets a rotation and a 0, so no axis questions follow.
const char* kAnswers =
    "10 20 30\n"
    "1\n"
    "0.25 0 0\n2.5, 0\n0.1 90 extra text\n"  // X axis
    "0 0 0\n0 0\n0 0\n"                     // Y axis
    "\n0 0\n0\n0 0\n0 0\n"                  // Z axis, values over several lines
    "0.1 0 -5\n"
    "0\n";

// A prescribed surface has seven values per axis, written as records of 3, 3 and 1. For the X
// axis, 2.5, 0 and the frequency 0.1 share the second record, and the offset 90 stands alone on
// the third. A surface without prescribed motion gets three rows of seven zeros instead.
const char* kGridmotion =
    " 2\n"
    " 10.0 20.0 30.0\n"
    "   0.250   0.000   0.000\n   2.500   0.000   0.100\n  90.000\n"
    "   0.000   0.000   0.000\n   0.000   0.000   0.000\n   0.000\n"
    "   0.000   0.000   0.000\n   0.000   0.000   0.000\n   0.000\n"
    " 0.1 0.0 -5.0\n"
    " 0.0  0.0  0.0  0.0  0.0  0.0  0.0\n"
    " 0.0  0.0  0.0  0.0  0.0  0.0  0.0\n"
    " 0.0  0.0  0.0  0.0  0.0  0.0  0.0\n";

}  // namespace

TEST(MotionDialogue, WholeScanWritesTheFileFromTheAnswers) {
  TempDir dir;
  write_moving_grid();
  fs::create_directory("MOTION");
  CapturedConsole c(kAnswers);
  EXPECT_EQ(kes::prep::scan_moving_surfaces("g", c.console), 12);
  EXPECT_EQ(dir.read("gridmotion.ctr"), kGridmotion);
  EXPECT_EQ(dir.read("MOTION/surfdata.dat"), kSurfdata);
  const std::string out = c.text();
  // The extents cover the whole surface and not one block: surface 1 lies in the plane x = 0 and
  // runs over both blocks, so y goes from 0 to 2.
  for (const char* expected :
       {" ************************************\n NEED TO GENERATE gridmotion.ctr FILE\n",
        " SURFACE 1\n XMIN, XMAX = 0.0 0.0\n YMIN, YMAX = 0.0 2.0\n ZMIN, ZMAX = 0.0 1.0\n",
        " SURFACE 2\n XMIN, XMAX = 0.0 1.0\n YMIN, YMAX = 0.0 1.0\n ZMIN, ZMAX = 0.0 1.0\n",
        " INPUT ROTATION ABOUT x,y,z FROM DEFAULT AXIS (degrees)\n",
        " ANY PRESCRIBED ROTATION FOR SURFACE 1  ? (0/1)\n",
        " INPUT x,y,z ROT CENTRE FOR Z-ROTATION\n",
        " INPUT theta_sin, theta_cos FOR Y-ROTATION\n",
        " INPUT reduced frequency AND thetaoffset FOR X-ROTATION\n",
        " " "  FLOW  --->      -------------> x            \n",
        "                   \\                          \n"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected;
  }
}

TEST(MotionDialogue, AxisDrawingHasItsWidths) {
  // With no input at all, the drawing is still printed before the first question fails, so its
  // text can be checked without giving answers.
  CapturedConsole c("");
  EXPECT_THROW(kes::prep::ask_surface_motion({{}}, c.console), FatalError);
  auto lines = c.lines();
  ASSERT_GE(lines.size(), 19u);
  EXPECT_EQ(lines[3], " AXIS SYSTEM :");
  const std::size_t widths[15] = {46, 45, 48, 46, 46, 46, 41, 42, 41, 46, 46, 46, 46, 46, 46};
  for (int n = 0; n < 15; ++n) EXPECT_EQ(lines[4 + n].size(), widths[n] + 1) << n;
  EXPECT_EQ(lines[6].find('y'), 18u);
  EXPECT_EQ(lines[7].find('^'), 18u);
  EXPECT_EQ(lines[16].find("z rotation axis"), 21u);
}

TEST(MotionDialogue, EmptySurfaceShowsTheStartValues) {
  CapturedConsole c("0 0 0\n0\n");
  auto m = kes::prep::ask_surface_motion({{}}, c.console);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_FALSE(m[0].prescribed);
  // The extents start at 1000000 for the minimum and -1000000 for the maximum, and are narrowed
  // point by point. An empty surface leaves them untouched.
  EXPECT_NE(c.text().find(" XMIN, XMAX = 1000000.0 -1000000.0\n"), std::string::npos);
}

TEST(MotionDialogue, AnswersThatAreNotNumbersAreAskedAgain) {
  // One bad word refuses the whole line and the question is put again. If the 1 before "two" were
  // kept, the next line would give 1, 1, 2; rotation[1] = 2 shows that the answer starts afresh. A
  // (0/1) question takes integers, so "1.0" is refused as well as "yes".
  CapturedConsole c("1 two 3\n1 2 3\n1.0\nyes\n0\n");
  auto m = kes::prep::ask_surface_motion({{{0, 0, 0}}}, c.console);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].rotation[1], 2.0f);
  EXPECT_FALSE(m[0].prescribed);
  const std::string out = c.text();
  EXPECT_NE(out.find(" NOT A NUMBER: two - PLEASE ANSWER AGAIN\n"
                     " INPUT ROTATION ABOUT x,y,z FROM DEFAULT AXIS (degrees)\n"),
            std::string::npos);
  EXPECT_NE(out.find(" NOT AN INTEGER: 1.0 - PLEASE ANSWER AGAIN\n"), std::string::npos);
  EXPECT_NE(out.find(" NOT AN INTEGER: yes - PLEASE ANSWER AGAIN\n"), std::string::npos);
}

// Answers a number field could carry but the motion cannot mean are asked again, naming them:
// rotations that are not finite, and anything but 0 or 1 for a (0/1) question.
TEST(MotionDialogue, AnswersOutsideTheirMeaningAreAskedAgain) {
  // The answers hold the refused line followed by the ones that must be accepted. The rotation is
  // the value expected for the first axis after the retry.
  struct Case {
    std::string answers, message;
    float rotation;
    bool prescribed;
  };
  // 1e39 is finite as a double but beyond the largest float, about 3.4e38, so it counts as not
  // finite once stored as a rotation.
  const Case cases[] = {
      {"nan 0 0\n5 0 0\n0\n", " NOT A FINITE NUMBER: nan - PLEASE ANSWER AGAIN\n", 5.0f, false},
      {"inf 0 0\n5 0 0\n0\n", " NOT A FINITE NUMBER: inf - PLEASE ANSWER AGAIN\n", 5.0f, false},
      {"1e39 0 0\n5 0 0\n0\n", " NOT A FINITE NUMBER: 1e39 - PLEASE ANSWER AGAIN\n", 5.0f, false},
      {"5 0 0\n2\n0\n", " ANSWER 0 OR 1, NOT: 2 - PLEASE ANSWER AGAIN\n", 5.0f, false},
      {"5 0 0\n-1\n0\n", " ANSWER 0 OR 1, NOT: -1 - PLEASE ANSWER AGAIN\n", 5.0f, false},
  };
  for (const Case& c : cases) {
    CapturedConsole con(c.answers);
    auto m = kes::prep::ask_surface_motion({{{0, 0, 0}}}, con.console);
    ASSERT_EQ(m.size(), 1u) << c.answers;
    EXPECT_EQ(m[0].rotation[0], c.rotation) << c.answers;
    EXPECT_EQ(m[0].prescribed, c.prescribed) << c.answers;
    EXPECT_NE(con.text().find(c.message), std::string::npos) << c.answers << con.text();
  }
}

TEST(MotionDialogue, EndOfInputLeavesNoPartialFile) {
  TempDir dir;
  write_moving_grid();
  fs::create_directory("MOTION");
  std::string partial = kAnswers;
  // The cut leaves surface 1 fully answered, so the input ends after some motion data has already
  // been collected.
  partial.resize(partial.find("0.1 0 -5"));  // the second surface is never answered
  CapturedConsole c(partial);
  EXPECT_THROW(kes::prep::scan_moving_surfaces("g", c.console), FatalError);
  EXPECT_FALSE(fs::exists("gridmotion.ctr"));
  EXPECT_FALSE(fs::exists("MOTION/surfdata.dat"));
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename());
  // The iterator does not descend into MOTION, so the folder counts as one entry. A fifth entry
  // would be a temporary file left behind by the failed scan.
  EXPECT_EQ(left.size(), 4u);  // g.head, g.0001, g.0002, MOTION
}

TEST(MotionDialogue, AnswerThatFillsItsFieldIsRefused) {
  kes::prep::SurfaceMotion m;
  m.prescribed = true;
  m.axis[1][2] = 1234.5f;  // "1234.500" would run into the value before it
  EXPECT_THROW(kes::prep::gridmotion_text({m}), FatalError);
  // "999.500" takes 7 of the 8 columns and leaves one blank before it, so this value is accepted.
  m.axis[1][2] = 999.5f;
  m.axis[1][3] = 1234.5f;  // first value of its record: it may fill the field
  EXPECT_NE(kes::prep::gridmotion_text({m}).find("\n1234.500   0.000   0.000\n"),
            std::string::npos);
}

TEST(MovingScan, MissingMotionFolderStopsBeforeAnyQuestion) {
  TempDir dir;
  write_moving_grid();
  CapturedConsole c(kAnswers);
  // The answers are complete, so the missing folder is the cause of the failure. The empty console
  // text shows that the folder is checked before anything is printed, and the user does not type
  // answers that are then lost.
  EXPECT_THROW(kes::prep::scan_moving_surfaces("g", c.console), FatalError);
  EXPECT_EQ(c.text(), "");
  EXPECT_FALSE(fs::exists("gridmotion.ctr"));
}
