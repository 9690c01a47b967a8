// The modal structural model, Newmark integration, modal state files, nodal displacements and
// the history records.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/listread.hpp"
#include "solver/aeroelastic/displacements.hpp"
#include "solver/aeroelastic/history.hpp"
#include "solver/aeroelastic/modal_model.hpp"
#include "solver/aeroelastic/newmark.hpp"
#include "support/aeroelastic_files.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::aeroelastic {
namespace {

namespace fs = std::filesystem;
using testing::ModalModelSpec;
using testing::StructureControl;
using testing::TempDir;

// Two modes on three nodes with distinct shape entries.
ModalModelSpec two_mode_model() {
  // The shapes are listed node by node as x, y, z, nine numbers per mode. Their distinct values
  // let a test tell a wrong node or component order from the right one.
  ModalModelSpec s;
  s.frequencies = {2.0, 5.5};
  s.nn = 3;
  s.shapes = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {-1, 0.5, 0.25, 0, 0, 1, 2, 0, -2}};
  s.coordinates = {0, 0, 0, 1, 0, 0.5, 2, 1, -1};
  return s;
}

TEST(ModalModel, ReadsSizesFrequenciesShapesAndCoordinates) {
  TempDir dir;
  testing::write_modal_model("modal.dat", two_mode_model());
  StructureControl c;
  // One damping ratio per mode of the model, whether or not the mode is used.
  c.damping = {0.01, 0.02};
  c.modes_used = 2;
  testing::write_structure_ctr(c);
  const ModalStructure m = load_modal_structure("modal.dat", 2);
  ASSERT_EQ(m.nm, 2);
  ASSERT_EQ(m.nn, 3);
  ASSERT_EQ(m.nc, 3);
  EXPECT_EQ(m.matrix_format, 1);
  EXPECT_EQ(m.zeta, (std::vector<double>{0.01, 0.02}));
  // The expected value is formed as the square of 2 pi f, and compared exactly.
  EXPECT_EQ(m.omega2[0], (kTwoPi * 2.0) * (kTwoPi * 2.0));
  EXPECT_EQ(m.omega2[1], (kTwoPi * 5.5) * (kTwoPi * 5.5));
  // Component-major rows: component c of node n at row c * nn + n.
  EXPECT_EQ(m.shape(0 * 3 + 1, 0), 4.0);  // node 2, x
  EXPECT_EQ(m.shape(2 * 3 + 2, 0), 9.0);  // node 3, z
  EXPECT_EQ(m.shape(1 * 3 + 0, 1), 0.5);  // node 1, y, mode 2
  // Both indices start at zero: the x of node 3, then the z of node 2.
  EXPECT_EQ(m.node(2, 0), 2.0);
  EXPECT_EQ(m.node(1, 2), 0.5);
}

TEST(ModalModel, TruncationZeroesTheShapesOfUnusedModesOnly) {
  TempDir dir;
  testing::write_modal_model("modal.dat", two_mode_model());
  StructureControl c;
  c.damping = {0.0, 0.0};
  testing::write_structure_ctr(c);
  // The values run below, inside and above the two modes of the model; the number kept is limited
  // to 0 to 2.
  for (int used : {-1, 0, 1, 2, 7}) {
    const ModalStructure m = load_modal_structure("modal.dat", used);
    const int keep = std::max(0, std::min(used, 2));
    // Row 2 is the x component of node 3, which is 7 in the first mode and 2 in the second. Both
    // are nonzero in the file, so a zero can only come from the truncation.
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(m.shape(2, k) != 0.0, k < keep) << used << " mode " << k;
    // The frequency of a dropped mode stays. Only its shape is cleared, so the mode can still be
    // integrated without moving a node.
    EXPECT_GT(m.omega2[1], 0.0);
  }
}

