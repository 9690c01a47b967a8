#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/gridfile.hpp"
#include "fixtures.hpp"
#include "post/postprocess.hpp"
#include "support/grids.hpp"
#include "support/tempdir.hpp"

using namespace kes::post::testing;
using kes::grid::GridBlock;
using kes::grid::Patch;
namespace fs = std::filesystem;

namespace {

using Field = std::function<CellValues(double x, double y, double z)>;

// Writes dump `dump` of every block, each cell taking `field` at its centre (the mean of its
// corners; on a one-plane block the mean of the four corners of the plane).
void write_dumps(const std::vector<GridBlock>& blocks, int dump, const Field& field,
                 bool turbulent = false) {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const GridBlock& g = blocks[b];
    const bool flat = g.dims.kmax == 1;
    write_dump(static_cast<int>(b + 1), dump, g.dims.imax, g.dims.jmax, g.dims.kmax,
               [&](int i, int j, int k) {
                 double x = 0, y = 0, z = 0;
                 int n = 0;
                 for (int dk = 0; dk <= (flat ? 0 : 1); ++dk)
                   for (int dj = 0; dj <= 1; ++dj)
                     for (int di = 0; di <= 1; ++di, ++n) {
                       const std::size_t idx = g.node_index(i + di, j + dj, k + dk);
                       x += g.x[idx];
                       y += g.y[idx];
                       z += g.z[idx];
                     }
                 return field(x / n, y / n, z / n);
               },
               turbulent);
  }
}

// Applies a smooth distortion to every node of every block (keeps linked faces matched).
void distort(std::vector<GridBlock>& blocks) {
  for (GridBlock& g : blocks)
    for (std::size_t n = 0; n < g.x.size(); ++n) {
      const double x = g.x[n], y = g.y[n], z = g.z[n];
      g.x[n] = x + 0.1 * y * y;
      g.y[n] = y + 0.05 * std::sin(x);
      g.z[n] = z + 0.05 * x;
    }
}

// Three blocks: 1 and 2 side by side in i, 3 on top of 1 in j; walls, symmetry and far field.
std::vector<GridBlock> three_blocks() {
  using kes::testing::cartesian_block;
  GridBlock b1 = cartesian_block(4, 3, 3, 0.0, 0.0, 0.0, 0.5, 0.5, 0.5);
  GridBlock b2 = cartesian_block(4, 3, 3, 1.5, 0.0, 0.0, 0.5, 0.5, 0.5);
  GridBlock b3 = cartesian_block(4, 4, 3, 0.0, 1.0, 0.0, 0.5, 0.5, 0.5);
  kes::testing::set_faces(b1, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{0, 0, 0}, Patch{2, 3, 3},
                               Patch{-2, 0, 0}, Patch{1, 0, 0}});
  kes::testing::set_faces(b2, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                               Patch{-2, 0, 0}, Patch{1, 0, 0}});
  kes::testing::set_faces(b3, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{2, 1, 4}, Patch{1, 0, 0},
                               Patch{-2, 0, 0}, Patch{1, 0, 0}});
  return {b1, b2, b3};
}

struct RunResult {
  std::string console;
};

RunResult run_post(const std::string& answer = "1\n") {
  TestConsole tc(answer);
  kes::post::postprocess_main(tc.console);
  return {tc.out.str()};
}

// Values of one SCALARS section of a VTK file.
std::vector<double> vtk_values(const std::string& path, const std::string& name) {
  std::vector<std::string> lines = read_lines(path);
  std::vector<double> v;
  for (std::size_t n = 0; n < lines.size(); ++n)
    if (lines[n] == " SCALARS " + name + " float 1") {
      for (std::size_t m = n + 2; m < lines.size() && lines[m].rfind(" SCALARS", 0) != 0; ++m)
        v.push_back(std::stod(lines[m]));
      break;
    }
  return v;
}

