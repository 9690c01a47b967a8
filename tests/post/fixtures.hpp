#pragma once
// Fixtures of the post-processor tests: control files, solution dumps, in-memory blocks.
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/gridfile.hpp"
#include "post/fields.hpp"
#include "post/tags.hpp"

namespace kes::post::testing {

struct ConfOptions {
  std::string sim_type = "STEADY";      // STEADY or UNSTEADY
  std::string unsteady_type = "FIXED";  // FIXED, RIGID, DEFORM
  double mach = 0.5;
  double incidence = 0.0;
  std::string axis = "Z";
  double omega = 0.0;
  std::string method = "EULER";
  double soln_period = 0.25;
  std::string mesh = "grid.mxg";
};

// The text of a complete `kestran.conf`.
std::string control_text(const ConfOptions& o);

// Conserved values of one cell: rho, rho u, rho v, rho w, E (and mut).
using CellValues = std::array<double, 6>;
using CellFunction = std::function<CellValues(int i, int j, int k)>;

// Writes ./SOLUTION/block_out_BBBB_NNNN_1 for a block of the given node counts (a 2D block has
// kmax 1 and gets one cell layer), with `values` per cell; `turbulent` writes six values.
void write_dump(int block, int dump, int imax, int jmax, int kmax, const CellFunction& values,
                bool turbulent = false);

// The uniform free stream of Mach number M at incidence alpha (degrees) in the x-z plane.
CellValues free_stream(double mach, double alpha_deg = 0.0);

// A console whose input is `answers` and whose output is collected.
struct TestConsole {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console;
  explicit TestConsole(const std::string& answers = "") : in(answers), console(out, in) {}
};

// Node arrays of a Cartesian block at spacing (dx, dy, dz).
BlockNodes cartesian_nodes(const BlockDims& d, double dx = 1.0, double dy = 1.0, double dz = 1.0);

// Tags of one block whose every face carries one patch of code `code` (no partner).
BlockTags uniform_face_tags(const BlockDims& d, int code);

// Lines of a text file.
std::vector<std::string> read_lines(const std::string& path);

// The numeric fields of the point records of flowfield.plt (13 per record), zone by zone.
std::vector<std::vector<std::array<double, 13>>> read_plt_zones(const std::string& path);

}  // namespace kes::post::testing
