// Aeroelastic runs of the bundled NACA 0012 case: the rigid steady chain first, then the solver
// again in the same folder with the coupling inputs that the outside set-up tools would leave
// (written by tests/support) and a modal model of two structural nodes at the leading and
// trailing edge: static runs (run type 4) with a heave mode, and with a torsion mode about
// mid-chord whose twist is checked against rigid runs at the twisted incidence; a dynamic run
// (run type 5) of the torsion mode, stopped and restarted from its dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>

#include "chain.hpp"
#include "common/listread.hpp"
#include "support/aeroelastic_files.hpp"

namespace kes::e2e {
namespace {

namespace fs = std::filesystem;

// The wall of the O-mesh carries moving surface 1.
void wall_moves(kes::grid::MultiblockGrid& g) {
  for (auto& b : g.blocks)
    for (auto& face : b.faces)
      for (auto& p : face)
        if (p.code == -1) p.block = 1;
}

struct AeroRun {
  kes::testing::ProgramRun solver;
  double q = 0.0;             // committed modal displacement
  double modal_force = 0.0;   // the last structural step's nodal forces through the mode shape
  double first_modal_force = 0.0;  // the same of the first structural step
  std::vector<double> last;   // the last kestran.out line's numbers
};

// An aeroelastic run of the bundled case: one mode of two structural nodes at the leading
// and the trailing edge, (x, y, z) of node 1 then node 2 in `shape`.
struct AeroOptions {
  std::string restart_path = "./SOLUTION";
  int dump = 1;
  int modes_used = 1;
  double frequency = 40.0;
  std::vector<double> shape = {0, 0, 1, 0, 0, 1};
  std::string type = "STATIC";  // or DYNAMIC
  int steps_per_period = 1;
  int periods = 1;  // physical steps: steps_per_period x periods + 6
  int max_cycles = 25, min_cycles = 10;
  double damping = 0.0;
  std::map<std::string, std::string> keys;  // further kestran.conf changes
};

// The nodal forces of one zone of force.plt (x y z, then Fx Fy Fz, of each of the two nodes)
// through the mode shape.
double modal_force_of_zone(const std::string& force, std::size_t zone,
                           const std::vector<double>& shape) {
  std::istringstream in(force.substr(force.find('\n', zone) + 1));
  double f = 0.0;
  for (std::size_t n = 0; n < 2; ++n) {
    double x, y, z, fx, fy, fz;
    in >> x >> y >> z >> fx >> fy >> fz;
    f += shape[3 * n] * fx + shape[3 * n + 1] * fy + shape[3 * n + 2] * fz;
  }
  return f;
}

// Runs kestran in `folder` as an aeroelastic run as `options` describe it. The control file is
// the rigid run's (kept as kestran.conf.rigid) with the changes of the run.
AeroRun run_aero(const fs::path& folder, const AeroOptions& options) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  if (!fs::exists("kestran.conf.rigid")) fs::copy_file("kestran.conf", "kestran.conf.rigid");
  std::map<std::string, std::string> keys = {
      {"SIM.TYPE", "AERO"},
      {"SIM.AERO.TYPE", options.type},
      {"SIM.RESTART", "YES"},
      {"SIM.RESTART_PATH", options.restart_path},
      {"SIM.RESTART_THETA", "0.0"},
      {"SIM.RESTART_OUTPUT_NUM", std::to_string(options.dump)},
      {"SOLVER.PERIOD_TIMESTEPS", std::to_string(options.steps_per_period)},
      {"SOLVER.NUM_PERIODS", std::to_string(options.periods)},
      {"SOLVER.MAX_CYCLES", std::to_string(options.max_cycles)},
      {"SOLVER.MIN_CYCLES", std::to_string(options.min_cycles)},
      {"FLOW.ROTATION.AXIS", "Y"},
      {"FLOW.ROTATION.OMEGA", "0.0"}};
  for (const auto& [k, v] : options.keys) keys[k] = v;
  std::ofstream("kestran.conf") << control_file_with(read_text("kestran.conf.rigid"), keys);
  const kes::grid::MultiblockGrid grid =
      kes::grid::read_raw_grid("naca0012.mxg", kes::grid::CoordinatePrecision::Double);
  kes::testing::write_two_dimensional_coupling(grid, {0.0, 1.0});
  kes::testing::ModalModelSpec m;
  m.frequencies = {options.frequency};
  m.nn = 2;
  m.shapes = {options.shape};
  m.coordinates = {0, 0, 0, 1, 0, 0};
  kes::testing::write_modal_model("modal.dat", m);
  kes::testing::StructureControl c;
  c.model_file = "modal.dat";
  c.modes_used = options.modes_used;
  c.monitor_node = 1;
  c.monitor_component = 3;
  c.damping = {options.damping};
  kes::testing::write_structure_ctr(c);
  fs::current_path(previous);

