// The whole start-up on small split grids in a temporary folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/held_files.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/motion/grid_motion.hpp"
#include "solver/setup/startup.hpp"
#include "support/aeroelastic_files.hpp"
#include "support/grid_transforms.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::setup {
namespace {

using kes::grid::GridBlock;
using kes::grid::Patch;
using kes::testing::TempDir;

using kes::testing::RunConsole;

// Writes the three inputs every start-up here begins from: the run folders, the grid and the
// control file. The names are relative, so a TempDir has to be alive before the call, and files
// such as vortplanes.ctr are added after it.
void prepare(const std::vector<GridBlock>& blocks, const std::map<std::string, std::string>& keys) {
  kes::testing::make_run_folders();
  kes::testing::write_split_grid("grid.mxg", kes::testing::make_grid(blocks));
  kes::testing::write_control_file(keys);
}

// A stretched block of the solver's handedness (i along x, j along z, k along y).
GridBlock stretched_block(int imax, int jmax, int kmax, int first_i = 1) {
  // Only x and z are overwritten; y and the block's size stay as suite_block made them. The
  // counter n advances with i fastest, then j, then k, and has to follow the storage order of the
  // coordinate arrays.
  GridBlock b = kes::testing::suite_block(imax, jmax, kmax);
  std::size_t n = 0;
  for (int k = 1; k <= kmax; ++k)
    for (int j = 1; j <= jmax; ++j)
      for (int i = 1; i <= imax; ++i, ++n) {
        // first_i is the block's first node in the unsplit numbering, so split blocks get the same
        // coordinates as the whole. With first_i = 9, node i = 1 has exponent 1 + 9 - 2 = 8, the
        // same as node i = 9 of a block that starts at 1: the shared plane coincides.
        const double s = std::pow(1.1, i + first_i - 2);
        // The shear in x and the spreading in z make the cells skewed and unequal along i, so a
        // metric taken from the wrong cell or the wrong side of the split shows up as a
        // difference.
        b.x[n] = s + 0.1 * (j - 1);
        b.z[n] = 0.5 * (j - 1) * (1.0 + 0.02 * (i + first_i - 2));
      }
  return b;
}

// Returns the file as one string. A file that cannot be opened gives an empty string, so the
// comparison that follows fails instead of this function.
std::string whole(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the start-up twice, on one block and on the same grid cut in two, then checks the split
// run's files and compares the metrics of both runs cell by cell. Both runs share one set of keys,
// so the cut is the only difference that reaches the metrics.
TEST(Startup, ThreeDimensionalSplitGridMatchesTheUnsplitOne) {
  auto keys = kes::testing::steady_euler_keys();
  // One block of 16 x 8 x 8 cells ...
  SolverContext one;
  {
    // The inner scope ends the first folder before the second is made, since both runs use the
    // same file names. The context is declared outside it because its blocks and metrics are
    // compared at the end.
    TempDir dir;
    GridBlock b = stretched_block(17, 9, 9);
    kes::testing::set_faces(b, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                                Patch{-2, 0, 0}, Patch{-2, 0, 0}});
    prepare({b}, keys);
    RunConsole r;
    one = run_startup(r.console);
  }
  // ... and the same grid as two linked blocks of 8 cells in i.
  TempDir dir;
  // The right block starts at node 9, the last node of the left one: 9 + 9 nodes describe the 17
  // nodes of the unsplit block, with one plane held twice.
  GridBlock left = stretched_block(9, 9, 9), right = stretched_block(9, 9, 9, 9);
  // Faces come in the order i-min, i-max, j-min, j-max, k-min, k-max. A patch of code 2 is a link:
  // {2, 2, 1} on the left block's i-max leads to face 1 of block 2, and the right block's i-min
  // answers with {2, 1, 2}. The two ends have to name each other.
  kes::testing::set_faces(left, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                                 Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  kes::testing::set_faces(right, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                                  Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  prepare({left, right}, keys);
  // The first number is the count of planes, and each later line begins with a block number. Block
  // 2 is listed before block 1, so the order in the file differs from the order of the blocks.
  dir.write("vortplanes.ctr", "2\n2 3 4\n1 1 2\n");
  RunConsole r;
  SolverContext two = run_startup(r.console);
  // The run log is still open in the context; closing it writes out what is buffered, so that the
  // whole text can be read back below.
  two.files->run_log.close();

  const std::string out = r.out.str();
  // The grid size counts the nodes of both blocks, 2 x 9 x 9 x 9 = 1458, with the shared plane
  // counted twice; the unsplit grid has 17 x 9 x 9 = 1377.
  for (const char* text : {" **********************************************\n",
                           " GRID SIZE(POINTS) = 1458\n", "   ALL FLOW AND GRID DATA INITIALISED",
                           "   ==> BEGINNING TIME-STEPPING    ", " SOLUTION: EULER EQUATIONS.",
                           "     SCHEME: JAMESON CENTRAL-DIFFERENCE", "        MESH QUALITY: "})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  EXPECT_EQ(out.find("volume"), std::string::npos);
  EXPECT_EQ(two.sizes.nmesh, 2);
  EXPECT_EQ(two.blocks.block_order, (std::vector<int>{1, 2}));
  EXPECT_EQ(whole("blockproc.dat"), "       2       1\n  2\n       1\n       2\n");

  // Load surfaces (j-min faces, code -1) and vorticity headers.
  EXPECT_EQ(two.load_surfaces.size(), 2u);
  const std::string loads = whole("LOADS/loads_002.dat");
  // The inner find stops at the first newline and the outer one at the second, so just the two
  // header lines are compared: the surface's number, then its 9 x 9 nodes.
  EXPECT_EQ(loads.substr(0, loads.find('\n', loads.find('\n') + 1) + 1), " 2 3\n 9 9\n");
  EXPECT_EQ(whole("VORTICITY/vorthead_001"),
            "VARIABLES= \"X\" \"Y\" \"Z\" \"Vort\" \"Lambda2\"\nZONE I=    9 J=    9 K=1      F=POINT\n");
  EXPECT_EQ(two.vorticity.planes[1][0].number, 2);
  EXPECT_EQ(two.vorticity.planes[1][0].index, 3);

  // Run log: banner, report, flow-data header, the mesh-quality line last.
  const std::string log = whole("run.log");
  EXPECT_EQ(log.substr(0, 47), "**********************************************\n");
  EXPECT_NE(log.find("FLOW DATA:    Mach    Omega(x)   Alpha\n            0.50000   0.00000   2.00000\n"),
            std::string::npos);
  // The quality line and its newline take 71 characters, so this compares the very end of the log
  // and fails if anything is written after it. A log shorter than that would wrap the unsigned
  // position and make substr throw.
  EXPECT_EQ(log.substr(log.size() - 71), mesh_quality_line(two.mesh_quality_grade) + "\n");
  const std::string kout = whole("kestran.out");
  EXPECT_NE(kout.find(std::string(74, '-') + "\nTIMESTEP    TIME    THETA\n"), std::string::npos);

  // The free stream everywhere.
  EXPECT_DOUBLE_EQ(two.flow.rho_u[100], 0.5 * std::cos(2.0 * 3.141592653589793 / 180.0));
  EXPECT_DOUBLE_EQ(two.flow.p[100], 1.0 / 1.4);
  EXPECT_EQ(two.motion.step_count, 1);

  // Split invariance on every level: interior cells and faces 1 to N+1.
  for (int l = 1; l <= 2; ++l)
    for (int b = 1; b <= 2; ++b) {
      const LevelBox& w = one.blocks.level_box(1, l);
      const LevelBox& p = two.blocks.level_box(b, l);
      // Offset of this block's cells in the unsplit block; both halves are equally long, so the
      // block's own ni serves. On level 1 cell 1 of block 2 is cell 9 of the whole, on level 2,
      // with ni = 4, it is cell 5.
      const int shift = (b - 1) * p.ni;
      for (int k = 1; k <= p.nk; ++k)
        for (int j = 1; j <= p.nj; ++j)
          for (int i = 1; i <= p.ni + 1; ++i) {
            // Each context has its own boxes and array layout, so the same cell needs a separate
            // index in each.
            const Index nw = w.index(i + shift, j, k), np = p.index(i, j, k);
            EXPECT_NEAR(one.metrics.i.inverse_spacing[nw], two.metrics.i.inverse_spacing[np], 1e-12);
            EXPECT_NEAR(one.metrics.i.area[nw], two.metrics.i.area[np], 1e-12);
            // The i-faces run one further than the cells. At i = ni + 1 just the face values exist
            // to compare; the volume and the wall-side distances belong to interior cells.
            if (i > p.ni) continue;
            EXPECT_NEAR(one.metrics.cell_volume[nw], two.metrics.cell_volume[np], 1e-12);
            for (int d = 0; d < 3; ++d) {
              EXPECT_NEAR(one.metrics.family(d).low_face_distance[nw],
                          two.metrics.family(d).low_face_distance[np], 1e-12);
              EXPECT_NEAR(one.metrics.family(d).high_face_distance[nw],
                          two.metrics.family(d).high_face_distance[np], 1e-12);
            }
          }
    }
  EXPECT_EQ(one.mesh_quality_grade, two.mesh_quality_grade);
  // A steady run on a fixed grid holds no time levels and no copy of the grid as read.
  EXPECT_FALSE(two.time_levels.held());
  EXPECT_TRUE(two.time_levels.n_minus_1.volume.empty());
  EXPECT_TRUE(two.grid.level_n.x.empty());
  EXPECT_TRUE(two.grid.level_n_minus_1.x.empty());
  EXPECT_TRUE(two.grid.reference.x.empty());
  EXPECT_EQ(two.grid.current.x.size(), two.metrics.cell_volume.size());
}

// The coarsest level's cell count, made once the start-up has read the grid: the smallest cell
// count of the worked example's block (65 x 33 x 17 nodes on three levels: 4), of its one level
// (16), of its two-dimensional form (65 x 33 on four levels: 4); and along the lines of a grid
// generator's C-mesh (lower wake, section, upper wake: 32 + 128 + 32 cells round, 48 outward, the
// wake cut joining the wakes' j-min faces) and of the same grid with its section block cut 16
// cells from the lower trailing edge. Block by block the coarsest level would count the wakes'
// 32 cells (4 on the fourth level) and the cut block's 16 (4 on the third); along the grid's lines
// both count the 48 outward cells of the section: the cut changes the level count, not the sweeps
// a level's cells call for.
TEST(Startup, CoarsestCellsFollowTheGridLines) {
  const Patch far{1, 0, 0}, wall{0, 0, 0}, sym{-2, 0, 0};
  // Gives each of the six faces a single patch that covers it. The blocks are placed apart in x,
  // so it is the links, not touching coordinates, that join the grid lines.
  auto block = [](int imax, int jmax, int kmax, double x0, std::array<Patch, 6> faces) {
    GridBlock b = kes::testing::suite_block(imax, jmax, kmax, x0);
    for (int f = 0; f < 6; ++f) b.faces[f] = {faces[static_cast<std::size_t>(f)]};
    return b;
  };
  // Each link is named from both sides. Block 1's i-max and block 2's i-min point at each other,
  // as do block 2's i-max and block 3's i-min; {2, 3, 3} on block 1's j-min and {2, 1, 3} on block
  // 3's join the wakes, face 3 being j-min.
  const kes::grid::MultiblockGrid c_mesh = kes::testing::make_grid(
      {block(33, 49, 1, 0.0, {far, Patch{2, 2, 1}, Patch{2, 3, 3}, far, sym, sym}),
       block(129, 49, 1, 40.0, {Patch{2, 1, 2}, Patch{2, 3, 1}, wall, far, sym, sym}),
       block(33, 49, 1, 200.0, {Patch{2, 2, 2}, far, Patch{2, 1, 3}, far, sym, sym})});
  const std::array<Patch, 6> alone{far, far, wall, far, sym, sym};
  struct Expect {
    const char* name;
    kes::grid::MultiblockGrid grid;
    const char* levels_key;
    int levels, cells;
  };
  // Each level halves the cells. The C-mesh has 48 outward cells, so four levels leave 48 / 8 = 6.
  // In the cut mesh a fourth level would leave the 16-cell block with 2 cells, so three are made
  // though four are asked for, and 48 / 4 = 12 remain.
  for (const Expect& e :
       {Expect{"worked example", kes::testing::make_grid({block(65, 33, 17, 0.0, alone)}), "3", 3, 4},
        Expect{"worked example, one level", kes::testing::make_grid({block(65, 33, 17, 0.0, alone)}),
               "1", 1, 16},
        Expect{"two-dimensional", kes::testing::make_grid({block(65, 33, 1, 0.0, alone)}), "4", 4, 4},
        Expect{"C-mesh", c_mesh, "4", 4, 6},
        Expect{"C-mesh cut", kes::testing::cut_block_i(c_mesh, 2, 17), "4", 3, 12}}) {
    SCOPED_TRACE(e.name);
    TempDir dir;
    auto keys = kes::testing::steady_euler_keys();
    // levels_key is what the control file asks for, while levels is what the start-up is expected
    // to make; they differ in the last row.
    keys["SOLVER.MULTIGRID.NUM_LEVELS"] = e.levels_key;
    prepare(e.grid.blocks, keys);
    RunConsole r;
    SolverContext ctx = run_startup(r.console);
    ctx.files->run_log.close();
    EXPECT_EQ(ctx.sizes.nmesh, e.levels);
    EXPECT_EQ(ctx.sizes.ncoarse, e.cells);
  }
}

// The file holds one node plane. The start-up has to add the second one, derive the cell width
// from the spacing and write the load surface on both planes.
TEST(Startup, TwoDimensionalGridIsOneCellWide) {
  TempDir dir;
  // 17 x 9 nodes, 1.0 apart in x and 0.25 in z: cell width sqrt(0.25 * 1.0) = 0.5.
  GridBlock b = kes::testing::suite_block(17, 9, 1, 0.0, 0.0, 3.0, 1.0, 0.25, 1.0);
  kes::testing::set_faces(b, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{-1, 0, 0}, Patch{1, 0, 0},
                              Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  auto keys = kes::testing::steady_euler_keys();
  // Quiet mode affects the console: the banner is absent there, while the mesh-quality line is
  // still expected at the end of run.log.
  keys["OUTPUT.VERBOSE"] = "NO";
  prepare({b}, keys);
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  EXPECT_TRUE(ctx.blocks.two_d);
  EXPECT_EQ(ctx.sizes.nmesh, 2);
  EXPECT_DOUBLE_EQ(ctx.settings.span, 0.5);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  // The plane k = 1 is put at y = 0 and the added plane k = 2 at y = span, whatever y the file
  // gives.
  EXPECT_EQ(ctx.grid.current.y[box.node_index(3, 3, 1)], 0.0);  // y of the file discarded
  EXPECT_EQ(ctx.grid.current.y[box.node_index(3, 3, 2)], 0.5);
  EXPECT_DOUBLE_EQ(ctx.metrics.cell_volume[box.index(4, 4, 1)], 0.25 * 0.5);
  EXPECT_EQ(ctx.mesh_quality_grade, "EXCELLENT");
  EXPECT_EQ(r.out.str().find("ALL FLOW"), std::string::npos);  // quiet
  ctx.files->run_log.close();
  const std::string log = whole("run.log");
  EXPECT_EQ(log.substr(log.size() - 71), mesh_quality_line("EXCELLENT") + "\n");
  // The load surface of the j-min face: 17 x 2 nodes, i fastest, on both node planes.
  const std::string loads = whole("LOADS/loads_001.dat");
  // The 24 characters are the two header lines (5 + 6, newlines included) and the first
  // 13-character coordinate.
  EXPECT_EQ(loads.substr(0, 24), " 1 3\n 17 2\n   0.00000000");
  // The point with the highest i on the second plane: x = 16 x 1.0, y = the width 0.5, and z = 0
  // on the j-min face.
  EXPECT_NE(loads.find("  16.00000000   0.50000000   0.00000000\n"), std::string::npos);
}

TEST(Startup, RestartReadsHandWrittenDumps) {
  TempDir dir;
  GridBlock b = kes::testing::suite_block(5, 5, 5);
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.RESTART"] = "YES";
  keys["SIM.RESTART_PATH"] = "old";
  keys["SIM.RESTART_OUTPUT_NUM"] = "3";
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = "1";
  prepare({b}, keys);
  std::filesystem::create_directories("old");
  // 64 records of 5F18.14, each followed by an eddy viscosity that the reader skips.
  std::ostringstream dump;
  // A block of 5 x 5 x 5 nodes has 4 x 4 x 4 = 64 cells. All records are alike, so the test checks
  // how the fields of a record are read, not the order of the cells.
  for (int n = 0; n < 64; ++n)
    dump << "  1.00000000000000  0.50000000000000  0.00000000000000  0.10000000000000"
         << "  2.00000000000000  9.9\n";
  // The name holds the block (0001), the dump (0003, which must agree with SIM.RESTART_OUTPUT_NUM)
  // and the number of the file within that dump (1).
  dir.write("old/block_out_0001_0003_1", dump.str());
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  EXPECT_NE(r.out.str().find("RESTART DATA SYNCHRONISED FOR PROCESSOR    1\n"), std::string::npos);
  const Index n = ctx.blocks.level_box(1, 1).index(2, 3, 4);
  EXPECT_EQ(ctx.flow.rho_u[n], 0.5);
  EXPECT_EQ(ctx.flow.rho_w[n], 0.1);
  // Pressure is not in the dump and is worked out from the five values: the kinetic energy is 0.5
  // (0.5^2 + 0.1^2) / 1 = 0.13, so p = (1.4 - 1)(2.0 - 0.13) = 0.748.
  EXPECT_DOUBLE_EQ(ctx.flow.p[n], 0.4 * (2.0 - 0.5 * (0.25 + 0.01)));
  EXPECT_EQ(ctx.settings.multigrid_start, 1);
}

// An unsteady run on a fixed grid accepts the restart keys but takes its flow, both time levels
// and the turbulence arrays from the free stream. The restart angle of 90 degrees and the rotation
// rate are set so that a start time other than 0 would show.
TEST(Startup, RunTypeOneRestartStartsFromTheFreeStream) {
  TempDir dir;
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "UNSTEADY";
  keys["SIM.UNSTEADY.TYPE"] = "FIXED";
  keys["SOLVER.NUM_PERIODS"] = "1";
  keys["SOLVER.PERIOD_TIMESTEPS"] = "4";
  keys["FLOW.ROTATION.OMEGA"] = "0.5";
  keys["SIM.RESTART"] = "YES";
  keys["SIM.RESTART_THETA"] = "90.0";
  keys["SIM.RESTART_PATH"] = "nowhere";
  keys["SIM.RESTART_OUTPUT_NUM"] = "1";
  keys["SOLVER.METHOD"] = "TURBULENT";
  keys["SOLVER.TURBULENCE_MODEL"] = "SPALART-ALLMARAS";
  keys["SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL"] = "0.1";
  keys["SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL"] = "0.9";
  prepare({kes::testing::suite_block(9, 9, 9)}, keys);
  // A turbulent run stops at start-up without this file, so one wall point is supplied, although
  // the wall distances are not checked here.
  dir.write("surfacedatacc.dat", "1\n0 0 0\n");
  RunConsole r;
  SolverContext ctx = run_startup(r.console);  // reads no dump: "nowhere" does not exist
  EXPECT_NE(r.out.str().find("RESTART DATA SYNCHRONISED FOR PROCESSOR    1\n"), std::string::npos);
  // The arrays hold all levels one after another, and the level's box gives the index. Looking at
  // level 2 shows that the free stream is set beyond the finest grid.
  const LevelBox& coarse = ctx.blocks.level_box(1, 2);
  const Index n = coarse.index(2, 2, 2);
  EXPECT_EQ(ctx.flow.rho[n], 1.0);
  EXPECT_DOUBLE_EQ(ctx.flow.rho_u[n], ctx.free_stream.u);
  EXPECT_DOUBLE_EQ(ctx.time_levels.n_minus_1.rho_u[n], ctx.free_stream.u);
  // No dump holds the turbulence arrays: free-stream values everywhere.
  EXPECT_EQ(ctx.viscous.nu_tilde[n], 3.0);
  // This follows from the Spalart-Allmaras relation with density 1 and nu_tilde = 3: 3 x 27 / (27
  // + 7.1^3) = 81 / 384.911 = 0.21044.
  EXPECT_EQ(ctx.viscous.eddy_viscosity[1], 0.21043825715555026);
  // The mesh of run type 1 does not rotate: the run starts at time 0.
  EXPECT_EQ(ctx.motion.start_time, 0.0);
  EXPECT_EQ(ctx.motion.step_count, 10);
}

// One way to make a good run folder fail: spoil changes the files or the keys, and message is a
// part of the error text that has to appear.
struct BadCase {
  const char* name;
  std::function<void(TempDir&, std::map<std::string, std::string>&)> spoil;
  const char* message;
};

TEST(Startup, BadInputStopsWithAClearMessage) {
  const BadCase cases[] = {
      {"other handedness",
       [](TempDir&, auto&) {
         // Replaces the good grid written by prepare. In the solver's blocks i runs along x and j
         // along z, so i cross j points along -y while k runs along +y; this block is turned the
         // other way.
         kes::testing::write_split_grid("grid.mxg",
                                        kes::testing::make_grid({kes::testing::cartesian_block(5, 5, 5)}));
       },
       "OTHER HANDEDNESS"},
      {"two-dimensional grid of zero width",
       [](TempDir&, auto&) {
         // The node spacing is zero in both x and z, so the width worked out from their product,
         // sqrt(0 x 0), is zero too.
         kes::testing::write_split_grid(
             "grid.mxg", kes::testing::make_grid({kes::testing::suite_block(5, 5, 1, 0.0, 0.0, 0.0, 0.0, 0.0)}));
       },
       "CELL WIDTH OF 0"},
      {"blocksout outside the grid", [](TempDir& d, auto&) { d.write("blocksout.dat", "1\n3\n"); },
       "blocksout.dat"},
      {"six planes in a block",
       [](TempDir& d, auto&) { d.write("vortplanes.ctr", "6\n1 1 1\n1 1 2\n1 1 3\n1 1 4\n1 1 5\n1 2 1\n"); },
       "MORE THAN 5 VORTICITY PLANES"},
      {"plane index outside the block", [](TempDir& d, auto&) { d.write("vortplanes.ctr", "1\n1 2 9\n"); },
       "INDEX 9"},
      {"turbulent run without wall points",
       [](TempDir&, auto& k) {
         // The keys alone spoil this case: prepare writes no wall-point file, and an inviscid run
         // does not need one.
         k["SOLVER.METHOD"] = "TURBULENT";
         k["SOLVER.TURBULENCE_MODEL"] = "SPALART-ALLMARAS";
         k["SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL"] = "0.1";
         k["SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL"] = "0.9";
       },
       "ERROR: surfacedatacc.dat NOT FOUND: A TURBULENT RUN NEEDS THE WALL-SURFACE POINTS, WHICH kestranprep "
       "WRITES WHEN SOLVER.METHOD IS TURBULENT: RUN kestranprep FIRST"},
      {"restart without dumps",
       [](TempDir&, auto& k) {
         k["SIM.RESTART"] = "YES";
         k["SIM.RESTART_PATH"] = "nowhere";
         k["SIM.RESTART_OUTPUT_NUM"] = "1";
       },
       "nowhere/block_out_0001_0001_1 NOT FOUND"},
      {"restart from a dump that is not there",
       [](TempDir& d, auto& k) {
         k["SIM.RESTART"] = "YES";
         k["SIM.RESTART_PATH"] = "./SOLUTION";
         k["SIM.RESTART_OUTPUT_NUM"] = "9";
         // Dumps 2 and 4 exist but 9 is asked for, so the error can be checked for the list of
         // dumps the folder does hold.
         d.write("SOLUTION/block_out_0001_0002_1", "dump 2\n");
         d.write("SOLUTION/block_out_0001_0004_1", "dump 4\n");
       },
       "ERROR: RESTART DUMP ./SOLUTION/block_out_0001_0009_1 NOT FOUND: BLOCK 1 OF DUMP 9 "
       "(SIM.RESTART_OUTPUT_NUM = 9, SIM.RESTART_PATH = ./SOLUTION) IS MISSING; ./SOLUTION HOLDS DUMPS 2, 4. "
       "SET SIM.RESTART_OUTPUT_NUM TO A DUMP THAT HAS EVERY BLOCK"},
      // A folder that cannot be listed is not said to hold no dump.
      {"restart from a folder that cannot be listed",
       [](TempDir& d, auto& k) {
         k["SIM.RESTART"] = "YES";
         k["SIM.RESTART_PATH"] = "old";
         k["SIM.RESTART_OUTPUT_NUM"] = "1";
         d.write("old/block_out_0001_0002_1", "dump 2\n");
         // The hook is asked before a file step and returns an errno value to make it fail, or 0
         // to let it go on. Only the listing of this one folder is refused, so the dump in it
         // stays unlisted, and EACCES supplies the words in brackets.
         kes::set_held_file_step_hook([](const std::string& what, const std::string& path) {
           return what == "list" && path == "old" ? EACCES : 0;
         });
       },
       "IS MISSING; old CANNOT BE LISTED (Permission denied) TO SAY WHICH DUMPS IT HOLDS. SET "
       "SIM.RESTART_OUTPUT_NUM TO A DUMP THAT HAS EVERY BLOCK"},
      {"restart path too long",
       [](TempDir&, auto& k) {
         k["SIM.RESTART"] = "YES";
         // One character over the limit: 59 against the 58 that the message has to name.
         k["SIM.RESTART_PATH"] = std::string(59, 'a');
         k["SIM.RESTART_OUTPUT_NUM"] = "1";
       },
       "58"},
  };
  for (const BadCase& c : cases) {
    TempDir dir;
    auto keys = kes::testing::steady_euler_keys();
    prepare({kes::testing::suite_block(5, 5, 5)}, keys);
    c.spoil(dir, keys);
    // Written a second time because spoil may have changed the keys after prepare wrote them;
    // without this, the cases that change only keys would run as good ones. The grid and the other
    // files are left as spoil made them.
    kes::testing::write_control_file(keys);
    RunConsole r;
    try {
      run_startup(r.console);
      // Recorded without leaving the test, so one case that is wrongly accepted does not hide the
      // results of the others.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    // The hook outlives the case that sets it, so it is cleared after each one; otherwise later
    // listings of the same folder would fail as well.
    kes::set_held_file_step_hook({});
    // None of the cases writes this file, so finding it would mean that the start-up had made it
    // and that a later run could take it for the real wall points.
    EXPECT_FALSE(std::filesystem::exists("surfacedatacc.dat")) << c.name;
  }
}

// A restart reads the interior cells; the halo beyond a boundary-data face (which no boundary
// condition sets) holds the free stream, as in a fresh run, never zeros.
TEST(Startup, RestartGivesBoundaryDataHalosTheFreeStream) {
  TempDir dir;
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.RESTART"] = "YES";
  keys["SIM.RESTART_PATH"] = "old";
  keys["SIM.RESTART_OUTPUT_NUM"] = "1";
  GridBlock b = kes::testing::suite_block(5, 5, 5);
  // Code -5 on i-max is the boundary-data face whose halo is examined below.
  kes::testing::set_faces(b, {Patch{1, 0, 0}, Patch{-5, 0, 0}, Patch{0, 0, 0}, Patch{1, 0, 0},
                              Patch{-2, 0, 0}, Patch{-2, 0, 0}});
  prepare({b}, keys);
  std::filesystem::create_directories("old");
  {
    // The block closes the stream, and so writes out its buffer, before the start-up opens the
    // dump.
    std::ofstream dump(kes::restart_file_path_1("old", 1, 1));
    for (int c = 0; c < 64; ++c)  // rho, rho u, rho v, rho w, rho E of every cell
      dump << "  1.10000000000000  0.30000000000000  0.00000000000000  0.10000000000000"
              "  2.60000000000000\n";
  }
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  // The last interior cell in i and the halo cell next to it, across the i-max face. The dump's
  // density of 1.1 differs from the free stream's, so a halo copied from the interior would be
  // noticed.
  const Index inside = box.index(box.ni, 2, 2), halo = box.index(box.ni + 1, 2, 2);
  EXPECT_DOUBLE_EQ(ctx.flow.rho[inside], 1.1);
  EXPECT_EQ(ctx.flow.rho[halo], ctx.free_stream.rho);
  EXPECT_EQ(ctx.flow.p[halo], ctx.free_stream.p);
  EXPECT_GT(ctx.flow.rho_e[halo], 0.0);
}

TEST(Startup, TurbulentRunTakesWallDistancesFromTheSurfacePoints) {
  TempDir dir;
  auto keys = kes::testing::steady_euler_keys();
  keys["SOLVER.METHOD"] = "TURBULENT";
  keys["SOLVER.TURBULENCE_MODEL"] = "SPALART-ALLMARAS";
  keys["SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL"] = "0.1";
  keys["SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL"] = "0.9";
  prepare({kes::testing::suite_block(9, 9, 1, 0.0, 0.0, 0.0, 0.5, 0.5)}, keys);
  // In a two-dimensional run y must not count: the first point lies at y = 7, yet the nearest
  // distance is taken in the x-z plane. Cell (1, 1) has its centre at (0.25, 0.25), which is
  // sqrt(2) x 0.25 from (0, 0); the point at x = 10 is farther off. On level 2 the centre moves to
  // (0.5, 0.5).
  dir.write("surfacedatacc.dat", "2\n0.0 7.0 0.0\n 10.0 0.0 0.0\n");
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  EXPECT_DOUBLE_EQ(ctx.viscous.wall_distance[box.index(1, 1, 1)], std::sqrt(2.0) * 0.25);
  EXPECT_EQ(ctx.viscous.nu_tilde[box.index(1, 1, 1)], 3.0);
  EXPECT_EQ(ctx.viscous.eddy_viscosity[box.index(2, 2, 1)], 0.21043825715555026);
  EXPECT_EQ(ctx.viscous.eddy_viscosity[box.index(0, 2, 1)], 0.0);  // ghosts not set
  const LevelBox& coarse = ctx.blocks.level_box(1, 2);
  EXPECT_DOUBLE_EQ(ctx.viscous.wall_distance[coarse.index(1, 1, 1)], std::sqrt(2.0) * 0.5);
  // A file without points: a warning, and every distance 100000.
  dir.write("surfacedatacc.dat", "0\n");
  RunConsole q;
  SolverContext none = run_startup(q.console);
  EXPECT_NE(q.out.str().find("HOLDS NO WALL POINTS"), std::string::npos);
  EXPECT_EQ(none.viscous.wall_distance[box.index(3, 3, 1)], 100000.0);
}

// Starts a static aeroelastic run twice in one folder, first with compact coupling matrices and
// then with full ones. The second start checks that full matrices are cut up and that the context
// then refers to the pieces.
TEST(Startup, StaticAeroelasticRunWithCompactMatrices) {
  TempDir dir;
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "AERO";
  keys["SIM.AERO.TYPE"] = "STATIC";
  keys["SOLVER.NUM_PERIODS"] = "2";
  keys["SOLVER.PERIOD_TIMESTEPS"] = "4";
  keys["FLOW.ROTATION.AXIS"] = "Z";
  keys["SCALE.GAMMA"] = "1.3";
  prepare({kes::testing::suite_block(5, 5, 5)}, keys);
  // After the model's name come the mode whose frequency is taken (2), the number of modes used
  // (3), the sub-iterations (1), the monitored node and component, the two matrix names, the
  // format (1 for compact, 0 for full) and a damping value for each of the model's five modes.
  dir.write("structure.ctr", "model.dat\n2\n3\n1\n1 3\n./COUPLING/disp\n./COUPLING/load\n1\n"
                            "0.01\n0.01\n0.01\n0.01\n0.01\n");
  kes::testing::ModalModelSpec model;
  model.frequencies = {12.5, 20.0, 31.0, 40.0, 52.0};
  model.nn = 2;
  // Each of the five modes has 2 nodes x 3 components = 6 values.
  model.shapes.assign(5, std::vector<double>(6, 0.5));
  model.coordinates = {0, 0, 0, 1, 0, 0};
  kes::testing::write_modal_model("model.dat", model);
  dir.write("COUPLING/loadmeshcc.xyz", "7\n");
  dir.write("gridmotion.ctr", "0\n");
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  const std::string out = r.out.str();
  for (const char* text : {" AEROELASTIC CASE \n", " ==> OPENING STRUCTURAL AND COUPLING FILES:\n",
                           "    model.dat    ./COUPLING/disp    ./COUPLING/load\n",
                           " NUMBER OF MODES IN MODEL:   5\n", " NUMBER OF MODES TO BE USED: 3\n",
                           " Matrix format is compact.\n"})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  EXPECT_EQ(ctx.sizes.nloadpts, 7);
  EXPECT_EQ(ctx.load_mesh.x.size(), 7u);
  // Mode 2 has 20 cycles per unit time in the model; the context holds it as an angular frequency,
  // 20 x 2 pi = 125.66.
  EXPECT_DOUBLE_EQ(ctx.aeroelastic.frequency, 20.0 * 6.283185307179586);
  EXPECT_EQ(ctx.settings.gamma, 1.3);  // scales are kept from run type 4 on
  // Two periods of 4 steps make 8, and the count is 6 more; the run of one period of 4 steps above
  // likewise gives 10.
  EXPECT_EQ(ctx.motion.step_count, 14);
  EXPECT_EQ(ctx.motion.step_table.size(), 22u);
  // The history files stay open for the run, so they are closed here before their headers are
  // read.
  for (auto& f : ctx.files->aeroelastic_history) f.close();
  EXPECT_EQ(whole("AEROELAST/force.plt"),
            " title= \"Force Component History \" \n  VARIABLES= \"x\" \"y\" \"z\" \"Fx\" \"Fy\" \"Fz\" \n");
  EXPECT_EQ(whole("AEROELAST/output_node_history.plt"),
            " title= \"Output Node History \" \n VARIABLES= \"Time\" \"Displacement\" \"Modal Energy\" \n");
  const std::string kout = whole("kestran.out");
  EXPECT_NE(kout.find("Cmz      (z)\n" + std::string(80, '-') + "\n"), std::string::npos);
  // Full matrices are cut into partitions at start-up and the names become the partition stems.
  dir.write("structure.ctr", "model.dat\n2\n3\n1\n1 3\n./COUPLING/disp\n./COUPLING/load\n0\n"
                            "0.01\n0.01\n0.01\n0.01\n0.01\n");
  kes::testing::write_coupling_dat(4, 2);
  // The piece sizes have to fit the model: the load matrix is 2 structural nodes by 7 load points,
  // 14 values, and the displacement matrix 4 by 2, 8 values.
  kes::testing::write_full_pieces("./COUPLING/load", std::vector<double>(14, 0.5), 2, 7, 2, true);
  kes::testing::write_full_pieces("./COUPLING/disp", std::vector<double>(8, 0.5), 4, 2, 4, false);
  RunConsole q;
  SolverContext full = run_startup(q.console);
  EXPECT_EQ(full.aeroelastic.load_matrix, "./COUPLING/cmatrixc_part");
  EXPECT_EQ(full.aeroelastic.displacement_matrix, "./COUPLING/cmatrixv_part");
  EXPECT_TRUE(std::filesystem::exists("COUPLING/cmatrixc_part_001"));
  EXPECT_TRUE(std::filesystem::exists("COUPLING/cmatrixv_part_001"));
  EXPECT_NE(q.out.str().find(" Matrix format is full.\n"), std::string::npos);
}


// Each case changes one setting and keeps the rest at values the start-up accepts, so the message
// can come only from that setting.
TEST(Startup, AeroelasticSetUpRefusesWhatTheCouplingCannotRun) {
  struct Case {
    const char* what;
    int subiterations, node, component, wall_code;
    const char* scale_length;
    const char* expect;
  };
  // The accepted values are one sub-iteration, node 1, component 3, wall code -1 and length scale
  // 1. The model has 2 nodes with 3 components each, so node 3 and component 4 are each the first
  // value out of range.
  const Case cases[] = {
      {"no sub-iteration", 0, 1, 3, -1, "1.0", "RECORD 4: 0 COUPLING SUB-ITERATIONS"},
      {"node outside", 1, 3, 3, -1, "1.0", "MONITORING NODE 3 AND COMPONENT 3"},
      {"component outside", 1, 1, 4, -1, "1.0", "MONITORING NODE 1 AND COMPONENT 4"},
      {"length scale", 1, 1, 3, -1, "2.0", "SCALE.LENGTH = 2"},
      {"code-0 moving wall", 1, 1, 3, 0, "1.0", "IS A WALL OF CODE 0 ON MOVING SURFACE 1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto keys = kes::testing::steady_euler_keys();
    keys["SIM.TYPE"] = "AERO";
    keys["SIM.AERO.TYPE"] = "DYNAMIC";
    keys["SOLVER.NUM_PERIODS"] = "1";
    keys["SOLVER.PERIOD_TIMESTEPS"] = "4";
    keys["SCALE.LENGTH"] = c.scale_length;
    keys["FLOW.ROTATION.AXIS"] = "Z";
    keys["FLOW.ROTATION.OMEGA"] = "0.0";
    GridBlock b = kes::testing::suite_block(5, 5, 1);
    // For a wall patch the second number is the moving surface it belongs to: the j-min face is on
    // surface 1 in each case, and only its code varies.
    kes::testing::set_faces(b, {Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{c.wall_code, 1, 0},
                                Patch{1, 0, 0}, Patch{1, 0, 0}, Patch{1, 0, 0}});
    prepare({b}, keys);
    kes::testing::ModalModelSpec model;
    model.frequencies = {10.0};
    model.nn = 2;
    model.shapes = {std::vector<double>(6, 1.0)};
    model.coordinates = {0, 0, 0, 1, 0, 0};
    kes::testing::write_modal_model("model.dat", model);
    kes::testing::StructureControl sc;
    sc.model_file = "model.dat";
    sc.subiterations = c.subiterations;
    sc.monitor_node = c.node;
    sc.monitor_component = c.component;
    sc.damping = {0.0};
    kes::testing::write_structure_ctr(sc);
    dir.write("COUPLING/loadmeshcc.xyz", "4\n");
    dir.write("gridmotion.ctr", "0\n");
    RunConsole r;
    try {
      run_startup(r.console);
      ADD_FAILURE() << c.what;
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace kes::solver::setup

namespace kes::solver::setup {
namespace {

// A two-dimensional run of type 3 on one 8 x 8 block whose j-min face (z = 0) is the moving
// surface, pitching about y through x = 2 (3 degrees, k = 0.5).
std::map<std::string, std::string> deforming_keys() {
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "UNSTEADY";
  keys["SIM.UNSTEADY.TYPE"] = "DEFORM";
  keys["SOLVER.NUM_PERIODS"] = "1";
  keys["SOLVER.PERIOD_TIMESTEPS"] = "16";
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = "2";
  keys["FLOW.ROTATION.OMEGA"] = "0.0";
  keys["FLOW.ROTATION.AXIS"] = "Y";
  return keys;
}

void write_deforming_files(TempDir& dir) {
  std::ostringstream surf;
  // One surface of nine points at x = 0 to 8 on z = 0, where the nine nodes of the block's j-min
  // face lie. The motion is carried from these points into the grid, so they have to match it.
  surf << "1\n9\n";
  for (int i = 0; i < 9; ++i) surf << i << ".0 0.0 0.0 0\n";
  dir.write("MOTION/surfdata.dat", surf.str());
  std::ostringstream centres;
  centres << "9\n";
  for (int i = 1; i <= 9; ++i) centres << i << "\n";
  dir.write("MOTION/surfpoints.dat", centres.str());
  dir.write("rbfmesh.ctr", "5\n6.0\n3.0\n0.0\n0\n");
  dir.write("gridmotion.ctr",
            "1\n0 0 0\n0.0  0.0  0.0  0.0  0.0  0.0  0.0\n2.0 0.0 0.0\n3.0 0.0 0.5\n0.0\n"
            "0.0  0.0  0.0  0.0  0.0  0.0  0.0\n");
}

TEST(Startup, MovingGridSettingsAreRefusedAtSetUp) {
  TempDir dir;
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "UNSTEADY";
  keys["SIM.UNSTEADY.TYPE"] = "RIGID";
  keys["SOLVER.NUM_PERIODS"] = "1";
  keys["SOLVER.PERIOD_TIMESTEPS"] = "4";
  keys["FLOW.ROTATION.OMEGA"] = "0.5";
  // The two-dimensional grid lies in the x-z plane, so this axis lies in the plane instead of
  // normal to it. The error has to name the key.
  keys["FLOW.ROTATION.AXIS"] = "Z";
  prepare({kes::testing::suite_block(9, 9, 1)}, keys);
  RunConsole r;
  try {
    run_startup(r.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("FLOW.ROTATION.AXIS"), std::string::npos) << e.what();
  }
  // A deforming run whose rbfmesh.ctr holds a basis with an unbounded correction.
  TempDir other;
  prepare({kes::testing::suite_block(9, 9, 1)}, deforming_keys());
  write_deforming_files(other);
  // Has to come after write_deforming_files, which writes an accepted rbfmesh.ctr with basis 5;
  // this one replaces it.
  other.write("rbfmesh.ctr", "2\n6.0\n3.0\n0.0\n0\n");
  RunConsole r2;
  try {
    run_startup(r2.console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("rbfmesh.ctr"), std::string::npos) << e.what();
  }
}

// After a restart the grid levels are computed afresh from the motion law, and the finest volumes
// come from the dumps. The test repeats the motion computation itself and compares, using dump
// values that differ from the geometry so that the source of each number can be told.
TEST(Startup, DeformingRestartRebuildsTheGridLevelsFromTheMotionLaw) {
  TempDir dir;
  auto keys = deforming_keys();
  keys["SIM.RESTART"] = "YES";
  keys["SIM.RESTART_THETA"] = "135.0";
  keys["SIM.RESTART_PATH"] = "old";
  keys["SIM.RESTART_OUTPUT_NUM"] = "1";
  prepare({kes::testing::suite_block(9, 9, 1)}, keys);
  write_deforming_files(dir);
  // Dumps of 64 cells: the state, grid values that are not used, and the finest volumes.
  std::string one, two;
  // The undeformed cells are 1 x 1 x 1, so 1.01 and 1.02 can only come from the dumps, and each
  // points to its own file. A node placed at 9.0 would mean that the dumped grid had been used.
  for (int c = 0; c < 64; ++c) {
    one += " 1.0 0.5 0.0 0.1 2.0 9.0 9.0 9.0 1.01\n";
    two += " 1.0 0.5 0.0 0.1 2.0 9.0 9.0 9.0 1.02\n";
  }
  dir.write("old/block_out_0001_0001_1", one);
  dir.write("old/block_out_0001_0001_2", two);
  RunConsole r;
  SolverContext ctx = run_startup(r.console);
  const double t0 = ctx.motion.start_time, dt = ctx.motion.step_table[0];
  // The restart angle is a share of the motion's period, 135 / 360 = 0.375, and not an angle of
  // rotation: the rotation rate is zero here.
  EXPECT_DOUBLE_EQ(t0, ctx.motion.motion_period * 135.0 / 360.0);
  // Level n is the deformed grid at t0, level n - 1 at t0 - dt; every node, both planes.
  NodeCoordinates at_t0 = ctx.grid.reference, before = ctx.grid.reference;
  std::ostringstream sink;
  motion::prescribed_node_positions(ctx.blocks, ctx.grid.reference, t0, ctx.motion.motion_period,
                                    ctx.settings.span, at_t0, sink);
  motion::prescribed_node_positions(ctx.blocks, ctx.grid.reference, t0 - dt,
                                    ctx.motion.motion_period, ctx.settings.span, before, sink);
  const LevelBox& fine = ctx.blocks.level_box(1, 1);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 9; ++j)
      for (int i = 1; i <= 9; ++i) {
        const Index n = fine.node_index(i, j, k);
        // Equality is exact because both sides come from the same computation on the same
        // reference grid. ASSERT stops at the first wrong node instead of reporting up to 162 of
        // them.
        ASSERT_EQ(ctx.grid.level_n.x[n], at_t0.x[n]);
        ASSERT_EQ(ctx.grid.level_n.z[n], at_t0.z[n]);
        ASSERT_EQ(ctx.grid.level_n_minus_1.z[n], before.z[n]);
      }
  // The surface has moved (3 degrees about x = 2 at full amplitude).
  EXPECT_GT(std::fabs(ctx.grid.level_n.z[fine.node_index(1, 1, 1)]), 0.01);
  // Finest volumes from the dumps; coarse volumes those of the rebuilt grids, all positive.
  EXPECT_EQ(ctx.metrics.cell_volume[fine.index(3, 3, 1)], 1.01);
  EXPECT_EQ(ctx.time_levels.n.volume[fine.index(3, 3, 1)], 1.02);
  const LevelBox& coarse = ctx.blocks.level_box(1, 2);
  for_interior_cells(coarse, [&](int, int, int, Index n) {
    EXPECT_GT(ctx.metrics.cell_volume[n], 0.0);
    EXPECT_GT(ctx.time_levels.n.volume[n], 0.0);
    EXPECT_NEAR(ctx.metrics.cell_volume[n], 4.0, 0.5);  // 2 x 2 cells, somewhat deformed
  });
}

}  // namespace
}  // namespace kes::solver::setup
