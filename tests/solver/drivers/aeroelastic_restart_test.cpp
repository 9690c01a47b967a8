// A dynamic aeroelastic run (run type 5) with one lightly damped mode over several structural
// periods, and the same run interrupted: stopped at one of its dumps and restarted from that dump
// and the modal state files the stopped run left. The restart re-deforms the grid at the
// committed structural state, which gives the stopped run's last grid bit for bit, and the
// structure continues its history. A dump holds the current flow only: the restarted run starts
// its time integration afresh (both earlier flow and grid levels equal to the current ones, the
// cell volumes recomputed from the grid) and its monitor from its first-cycle factors, so the flow
// continues to the accuracy of one physical step, not to the dump's digits. Given that state in
// memory, the restart continues the history to the monitor's first-sweep factor alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/format.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/setup/startup.hpp"
#include "support/aeroelastic_files.hpp"
#include "support/grids.hpp"
#include "support/run_folder.hpp"
#include "support/tempdir.hpp"

namespace kes::solver {
namespace {

namespace fs = std::filesystem;

constexpr int kStepsPerPeriod = 8;

std::map<std::string, std::string> keys_of(int periods) {
  auto keys = kes::testing::steady_euler_keys();
  keys["SIM.TYPE"] = "AERO";
  keys["SIM.AERO.TYPE"] = "DYNAMIC";
  keys["SOLVER.PERIOD_TIMESTEPS"] = std::to_string(kStepsPerPeriod);
  keys["SOLVER.NUM_PERIODS"] = std::to_string(periods);
  keys["SOLVER.CONVECTIVE_SCHEME"] = "ROE";
  keys["SOLVER.MAX_CYCLES"] = "4";
  keys["SOLVER.MIN_CYCLES"] = "1";
  keys["SOLVER.MULTIGRID.NUM_LEVELS"] = "2";
  keys["FLOW.ROTATION.AXIS"] = "Y";
  keys["FLOW.ROTATION.OMEGA"] = "0.0";
  keys["OUTPUT.VERBOSE"] = "NO";
  // A solution dump at the end of every physical step (the motion period is the structural
  // reference period of kStepsPerPeriod steps); no two-file dumps, no vorticity files.
  keys["OUTPUT.UNSTEADY.SOLN_PERIOD"] = "0.125";
  keys["OUTPUT.UNSTEADY.STATE_PERIOD"] = "100.0";
  keys["OUTPUT.UNSTEADY.VORT_PERIOD"] = "100.0";
  return keys;
}

// The driver tests' small case (one mode of heave with some twist at 1000 Hz, lightly damped,
// one coupling sub-iteration) with the given keys.
void prepare(const std::map<std::string, std::string>& keys) {
  kes::testing::write_heave_twist_block_case(1000.0, 1, 0.02);
  kes::testing::write_control_file(keys);
}

// The structure starts at rest, deflected away from its static equilibrium.
void write_initial_modal_state(double q) {
  for (const char* name : {"x", "x_temp"})
    std::ofstream(fs::path("AEROELAST") / name) << fmt::real_text(q) << '\n';
  for (const char* name : {"xd", "xdd"}) std::ofstream(fs::path("AEROELAST") / name) << "0.0\n";
}

struct NodeList {
  std::vector<double> x, y, z;
};

// Every node of the finest level, both node planes.
NodeList finest_grid(const SolverContext& ctx) {
  NodeList g;
  const LevelBox& box = ctx.blocks.level_box(1, 1);
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j <= box.nj; ++j)
      for (int i = 0; i <= box.ni; ++i) {
        const Index n = box.index(i, j, k);
        g.x.push_back(ctx.grid.current.x[n]);
        g.y.push_back(ctx.grid.current.y[n]);
        g.z.push_back(ctx.grid.current.z[n]);
      }
  return g;
}

// What a run carries from one physical step to the next besides its grid and its structure: the
// flow to every digit, its earlier time level, the earlier time levels of the grid and of the cell
// volumes, and the current volumes that the conservation law has advanced.
struct Carried {
  FlowState flow;
  TimeLevelState levels;
  NodeCoordinates grid_n, grid_n_minus_1;
  FlatArray volume;
};

// Runs the solver in the current folder and returns its last grid: the start-up alone when
// `restart_only`; `keep` receives what the run carries on, `use` replaces it after the start-up.
NodeList run_here(bool restart_only = false, Carried* keep = nullptr,
                  const Carried* use = nullptr) {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console(out, in, true);
  SolverContext ctx = setup::run_startup(console);
  if (restart_only) return finest_grid(ctx);
  if (use) {
    ctx.flow = use->flow;
    ctx.time_levels = use->levels;
    ctx.grid.level_n = use->grid_n;
    ctx.grid.level_n_minus_1 = use->grid_n_minus_1;
    ctx.metrics.cell_volume = use->volume;
  }
  run_solver(ctx, console);
  for (auto& f : ctx.files->aeroelastic_history) f.flush();
  if (keep) *keep = Carried{ctx.flow, ctx.time_levels, ctx.grid.level_n, ctx.grid.level_n_minus_1,
                            ctx.metrics.cell_volume};
  return finest_grid(ctx);
}

std::vector<std::vector<double>> rows_of(const fs::path& file, std::size_t skip) {
  std::ifstream in(file);
  std::string line;
  std::vector<std::vector<double>> rows;
  for (std::size_t n = 0; std::getline(in, line); ++n) {
    if (n < skip) continue;
    std::istringstream s(line);
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    rows.push_back(v);
  }
  return rows;
}

std::vector<double> numbers(const fs::path& file) {
  std::ifstream in(file);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

std::string dump_name(int n) {
  std::string d = std::to_string(n);
  d.insert(0, 4 - d.size(), '0');
  return "block_out_0001_" + d + "_1";
}

// The largest difference between the numbers of two files.
double worst_difference(const fs::path& a, const fs::path& b) {
  const std::vector<double> x = numbers(a), y = numbers(b);
  if (x.empty() || x.size() != y.size()) return 1e300;
  double worst = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) worst = std::max(worst, std::fabs(x[n] - y[n]));
  return worst;
}

struct Continuation {
  double displacement = 0.0, energy = 0.0, flow = 0.0;  // largest differences
};

// The restarted run's history (its steps 1..steps) against the uninterrupted run's steps after the
// dump: displacement and modal energy of the output-node history, and the solution dumps.
Continuation compare_continuation(const std::vector<std::vector<double>>& whole_history,
                                  const fs::path& whole_folder, int stop_step, int stop_dump,
                                  int steps) {
  Continuation c;
  const auto restarted = rows_of("AEROELAST/output_node_history.plt", 2);
  EXPECT_GE(restarted.size(), static_cast<std::size_t>(steps));
  for (int k = 1; k <= steps && k <= static_cast<int>(restarted.size()); ++k) {
    const auto& a = whole_history[static_cast<std::size_t>(stop_step + k - 1)];
    const auto& b = restarted[static_cast<std::size_t>(k - 1)];
    c.displacement = std::max(c.displacement, std::fabs(a[1] - b[1]));
    c.energy = std::max(c.energy, std::fabs(a[2] - b[2]));
    c.flow = std::max(c.flow, worst_difference(whole_folder / "SOLUTION" / dump_name(stop_dump + k),
                                               fs::path("SOLUTION") / dump_name(k)));
  }
  return c;
}

TEST(AeroelasticRestart, DynamicRunRestartedFromADumpContinuesTheUninterruptedHistory) {
  // The structure starts at rest 4 mm up, some 8 mm from the deflection under the wall's
  // pressure: it swings between about -11 mm and +4 mm with a period of about nine steps.
  const double q0 = 0.004;
  // The uninterrupted run: three structural periods (8 x 3 + 6 steps).
  kes::testing::TempDir whole;
  prepare(keys_of(3));
  write_initial_modal_state(q0);
  run_here();
  const auto history = rows_of("AEROELAST/output_node_history.plt", 2);
  ASSERT_EQ(history.size(), 30u);
  double lowest = 0.0, highest = 0.0, largest_energy = 0.0;
  for (const auto& r : history) {
    lowest = std::min(lowest, r[1]);
    highest = std::max(highest, r[1]);
    largest_energy = std::max(largest_energy, r[2]);
  }
  EXPECT_LT(lowest, -0.008);
  EXPECT_GT(highest, 0.002);

  // The same run stopped after one period (8 + 6 steps): its last step is step 14 of the whole
  // run, 11 dt after the start (the start-up steps take 0.3, 0.3, 0.4, 0.4 and 0.6 dt), with
  // dump 11. Up to there the two are the same run.
  const int stop_step = 14, stop_dump = 11;
  kes::testing::TempDir part;
  prepare(keys_of(1));
  write_initial_modal_state(q0);
  Carried carried;
  const NodeList stopped = run_here(false, &carried);
  ASSERT_TRUE(fs::exists(fs::path("SOLUTION") / dump_name(stop_dump)));
  EXPECT_FALSE(fs::exists(fs::path("SOLUTION") / dump_name(stop_dump + 1)));
  EXPECT_EQ(numbers(fs::path("SOLUTION") / dump_name(stop_dump)),
            numbers(whole.path() / "SOLUTION" / dump_name(stop_dump)));

  // The restart from the stopped run's last dump and modal state files, for one period.
  kes::testing::TempDir again;
  auto keys = keys_of(1);
  keys["SIM.RESTART"] = "YES";
  keys["SIM.RESTART_PATH"] = "old";
  keys["SIM.RESTART_THETA"] = "0.0";
  keys["SIM.RESTART_OUTPUT_NUM"] = std::to_string(stop_dump);
  prepare(keys);
  fs::create_directories("old");
  fs::copy_file(part.path() / "SOLUTION" / dump_name(stop_dump),
                fs::path("old") / dump_name(stop_dump));
  const auto restore_modal_state = [&] {
    for (const char* name : {"x", "xd", "xdd", "x_temp"})
      fs::copy_file(part.path() / "AEROELAST" / name, fs::path("AEROELAST") / name,
                    fs::copy_options::overwrite_existing);
  };
  restore_modal_state();
  {
    const NodeList redeformed = run_here(true);
    ASSERT_EQ(redeformed.x.size(), stopped.x.size());
    for (std::size_t n = 0; n < stopped.x.size(); ++n) {
      ASSERT_EQ(redeformed.x[n], stopped.x[n]) << n;
      ASSERT_EQ(redeformed.y[n], stopped.y[n]) << n;
      ASSERT_EQ(redeformed.z[n], stopped.z[n]) << n;
    }
  }
  run_here();
  const Continuation cold = compare_continuation(history, whole.path(), stop_step, stop_dump, 14);
  // The structure's path is the same to the history file's five decimals; the flow and the
  // modal energy carry the fresh start of the time integration.
  EXPECT_LE(cold.displacement, 1.5e-5);
  EXPECT_LT(cold.energy, 1e-3 * largest_energy);
  EXPECT_LT(cold.flow, 3e-3);

  // Again with the earlier time levels of flow and grid and the volumes that the stopped run
  // carried into its next step: the first sweep's stage-update factor (1 at the start of a run,
  // 0.75 after a finished step) is all that still differs.
  restore_modal_state();
  run_here(false, nullptr, &carried);
  const Continuation hot = compare_continuation(history, whole.path(), stop_step, stop_dump, 14);
  EXPECT_LE(hot.displacement, 1.5e-5);
  EXPECT_LT(hot.energy, 2e-5 * largest_energy);
  EXPECT_LT(hot.flow, 5e-5);
  std::cout << "[ figures  ] swing " << lowest << " .. " << highest << " m, largest modal energy "
            << largest_energy << "; restarted from the dump: displacement " << cold.displacement
            << ", energy " << cold.energy << ", flow " << cold.flow
            << "; with the time levels: displacement " << hot.displacement << ", energy "
            << hot.energy << ", flow " << hot.flow << std::endl;
}

}  // namespace
}  // namespace kes::solver