void check_free_stream_everywhere(int nblock, double mach, double tol) {
  auto zones = read_plt_zones("flowfield.plt");
  ASSERT_EQ(static_cast<int>(zones.size()), nblock);
  for (const auto& zone : zones)
    for (const auto& r : zone) {
      EXPECT_NEAR(r[7], 0.0, tol) << "Cp";
      EXPECT_NEAR(r[8], mach, tol) << "M";
      EXPECT_NEAR(r[9], 0.0, tol) << "Vort";
      EXPECT_NEAR(r[10], 0.0, tol) << "Ent";
      EXPECT_NEAR(r[11], 0.0, tol) << "Lambda2";
    }
  for (int b = 1; b <= nblock; ++b) {
    const std::string name = kes::vtk_block_file_name(b);
    for (double v : vtk_values(name, "Cp")) EXPECT_NEAR(v, 0.0, tol);
    for (double v : vtk_values(name, "Mach")) EXPECT_NEAR(v, mach, tol);
    for (double v : vtk_values(name, "Entropy")) EXPECT_NEAR(v, 0.0, tol);
  }
}

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Pipeline, FreeStreamOnAMultiblockGrid) {
  kes::testing::TempDir tmp;
  ConfOptions o;
  o.mach = 0.6;
  o.incidence = 4.0;
  tmp.write("kestran.conf", control_text(o));
  auto blocks = three_blocks();
  distort(blocks);
  kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.6f));
  const CellValues fs_state = free_stream(0.6, 4.0);
  write_dumps(blocks, 1, [&](double, double, double) { return fs_state; });
  RunResult r = run_post();
  // The 0.3333333 corner factor leaves about 1e-8 in the nodes at block corners.
  check_free_stream_everywhere(3, 0.6, 2e-7);
  EXPECT_FALSE(fs::exists("tagfile.temp"));
  EXPECT_FALSE(fs::exists("gridhead.temp"));
  EXPECT_EQ(r.console,
            "SCANNING    3 BLOCK MESH\n 4 4 3 3\nCOMPUTING CONNECTIVITY TAGS FOR    3 BLOCK MESH\n"
            "ALLOCATING DATA\nDIRECTORY CONTAINS SOLUTION FILES WITH THE FOLLOWING NUMBERS:\n 1\n  \n"
            "INPUT SOLUTION DUMP NUMBER TO USE ?\n"
            "WRITTEN FROM SOLUTION DUMP 1: flowfield.plt AND flow001.vtk TO flow003.vtk (3 BLOCKS)\n");
}

TEST(Pipeline, FreeStreamOnATwoDimensionalGrid) {
  kes::testing::TempDir tmp;
  ConfOptions o;
  o.mach = 0.3;
  o.incidence = 2.0;
  tmp.write("kestran.conf", control_text(o));
  // Two blocks in the x-z plane (y = 0), linked in i; the k faces are symmetry planes.
  GridBlock b1 = kes::testing::cartesian_block(4, 3, 1, 0.0, 0.0, 0.0, 0.5, 1.0, 1.0);
  GridBlock b2 = kes::testing::cartesian_block(3, 3, 1, 1.5, 0.0, 0.0, 0.5, 1.0, 1.0);
  for (GridBlock* g : {&b1, &b2})
    for (std::size_t n = 0; n < g->x.size(); ++n) {
      g->z[n] = 0.4 * g->y[n] + 0.1 * g->x[n] * g->x[n];
      g->y[n] = 0.0;
    }
  kes::testing::set_faces(b1, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{0, 0, 0}, Patch{1, 0, 0},
                               Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  kes::testing::set_faces(b2, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{0, 0, 0}, Patch{1, 0, 0},
                               Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  std::vector<GridBlock> blocks{b1, b2};
  kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.5f));
  const CellValues fs_state = free_stream(0.3, 2.0);
  write_dumps(blocks, 4, [&](double, double, double) { return fs_state; });
  run_post("4\n");
  check_free_stream_everywhere(2, 0.3, 2e-7);
  auto lines = read_lines("flowfield.plt");
  EXPECT_EQ(lines[2], "ZONE I=   4 J=   3 K=   1 F=POINT");
  EXPECT_EQ(lines.size(), 2u + 1 + 12 + 1 + 9);
  auto vtk = read_lines("flow002.vtk");
  EXPECT_EQ(vtk[4], "DIMENSIONS     3    3    1");
  EXPECT_EQ(vtk[5], "POINTS         9 float");
  EXPECT_EQ(vtk.size(), 4u * 9 + 13);
}

