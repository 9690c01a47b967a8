/*
 * Writes the flow of two small blocks as dump files under SOLUTION and checks the file names, the
 * line order, the column widths and the numbers as text; the last tests read the files back
 * through the restart readers. Each test makes its TempDir before it calls build, because build
 * creates SOLUTION relative to the working directory. The writers take the dump and state counters
 * by reference and advance them, so the order of the calls decides which number a file gets.
 */
#include "solver/output/dumps.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "fixture.hpp"
#include "solver/setup/initial_state.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::output {
namespace {

using testing::CartesianBlock;

// A file that can't be opened gives an empty vector, not an error, so the tests assert the line
// count before they index a line.
std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Two blocks (2 x 3 x 2 and 3 x 1 x 2 cells) with a distinct value in every cell and variable.
void build(SolverContext& ctx, bool two_d = false) {
  CartesianBlock a, b;
  a.ni = 2;
  a.nj = 3;
  a.nk = 2;
  b.ni = 3;
  b.nj = 1;
  b.nk = 2;
  b.x0 = 5.0;
  testing::build_context(ctx, {a, b}, two_d);
  ctx.settings.gamma = 1.4;
  for (int blk = 1; blk <= 2; ++blk) {
    const LevelBox& box = ctx.blocks.level_box(blk, 1);
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index c = box.index(i, j, k);
          // Block, i, j and k each own one decimal digit, so a printed value tells its cell: cell
          // (3, 1, 2) of block 2 has s = 0.2312. This holds while every index stays below ten.
          const double s = blk * 0.1 + i * 0.01 + j * 0.001 + k * 0.0001;
          ctx.flow.rho[c] = 1.0 + s;
          ctx.flow.rho_u[c] = 0.5 - s;
          ctx.flow.rho_v[c] = 0.25 * s;
          ctx.flow.rho_w[c] = -0.125 - s;
          ctx.flow.rho_e[c] = 2.5 + s;
          ctx.viscous.eddy_viscosity[c] = 10.0 * s;
          // The old time level has offsets of its own (0.9 against 1.0 for the density), so a
          // writer or reader that mixes up the levels gives a wrong number.
          ctx.time_levels.n.rho[c] = 0.9 + s;
          ctx.time_levels.n.rho_u[c] = 0.4 - s;
          ctx.time_levels.n.rho_v[c] = 0.2 * s;
          ctx.time_levels.n.rho_w[c] = -0.1 - s;
          ctx.time_levels.n.rho_e[c] = 2.4 + s;
          ctx.time_levels.n.volume[c] = 0.75 + s;
          ctx.metrics.cell_volume[c] = 0.8 + s;
          // Level n moves in x and level n-1 in z, which makes the two grids differ from each
          // other.
          ctx.grid.level_n.x[c] += 0.01;
          ctx.grid.level_n_minus_1.z[c] -= 0.02;
        }
  }
  std::filesystem::create_directory("SOLUTION");
}

TEST(Dumps, SolutionDumpLinesAndOrder) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  build(ctx);
  int dump = 7;
  write_solution_dump(ctx, dump);
  EXPECT_EQ(dump, 8);
  const auto l = lines_of("SOLUTION/block_out_0001_0007_1");
  // One line for each interior cell, 2 x 3 x 2; halo cells are not written.
  ASSERT_EQ(l.size(), 12u);
  // Cell (1, 1, 1) of block 1: s = 0.1111; then i fastest, j, k.
  EXPECT_EQ(l[0],
            "  1.11110000000000  0.38890000000000  0.02777500000000 -0.23610000000000"
            "  2.61110000000000");
  EXPECT_EQ(l[1].substr(0, 18), "  1.12110000000000");  // (2, 1, 1)
  EXPECT_EQ(l[2].substr(0, 18), "  1.11210000000000");  // (1, 2, 1)
  // The k = 1 layer takes the first 2 x 3 = 6 lines, so the second layer starts at index 6.
  EXPECT_EQ(l[6].substr(0, 18), "  1.11120000000000");  // (1, 1, 2)
  // Five columns of 18 characters: density, three momenta and energy.
  for (const auto& line : l) EXPECT_EQ(line.size(), 90u);
  EXPECT_EQ(lines_of("SOLUTION/block_out_0002_0007_1").size(), 6u);
}

