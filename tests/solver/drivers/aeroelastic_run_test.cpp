// A static aeroelastic run (run type 4) through the start-up and the driver on a small
// two-dimensional grid whose bottom wall moves with a two-node structure, and the start-up of a
// dynamic restart from it, which re-deforms the grid at the committed structural state.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/console.hpp"
#include "common/listread.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/setup/startup.hpp"
#include "support/aeroelastic_files.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace kes::solver {
namespace {

namespace fs = std::filesystem;

using kes::testing::RunConsole;

std::string whole(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(AeroelasticRun, StaticRunMovesTheWallAndARestartRebuildsItsGridBitForBit) {
  kes::testing::TempDir dir;
  kes::testing::write_heave_twist_block_case(20.0, 2, 0.01);
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "AERO";
  keys["SIM.AERO.TYPE"] = "STATIC";
  keys["SOLVER.PERIOD_TIMESTEPS"] = "1";
  keys["SOLVER.NUM_PERIODS"] = "1";
  keys["SOLVER.MAX_CYCLES"] = "3";
  keys["SOLVER.MIN_CYCLES"] = "2";
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = "2";
  keys["FLOW.ROTATION.AXIS"] = "Y";
  keys["FLOW.ROTATION.OMEGA"] = "0.0";
  kes::testing::write_control_file(keys);

  std::vector<double> final_x, final_z;
  {
    RunConsole r;
    SolverContext ctx = setup::run_startup(r.console);
    run_solver(ctx, r.console);
    const LevelBox& box = ctx.blocks.level_box(1, 1);
    // Seven physical steps (1 x 1 + 6), one structural step each (static: one sub-iteration).
    for (auto& f : ctx.files->aeroelastic_history) f.flush();
    EXPECT_EQ(count_of(whole("AEROELAST/struct_history.plt"), "ZONE"), 7);
    EXPECT_EQ(count_of(whole("AEROELAST/aero_history.plt"), "ZONE"), 7);
    EXPECT_EQ(count_of(whole("AEROELAST/force.plt"), "ZONE"), 7);
    EXPECT_EQ(count_of(whole("AEROELAST/output_node_history.plt"), "\n"), 2 + 7);
    const double q = ListReader("AEROELAST/x").read_real();
    EXPECT_NE(q, 0.0);
    // The wall follows the structure: the node at x = -1 (structural node 1) by q in z, the
    // reference untouched; the top (far field) moves less.
    const Index wall = box.index(0, 0, 0), top = box.index(0, box.nj, 0);
    EXPECT_NEAR(ctx.grid.current.z[wall] - ctx.grid.reference.z[wall], q, 1e-12);
    EXPECT_LT(std::fabs(ctx.grid.current.z[top] - ctx.grid.reference.z[top]), std::fabs(q));
    // kestran.out ends every line with the monitored displacement.
    std::istringstream out(whole("kestran.out"));
    std::string line, last;
    while (std::getline(out, line))
      if (!line.empty()) last = line;
    EXPECT_EQ(last.size(), 6u + 11 + 8 + 5 * 9 + 8) << last;
    // The final grid of the run, both node planes.
    for (int k = 0; k <= 1; ++k)
      for (int j = 0; j <= box.nj; ++j)
        for (int i = 0; i <= box.ni; ++i) {
          final_x.push_back(ctx.grid.current.x[box.index(i, j, k)]);
          final_z.push_back(ctx.grid.current.z[box.index(i, j, k)]);
        }
  }

  // A dynamic restart from the last dump of the static run.
  int last_dump = 0;
  for (const auto& e : fs::directory_iterator("SOLUTION")) {
    const std::string n = e.path().filename().string();  // block_out_0001_NNNN_1
    if (n.size() == 21 && n.substr(0, 15) == "block_out_0001_" && n.substr(19) == "_1")
      last_dump = std::max(last_dump, std::stoi(n.substr(15, 4)));
  }
  ASSERT_GT(last_dump, 0);
  keys["SIM.AERO.TYPE"] = "DYNAMIC";
  keys["SIM.RESTART"] = "YES";
  keys["SIM.RESTART_PATH"] = "./SOLUTION";
  keys["SIM.RESTART_THETA"] = "0.0";
  keys["SIM.RESTART_OUTPUT_NUM"] = std::to_string(last_dump);
  keys["SOLVER.CONVECTIVE_SCHEME"] = "ROE";
  kes::testing::write_control_file(keys);
  RunConsole r;
  SolverContext ctx = setup::run_startup(r.console);
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  std::size_t e = 0;
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j <= box.nj; ++j)
      for (int i = 0; i <= box.ni; ++i, ++e) {
        ASSERT_EQ(ctx.grid.current.x[box.index(i, j, k)], final_x[e]) << i << ' ' << j << ' ' << k;
        ASSERT_EQ(ctx.grid.current.z[box.index(i, j, k)], final_z[e]) << i << ' ' << j << ' ' << k;
      }
  // The volumes the conservation law starts from are those of the deformed grid.
  EXPECT_EQ(ctx.time_levels.n.volume[box.index(1, 1, 1)], ctx.metrics.cell_volume[box.index(1, 1, 1)]);
  EXPECT_NE(r.out.str().find(" Coupling Step: 0 of 2. Solving structure."), std::string::npos);
}

}  // namespace
}  // namespace kes::solver
