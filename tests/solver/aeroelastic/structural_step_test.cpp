// One structural coupling step end to end through the files, in both matrix formats.
#include "solver/aeroelastic/structural_step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "common/listread.hpp"
#include "solver/aeroelastic/newmark.hpp"
#include "support/aeroelastic_files.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::aeroelastic {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A heave mode (z on both nodes) at 3 Hz, two nodes, three load points, two surface points.
struct HeaveCase {
  int format = 1;
  void write() const {
    fs::create_directories("COUPLING");
    fs::create_directories("AEROELAST");
    testing::ModalModelSpec m;
    m.frequencies = {3.0};
    m.nn = 2;
    m.shapes = {{0, 0, 1, 0, 0, 1}};
    m.coordinates = {0, 0, 0, 1, 0, 0};
    testing::write_modal_model("modal.dat", m);
    testing::StructureControl c;
    c.matrix_format = format;
    c.damping = {0.02};
    c.monitor_node = 2;
    c.monitor_component = 3;
    if (format == 0) {
      c.load_matrix = "./COUPLING/cmatrixc_part";
      c.displacement_matrix = "./COUPLING/cmatrixv_part";
    }
    testing::write_structure_ctr(c);
    testing::write_surface_data({{0, 0, 0, 1, 0, 0}});
    const std::vector<testing::CompactRow> load{{{1, 1.0}}, {{1, 0.5}, {2, 0.5}}, {{2, 1.0}}};
    const std::vector<testing::CompactRow> disp{{{1, 1.0}}, {{2, 1.0}}};
    testing::write_compact_matrix("./COUPLING/cmatrixc", load);
    testing::write_compact_matrix("./COUPLING/cmatrixv", disp);
    testing::write_rbfcouple_ctr(2);
    testing::write_coupling_dat(2, 2);
    // The full partitions as the start-up would cut them: one share.
    std::vector<double> lt(6, 0.0);  // 2 nodes x 3 load points, row-major
    const auto dense = testing::dense_of(load, 2);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) lt[static_cast<std::size_t>(j * 3 + i)] = dense[static_cast<std::size_t>(i * 2 + j)];
    testing::write_full_pieces("./COUPLING/cmatrixc_part", lt, 2, 3, 2, true);
    fs::rename("./COUPLING/cmatrixc_part_001", "./COUPLING/loadtext_001");
    testing::write_full_pieces("./COUPLING/dispv", testing::dense_of(disp, 2), 2, 2, 2, false);
    std::ostringstream out;
    std::istringstream in;
    Console console(out, in);
    partition_coupling_files("./COUPLING/loadtext", "./COUPLING/dispv", 3, 1, console);
  }
};

AeroelasticSettings settings(int format) {
  AeroelasticSettings a;
  a.model_file = "modal.dat";
  a.modes_used = 1;
  a.line5_first = 2;
  a.structural_axis = 3;
  a.load_matrix = format == 0 ? kLoadPartitionPrefix : "./COUPLING/cmatrixc";
  a.displacement_matrix = format == 0 ? kDisplacementPartitionPrefix : "./COUPLING/cmatrixv";
  return a;
}

TEST(StructuralStep, StaticRunConvergesToTheModalForceOverOmegaSquaredInBothFormats) {
  std::vector<double> finals;
  for (int format : {0, 1}) {
    TempDir dir;
    HeaveCase hc;
    hc.format = format;
    hc.write();
    const AeroelasticSettings a = settings(format);
    LoadMesh f{{0, 0, 0}, {0, 0, 0}, {1e-4, 2e-4, 3e-4}};
    std::ostringstream text, aero, structure, node, force;
    std::istringstream none;
    Console console(text, none);
    HistoryStreams h{&aero, &structure, &node, &force};
    CouplingStep c;
    c.run_type = RunType::AeroelasticStatic;
    c.dt_structure = 1.0 / (4 * 3.0);
    double d = 0;
    for (int n = 1; n <= 60; ++n) {
      c.step = n;
      c.real_time = n * c.dt_structure;
      d = structural_step(a, c, f, 3, h, console);
    }
    // The modal force: load points carry 1e-4, 2e-4, 3e-4 in z; every row sums to 1, so both
    // nodes together get 6e-4 times the force scale, and the heave mode takes all of it.
    const double modal_force = 6e-4 * ForceScales{}.force_scale();
    const double w2 = (kTwoPi * 3.0) * (kTwoPi * 3.0);
    const double q = read_modal_values(kModalX, 1)[0];
    EXPECT_NEAR(q * w2, modal_force, 1e-9 * modal_force) << format;
    EXPECT_NEAR(d, q, 1e-15);  // monitored node 2, z
    // The surface follows: both points moved by q in z.
    EXPECT_NEAR(read_modal_values("./AEROELAST/zvect", 2)[1], q, 1e-15);
    // Sixty steps: sixty zones and records; the force history only with the compact format.
    const std::string st = structure.str(), ae = aero.str(), no = node.str();
    EXPECT_EQ(std::count(st.begin(), st.end(), 'Z'), 60);
    EXPECT_EQ(std::count(ae.begin(), ae.end(), 'Z'), 60);
    EXPECT_EQ(std::count(no.begin(), no.end(), '\n'), 60);
    EXPECT_EQ(force.str().empty(), format == 0);
    EXPECT_NE(text.str().find(" Coupling Step: 1 of 1. Solving structure."), std::string::npos);
    finals.push_back(q);
  }
  EXPECT_NEAR(finals[0], finals[1], 1e-12 * std::fabs(finals[0]));
}

TEST(StructuralStep, ARestartCallWithZeroStepRebuildsTheCommittedDeflection) {
  TempDir dir;
  HeaveCase hc;
  hc.write();
  const AeroelasticSettings a = settings(1);
  LoadMesh f{{0, 0, 0}, {0, 0, 0}, {1e-4, -2e-4, 3e-4}};
  std::ostringstream text;
  std::istringstream none;
  Console console(text, none);
  HistoryStreams h;
  init_modal_state_files(1);
  CouplingStep c;
  c.run_type = RunType::AeroelasticDynamic;
  c.S = 2;
  c.dt_structure = 0.01;
  for (int n = 1; n <= 7; ++n)
    for (int s = 1; s <= 2; ++s) {
      c.step = n;
      c.s = s;
      structural_step(a, c, f, 3, h, console);
    }
  const auto surface = read_modal_values("./AEROELAST/zvect", 2);
  const auto x = read_modal_values(kModalX, 1), xd = read_modal_values(kModalXd, 1);
  // The restart call: step 0, sub-iteration 0 of S, zero forces and a zero time step.
  c.step = 0;
  c.s = 0;
  c.dt_structure = 0.0;
  LoadMesh zero{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  structural_step(a, c, zero, 3, h, console);
  EXPECT_EQ(read_modal_values("./AEROELAST/zvect", 2), surface);
  EXPECT_EQ(read_modal_values(kModalX, 1), x);
  EXPECT_EQ(read_modal_values(kModalXd, 1), xd);
}

}  // namespace
}  // namespace kes::solver::aeroelastic
