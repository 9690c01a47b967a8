// Report and header lines of the run log and kestran.out.
#include <gtest/gtest.h>

#include <sstream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "solver/setup/balance.hpp"
#include "solver/setup/case_input.hpp"
#include "solver/setup/run_files.hpp"
#include "solver/setup/startup.hpp"
#include "support/tempdir.hpp"

namespace kes::solver::setup {
namespace {

TEST(GridReport, ExtraLinesForDeformingAndInterfaceRuns) {
  RunSizes s;
  s.grid_points = 100;
  s.imax = s.jmax = s.kmax = 5;
  s.nblock = 2;
  s.nmesh = 1;
  s.nijknb = 1000;
  EXPECT_EQ(grid_report(s, RunType::Steady).file_lines.size(), 7u);
  s.nsurfaces = 2;
  // Three lines more than the steady report, 7 + 3 = 10, which puts the surface count last, at
  // index 9.
  const GridReport deforming = grid_report(s, RunType::UnsteadyDeforming);
  ASSERT_EQ(deforming.file_lines.size(), 10u);  // 12 banner lines + 10 = 22
  EXPECT_EQ(deforming.file_lines[8], " DEFORMING MESH CASE ");
  EXPECT_EQ(deforming.file_lines[9], "==> NSURFACES     =        2");
  s.interface_mode = 1;
  s.ninterfaces = 2;
  s.nfaces = 3;
  // The interface settings bring four more lines, 10 + 4 = 14, with the two counts at the end.
  const GridReport both = grid_report(s, RunType::AeroelasticDynamic);
  ASSERT_EQ(both.file_lines.size(), 14u);  // 26 with the banner
  EXPECT_EQ(both.file_lines[12], "==> NINTERFACES     =        2");
  EXPECT_EQ(both.file_lines[13], "==> NFACES          =        3");
  // The console line has the same index as its file line, but starts with a blank and prints the
  // number without padding.
  EXPECT_EQ(both.console_lines[13], " ==> NFACES          = 3");
}

TEST(FlowHeader, TitleAndValuesByMethodAndAxis) {
  ControlSettings s;
  s.method = MethodKey::TURB;
  s.scheme = SchemeKey::ROE;
  s.turbulence_model = TurbulenceModelKey::KOMSST;
  s.rotation_axis = 3;
  s.mach = 0.8;
  s.rotation_omega = 0.1;
  s.incidence = 1.25;
  s.chord = 2.0;
  // The header prints the Reynolds number times the chord: 1.5e6 * 2.0 gives the 3000000.0
  // expected below.
  s.reynolds_number = 3.0e6 / 2.0;
  const FlowHeader h = flow_data_header(s);
  EXPECT_EQ(h.title, "FLOW DATA:    Mach    Omega(z)   Alpha       Re");
  EXPECT_EQ(h.values, "            0.80000   0.10000   1.25000  3000000.0");
  ASSERT_EQ(h.word_lines.size(), 3u);
  EXPECT_EQ(h.word_lines[1].substr(0, 33), "    SCHEME: ROE UPWIND DIFFERENCE");
  EXPECT_EQ(h.word_lines[2].size(), 70u);
  EXPECT_EQ(h.word_lines[2].substr(0, 37), "        TURBULENCE MODEL: K-OMEGA-SST");
  // The turbulence model stays set, so this shows that the method decides: EULR drops the Re
  // column and one of the three word lines. Axis 0 leaves Omega without an axis letter.
  s.method = MethodKey::EULR;
  s.rotation_axis = 0;
  EXPECT_EQ(flow_data_header(s).title, "FLOW DATA:    Mach     Omega     Alpha");
  EXPECT_EQ(flow_data_header(s).word_lines.size(), 2u);
}

TEST(ColumnTitles, AeroelasticRunsAddTheDeflection) {
  const auto plain = column_titles(RunType::UnsteadyRigid, 0);
  EXPECT_EQ(plain[0], std::string(74, '-'));
  EXPECT_EQ(plain[2], "         steady=MG  rigid     Cz       Cd       Cmx      Cmy      Cmz");
  const auto aero = column_titles(RunType::AeroelasticDynamic, 2);
  EXPECT_EQ(aero[0], std::string(80, '-'));
  EXPECT_EQ(aero[1].size(), 80u);
  EXPECT_EQ(aero[1].substr(70), "Deflection");
  EXPECT_EQ(aero[2].substr(69), "      (y)");
  // An axis number without a letter adds nothing, not even blanks: the line keeps the 69
  // characters of the plain title, while axis 2 appends its "(y)" from column 69 on.
  EXPECT_EQ(column_titles(RunType::AeroelasticStatic, 7)[2].size(), 69u);
}

TEST(RunSummary, MeshQualityLine) {
  // The caller pads the grade to nine characters. The line is then 22 characters of label, 9 of
  // grade and 33 of remark, 64 in all, filled with blanks to 70.
  EXPECT_EQ(mesh_quality_line("POOR     "),
            "        MESH QUALITY: POOR      (CONVERGENCE MAY BE COMPROMISED)      ");
  EXPECT_EQ(mesh_quality_line("VERY POOR").substr(31, 33), " (CONVERGENCE MAY BE COMPROMISED)");
  // The remark belongs to the two POOR grades tested above. These grades go without it, yet the
  // line must still be 70 wide.
  for (const char* g : {"BAD      ", "VERY BAD ", "EXCELLENT"}) {
    const std::string line = mesh_quality_line(g);
    EXPECT_EQ(line.size(), 70u);
    EXPECT_EQ(line.find("CONVERGENCE"), std::string::npos);
  }
  EXPECT_EQ(method_line(MethodKey::None), std::string(70, ' '));  // unknown word: blank line
}

TEST(Balance, MoreThan999BlocksDoNotFitTheCountField) {
  kes::testing::TempDir dir;
  std::string dims = "  1000\n";
  // The file holds as many records as its first line announces, so the refusal has to come from
  // the number of blocks and not from a file that ends early.
  for (int b = 0; b < 1000; ++b) dims += "     2     2     2\n";
  dir.write("grid.dims", dims);
  std::ostringstream out;
  std::istringstream in;
  Console console(out, in);
  try {
    balance_blocks(1, console);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("AT MOST 999"), std::string::npos);
  }
}

}  // namespace
}  // namespace kes::solver::setup
