// Static aeroelastic runs (run type 4) of the bundled NACA 0012 case: the rigid steady chain
// first, then the solver again in the same folder with the coupling inputs that the outside
// set-up tools would leave (written by tests/support) and a modal model of two structural nodes
// at the leading and trailing edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "chain.hpp"
#include "common/listread.hpp"
#include "support/aeroelastic_files.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The wall of the O-mesh carries moving surface 1.
void wall_moves(kes::grid::MultiblockGrid& g) {
  for (auto& b : g.blocks)
    for (auto& face : b.faces)
      for (auto& p : face)
        if (p.code == -1) p.block = 1;
}

struct StaticRun {
  kes::testing::ProgramRun solver;
  double q = 0.0;             // committed modal displacement
  double modal_force = 0.0;   // heave: the total z force of the last structural step's nodes
  std::vector<double> last;   // the last kestran.out line's numbers
};

// Runs kestran in `folder` as a static aeroelastic run with one mode of the given shape
// (z components at the two nodes) and frequency.
StaticRun run_static(const fs::path& folder, int dump, int modes_used, double frequency,
                     double z_le, double z_te) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  const std::string control = control_file_with(
      read_text("kestran.conf"), {{"SIM.TYPE", "AERO"},
                                  {"SIM.AERO.TYPE", "STATIC"},
                                  {"SIM.RESTART", "YES"},
                                  {"SIM.RESTART_PATH", "./SOLUTION"},
                                  {"SIM.RESTART_THETA", "0.0"},
                                  {"SIM.RESTART_OUTPUT_NUM", std::to_string(dump)},
                                  {"SOLVER.PERIOD_TIMESTEPS", "1"},
                                  {"SOLVER.NUM_PERIODS", "1"},
                                  {"SOLVER.MAX_CYCLES", "25"},
                                  {"SOLVER.MIN_CYCLES", "10"},
                                  {"FLOW.ROTATION.AXIS", "Y"},
                                  {"FLOW.ROTATION.OMEGA", "0.0"}});
  std::ofstream("kestran.conf") << control;
  const kes::grid::MultiblockGrid grid =
      kes::grid::read_raw_grid("naca0012.mxg", kes::grid::CoordinatePrecision::Double);
  kes::testing::write_two_dimensional_coupling(grid, {0.0, 1.0});
  kes::testing::ModalModelSpec m;
  m.frequencies = {frequency};
  m.nn = 2;
  m.shapes = {{0, 0, z_le, 0, 0, z_te}};
  m.coordinates = {0, 0, 0, 1, 0, 0};
  kes::testing::write_modal_model("modal.dat", m);
  kes::testing::StructureControl c;
  c.model_file = "modal.dat";
  c.modes_used = modes_used;
  c.monitor_node = 1;
  c.monitor_component = 3;
  c.damping = {0.0};
  kes::testing::write_structure_ctr(c);
  fs::current_path(previous);

  StaticRun r;
  r.solver = kes::testing::run_program_in(KES_KESTRAN, folder, "", "kestran-aero.console");
  if (r.solver.exit_status != 0) return r;
  r.q = ListReader(folder / "AEROELAST" / "x").read_real();
  // The last zone of force.plt: x y z, then Fx Fy Fz, of each of the two nodes.
  const std::string force = read_text(folder / "AEROELAST" / "force.plt");
  const std::size_t zone = force.rfind("ZONE");
  std::istringstream in(force.substr(force.find('\n', zone) + 1));
  for (int n = 0; n < 2; ++n) {
    double x, y, z, fx, fy, fz;
    in >> x >> y >> z >> fx >> fy >> fz;
    r.modal_force += fz;
  }
  // The last line of kestran.out.
  std::istringstream out(read_text(folder / "kestran.out"));
  std::string line, last;
  while (std::getline(out, line))
    if (!line.empty()) last = line;
  std::istringstream fields(last);
  double v;
  while (fields >> v) r.last.push_back(v);
  return r;
}

ChainResult kept_rigid_run(const fs::path& folder) {
  ChainResult r;
  r.folder = folder;
  r.solver.exit_status = 0;
  for (const auto& e : fs::directory_iterator(folder / "SOLUTION")) {
    const std::string n = e.path().filename().string();
    if (n.size() == 21 && n.rfind("block_out_0001_", 0) == 0 && n.substr(19) == "_2") continue;
    if (n.size() == 21 && n.rfind("block_out_0001_", 0) == 0)
      r.dumps.push_back(std::stoi(n.substr(15, 4)));
  }
  std::sort(r.dumps.begin(), r.dumps.end());
  const std::string line = read_text(folder / "finalloads.dat");
  r.has_final_loads = line.size() >= 12;
  if (r.has_final_loads) r.loads.cl = std::stod(line.substr(0, 12));
  return r;
}

TEST(Aeroelastic, StaticRunsOfTheBundledCase) {
  ChainOptions o;
  o.name = "aero-static";
  o.change_grid = wall_moves;
  o.run_post = false;
  // KES_AERO_RIGID_FOLDER names a kept folder of this test's rigid run (KES_E2E_KEEP): the
  // static runs then work in it instead of running the chain again.
  const char* kept = std::getenv("KES_AERO_RIGID_FOLDER");
  const ChainResult rigid = kept ? kept_rigid_run(kept) : run_chain(o);
  ASSERT_EQ(rigid.solver.exit_status, 0) << rigid.summary();
  ASSERT_TRUE(rigid.has_final_loads) << rigid.summary();

  // No mode in use: the grid stays, and the static run reproduces the rigid steady loads.
  // Both start from the converged rigid flow (its final solution dump): seven physical steps of
  // twenty-five cycles each.
  ASSERT_FALSE(rigid.dumps.empty()) << rigid.summary();
  const int dump = rigid.dumps.back();
  const StaticRun none = run_static(rigid.folder, dump, 0, 40.0, 1.0, 1.0);
  ASSERT_EQ(none.solver.exit_status, 0) << none.solver.console;
  ASSERT_GE(none.last.size(), 9u);
  EXPECT_NEAR(none.last[3], rigid.loads.cl, 0.002 * std::fabs(rigid.loads.cl)) << rigid.summary();
  EXPECT_EQ(none.q, 0.0);

  // One heave mode (z 1 at both nodes): the converged displacement satisfies omega^2 q = the
  // modal force, the total z force of the structural nodes (pins the sign and the scale). The
  // lift pushes the section up.
  const double f = 150.0, w2 = (6.283185307179586 * f) * (6.283185307179586 * f);
  const StaticRun heave = run_static(rigid.folder, dump, 1, f, 1.0, 1.0);
  ASSERT_EQ(heave.solver.exit_status, 0) << heave.solver.console;
  EXPECT_GT(heave.q, 0.0);
  EXPECT_NEAR(w2 * heave.q, heave.modal_force, 0.01 * std::fabs(heave.modal_force));
  // The modal force is the lift of the section in newtons: C_L q_inf span chord with the
  // dimensional dynamic pressure 1/2 rho (M a)^2, a^2 = gamma R T.
  std::cout << "[ figures  ] rigid CL " << rigid.loads.cl << "; no-mode CL " << none.last[3]
            << "; heave q " << heave.q << " m, omega^2 q " << w2 * heave.q << " N, modal force "
            << heave.modal_force << " N" << std::endl;
  remove_run_folder(rigid);
}

}  // namespace
}  // namespace kes::e2e