TEST(Pipeline, SolidBodyRotationGivesTwiceOmegaAtEveryNode) {
  kes::testing::TempDir tmp;
  tmp.write("kestran.conf", control_text(ConfOptions{}));
  // Non-matching interface codes on every face: the flow state is extrapolated linearly, which
  // continues a linear field exactly, and the vortex measures take the own cell.
  GridBlock b = kes::testing::cartesian_block(5, 6, 3, -1.0, -1.2, 0.0, 0.5, 0.5, 0.5);
  kes::testing::set_faces(b, {Patch{101, 0, 0}, Patch{-101, 0, 0}, Patch{102, 0, 0},
                              Patch{-102, 0, 0}, Patch{103, 0, 0}, Patch{-103, 0, 0}});
  std::vector<GridBlock> blocks{b};
  kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.6f));
  const double omega = 0.4;
  write_dumps(blocks, 1, [&](double x, double y, double) {
    const double u = -omega * y, v = omega * x;
    return CellValues{1.0, u, v, 0.0, 2.0 + 0.5 * (u * u + v * v), 0.0};
  });
  run_post();
  auto zones = read_plt_zones("flowfield.plt");
  ASSERT_EQ(zones.size(), 1u);
  ASSERT_EQ(zones[0].size(), 90u);
  for (const auto& r : zones[0]) {
    EXPECT_NEAR(r[9], 2.0 * omega, 1e-6);
    EXPECT_NEAR(r[11], -4.0 * omega * omega, 1e-6);
  }
}

// Fields whose vortex measures are known independently of the code: a solid-body rotation has
// vorticity 2 omega and a negative Lambda2 (a vortex core), a plane strain u = a x, v = -a y has
// no vorticity and a positive Lambda2 (no vortex), a uniform stream has both zero.
TEST(Pipeline, KnownFieldsGiveTheirVorticityAndLambda2Sign) {
  struct Case {
    std::string what;
    double du_dx, du_dy, dv_dx;  // u = du_dx x + du_dy y, v = dv_dx x - du_dx y
    double vorticity;
    int lambda2_sign;
  };
  const Case cases[] = {{"solid-body rotation", 0.0, -0.3, 0.3, 0.6, -1},
                        {"plane strain", 0.25, 0.0, 0.0, 0.0, 1},
                        {"uniform stream", 0.0, 0.0, 0.0, 0.0, 0}};
  for (const Case& c : cases) {
    kes::testing::TempDir tmp;
    tmp.write("kestran.conf", control_text(ConfOptions{}));
    GridBlock b = kes::testing::cartesian_block(5, 6, 3, -1.0, -1.2, 0.0, 0.5, 0.5, 0.5);
    kes::testing::set_faces(b, {Patch{101, 0, 0}, Patch{-101, 0, 0}, Patch{102, 0, 0},
                                Patch{-102, 0, 0}, Patch{103, 0, 0}, Patch{-103, 0, 0}});
    std::vector<GridBlock> blocks{b};
    kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.6f));
    write_dumps(blocks, 1, [&](double x, double y, double) {
      const double u = 0.3 + c.du_dx * x + c.du_dy * y, v = c.dv_dx * x - c.du_dx * y;
      return CellValues{1.0, u, v, 0.0, 2.0 + 0.5 * (u * u + v * v), 0.0};
    });
    run_post();
    auto zones = read_plt_zones("flowfield.plt");
    ASSERT_EQ(zones.size(), 1u);
    for (const auto& r : zones[0]) {
      EXPECT_NEAR(r[9], c.vorticity, 1e-6) << c.what;
      if (c.lambda2_sign < 0) {
        EXPECT_LT(r[11], -1e-3) << c.what;
      } else if (c.lambda2_sign > 0) {
        EXPECT_GT(r[11], 1e-3) << c.what;
      } else {
        EXPECT_NEAR(r[11], 0.0, 1e-9) << c.what;
      }
    }
  }
}

