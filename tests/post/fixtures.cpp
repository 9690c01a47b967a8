/*
 * Builds the inputs of the post-processor tests and reads their output files back. Control text
 * and solution dumps stand for what a solver run leaves on disk, while node arrays and tags are
 * made in memory for tests that call the numerical routines directly. Nodes are indexed from 0 and
 * cells from 1, and faces are numbered 1 to 6 but stored at 0 to 5. The two readers turn a written
 * text file into lines or numbers that a test can compare.
 */
#include "fixtures.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/filenames.hpp"
#include "common/format.hpp"

namespace kes::post::testing {

namespace fs = std::filesystem;

// Options go out as given, without validation, and the other entries are constant except the
// convective scheme, which is derived: the defaults give JAMESON, while omega 0.5 or an unsteady
// type of RIGID gives ROE.
std::string control_text(const ConfOptions& o) {
  std::ostringstream s;
  auto real = [](double v) { return kes::fmt::real_text(v); };
  s << "# control file of a post-processor test\n"
    << "SIM.TYPE = " << o.sim_type << "\n"
    << "SIM.UNSTEADY.TYPE = " << o.unsteady_type << "\n"
    << "SIM.AERO.TYPE = STATIC\n"
    << "SIM.RESTART = NO\n"
    << "SOLVER.NUM_PERIODS = 1\n"
    << "SOLVER.PERIOD_TIMESTEPS = 8\n"
    << "SOLVER.NUM_SAMPLES = 10\n"
    << "SOLVER.WALL_PRESSURE_TYPE = 1ST\n"
    << "SOLVER.WALL_FACE_TYPE = LINEAR\n"
    << "FLOW.MACH = " << real(o.mach) << "\n"
    << "FLOW.INCIDENCE = " << real(o.incidence) << "\n"
    << "FLOW.REYNOLDS_NUM = 1000000.0\n"
    << "FLOW.ROTATION.AXIS = " << o.axis << "\n"
    << "FLOW.ROTATION.OMEGA = " << real(o.omega) << "\n"
    << "SCALE.LENGTH = 1.0\n"
    << "SCALE.GAMMA = 1.4\n"
    << "SCALE.GAS_CONSTANT = 287.0\n"
    << "SCALE.TEMPERATURE = 288.0\n"
    << "SCALE.RHO = 1.225\n"
    << "SOLVER.METHOD = " << o.method << "\n"
    // The central scheme runs no rotating frame or moving grid.
    << "SOLVER.CONVECTIVE_SCHEME = "
    << (o.omega != 0.0 || o.unsteady_type != "FIXED" ? "ROE" : "JAMESON") << "\n"
    << "SOLVER.CFL_SCALE = 1.0\n"
    << "SOLVER.RESID_TOLERANCE = 1.0E-8\n"
    << "SOLVER.MAX_CYCLES = 100\n"
    << "SOLVER.MIN_CYCLES = 10\n"
    << "SOLVER.CHORD = 1.0\n"
    << "SOLVER.SPAN = 0.1\n"
    << "SOLVER.MOMENT_CENTRE.X = 0.25\n"
    << "SOLVER.MOMENT_CENTRE.Y = 0.0\n"
    << "SOLVER.MOMENT_CENTRE.Z = 0.0\n"
    << "SOLVER.MULTIGRID.NUM_LEVELS = 1\n"
    << "SOLVER.MULTIGRID.PROLONG_MIN = 0.5\n"
    << "SOLVER.MULTIGRID.PROLONG_MAX = 1.5\n"
    << "SOLVER.MULTIGRID.PROLONG_CFL = 1.0\n"
    << "SOLVER.MULTIGRID.START = 1\n"
    << "SOLVER.MULTIGRID.FINISH = 1\n"
    << "OUTPUT.VERBOSE = YES\n"
    << "OUTPUT.STEADY.SOLN_FREQ = 100\n"
    << "OUTPUT.STEADY.VORT_FREQ = 100\n"
    << "OUTPUT.STEADY.STATE_FREQ = 100\n"
    << "OUTPUT.UNSTEADY.SOLN_PERIOD = " << real(o.soln_period) << "\n"
    << "OUTPUT.UNSTEADY.VORT_PERIOD = 0.5\n"
    << "OUTPUT.UNSTEADY.STATE_PERIOD = 0.5\n"
    << "SIM.MESH_FILENAME = " << o.mesh << "\n"
    << "OUTPUT.FILENAME = run.log\n"
    << "SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL = 0.5\n"
    << "SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL = 1.5\n"
    << "SOLVER.TURBULENCE_MODEL = SPALART-ALLMARAS\n";
  return s.str();
}

void write_dump(int block, int dump, int imax, int jmax, int kmax, const CellFunction& values,
                bool turbulent) {
  // An ofstream does not create directories, and this call does nothing when the directory already
  // exists, so repeated dumps can share it.
  fs::create_directories("SOLUTION");
  std::ofstream out(kes::solution_dump_file_name_1(block, dump));
  // A 2D block has kmax 1, for which kmax - 1 would give no cells at all. Thus kmax 1 and kmax 2
  // both write one layer.
  const int klast = kmax == 1 ? 1 : kmax - 1;
  for (int k = 1; k <= klast; ++k)
    for (int j = 1; j <= jmax - 1; ++j)
      for (int i = 1; i <= imax - 1; ++i) {
        // One line per cell, with i running fastest, then j, then k; the callback gets indices
        // from 1.
        const CellValues v = values(i, j, k);
        kes::fmt::FreeLine line;
        for (int n = 0; n < (turbulent ? 6 : 5); ++n) line << v[static_cast<std::size_t>(n)];
        out << line.str() << '\n';
      }
}

CellValues free_stream(double mach, double alpha_deg) {
  const double a = alpha_deg * 3.141592653589793 / 180.0;
  const double u = mach * std::cos(a), w = mach * std::sin(a);
  const double p = 1.0 / 1.4;
  return {1.0, u, 0.0, w, p / 0.4 + 0.5 * (u * u + w * w), 0.0};
}

BlockNodes cartesian_nodes(const BlockDims& d, double dx, double dy, double dz) {
  BlockNodes n(d);
  for (int k = 0; k < d.kmax; ++k)
    for (int j = 0; j < d.jmax; ++j)
      for (int i = 0; i < d.imax; ++i) {
        n.x(i, j, k) = i * dx;
        n.y(i, j, k) = j * dy;
        n.z(i, j, k) = k * dz;
      }
  return n;
}

BlockTags uniform_face_tags(const BlockDims& d, int code) {
  BlockTags t;
  for (int f = 1; f <= 6; ++f) {
    FaceTags& ft = t[static_cast<std::size_t>(f - 1)];
    auto [na, nc] = face_cell_counts(f, d);
    ft.np = 1;
    ft.na = na;
    ft.nc = nc;
    // One record per face cell: a 4 x 3 x 3 node block gets 4 on an i face and 6 on a j face.
    // Partner block 0 means no link, and tests overwrite records to make one.
    ft.patch[0].assign(static_cast<std::size_t>(na * nc), TagRecord{code, 0, 0, 0, 0});
  }
  return t;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  // Without this a missing file would look like an empty one, since both would return no lines.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

std::vector<std::vector<std::array<double, 13>>> read_plt_zones(const std::string& path) {
  std::vector<std::vector<std::array<double, 13>>> zones;
  for (const std::string& l : read_lines(path)) {
    if (l.rfind("ZONE", 0) == 0) {
      zones.emplace_back();
      continue;
    }
    // Header lines before the first ZONE belong to no zone and are dropped; after it each line
    // that does not start with ZONE must be a full record.
    if (zones.empty()) continue;
    // Fields are cut by column width because neighbouring numbers may touch without a blank. The
    // fourth starts at column 36 and the last at 127, 136 characters in all; on a shorter line
    // substr or stod throws, which fails the test.
    static const int widths[13] = {12, 12, 12, 10, 10, 10, 10, 10, 10, 10, 10, 11, 9};
    std::array<double, 13> v{};
    std::size_t pos = 0;
    for (int n = 0; n < 13; ++n) {
      v[static_cast<std::size_t>(n)] = std::stod(l.substr(pos, static_cast<std::size_t>(widths[n])));
      pos += static_cast<std::size_t>(widths[n]);
    }
    zones.back().push_back(v);
  }
  return zones;
}

}  // namespace kes::post::testing