TEST(Dumps, TurbulentLinesCarryTheEddyViscosity) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  build(ctx);
  ctx.settings.method = MethodKey::TURB;
  int dump = 1, state = 1;
  write_solution_dump(ctx, dump);
  // Both writers draw on the same dump counter, so the state dump becomes number 2; the state
  // counter counts the state dumps alone.
  write_state_dump(ctx, dump, state);
  const auto s = lines_of("SOLUTION/block_out_0001_0001_1");
  const auto t = lines_of("SOLUTION/block_out_0001_0002_1");
  ASSERT_EQ(s.size(), 12u);
  ASSERT_EQ(t.size(), 12u);
  EXPECT_EQ(s[0].size(), 106u);
  // The sixth column starts after the 90 characters of flow values and holds 10 s = 1.111. It is
  // 16 wide in a solution dump and 20 wide in a state dump, hence lines of 106 and 110.
  EXPECT_EQ(s[0].substr(90), "    1.1110000000");  // F16.10
  EXPECT_EQ(t[0].size(), 110u);
  EXPECT_EQ(t[0].substr(90), "    1.11100000000000");  // F20.14
  EXPECT_EQ(dump, 3);
  EXPECT_EQ(state, 2);
}

TEST(Dumps, DumpFlagsAndCounters) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  build(ctx);
  // One flag for each block, in block order. Zero leaves the block out of solution dumps, while
  // state dumps ignore the flags.
  ctx.blocks.dump_flag = {0, 1};
  int dump = 4, state = 2;
  write_state_dump(ctx, dump, state);  // dump 4: every block
  write_solution_dump(ctx, dump);      // dump 5: block 2 only
  EXPECT_TRUE(std::filesystem::exists("SOLUTION/block_out_0001_0004_1"));
  EXPECT_TRUE(std::filesystem::exists("SOLUTION/block_out_0002_0004_1"));
  EXPECT_FALSE(std::filesystem::exists("SOLUTION/block_out_0001_0005_1"));
  EXPECT_TRUE(std::filesystem::exists("SOLUTION/block_out_0002_0005_1"));
  // No flagged block: no file, the number still advances.
  ctx.blocks.dump_flag = {0, 0};
  write_solution_dump(ctx, dump);
  EXPECT_EQ(dump, 7);
  EXPECT_EQ(state, 3);
  EXPECT_FALSE(std::filesystem::exists("SOLUTION/block_out_0002_0006_1"));
}

TEST(Dumps, RestartPairLines) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  build(ctx);
  int dump = 2, state = 1;
  // The pair shares one dump number and differs in the last part of the file name, so each counter
  // advances by one, not two.
  write_restart_dump_pair(ctx, dump, state);
  EXPECT_EQ(dump, 3);
  EXPECT_EQ(state, 2);
  const auto one = lines_of("SOLUTION/block_out_0002_0002_1");
  const auto two = lines_of("SOLUTION/block_out_0002_0002_2");
  ASSERT_EQ(one.size(), 6u);
  ASSERT_EQ(two.size(), 6u);
  // Nine columns of 18: five flow values, three grid coordinates and a cell volume. The first file
  // holds the current flow with grid level n, the second the flow of time level n with grid level
  // n-1.
  for (const auto& l : one) EXPECT_EQ(l.size(), 162u);
  for (const auto& l : two) EXPECT_EQ(l.size(), 162u);
  // Block 2, cell (1, 1, 1): the grid at the same box position, node (1, 1, 1) counted from 0
  // (x = 5 + 1, moved by 0.01 in level n and by -0.02 in z in level n-1).
  EXPECT_EQ(one[0].substr(90), "  6.01000000000000  1.00000000000000  1.00000000000000"
                               "  1.01110000000000");
  EXPECT_EQ(two[0].substr(0, 18), "  1.11110000000000");  // rho(n) = 0.9 + 0.2111
  EXPECT_EQ(two[0].substr(90), "  6.00000000000000  1.00000000000000  0.98000000000000"
                               "  0.96110000000000");
}

TEST(Dumps, TwoDimensionalDumpsWriteTheCellPlane) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  build(ctx, true);
  int dump = 1;
  write_solution_dump(ctx, dump);
  const auto l = lines_of("SOLUTION/block_out_0001_0001_1");
  ASSERT_EQ(l.size(), 6u);  // I x J
  // The 1 in the fourth decimal is the k digit of s, so the plane written is k = 1.
  EXPECT_EQ(l[0].substr(0, 18), "  1.11110000000000");
}

TEST(Dumps, ExistingFilesAreReplacedAndOutOfRangeValuesShowAsterisks) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  build(ctx);
  // Longer than the new dump of 12 x 91 = 1092 characters, so any old text left behind would show
  // up as an extra line.
  dir.write("SOLUTION/block_out_0001_0001_1", std::string(5000, 'x') + "\n");
  // With 14 decimals, a column of 18 has room for three characters before the point. 1000 would
  // need 19 in all, so the column is filled with asterisks.
  ctx.flow.rho[ctx.blocks.level_box(1, 1).index(1, 1, 1)] = 1000.0;
  int dump = 1;
  write_solution_dump(ctx, dump);
  const auto l = lines_of("SOLUTION/block_out_0001_0001_1");
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l[0].substr(0, 18), std::string(18, '*'));
}

