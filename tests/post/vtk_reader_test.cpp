// Opens every flowNNN.vtk of a run with the VTK library's own legacy reader (Debian's
// python3-vtk9, run by /usr/bin/python3), so that the files are known to load in the tools users
// view them with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/process.hpp"
#include "fixtures.hpp"
#include "post/postprocess.hpp"
#include "support/grids.hpp"
#include "support/tempdir.hpp"

using namespace kes::post::testing;
using kes::grid::GridBlock;
using kes::grid::Patch;
namespace fs = std::filesystem;

namespace {

const char* const kPython = "/usr/bin/python3";

// Fails the test (not skips it) when the VTK library is missing.
::testing::AssertionResult vtk_importable() {
  // There are two ways to fail here: Python starts but the import exits non-zero, or run_program
  // throws because the interpreter cannot be run. Both become an assertion failure with an install
  // hint, so the caller's ASSERT_TRUE stops the test before any file is made.
  try {
    if (kes::run_program({kPython, "-c", "import vtk"}).exit_status != 0)
      return ::testing::AssertionFailure()
             << kPython << " cannot import vtk: install python3-vtk9 (scripts/setup does)";
  } catch (const kes::FatalError& e) {
    return ::testing::AssertionFailure() << e.what() << ": install python3 and python3-vtk9";
  }
  return ::testing::AssertionSuccess();
}

// Reads back one named array from a legacy VTK text file, one value per line. A name that is not
// in the file gives an empty vector, which the caller's size check turns into a failure.
std::vector<double> scalars(const std::string& path, const std::string& name) {
  auto lines = read_lines(path);
  std::vector<double> v;
  for (std::size_t n = 0; n < lines.size(); ++n)
    if (lines[n] == " SCALARS " + name + " float 1") {
      // Data starts two lines below the SCALARS line, as the line between holds no value. The
      // array ends at the next SCALARS line or at the end of the file; a non-numeric line before
      // that would make std::stod throw.
      for (std::size_t m = n + 2; m < lines.size() && lines[m].rfind(" SCALARS", 0) != 0; ++m)
        v.push_back(std::stod(lines[m]));
      break;
    }
  return v;
}

// Builds the name:low:high argument that the check script takes for one array.
std::string value_range(const std::string& name, double lo, double hi) {
  return name + ":" + kes::fmt::real_text(lo) + ":" + kes::fmt::real_text(hi);
}

}  // namespace