TEST(Pipeline, SplitAndUnsplitGridsGiveIdenticalFiles) {
  auto blocks = three_blocks();
  distort(blocks);
  const Field vortex = [](double x, double y, double z) {
    const double rho = 1.0 + 0.1 * x;
    const double u = 0.5 - 0.2 * y, v = 0.3 * x + 0.1 * z, w = 0.05 * x * y;
    return CellValues{rho, rho * u, rho * v, rho * w, 1.9 + 0.05 * z, 0.0};
  };
  std::map<std::string, std::string> outputs[2];
  for (int split = 0; split < 2; ++split) {
    kes::testing::TempDir tmp;
    tmp.write("kestran.conf", control_text(ConfOptions{}));
    const auto grid = kes::testing::make_grid(blocks, 2.6f, 1);
    kes::testing::write_grid("grid.mxg", grid);
    if (split) {
      // As the preprocessor splits it: the grid file's coordinates taken through 4-byte reals.
      const auto as_split = kes::grid::read_raw_grid("grid.mxg", kes::grid::CoordinatePrecision::Single);
      fs::remove("grid.mxg");
      kes::grid::write_grid_head("grid.mxg.head", as_split.header);
      for (int b = 1; b <= 3; ++b)
        kes::grid::write_block_file(kes::grid::block_file_name("grid.mxg", b),
                                    as_split.blocks[static_cast<std::size_t>(b - 1)], 2.6f);
    }
    write_dumps(blocks, 2, vortex);
    RunResult r = run_post("2\n");
    EXPECT_EQ(r.console.rfind("GRID ALREADY SPLIT\n", 0) == 0, split == 1) << r.console;
    for (const char* name : {"flowfield.plt", "flow001.vtk", "flow002.vtk", "flow003.vtk"})
      outputs[split][name] = file_text(name);
    EXPECT_FALSE(fs::exists("gridhead.temp"));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_GT(outputs[0]["flowfield.plt"].size(), 1000u);
}

TEST(Pipeline, GoldenFiles) {
  kes::testing::TempDir tmp;
  ConfOptions o;
  o.method = "TURBULENT";
  tmp.write("kestran.conf", control_text(o));
  using kes::testing::cartesian_block;
  GridBlock b1 = cartesian_block(3, 2, 2, 0.0, 0.0, 0.0, 0.5, 0.4, 0.3);
  GridBlock b2 = cartesian_block(3, 2, 2, 1.0, 0.0, 0.0, 0.5, 0.4, 0.3);
  kes::testing::set_faces(b1, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{0, 0, 0}, Patch{1, 0, 0},
                               Patch{-2, 0, 0}, Patch{1, 0, 0}});
  kes::testing::set_faces(b2, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{0, 0, 0}, Patch{1, 0, 0},
                               Patch{-2, 0, 0}, Patch{1, 0, 0}});
  // A third block, not linked, with a wall, an interface and a symmetry plane.
  GridBlock b3 = cartesian_block(4, 4, 3, 0.0, 1.0, 0.0, 0.4, 0.3, 0.3);
  kes::testing::set_faces(b3, {Patch{0, 0, 0}, Patch{100, 0, 0}, Patch{1, 0, 0}, Patch{-1, 0, 0},
                               Patch{-2, 0, 0}, Patch{1, 0, 0}});
  std::vector<GridBlock> blocks{b1, b2, b3};
  kes::testing::write_grid("wing.mxg", kes::testing::make_grid(blocks, 2.5f));
  tmp.write("kestran.conf", [&] {
    ConfOptions c = o;
    c.mesh = "wing.mxg";
    return control_text(c);
  }());
  write_dumps(blocks, 1, [](double x, double y, double z) {
    const double rho = 1.0 + 0.2 * x - 0.1 * y;
    const double u = 0.5 + 0.3 * y + 0.2 * y * y, v = -0.2 * x + 0.1 * z, w = 0.15 * x * z - 0.3 * y;
    return CellValues{rho, rho * u, rho * v, rho * w, 1.8 + 0.1 * x, 3.0 + x};
  }, true);
  run_post();
  const fs::path golden = KES_POST_GOLDEN_DIR;
  for (const char* name : {"flowfield.plt", "flow001.vtk", "flow002.vtk", "flow003.vtk"}) {
    if (std::getenv("KES_UPDATE_GOLDEN")) {
      fs::create_directories(golden);
      fs::copy_file(name, golden / name, fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(file_text(name), file_text(golden / name)) << name;
  }
  // Fixed widths: every point record is 136 characters, every VTK point line 42.
  auto lines = read_lines("flowfield.plt");
  EXPECT_EQ(lines[0], "TITLE=\"KESTRAN output. kestranpost\"");
  EXPECT_EQ(lines[1], "VARIABLES=\"X\"\"Y\"\"Z\"\"RHO\"\"XM\"\"YM\"\"ZM\"\"Cp\"\"M\"\"Vort\"\"Ent\"\"Lambda2\"\"mut\"");
  EXPECT_EQ(lines[2], "ZONE I=   3 J=   2 K=   2 F=POINT");
  ASSERT_EQ(lines.size(), 2u + 2 * 13 + 1 + 48);
  for (std::size_t n = 3; n < lines.size(); ++n)
    if (lines[n].rfind("ZONE", 0) != 0) { EXPECT_EQ(lines[n].size(), 136u); }
  auto vtk = read_lines("flow001.vtk");
  ASSERT_EQ(vtk.size(), 61u);
  EXPECT_EQ(vtk[0], "# vtk DataFile Version 2.0");
  EXPECT_EQ(vtk[4], "DIMENSIONS     3    2    2");
  EXPECT_EQ(vtk[5], "POINTS        12 float");
  EXPECT_EQ(vtk[6], "    0.00000000    0.00000000    0.00000000");
  EXPECT_EQ(vtk[7], "    0.50000000    0.00000000    0.00000000");
  EXPECT_EQ(vtk[18], "POINT_DATA         12");
  EXPECT_EQ(vtk[19], " SCALARS Cp float 1");
  EXPECT_EQ(vtk[20], " LOOKUP_TABLE default");
  EXPECT_EQ(vtk[33], " SCALARS Mach float 1");
  EXPECT_EQ(vtk[47], " SCALARS Entropy float 1");
}

TEST(Pipeline, RotatingDumpTurnsTheGridOnlyForRigidRotation) {
  for (const char* unsteady : {"RIGID", "FIXED"}) {
    kes::testing::TempDir tmp;
    ConfOptions o;
    o.sim_type = "UNSTEADY";
    o.unsteady_type = unsteady;
    o.axis = "Z";
    o.omega = 0.5;
    o.soln_period = 0.25;
    tmp.write("kestran.conf", control_text(o));
    GridBlock b = kes::testing::cartesian_block(3, 3, 2, 1.0, 0.0, 5.0);
    std::vector<GridBlock> blocks{b};
    kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.5f));
    write_dumps(blocks, 3, [](double, double, double) { return free_stream(0.5); });
    RunResult r = run_post("3\n");
    auto zones = read_plt_zones("flowfield.plt");
    const auto& first = zones.at(0).at(0);  // node (1, 0, 5) of the file
    if (std::string(unsteady) == "RIGID") {
      EXPECT_NE(r.console.find("THETA="), std::string::npos);
      EXPECT_NEAR(first[0], 0.0, 1e-6);
      EXPECT_NEAR(first[1], -1.0, 1e-6);
    } else {
      EXPECT_EQ(r.console.find("THETA="), std::string::npos);
      EXPECT_EQ(first[0], 1.0);
      EXPECT_EQ(first[1], 0.0);
    }
    EXPECT_EQ(first[2], 5.0);
    for (const auto& rec : zones[0]) EXPECT_NEAR(rec[7], 0.0, 2e-7) << "Cp of the free stream";
  }
}