TEST(Dumps, NumbersBeyondFourDigitsStopWithAMessage) {
  kes::testing::TempDir dir;
  SolverContext ctx;
  build(ctx);
  int dump = 10000;
  EXPECT_THROW(write_solution_dump(ctx, dump), FatalError);
  // The number is refused before any file is opened, so not even an empty one is left.
  EXPECT_TRUE(std::filesystem::is_empty("SOLUTION"));
}

// ---- round trips through the restart readers ---------------------------------------------------

void expect_same_flow(const SolverContext& a, const SolverContext& b) {
  // Compares the interior cells of every block. The dumps keep 14 decimals, which rounds a value
  // by at most 0.5e-14, so the tolerance of 1e-14 covers the trip through text.
  for (int blk : a.blocks.block_order) {
    const LevelBox& box = a.blocks.level_box(blk, 1);
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index c = box.index(i, j, k);
          EXPECT_NEAR(b.flow.rho[c], a.flow.rho[c], 1e-14);
          EXPECT_NEAR(b.flow.rho_u[c], a.flow.rho_u[c], 1e-14);
          EXPECT_NEAR(b.flow.rho_v[c], a.flow.rho_v[c], 1e-14);
          EXPECT_NEAR(b.flow.rho_w[c], a.flow.rho_w[c], 1e-14);
          EXPECT_NEAR(b.flow.rho_e[c], a.flow.rho_e[c], 1e-14);
        }
  }
}

void restart_settings(SolverContext& ctx, int dump) {
  ctx.settings.restart_path = "./SOLUTION";
  ctx.settings.restart_output_num = dump;
}

TEST(DumpRoundTrip, SteadyRestartReadsTheSolutionAndStateDumps) {
  kes::testing::TempDir dir;
  SolverContext out;
  build(out);
  out.settings.method = MethodKey::TURB;
  int dump = 1, state = 1;
  write_solution_dump(out, dump);
  write_state_dump(out, dump, state);
  // Number 1 is the solution dump and number 2 the state dump. One reader must take both, although
  // their eddy viscosity columns differ in width.
  for (int n : {1, 2}) {
    SolverContext in;
    build(in);
    // build gives this context the same flow as the one dumped, so the density is cleared to show
    // that it really comes from the file.
    std::fill(in.flow.rho.begin(), in.flow.rho.end(), 0.0);
    restart_settings(in, n);
    setup::read_restart_steady(in);
    expect_same_flow(out, in);
  }
}

TEST(DumpRoundTrip, RigidAndDeformingRestartsReadThePair) {
  kes::testing::TempDir dir;
  SolverContext out;
  build(out);
  int dump = 3, state = 1;
  write_restart_dump_pair(out, dump, state);
  {
    SolverContext in;
    build(in);
    restart_settings(in, 3);
    setup::read_restart_rigid(in);
    expect_same_flow(out, in);
    // The last cell of block 2, so its value comes from the final line of the second file.
    const Index c = in.blocks.level_box(2, 1).index(3, 1, 2);
    EXPECT_NEAR(in.time_levels.n.rho_e[c], out.time_levels.n.rho_e[c], 1e-14);
  }
  {
    SolverContext in;
    build(in);
    // Cleared because build would otherwise leave the expected coordinates in place.
    std::fill(in.grid.level_n.x.begin(), in.grid.level_n.x.end(), 0.0);
    restart_settings(in, 3);
    setup::read_restart_deforming(in);
    expect_same_flow(out, in);
    const Index c = in.blocks.level_box(1, 1).index(2, 3, 2);
    EXPECT_NEAR(in.grid.level_n.x[c], out.grid.level_n.x[c], 1e-14);
    EXPECT_NEAR(in.grid.level_n_minus_1.z[c], out.grid.level_n_minus_1.z[c], 1e-14);
    // The current volume comes from the first file of the pair and the volume of time level n from
    // the second. They differ by 0.05 in every cell, so a swap would be seen.
    EXPECT_NEAR(in.metrics.cell_volume[c], out.metrics.cell_volume[c], 1e-14);
    EXPECT_NEAR(in.time_levels.n.volume[c], out.time_levels.n.volume[c], 1e-14);
  }
}

}  // namespace
}  // namespace kes::solver::output