TEST(ModalModel, SetUpGuardsNameTheOffendingValue) {
  struct Case {
    int nc, format;
    const char* expect;
  };
  const Case cases[] = {{2, 1, "2 COMPONENTS PER NODE"},
                        {4, 0, "4 COMPONENTS PER NODE"},
                        {3, 2, "COUPLING-MATRIX FORMAT 2"},
                        {3, -1, "COUPLING-MATRIX FORMAT -1"}};
  for (const Case& k : cases) {
    // A new directory for each case keeps the files of one case from serving the next.
    TempDir dir;
    ModalModelSpec s;
    s.frequencies = {1.0};
    s.nn = 1;
    s.nc = k.nc;
    // The shape needs nc entries for its single node, so that the model file agrees with its own
    // component count and the guard is what stops the load.
    s.shapes = {std::vector<double>(static_cast<std::size_t>(k.nc), 1.0)};
    s.coordinates = {0, 0, 0};
    testing::write_modal_model("modal.dat", s);
    StructureControl c;
    c.matrix_format = k.format;
    c.damping = {0.0};
    testing::write_structure_ctr(c);
    try {
      load_modal_structure("modal.dat", 1);
      ADD_FAILURE() << k.expect;
    } catch (const FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(k.expect), std::string::npos) << e.what();
    }
  }
  // Node and component count from 1 and the upper limits are included, so 3 of 3 is accepted while
  // 0 and 4 are refused.
  EXPECT_NO_THROW(check_monitored_entry(3, 3, 3, 3));
  for (auto [node, comp] : {std::pair{0, 1}, {4, 1}, {1, 0}, {1, 4}})
    EXPECT_THROW(check_monitored_entry(node, comp, 3, 3), FatalError) << node << ' ' << comp;
}

// ---- Newmark -----------------------------------------------------------------------------------

TEST(Newmark, UndampedStepsConserveTheModalEnergyToRoundOff) {
  const double w = 3.0;
  std::vector<double> f{0.0}, w2{w * w}, zeta{0.0};
  ModalState st{{0.4}, {-1.1}, {0.0}};
  st.qdd[0] = -w * w * st.q[0];  // consistent start
  // Kinetic plus strain energy per unit modal mass: 0.5 * (1.21 + 9 * 0.16) = 1.325. The step
  // returns the same quantity, and without damping or force it must not drift over 1000 steps.
  const double e0 = 0.5 * (st.qd[0] * st.qd[0] + w * w * st.q[0] * st.q[0]);
  const double dt = kTwoPi / (20 * w);
  for (int n = 0; n < 1000; ++n) {
    const double e = newmark_step(f, w2, zeta, dt, 1, 1, 1, true, st);
    ASSERT_NEAR(e, e0, 1e-13 * e0) << n;
  }
}

TEST(Newmark, TwentyStepsPerPeriodGiveAPeriodOf20Point163Steps) {
  const double w = 1.0;
  std::vector<double> f{0.0}, w2{w * w}, zeta{0.0};
  ModalState st{{1.0}, {0.0}, {-1.0}};
  const double dt = kTwoPi / 20.0;
  // Upward zero crossings of q, found by linear interpolation between steps.
  std::vector<double> crossings;
  double prev = st.q[0];
  for (int n = 1; n <= 2000; ++n) {
    newmark_step(f, w2, zeta, dt, 1, 1, 1, true, st);
    // The fraction of the step at which q reaches zero is prev / (prev - q). With prev = -0.1 and
    // q = 0.3 that is 0.25, a quarter of the way from step n - 1 to step n.
    if (prev < 0.0 && st.q[0] >= 0.0) crossings.push_back(n - 1 + prev / (prev - st.q[0]));
    prev = st.q[0];
  }
  // About 99 periods fit in 2000 steps, so fewer than 50 crossings means the motion itself is
  // wrong. ASSERT also protects front() and back() below from an empty vector.
  ASSERT_GE(crossings.size(), 50u);
  // N crossings enclose N - 1 periods. Averaging over the whole span makes the interpolation error
  // of the two end points small.
  const double period = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
  EXPECT_NEAR(period, 20.163, 0.0005);
  // The exact value of the trapezoidal rule: pi / atan(omega dt / 2).
  EXPECT_NEAR(period, 3.141592653589793 / std::atan(dt / 2.0), 2e-4);
}