TEST(Pipeline, BadInputStopsCleanlyWithoutCreatingFiles) {
  struct Case {
    const char* what;
    std::function<void(kes::testing::TempDir&)> setup;
    const char* answer;
    const char* expect;
    std::vector<const char*> absent;
  };
  auto good_grid = [](kes::testing::TempDir&) {
    std::vector<GridBlock> blocks{kes::testing::cartesian_block(3, 3, 3)};
    kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.5f));
    write_dumps(blocks, 1, [](double, double, double) { return free_stream(0.5); });
  };
  const Case cases[] = {
      {"no control file", [](kes::testing::TempDir&) {}, "1\n", "kestran.conf", {"kestran.conf"}},
      {"no grid file",
       [](kes::testing::TempDir& t) { t.write("kestran.conf", control_text(ConfOptions{})); }, "1\n",
       "ERROR: CANNOT OPEN FILE grid.mxg, THE GRID FILE THAT SIM.MESH_FILENAME NAMES IN kestran.conf: MAKE IT "
       "FIRST (tarvel MAKES IT FROM tarvel.conf IN THE BUNDLED CASES", {"grid.mxg"}},
      {"missing block file of a split grid",
       [](kes::testing::TempDir& t) {
         t.write("kestran.conf", control_text(ConfOptions{}));
         t.write("grid.mxg.head", "     2     1     2.6\n");
       },
       "1\n", "grid.mxg.0001", {"grid.mxg.0001", "gridhead.temp"}},
      {"dump that does not exist",
       [&](kes::testing::TempDir& t) {
         t.write("kestran.conf", control_text(ConfOptions{}));
         good_grid(t);
       },
       "7\n", "./SOLUTION/block_out_0001_0007_1", {"SOLUTION/block_out_0001_0007_1", "tagfile.temp"}},
      {"link to a block outside the grid",
       [](kes::testing::TempDir& t) {
         t.write("kestran.conf", control_text(ConfOptions{}));
         GridBlock b = kes::testing::cartesian_block(3, 3, 3);
         b.faces[1] = {Patch{2, 4, 1}};
         kes::testing::write_grid("grid.mxg", kes::testing::make_grid({b}, 2.5f));
       },
       "1\n", "NEIGHBOUR BLOCK 4", {"tagfile.temp", "flowfield.plt"}},
  };
  for (const Case& c : cases) {
    kes::testing::TempDir tmp;
    c.setup(tmp);
    try {
      run_post(c.answer);
      ADD_FAILURE() << c.what;
    } catch (const kes::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.what << ": " << e.what();
    }
    for (const char* name : c.absent) EXPECT_FALSE(fs::exists(name)) << c.what << ": " << name;
  }
}