TEST(VtkReader, EveryBlockFileOpensWithTheRightPointsAndValues) {
  ASSERT_TRUE(vtk_importable());
  kes::testing::TempDir tmp;
  tmp.write("kestran.conf", control_text(ConfOptions{}));
  using kes::testing::cartesian_block;
  // Five nodes at 0.25 put block 1 on x = 0 to 1, and block 2 starts at x = 1, so the linked faces
  // coincide. Block 3 stands apart from y = 2 and has other dimensions, so mixed-up sizes or axes
  // would show.
  GridBlock b1 = cartesian_block(5, 4, 3, 0.0, 0.0, 0.0, 0.25, 0.25, 0.25);
  GridBlock b2 = cartesian_block(5, 4, 3, 1.0, 0.0, 0.0, 0.25, 0.25, 0.25);
  GridBlock b3 = cartesian_block(3, 6, 2, 0.0, 2.0, 0.0, 0.3, 0.3, 0.3);
  kes::testing::set_faces(b1, {Patch{1, 0, 0}, Patch{2, 2, 1}, Patch{0, 0, 0}, Patch{1, 0, 0},
                               Patch{-2, 0, 0}, Patch{1, 0, 0}});
  kes::testing::set_faces(b2, {Patch{2, 1, 2}, Patch{1, 0, 0}, Patch{0, 0, 0}, Patch{1, 0, 0},
                               Patch{-2, 0, 0}, Patch{1, 0, 0}});
  std::vector<GridBlock> blocks{b1, b2, b3};
  kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.5f));
  for (int b = 1; b <= 3; ++b) {
    const GridBlock& g = blocks[static_cast<std::size_t>(b - 1)];
    // The momenta are density times velocity, so the velocity stays as chosen while the density
    // varies. The term in b gives each block its own density, since blocks 1 and 2 have equal
    // dimensions and could otherwise be swapped unnoticed.
    write_dump(b, 1, g.dims.imax, g.dims.jmax, g.dims.kmax, [b](int i, int j, int k) {
      const double rho = 1.0 + 0.02 * i - 0.01 * j + 0.005 * b;
      const double u = 0.5 + 0.05 * j, v = 0.02 * i, w = 0.01 * k;
      return CellValues{rho, rho * u, rho * v, rho * w, 1.8 + 0.01 * i * j, 0.0};
    });
  }
  std::istringstream in("1\n");
  std::ostringstream out;
  kes::Console console(out, in);
  kes::post::postprocess_main(console);

  std::vector<std::string> argv{kPython, KES_POST_VTK_CHECK};
  for (int b = 1; b <= 3; ++b) {
    const GridBlock& g = blocks[static_cast<std::size_t>(b - 1)];
    const std::string name = kes::vtk_block_file_name(b);
    ASSERT_TRUE(fs::exists(name));
    // One Python process checks all three files; "--" separates their argument groups, so none
    // goes before the first.
    if (b > 1) argv.push_back("--");
    argv.push_back((tmp.path() / name).string());
    // The point count comes first, then the three dimensions: 60 points for blocks 1 and 2 (5 x 4
    // x 3) and 36 for block 3 (3 x 6 x 2).
    argv.push_back(std::to_string(g.dims.imax * g.dims.jmax * g.dims.kmax));
    argv.push_back(std::to_string(g.dims.imax));
    argv.push_back(std::to_string(g.dims.jmax));
    argv.push_back(std::to_string(g.dims.kmax));
    // The reader must find exactly the values the file holds (to float precision).
    for (const char* q : {"Cp", "Mach", "Entropy"}) {
      auto v = scalars(name, q);
      // This must stop the test on a mismatch, because the minimum and maximum of an empty vector
      // cannot be dereferenced below.
      ASSERT_EQ(v.size(), static_cast<std::size_t>(g.dims.imax * g.dims.jmax * g.dims.kmax));
      const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      // The tolerance is relative for large values but never below 1e-6, so an array close to zero
      // still gets a usable band.
      const double tol = 1e-6 * (1.0 + std::max(std::fabs(*lo), std::fabs(*hi)));
      argv.push_back(value_range(q, *lo - tol, *hi + tol));
    }
    // And the Mach number of this gentle flow lies where it should.
    argv.push_back(value_range("Mach", 0.3, 1.0));
  }
  EXPECT_EQ(kes::run_program(argv).exit_status, 0) << "check_vtk.py reported problems (see output)";
}

TEST(VtkReader, TwoDimensionalFilesHaveOnePlane) {
  ASSERT_TRUE(vtk_importable());
  kes::testing::TempDir tmp;
  ConfOptions o;
  o.mach = 0.4;
  tmp.write("kestran.conf", control_text(o));
  GridBlock b = kes::testing::cartesian_block(6, 4, 1, 0.0, 0.0, 0.0, 0.2, 0.2, 1.0);
  // Turns the x-y plane into an x-z plane at y = 0 by moving each y coordinate into z. The order
  // matters: y must be copied before it is cleared.
  for (std::size_t n = 0; n < b.x.size(); ++n) {
    b.z[n] = b.y[n];
    b.y[n] = 0.0;
  }
  std::vector<GridBlock> blocks{b};
  kes::testing::write_grid("grid.mxg", kes::testing::make_grid(blocks, 2.5f));
  // Every cell holds the same free stream at Mach 0.4, so Cp and entropy must be zero and Mach 0.4
  // at all 6 x 4 x 1 = 24 points. That allows the very narrow ranges passed to the script.
  const CellValues fs_state = free_stream(0.4);
  write_dump(1, 1, 6, 4, 1, [&](int, int, int) { return fs_state; });
  std::istringstream in("1\n");
  std::ostringstream out;
  kes::Console console(out, in);
  kes::post::postprocess_main(console);
  const std::string file = (tmp.path() / "flow001.vtk").string();
  EXPECT_EQ(kes::run_program({kPython, KES_POST_VTK_CHECK, file, "24", "6", "4", "1", "Cp:-1e-6:1e-6",
                              "Mach:0.399999:0.400001", "Entropy:-1e-6:1e-6"})
                .exit_status,
            0);
}