TEST(Newmark, StaticStepsRelaxWithTheFactorR) {
  const double w = 2.5, zeta = 0.05, dt = 0.3, force = 1.7;
  // Starting each step from rest, the distance to the static answer shrinks by r. Here r = 1.0375
  // / 1.178125, about 0.8806, and the limit is 1.7 / 6.25 = 0.272, so the first step reaches about
  // 0.0325.
  const double r = (1 + zeta * w * dt) / (1 + zeta * w * dt + 0.25 * w * w * dt * dt);
  std::vector<double> f{force}, w2{w * w}, z{zeta};
  ModalState st{{0.0}, {0.0}, {0.0}};
  for (int n = 1; n <= 40; ++n) {
    newmark_step(f, w2, z, dt, 1, 1, 1, false, st);
    // A static commit stores zero velocity and acceleration.
    st.qd[0] = 0.0;
    st.qdd[0] = 0.0;
    const double expect = force / (w * w) * (1.0 - std::pow(r, n));
    ASSERT_NEAR(st.q[0], expect, 1e-14 * (1 + std::fabs(expect))) << n;
  }
}

TEST(Newmark, RigidModeIsDrivenByItsForceAlone) {
  std::vector<double> f{2.0}, w2{0.0}, zeta{0.0};
  ModalState st{{0.0}, {0.0}, {0.0}};
  newmark_step(f, w2, zeta, 0.5, 1, 1, 1, true, st);
  // With zero stiffness and damping the acceleration is the force, 2. The velocity is then 0.5 / 2
  // * (0 + 2) = 0.5 and the displacement 0.25 / 4 * (0 + 2) = 0.125. These are exact in binary, so
  // plain equality holds.
  EXPECT_EQ(st.qdd[0], 2.0);
  EXPECT_EQ(st.qd[0], 0.5);
  EXPECT_EQ(st.q[0], 0.125);
}

TEST(ModalStateFiles, SubIterationsWriteTheTrialOnlyAndTheLastCommits) {
  TempDir dir;
  fs::create_directories("AEROELAST");
  std::ostringstream text;
  std::istringstream none;
  Console console(text, none);
  init_modal_state_files(2);
  std::vector<double> f{1.0, -2.0}, w2{4.0, 9.0}, zeta{0.1, 0.0};
  const double dt = 0.1;
  // The last two numbers are the sub-iteration and their total, here 1 of 3.
  const double e1 = integrate_modal_newmark(f, w2, zeta, dt, 1, 1, 1, 1, 3, RunType::AeroelasticDynamic, console);
  const auto trial1 = read_modal_values(kModalXTemp, 2);
  // The committed displacement must still be the initial zero after a sub-iteration that is not
  // the last.
  EXPECT_EQ(read_modal_values(kModalX, 2), (std::vector<double>{0.0, 0.0}));
  // Each sub-iteration starts again from the committed state. If it went on from the trial, the
  // same forces would move the modes further and the two results would differ.
  const double e2 = integrate_modal_newmark(f, w2, zeta, dt, 1, 1, 1, 2, 3, RunType::AeroelasticDynamic, console);
  EXPECT_EQ(read_modal_values(kModalXTemp, 2), trial1);  // same forces, same trial
  EXPECT_EQ(e1, e2);
  integrate_modal_newmark(f, w2, zeta, dt, 1, 1, 1, 3, 3, RunType::AeroelasticDynamic, console);
  // The last sub-iteration stores its result as committed and leaves the same values in the trial
  // file.
  EXPECT_EQ(read_modal_values(kModalX, 2), trial1);
  EXPECT_EQ(read_modal_values(kModalXTemp, 2), trial1);
  // The committed state round-trips exactly: an in-memory step gives the same values.
  ModalState st{{0, 0}, {0, 0}, {0, 0}};
  newmark_step(f, w2, zeta, dt, 1, 1, 1, true, st);
  // Exact equality here means the text or binary form on disk loses no digits, so a run can
  // continue from the files without a change in the last place.
  EXPECT_EQ(read_modal_values(kModalXd, 2), st.qd);
  EXPECT_EQ(read_modal_values(kModalXdd, 2), st.qdd);
  const std::string out = text.str();
  std::size_t count = 0;
  for (std::size_t p = out.find("Updating position to temp file..."); p != std::string::npos;
       p = out.find("Updating position to temp file...", p + 1))
    ++count;
  // Sub-iterations 1 and 2 report the temporary file; the committing one does not.
  EXPECT_EQ(count, 2u);
}