// kestranpost removes only the temporary files it made: a user's files that bear the formats'
// fixed names survive a good run and a refused one, and nothing temporary is left behind.
TEST(Pipeline, RemovesOnlyTheTemporaryFilesItMade) {
  kes::testing::TempDir tmp;
  tmp.write("kestran.conf", control_text(ConfOptions{}));
  std::vector<GridBlock> blocks{kes::testing::cartesian_block(3, 3, 3)};
  kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.5f));
  write_dumps(blocks, 1, [](double, double, double) { return free_stream(0.5); });
  tmp.write("gridhead.temp", "user's notes\n");
  tmp.write("tagfile.temp", "user's tags\n");
  for (const char* answer : {"12\n", "1\n"}) {
    try {
      run_post(answer);
    } catch (const kes::FatalError&) {
    }
    EXPECT_EQ(file_text("gridhead.temp"), "user's notes\n") << answer;
    EXPECT_EQ(file_text("tagfile.temp"), "user's tags\n") << answer;
    for (const auto& e : fs::directory_iterator("."))
      EXPECT_NE(e.path().filename().string().front(), '.') << answer << ": " << e.path();
  }
}

// A dump that cannot be a flow state of this grid is refused before any output is written: cut
// short, written twice, junk after its last record, or a density that is not positive.
TEST(Pipeline, DumpsThatAreNotAFlowStateOfTheGridAreRefused) {
  struct Case {
    std::string what;
    std::function<std::string(const std::string&)> edit;
    std::string message;
  };
  const Case cases[] = {
      {"cut inside its last field", [](const std::string& t) { return t.substr(0, t.size() - 7); },
       "CUT SHORT"},
      {"written twice", [](const std::string& t) { return t + t; }, "FOLLOWS THE RECORD"},
      {"junk after the last record", [](const std::string& t) { return t + "end of run\n"; },
       "FOLLOWS THE RECORD"},
      {"negative density",
       [](const std::string& t) {
         std::string s = t;
         const auto first = s.find_first_not_of(' ');
         s.replace(first == 0 ? 0 : first - 1, 1, "-");
         return s;
       },
       "RECORD 1 (CELL 1, 1, 1): DENSITY -1.0 IS NOT POSITIVE"},
  };
  for (const Case& c : cases) {
    kes::testing::TempDir tmp;
    tmp.write("kestran.conf", control_text(ConfOptions{}));
    std::vector<GridBlock> blocks{kes::testing::cartesian_block(3, 3, 3)};
    kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.5f));
    write_dumps(blocks, 1, [](double, double, double) { return free_stream(0.5); });
    const std::string name = "SOLUTION/block_out_0001_0001_1";
    tmp.write(name, c.edit(file_text(name)));
    try {
      run_post("1\n");
      ADD_FAILURE() << c.what;
    } catch (const kes::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists("flowfield.plt")) << c.what;
  }
}

TEST(Pipeline, EarlierOutputSurvivesABadAnswer) {
  kes::testing::TempDir tmp;
  tmp.write("kestran.conf", control_text(ConfOptions{}));
  std::vector<GridBlock> blocks{kes::testing::cartesian_block(3, 3, 3)};
  kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.5f));
  write_dumps(blocks, 1, [](double, double, double) { return free_stream(0.5); });
  tmp.write("flowfield.plt", "earlier run\n");
  EXPECT_THROW(run_post("12\n"), kes::FatalError);
  EXPECT_THROW(run_post("none\n"), kes::FatalError);
  EXPECT_EQ(file_text("flowfield.plt"), "earlier run\n");
  EXPECT_FALSE(fs::exists("tagfile.temp"));
  run_post("1\n");
  EXPECT_NE(file_text("flowfield.plt"), "earlier run\n");
}