  AeroRun r;
  r.solver = kes::testing::run_program_in(KES_KESTRAN, folder, "", "kestran-aero.console");
  if (r.solver.exit_status != 0) return r;
  r.q = ListReader(folder / "AEROELAST" / "x").read_real();
  const std::string force = read_text(folder / "AEROELAST" / "force.plt");
  r.modal_force = modal_force_of_zone(force, force.rfind("ZONE"), options.shape);
  r.first_modal_force = modal_force_of_zone(force, force.find("ZONE"), options.shape);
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

AeroRun run_aero(const fs::path& folder, int dump, int modes_used, double frequency,
                     double z_le, double z_te) {
  AeroOptions s;
  s.dump = dump;
  s.modes_used = modes_used;
  s.frequency = frequency;
  s.shape = {0, 0, z_le, 0, 0, z_te};
  return run_aero(folder, s);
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

// The rigid steady run of the bundled case that an aeroelastic test starts from, in a folder of
// its own. KES_AERO_RIGID_FOLDER names a kept folder of such a run (KES_E2E_KEEP): the test then
// works in it instead of running the chain again.
ChainResult rigid_run(const std::string& name) {
  if (const char* kept = std::getenv("KES_AERO_RIGID_FOLDER")) return kept_rigid_run(kept);
  ChainOptions o;
  o.name = name;
  o.change_grid = wall_moves;
  o.run_post = false;
  return run_chain(o);
}

TEST(Aeroelastic, StaticRunsOfTheBundledCase) {
  const ChainResult rigid = rigid_run("aero-static");
  ASSERT_EQ(rigid.solver.exit_status, 0) << rigid.summary();
  ASSERT_TRUE(rigid.has_final_loads) << rigid.summary();

  // No mode in use: the grid stays, and the static run reproduces the rigid steady loads.
  // Both start from the converged rigid flow (its final solution dump): seven physical steps of
  // twenty-five cycles each.
  ASSERT_FALSE(rigid.dumps.empty()) << rigid.summary();
  const int dump = rigid.dumps.back();
  const AeroRun none = run_aero(rigid.folder, dump, 0, 40.0, 1.0, 1.0);
  ASSERT_EQ(none.solver.exit_status, 0) << none.solver.console;
  ASSERT_GE(none.last.size(), 9u);
  EXPECT_NEAR(none.last[3], rigid.loads.cl, 0.002 * std::fabs(rigid.loads.cl)) << rigid.summary();
  EXPECT_EQ(none.q, 0.0);

  // One heave mode (z 1 at both nodes): the converged displacement satisfies omega^2 q = the
  // modal force, the total z force of the structural nodes (pins the sign and the scale). The
  // lift pushes the section up.
  const double f = 150.0, w2 = (6.283185307179586 * f) * (6.283185307179586 * f);
  const AeroRun heave = run_aero(rigid.folder, dump, 1, f, 1.0, 1.0);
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

// Copies the solution dump `dump` of every block from `folder`/SOLUTION into `into`/`keep`
// (`into` is `folder` unless given), out of the reach of later runs (each run removes or
// overwrites the dumps in ./SOLUTION).
void keep_dump(const fs::path& folder, int dump, const std::string& keep, fs::path into = {}) {
  if (into.empty()) into = folder;
  fs::create_directories(into / keep);
  std::string d = std::to_string(dump);
  d.insert(0, 4 - d.size(), '0');
  for (const auto& e : fs::directory_iterator(folder / "SOLUTION")) {
    const std::string n = e.path().filename().string();  // block_out_BBBB_NNNN_1
    if (n.size() == 21 && n.rfind("block_out_", 0) == 0 && n.substr(15, 4) == d)
      fs::copy_file(e.path(), into / keep / n, fs::copy_options::overwrite_existing);
  }
}

// The rigid steady run again in `folder`, restarted from a kept dump, with changed keys; returns
// the run and the number of its final dump.
std::pair<kes::testing::ProgramRun, int> run_rigid(const fs::path& folder, const std::string& from,
                                                   int dump,
                                                   const std::map<std::string, std::string>& keys) {
  std::map<std::string, std::string> k = keys;
  k["SIM.RESTART"] = "YES";
  k["SIM.RESTART_PATH"] = from;
  k["SIM.RESTART_OUTPUT_NUM"] = std::to_string(dump);
  std::ofstream(folder / "kestran.conf")
      << control_file_with(read_text(folder / "kestran.conf.rigid"), k);
  // The earlier runs' dumps go, so that the last one left is this run's final dump.
  for (const auto& e : fs::directory_iterator(folder / "SOLUTION")) fs::remove(e.path());
  const kes::testing::ProgramRun run =
      kes::testing::run_program_in(KES_KESTRAN, folder, "", "kestran-rigid.console");
  int last = 0;
  for (const auto& e : fs::directory_iterator(folder / "SOLUTION")) {
    const std::string n = e.path().filename().string();
    if (n.size() == 21 && n.rfind("block_out_0001_", 0) == 0 && n.substr(19) == "_1")
      last = std::max(last, std::stoi(n.substr(15, 4)));
  }
  return {run, last};
}

// One torsion mode about mid-chord: the static twist against the moment of the rigid section at
// the twisted incidence. The two-node coupling interpolates linearly in x, so the mode moves the
// surface by dz = -theta (x - 0.5) (the leading edge up for a positive theta: nose up, a larger
// incidence), and the modal force is the moment about mid-chord, the sum of -(x - 0.5) Fz over
// the load points, nose up positive. The camber line turns rigidly while the thickness stays
// vertical (a shear rather than a rotation; the two sections differ by the twist times the
// thickness, a change of camber of the order of the thickness squared relative to the twist).
// A rotation would add dx = theta z, whose virtual work against the solver's absolute wall
// pressure (no free-stream pressure is subtracted) is theta p_inf times twice the section's
// area: about 10 N m here against an aerodynamic moment near 57 N m, which no rigid run has. The
// shear's modal force of a uniform pressure is zero on any closed section.
TEST(Aeroelastic, PitchTwistMatchesTheRigidMomentAtTheTwistedIncidence) {
  const ChainResult rigid = rigid_run("aero-pitch");
  ASSERT_EQ(rigid.solver.exit_status, 0) << rigid.summary();
  ASSERT_FALSE(rigid.dumps.empty()) << rigid.summary();
  const fs::path folder = rigid.folder;
  keep_dump(folder, rigid.dumps.back(), "RIGID0");
  const double alpha0 = 1.25, pi = 3.141592653589793, two_pi = 6.283185307179586;
  const std::vector<double> pitch = {0, 0, 0.5, 0, 0, -0.5};

  // The moment of the rigid section at alpha0: the first structural step of a static run without
  // a mode in use (the grid stays) works on the restarted rigid flow.
  AeroOptions moment;
  moment.restart_path = "./RIGID0";
  moment.dump = rigid.dumps.back();
  moment.modes_used = 0;
  moment.shape = pitch;
  moment.max_cycles = 2;
  moment.min_cycles = 1;
  const AeroRun m0 = run_aero(folder, moment);
  ASSERT_EQ(m0.solver.exit_status, 0) << m0.solver.console;
  ASSERT_GT(m0.first_modal_force, 0.0);  // the lift acts ahead of mid-chord: nose up

  // A stiffness that twists the section by about 0.75 degrees: the moment grows in proportion
  // to the incidence (a symmetric section), so omega^2 theta = M0 (alpha0 + theta) / alpha0.
  const double target = 0.75 * pi / 180.0, a0 = alpha0 * pi / 180.0;
  const double w2 = m0.first_modal_force * (a0 + target) / (a0 * target);
  const double frequency = std::sqrt(w2) / two_pi;
  AeroOptions twist = moment;
  twist.modes_used = 1;
  twist.frequency = frequency;
  twist.max_cycles = 25;
  twist.min_cycles = 10;
  twist.periods = 14;
  const AeroRun t = run_aero(folder, twist);
  ASSERT_EQ(t.solver.exit_status, 0) << t.solver.console;
  const double omega2 = (two_pi * frequency) * (two_pi * frequency);
  const double theta = t.q;
  // Converged: the last structural step found the modal equation in balance.
  EXPECT_NEAR(omega2 * theta, t.modal_force, 0.002 * std::fabs(t.modal_force));
  EXPECT_GT(theta * 180.0 / pi, 0.5);
  EXPECT_LT(theta * 180.0 / pi, 1.0);

  // The rigid section at the twisted incidence, converged to the case's tolerance, and its
  // moment through the same modal relation.
  std::ostringstream incidence;
  incidence << std::setprecision(17) << alpha0 + theta * 180.0 / pi;
  const auto [turned, dump] = run_rigid(folder, "./RIGID0", rigid.dumps.back(),
                                        {{"FLOW.INCIDENCE", incidence.str()}});
  ASSERT_EQ(turned.exit_status, 0) << turned.console;
  ASSERT_GT(dump, 0);
  keep_dump(folder, dump, "RIGID1");
  AeroOptions moment1 = moment;
  moment1.restart_path = "./RIGID1";
  moment1.dump = dump;
  moment1.keys = {{"FLOW.INCIDENCE", incidence.str()}};
  const AeroRun m1 = run_aero(folder, moment1);
  ASSERT_EQ(m1.solver.exit_status, 0) << m1.solver.console;
  const double theta_rigid = m1.first_modal_force / omega2;
  EXPECT_NEAR(theta_rigid, theta, 0.02 * theta);
  std::cout << "[ figures  ] moment at alpha0 " << m0.first_modal_force << " N m; pitch frequency "
            << frequency << " Hz; twist " << theta * 180.0 / pi << " deg (omega^2 theta "
            << omega2 * theta << ", modal force " << t.modal_force << " N m); rigid at "
            << incidence.str() << " deg: moment " << m1.first_modal_force << " N m, twist "
            << theta_rigid * 180.0 / pi << " deg, difference "
            << 100.0 * (theta_rigid - theta) / theta << " %" << std::endl;
  remove_run_folder(rigid);
}

std::vector<std::vector<double>> rows_after(const fs::path& file, std::size_t skip) {
  std::istringstream in(read_text(file));
  std::string line;
  std::vector<std::vector<double>> rows;
  for (std::size_t n = 0; std::getline(in, line); ++n) {
    if (n < skip) continue;
    std::istringstream fields(line);
    std::vector<double> v;
    double x;
    while (fields >> x) v.push_back(x);
    rows.push_back(v);
  }
  return rows;
}

// The nodal forces (Fx Fy Fz of both nodes) of every zone of force.plt, in zone order.
std::vector<std::vector<double>> force_zones(const fs::path& folder) {
  const auto rows = rows_after(folder / "AEROELAST" / "force.plt", 2);
  std::vector<std::vector<double>> zones;
  for (std::size_t r = 0; r + 5 <= rows.size(); r += 5)
    zones.push_back({rows[r + 2][0], rows[r + 2][1], rows[r + 2][2], rows[r + 4][0],
                     rows[r + 4][1], rows[r + 4][2]});
  return zones;
}

// The force lines of kestran.out of an aeroelastic run: step, time, angle, the five load
// coefficients and the monitored deflection.
std::vector<std::vector<double>> force_lines(const fs::path& folder) {
  std::vector<std::vector<double>> lines;
  for (auto& row : rows_after(folder / "kestran.out", 0))
    if (row.size() == 9) lines.push_back(row);
  return lines;
}

// A copy of a run folder beside it.
fs::path copy_of(const fs::path& folder, const std::string& suffix) {
  const fs::path to = folder.string() + "-" + suffix;
  fs::remove_all(to);
  fs::copy(folder, to, fs::copy_options::recursive);
  return to;
}

// The torsion mode of the section in a dynamic run (run type 5), lightly damped, released at
// zero twist from the rigid flow at 1.25 degrees: the moment about mid-chord twists it nose up
// and it swings about its static twist. The run stopped after one period and restarted from its
// last dump and modal state files continues the uninterrupted run: the first forces after the
// restart (the restarted flow on the re-deformed grid) agree to the dump's digits; later the
// restarted run carries the fresh start of its time integration (a dump holds one time level),
// and the swing agrees to a fraction of a per cent.
TEST(Aeroelastic, DynamicPitchRestartedFromADumpContinuesTheSwing) {
  const ChainResult rigid = rigid_run("aero-dynamic");
  ASSERT_EQ(rigid.solver.exit_status, 0) << rigid.summary();
  ASSERT_FALSE(rigid.dumps.empty()) << rigid.summary();
  keep_dump(rigid.folder, rigid.dumps.back(), "RIGID0");
  const fs::path whole = copy_of(rigid.folder, "whole"), part = copy_of(rigid.folder, "part"),
                 again = copy_of(rigid.folder, "again");
  const auto release = [](const fs::path& folder, const fs::path& from) {
    fs::create_directories(folder / "AEROELAST");
    for (const char* name : {"x", "xd", "xdd", "x_temp"}) {
      if (from.empty())
        std::ofstream(folder / "AEROELAST" / name) << "0.0\n";
      else
        fs::copy_file(from / "AEROELAST" / name, folder / "AEROELAST" / name,
                      fs::copy_options::overwrite_existing);
    }
  };
  AeroOptions d;
  d.type = "DYNAMIC";
  d.restart_path = "./RIGID0";
  d.dump = rigid.dumps.back();
  d.shape = {0, 0, 0.5, 0, 0, -0.5};
  d.frequency = 10.0;
  d.damping = 0.02;
  d.steps_per_period = 8;
  d.max_cycles = 10;
  d.min_cycles = 1;
  // The moving grid needs an upwind scheme; a solution dump at every step (the motion period is
  // the mode's period of eight steps).
  d.keys = {{"SOLVER.CONVECTIVE_SCHEME", "ROE"},
            {"OUTPUT.UNSTEADY.SOLN_PERIOD", "0.125"},
            {"OUTPUT.UNSTEADY.STATE_PERIOD", "100.0"},
            {"OUTPUT.UNSTEADY.VORT_PERIOD", "100.0"}};
  // Three periods (30 steps), and the same run stopped after one (14 steps). Started from a
  // dump, both take steps of the full length from the first: step s ends at s dt with dump s.
  AeroOptions w = d;
  w.periods = 3;
  release(whole, {});
  const AeroRun a = run_aero(whole, w);
  ASSERT_EQ(a.solver.exit_status, 0) << a.solver.console;
  release(part, {});
  const AeroRun b = run_aero(part, d);
  ASSERT_EQ(b.solver.exit_status, 0) << b.solver.console;
  const int stop = 14;
  // The restart from dump 14 and the stopped run's modal state, for one period.
  AeroOptions r = d;
  keep_dump(part, stop, "STOPPED", again);
  r.restart_path = "./STOPPED";
  r.dump = stop;
  release(again, part);
  const AeroRun c = run_aero(again, r);
  ASSERT_EQ(c.solver.exit_status, 0) << c.solver.console;

  const auto history = rows_after(whole / "AEROELAST" / "output_node_history.plt", 2);
  const auto stopped = rows_after(part / "AEROELAST" / "output_node_history.plt", 2);
  const auto continued = rows_after(again / "AEROELAST" / "output_node_history.plt", 2);
  ASSERT_EQ(history.size(), 30u);
  ASSERT_EQ(stopped.size(), 14u);
  ASSERT_EQ(continued.size(), 14u);
  // The monitored entry is the leading edge's z displacement, half the twist.
  double low = 1e9, high = -1e9;
  for (const auto& row : history) {
    low = std::min(low, row[1]);
    high = std::max(high, row[1]);
  }
  EXPECT_GT(high, 0.005);
  for (std::size_t k = 0; k < stop; ++k) EXPECT_EQ(stopped[k], history[k]) << k;
  double displacement = 0.0, energy = 0.0, largest_energy = 0.0;
  for (std::size_t k = 0; k < continued.size(); ++k) {
    displacement = std::max(displacement, std::fabs(continued[k][1] - history[stop + k][1]));
    energy = std::max(energy, std::fabs(continued[k][2] - history[stop + k][2]));
    largest_energy = std::max(largest_energy, history[stop + k][2]);
  }
  // Zones: one per step after the one of the start-up's re-deformation (zero forces), which
  // every run of type 5 started from a dump makes: zone s belongs to step s.
  const auto fa = force_zones(whole), fc = force_zones(again);
  ASSERT_EQ(fa.size(), 31u);
  ASSERT_EQ(fc.size(), 15u);
  double first = 0.0, later = 0.0, scale = 0.0;
  for (std::size_t i = 0; i < 6; ++i) {
    scale = std::max(scale, std::fabs(fa[stop + 1][i]));
    first = std::max(first, std::fabs(fc[1][i] - fa[stop + 1][i]));
    for (std::size_t k = 2; k < fc.size(); ++k)
      later = std::max(later, std::fabs(fc[k][i] - fa[stop + k][i]));
  }
  // The loads of kestran.out (five decimals).
  const auto la = force_lines(whole), lc = force_lines(again);
  ASSERT_EQ(la.size(), 30u);
  ASSERT_EQ(lc.size(), 14u);
  double lift = 0.0, moment = 0.0;
  for (std::size_t k = 0; k < lc.size(); ++k) {
    lift = std::max(lift, std::fabs(lc[k][3] - la[stop + k][3]));
    moment = std::max(moment, std::fabs(lc[k][6] - la[stop + k][6]));
  }
  EXPECT_LT(first, 1e-10 * scale);
  // Measured: 4e-5 m of a 9 mm swing, 0.7 % of the largest modal energy, nodal forces within
  // 0.12 %, lift within 0.0008 and pitching moment within 0.0001.
  EXPECT_LT(displacement, 0.01 * (high - low));
  EXPECT_LT(energy, 0.02 * largest_energy);
  EXPECT_LT(later, 0.005 * scale);
  EXPECT_LT(lift, 0.002);
  EXPECT_LT(moment, 0.0002);
  std::cout << "[ figures  ] leading edge z " << low << " .. " << high
            << " m; after the restart: first nodal forces " << first / scale
            << " (relative), later " << later / scale << "; displacement " << displacement
            << " m, modal energy " << energy << " of " << largest_energy << "; CL " << lift
            << ", Cmy " << moment << std::endl;
  for (const fs::path& f : {whole, part, again}) {
    if (!std::getenv("KES_E2E_KEEP")) fs::remove_all(f);
  }
  remove_run_folder(rigid);
}

}  // namespace
}  // namespace kes::e2e