TEST(ModalStateFiles, StaticCommitStoresRestAndADynamicRunNeedsTheFiles) {
  TempDir dir;
  fs::create_directories("AEROELAST");
  std::ostringstream text;
  std::istringstream none;
  Console console(text, none);
  // No state files have been written yet, and a dynamic run cannot start without them.
  EXPECT_THROW(integrate_modal_newmark({1.0}, {1.0}, {0.0}, 0.1, 1, 1, 1, 1, 1, RunType::AeroelasticDynamic, console),
               FatalError);
  init_modal_state_files(1);
  // Sub-iteration 1 of 1 is also the last, so this single call commits.
  integrate_modal_newmark({1.0}, {1.0}, {0.0}, 0.1, 1, 1, 1, 1, 1, RunType::AeroelasticStatic, console);
  EXPECT_EQ(read_modal_values(kModalXd, 1)[0], 0.0);
  EXPECT_EQ(read_modal_values(kModalXdd, 1)[0], 0.0);
  // The displacement is kept although velocity and acceleration are stored as zero, so the next
  // static step goes on from it at rest.
  EXPECT_GT(read_modal_values(kModalX, 1)[0], 0.0);
}

// ---- Nodal displacements and histories ---------------------------------------------------------

TEST(NodalDisplacements, PhiTimesQWithTheMonitoredEntryAndHistoryRecord) {
  TempDir dir;
  fs::create_directories("AEROELAST");
  testing::write_modal_model("modal.dat", two_mode_model());
  StructureControl c;
  c.damping = {0.0, 0.0};
  testing::write_structure_ctr(c);
  const ModalStructure m = load_modal_structure("modal.dat", 2);
  // The amplitudes go into the trial file alone, which is where the nodal displacements are taken
  // from; no integration step is needed first.
  write_modal_values(kModalXTemp, {0.5, -2.0});
  std::ostringstream text, history;
  std::istringstream none;
  Console console(text, none);
  NodalCall call;
  // Making this the last sub-iteration, 2 of 2, is what lets the history record be written.
  call.s = 2;
  call.S = 2;
  call.energy = 12.25;
  call.node = 3;
  call.component = 3;
  call.length = 1.0;
  call.real_time = 0.0125;
  const double d = modal_to_nodal_displacements(m, call, &history, console);
  // Node 3, z: 0.5 * 9 + (-2) * (-2) = 8.5.
  EXPECT_EQ(d, 8.5);
  const std::vector<double> u = read_modal_values(kNodalDisplacements, 9);
  // Mode 1 gives 0.5 * 1 and mode 2 gives -2 * -1, together 2.5.
  EXPECT_EQ(u[0], 0.5 * 1 - 2.0 * -1);  // node 1, x
  // The record holds the time, the monitored displacement and the energy, in that order.
  EXPECT_EQ(history.str(), "   0.01250   8.50000       12.2500\n");
  EXPECT_NE(text.str().find("   Real time:  0.012500 seconds"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("     Monitoring node     3, position:  8.5000000000"), std::string::npos);
  // An earlier sub-iteration adds no history record.
  call.s = 1;
  std::ostringstream h2;
  modal_to_nodal_displacements(m, call, &h2, console);
  EXPECT_EQ(h2.str(), "");
}

TEST(HistoryZones, LayoutsOfTheZoneFiles) {
  const std::vector<double> p{1.0, 20000.0, 2.0, -3.0, 0.5, 0.25};  // two points, columns
  std::ostringstream aero, structure, force;
  // The input is in columns but the zone has one line per point, so point 1 is (1, 2, 0.5).
  // 20000.00000 takes eleven characters in a ten-column field and is written as asterisks.
  write_aero_zone(aero, p, 2);
  EXPECT_EQ(aero.str(),
            "ZONE   I=      2 J=1, K=1, F=point\n"
            "   1.00000   2.00000   0.50000\n"
            "**********  -3.00000   0.25000\n");
  write_structure_zone(structure, p, 2);
  EXPECT_EQ(structure.str().substr(0, 34), "ZONE  I=      2 J=1, K=1, F=point\n");
  // The same array serves as both points and forces, since only the header is checked. Unlike the
  // other two headers it begins with a blank and has no commas.
  write_force_zone(force, p, p, 2);
  EXPECT_EQ(force.str().substr(0, 28), " ZONE I= 2 J=1 K=1 F=point\n ");
}

}  // namespace
}  // namespace kes::solver::aeroelastic
