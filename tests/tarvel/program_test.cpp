// The whole program: messages, files, the nozzle path, the grid writers' formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/error.hpp"
#include "common/gridfile.hpp"
#include "helpers.hpp"
#include "tarvel/grid_writers.hpp"
#include "tarvel/tarvel.hpp"

namespace kes::tarvel {
namespace {

namespace fs = std::filesystem;
using test::CapturedConsole;

// Returns the message of the FatalError that ends the run; other exceptions pass through. A run
// that finishes is recorded as a failure and gives an empty string, so the caller's search for a
// message part fails too.
std::string run_fatal(CapturedConsole& cc) {
  try {
    generate_grid_main(cc.console);
  } catch (const FatalError& e) {
    return e.what();
  }
  ADD_FAILURE() << "the run did not stop";
  return "";
}

TEST(Program, WithoutControlFileWritesOneLineAndNoFile) {
  // The program is handed only a console and finds tarvel.conf through the current folder, so the
  // temporary folder must exist before the run starts.
  kes::testing::TempDir dir;
  CapturedConsole cc;
  EXPECT_EQ(run_fatal(cc), "ERROR - No tarvel.conf FILE FOUND !");
  EXPECT_EQ(cc.text(), "");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Program, EvenSurfacePointCountRefusedBeforeAnyFile) {
  kes::testing::TempDir dir;
  dir.write("tarvel.conf", "GRID.TYPE = O\nSURFACE.NI = 128\nGRID.NJ = 40\nGRID.FARFIELD = 10\n"
                           "INPUT.SURFACEFILE = s.dat\nOUTPUT.GRIDFILE = g\n");
  CapturedConsole cc;
  // s.dat does not exist here either. The complaint about the even count shows that the settings
  // are checked before the surface file is needed.
  EXPECT_NE(run_fatal(cc).find("is even"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "g.mxg"));
}

TEST(Program, MissingSurfaceFileNamed) {
  kes::testing::TempDir dir;
  dir.write("tarvel.conf", "GRID.TYPE = O\nSURFACE.NI = 41\nGRID.NJ = 12\nGRID.FARFIELD = 10\n"
                           "INPUT.SURFACEFILE = nothere.dat\nOUTPUT.GRIDFILE = g\n");
  CapturedConsole cc;
  EXPECT_NE(run_fatal(cc).find("nothere.dat"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "g.mxg"));
}

TEST(Program, OpenTrailingEdgeIsUsedWithAWarning) {
  kes::testing::TempDir dir;
  std::string pts = "blunt section\n41\n";
  // 41 points round an ellipse, lower surface first: k = 0 is the trailing edge (1, 0), k = 10 is
  // (0.5, -0.06), k = 20 is the leading edge (0, 0), and k = 40 is back at the trailing edge.
  for (int k = 0; k <= 40; ++k) {
    const double a = 2.0 * 3.141592653589793 * k / 40.0;
    double x = 0.5 + 0.5 * std::cos(a), y = -0.06 * std::sin(a);
    // The two end points are moved to y = -0.002 and y = 0.002, which opens a gap of 0.004.
    // std::to_string keeps six decimals, so the gap survives in the file.
    if (k == 0) y = -0.002;
    if (k == 40) y = 0.002;
    pts += std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  dir.write("s.dat", pts);
  dir.write("tarvel.conf", "GRID.TYPE = O\nSURFACE.NI = 41\nGRID.NJ = 12\nGRID.FARFIELD = 10\n"
                           "INPUT.SURFACEFILE = s.dat\nOUTPUT.GRIDFILE = g\n");
  CapturedConsole cc;
  generate_grid_main(cc.console);
  EXPECT_NE(cc.text().find("WARNING: the first and last points of s.dat do not meet"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir.path() / "g.mxg"));
}

TEST(Program, SurfaceInOtherUnitsFindsNoMapping) {
  // A section given in millimetres: every parameter pair measures 10000 or more.
  kes::testing::TempDir dir;
  std::string pts = "section in mm\n41\n";
  // The same ellipse times 100000: the chord runs from 0 to 1.0e5 and the half thickness is 0.06 *
  // 1.0e5 = 6.0e3.
  for (int k = 0; k <= 40; ++k) {
    const double a = 2.0 * 3.141592653589793 * k / 40.0;
    pts += std::to_string(1.0e5 * (0.5 + 0.5 * std::cos(a))) + " " +
           std::to_string(-6.0e3 * std::sin(a)) + "\n";
  }
  dir.write("s.dat", pts);
  dir.write("tarvel.conf", "GRID.TYPE = O\nSURFACE.NI = 41\nGRID.NJ = 12\nGRID.FARFIELD = 10\n"
                           "INPUT.SURFACEFILE = s.dat\nOUTPUT.GRIDFILE = g\n");
  CapturedConsole cc;
  EXPECT_NE(run_fatal(cc).find("no circle-to-profile mapping fits"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "g.mxg"));
}

TEST(Program, NozzleMesh) {
  kes::testing::TempDir dir;
  dir.write("tarvel.conf", "GRID.TYPE = N\nSURFACE.NI = 121\nGRID.NJ = 31\nGRID.SYMMETRY = NO\n"
                           "SURFACE.FIRSTCELLHEIGHT = 0.01\nSURFACE.AREARATIO = 2.0\n"
                           "OUTPUT.GRIDFILE = noz\n");
  CapturedConsole cc;
  generate_grid_main(cc.console);
  const std::string text = cc.text();
  // A nozzle has no surface-point file, so the step that meshes a surface must not be announced.
  EXPECT_EQ(text.find("Generating surface mesh"), std::string::npos);
  EXPECT_EQ(text.rfind("------------------------------------\n       2D GRID GENERATOR\n", 0), 0u);
  const grid::MultiblockGrid g = grid::read_raw_grid(dir.path() / "noz.mxg", grid::CoordinatePrecision::Double);
  // An ASSERT, because the next line takes a reference to the first block.
  ASSERT_EQ(g.blocks.size(), 1u);
  const grid::GridBlock& b = g.blocks[0];
  EXPECT_EQ(b.dims, (grid::BlockDims{121, 31, 1}));
  // These two take node numbers from 0, as the generator counts, and add 1 for node_index, which
  // counts from 1. The generator's y is read from b.z, where the grid file keeps it.
  auto x = [&](int i, int j) { return b.x[b.node_index(i + 1, j + 1, 1)]; };
  auto y = [&](int i, int j) { return b.z[b.node_index(i + 1, j + 1, 1)]; };
  EXPECT_NEAR(x(0, 0), -5.0, 1e-7);
  EXPECT_NEAR(x(120, 0), 5.0, 1e-7);
  EXPECT_NEAR(y(50, 0), 0.5, 1e-12);  // the bump's top at the throat
  for (int i = 0; i <= 120; ++i) {
    EXPECT_EQ(y(i, 30), 1.0);
    // Each node of row 29 lies midway in x between its neighbours in rows 28 and 30.
    EXPECT_NEAR(x(i, 29), (x(i, 30) + x(i, 28)) * 0.5, 1e-15);  // top-row alignment
  }
  int bad = 0;
  for (int j = 0; j < 30; ++j)
    for (int i = 0; i < 120; ++i) {
      const double x0 = x(i, j), y0 = y(i, j), x1 = x(i + 1, j), y1 = y(i + 1, j);
      const double x2 = x(i + 1, j + 1), y2 = y(i + 1, j + 1), x3 = x(i, j + 1), y3 = y(i, j + 1);
      // Twice the signed area of the cell, by the cross products of its corners taken in order.
      // Only the sign is used, so the factor 0.5 is left out.
      const double area = (x0 * y1 - x1 * y0) + (x1 * y2 - x2 * y1) + (x2 * y3 - x3 * y2) +
                           (x3 * y0 - x0 * y3);
      // Written as a negated comparison so that a NaN area counts as bad too; area <= 0.0 would
      // let it pass.
      if (!(area > 0.0)) ++bad;
    }
  EXPECT_EQ(bad, 0);
  const std::array<grid::Patch, 6> faces = {{{1, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {-1, 0, 0},
                                             {-2, 0, 0}, {-2, 0, 0}}};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(b.faces[f][0], faces[f]);
}

TEST(GridWriters, SingleBlockRecords) {
  kes::testing::TempDir dir;
  // The arguments are the highest indices, not counts: (1, 0) makes 2 nodes by 1, as the dimension
  // record " 2 1 1" below shows.
  Mesh m(1, 0);
  m.X(0, 0) = 0.25;
  m.Y(0, 0) = 0.1;
  m.X(1, 0) = -1.5;
  m.Y(1, 0) = 0.0;
  CapturedConsole cc;
  write_single_block_grid(cc.console, m, kOMeshFaces, "g.mxg");
  EXPECT_EQ(cc.text(), "Writing single block grid to file: g.mxg\n");
  // The whole file is compared, so spacing and digits count as well. The generator's y, 0.1 at the
  // first node, stands in the third column, and the second column is zero.
  EXPECT_EQ(dir.read("g.mxg"),
            " 1 1 2.5\n"
            " 2 1 1\n"
            "    0.2500000000000000    0.0000000000000000    0.1000000000000000\n"
            "   -1.5000000000000000    0.0000000000000000    0.0000000000000000\n"
            " 2 1 2\n 2 1 1\n -1 0 0\n 1 0 0\n -2 0 0\n -2 0 0\n");
}

TEST(GridWriters, TecplotView) {
  kes::testing::TempDir dir;
  // Highest indices 198 and 39 give the 199 by 40 nodes of the ZONE line. No coordinate is set, so
  // the row of zeros looked for below relies on a new mesh starting at zero.
  Mesh m(198, 39);
  CapturedConsole cc;
  write_grid_tecplot(cc.console, m, "g.plt");
  EXPECT_EQ(cc.text(), "Writing grid to Tecplot file: g.plt\n  \n");
  const std::string t = dir.read("g.plt");
  // The inner find gives the end of the first line and the outer one the end of the second; the +
  // 1 keeps that line break, so exactly the two header lines are compared.
  EXPECT_EQ(t.substr(0, t.find('\n', t.find('\n') + 1) + 1),
            "VARIABLES= \"X\" \"Y\" \"Z\"\nZONE I=  199 J=   40 ,K=1,F=POINT\n");
  EXPECT_NE(t.find("\n    0.0000000    0.0000000    0.0000000\n"), std::string::npos);
}

TEST(GridWriters, ThreeBlocksShareTheirInterfaceLines) {
  kes::testing::TempDir dir;
  // im = 5 + 2 * 2 - 1 = 8, so there are 9 columns of nodes, 0 to 8. The blocks take columns 0 to
  // 2, 2 to 6 and 6 to 8: 11 columns in all, since 2 and 6 are stored twice.
  const int ni = 5, nwake = 2, im = ni + 2 * nwake - 1;  // blocks of 3, 5 and 3 nodes
  Mesh m(im, 1);
  for (int j = 0; j <= 1; ++j)
    for (int i = 0; i <= im; ++i) {
      // x equals the column number, so a block's first x tells at which column it starts.
      m.X(i, j) = i;
      m.Y(i, j) = j;
    }
  CapturedConsole cc;
  write_three_block_grid(cc.console, m, ni, nwake, "c.mxg");
  const grid::MultiblockGrid g = grid::read_raw_grid(dir.path() / "c.mxg", grid::CoordinatePrecision::Double);
  ASSERT_EQ(g.blocks.size(), 3u);
  EXPECT_EQ(g.blocks[0].dims, (grid::BlockDims{3, 2, 1}));
  EXPECT_EQ(g.blocks[1].dims, (grid::BlockDims{5, 2, 1}));
  EXPECT_EQ(g.blocks[2].dims, (grid::BlockDims{3, 2, 1}));
  // The middle block starts on column 2, the last column of the first block; the third starts on
  // column 6, the last of the middle one.
  EXPECT_EQ(g.blocks[1].x[0], 2.0);
  EXPECT_EQ(g.blocks[2].x[0], 6.0);
}

}  // namespace
}  // namespace kes::tarvel

namespace kes::tarvel {
namespace {

// Meshes that must not be written. Each runs in a folder holding the files of an earlier run of
// the same stem, which must be left exactly as they were.
struct RefusedMesh {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::string conf;                                   // tarvel.conf, the surface file is s.dat
  // Left empty (nullptr) when the case is made by the settings alone; the test then uses the
  // points as they are.
  std::function<void(std::vector<std::string>&)> edit;  // changes the NACA 0012 point lines
  // Every part must occur in the message, but their order is not checked.
  std::vector<std::string> message_parts;
  std::vector<std::string> absent_parts = {};           // texts the message must not hold
};

// The names s.dat and g must agree with the files that the test body writes.
const char* const kOConf =
    "GRID.TYPE = O\nSURFACE.NI = 65\nGRID.NJ = 17\nGRID.FARFIELD = 20\n"
    "INPUT.SURFACEFILE = s.dat\nOUTPUT.GRIDFILE = g\n";

// The values are passed as text and go into the file as given, so a case controls the exact
// spelling the program reads, such as 1e308.
std::string c_conf(const std::string& far_field, const std::string& first_cell, const std::string& ratio) {
  return "GRID.TYPE = C\nSURFACE.NI = 129\nGRID.NWAKE = 33\nGRID.NJ = 49\nGRID.FARFIELD = " + far_field +
         "\nSURFACE.FIRSTCELLHEIGHT = " + first_cell + "\nSURFACE.FCHRATIO = " + ratio +
         "\nINPUT.SURFACEFILE = s.dat\nOUTPUT.GRIDFILE = g\n";
}

class MeshRefused : public ::testing::TestWithParam<RefusedMesh> {};

TEST_P(MeshRefused, NamesTheCauseAndLeavesTheEarlierFiles) {
  const RefusedMesh& c = GetParam();
  kes::testing::TempDir dir;
  std::vector<std::string> lines;
  {
    // The example is found through source_dir(), which falls back to the current folder. That is
    // the temporary folder by now, so KES_SOURCE_DIR has to be set.
    std::ifstream in(test::example_dir() / "naca0012.dat");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  if (c.edit) c.edit(lines);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  dir.write("s.dat", text);
  dir.write("tarvel.conf", c.conf);
  const std::vector<std::string> earlier = {"g.mxg", "g.plt", "g.srf", "g.srf.plt"};
  // Each text names its own file, so a file overwritten with another's content would be noticed as
  // well.
  for (const std::string& f : earlier) dir.write(f, "the earlier run's " + f + "\n");
  CapturedConsole cc;
  const std::string m = run_fatal(cc);
  for (const std::string& part : c.message_parts)
    EXPECT_NE(m.find(part), std::string::npos) << c.name << ": " << m;
  for (const std::string& part : c.absent_parts)
    EXPECT_EQ(m.find(part), std::string::npos) << c.name << ": " << m;
  for (const std::string& f : earlier) EXPECT_EQ(dir.read(f), "the earlier run's " + f + "\n") << f;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  // Four earlier files plus s.dat and tarvel.conf make 6; a partly written or temporary file would
  // raise the count.
  EXPECT_EQ(files, earlier.size() + 2) << c.name << ": no other file is left behind";
}

// The point lines of the NACA 0012 file: line 3 holds point 1 (the trailing edge), the lower
// surface first; point 101 is the leading edge.
void swap_points_51_and_52(std::vector<std::string>& l) { std::swap(l[52], l[53]); }
void repeat_point_51(std::vector<std::string>& l) { l[53] = l[52]; }
// Index 2 is point 1. The two header lines stay, so the file still announces its full number of
// points.
void all_points_at_the_trailing_edge(std::vector<std::string>& l) {
  for (std::size_t k = 3; k < l.size(); ++k) l[k] = l[2];
}
// The section in other units than chords: every point times a factor.
std::function<void(std::vector<std::string>&)> scale_points(double factor) {
  // The factor is captured by value, because the returned function is called after scale_points
  // has ended.
  return [factor](std::vector<std::string>& l) {
    for (std::size_t k = 2; k < l.size(); ++k) {
      std::istringstream in(l[k]);
      double x = 0.0, y = 0.0;
      // A line that does not begin with two numbers stays as it is.
      if (!(in >> x >> y)) continue;
      std::ostringstream out;
      // The default of six significant digits would round the points and change the shape
      // slightly, besides scaling it.
      out.precision(12);
      out << "  " << x * factor << "  " << y * factor;
      l[k] = out.str();
    }
  };
}

// With 129 surface points i runs from 0 to 128, so the leading edge is at the middle, i = 64. The
// scaled-section cases look for that corner in the message.
const char* const kOConf129 =
    "GRID.TYPE = O\nSURFACE.NI = 129\nGRID.NJ = 49\nGRID.FARFIELD = 20\n"
    "INPUT.SURFACEFILE = s.dat\nOUTPUT.GRIDFILE = g\n";

// Part of the lower surface lifted above the upper one: the surface crosses itself.
void lift_lower_surface(std::vector<std::string>& l) {
  // Indices 32 to 52 are points 31 to 51. Their x stays and their y becomes 0.1, above the upper
  // surface, whose greatest height is about 0.06.
  for (std::size_t k = 2 + 30; k <= 2 + 50; ++k) {
    std::istringstream in(l[k]);
    double x = 0.0, y = 0.0;
    in >> x >> y;
    l[k] = "  " + std::to_string(x) + "  0.1";
  }
}

// Each entry gives the name, the settings, the edit of the points, the texts the message must hold
// and, where needed, the texts it must not hold. The function at the end turns the name into the
// test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeshRefused,
    ::testing::Values(
        RefusedMesh{"two_points_swapped", kOConf, swap_points_51_and_52,
                    {"surface-point file s.dat", "crosses the segment from line 54 to line 55",
                     "crosses itself"}},
        RefusedMesh{"self_crossing_surface", kOConf, lift_lower_surface,
                    {"surface-point file s.dat", "crosses itself"}},
        RefusedMesh{"duplicated_point", kOConf, repeat_point_51,
                    {"surface-point file s.dat: lines 53 and 54", "coincide"}},
        RefusedMesh{"all_points_equal", kOConf, all_points_at_the_trailing_edge,
                    {"surface-point file s.dat", "all 201 points coincide"}},
        RefusedMesh{"c_mesh_far_field_inside_the_chord", c_conf("0.5", "0.003", "2.0"), nullptr,
                    {"grid.farfield = 0.5", "upstream of the trailing edge"}},
        // The wake cut is made but its cells fold: the check of the finished mesh.
        RefusedMesh{"c_mesh_wake_folded", c_conf("1.0", "0.003", "2.0"), nullptr,
                    {"in block 1 the cell between nodes i = 0..1, j = 0..1 is folded", "grid.farfield"},
                    {"must be in chords"}},
        // A section scaled from chord units: the O-mesh folds at the leading edge, and the
        // refusal says why.
        RefusedMesh{"section_of_half_a_chord", kOConf129, scale_points(0.5),
                    {"is folded at its corner i = 64",
                     "the surface points must be in chords, with the leading edge at (0, 0) and the "
                     "trailing edge at (1, 0), but those of s.dat run from x = 0.0 to x = 0.5 (a chord of "
                     "0.5): move the leading edge to x = 0 and divide the points by the chord"},
                    {"the nearest point of the surface-point file"}},
        RefusedMesh{"section_of_ten_chords", kOConf129, scale_points(10.0),
                    {"is folded at its corner i = 64", "must be in chords",
                     "run from x = 0.0 to x = 10.0 (a chord of 10.0)"}},
        RefusedMesh{"first_cell_beyond_the_far_field", c_conf("20", "30", "2.0"), nullptr,
                    {"surface.firstcellheight = 30.0 is not below grid.farfield = 20.0"}},
        RefusedMesh{"huge_height_ratio", c_conf("20", "0.003", "1e308"), nullptr,
                    {"surface.fchratio = 1e+308"}},
        RefusedMesh{"wake_first_cell_beyond_its_line", c_conf("20", "5", "2.0"), nullptr,
                    {"grid line i = 0", "first-cell height 30.0", "surface.fchratio"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kes::tarvel
