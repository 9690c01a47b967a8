/*
 * Prepares the files of a run in the current folder: a grid in whole and split form, the output
 * folders and the control file. The prepared grid is the raw file, the split files and a source
 * record measured from the raw file. The control file is written from a key map that a test can
 * change first. Several names are fixed and relative, so the caller must already be in the run's
 * folder.
 */
#include "support/run_folder.hpp"

#include <filesystem>
#include <fstream>
#include <utility>

#include "common/filenames.hpp"
#include "common/grid_source.hpp"
#include "support/grids.hpp"

namespace kes::testing {

using kes::grid::GridBlock;
using kes::grid::Patch;

GridBlock suite_block(int imax, int jmax, int kmax, double x0, double z0, double y0, double dx,
                      double dz, double dy) {
  // The Cartesian block with j along z and k along y.
  GridBlock b = cartesian_block(imax, jmax, kmax, x0, z0, y0, dx, dz, dy);
  // The call above passes z0 and dz in the places of y, so b.y comes back holding z. The swap puts
  // each coordinate under its own name and leaves the node order alone.
  std::swap(b.y, b.z);
  return b;
}

void write_split_grid(const std::string& stem, const kes::grid::MultiblockGrid& grid) {
  kes::grid::write_grid_head(stem + ".head", grid.header);
  std::vector<std::string> names;
  std::vector<kes::grid::BlockDims> dims;
  for (std::size_t b = 0; b < grid.blocks.size(); ++b) {
    // Block numbers in file names start at 1, so grid.blocks[0] goes to the file of block 1.
    names.push_back(kes::grid::block_file_name(stem, static_cast<int>(b) + 1));
    dims.push_back(grid.blocks[b].dims);
    kes::grid::write_block_file(names.back(), grid.blocks[b], grid.header.version);
  }
  // The names and dims were collected in block order, so entry b of both lists describes the same
  // block. These two file names do not depend on the stem: a second grid split in the same folder
  // goes to the same two files.
  kes::grid::write_gridfile_head("gridfile.head", grid.header, names);
  kes::grid::write_grid_dims("grid.dims", dims);
}

void write_prepared_grid(const std::string& stem, const kes::grid::MultiblockGrid& grid) {
  kes::grid::write_raw_grid(stem, grid);
  write_split_grid(stem, grid);
  // Must follow write_raw_grid, because the measurement is taken from the file under this stem.
  kes::grid::write_grid_source(kes::grid::kGridSourceFile, kes::grid::measure_grid_file(stem));
}

// Folders that already exist are accepted, so a second call does no harm.
void make_run_folders() {
  for (const char* d : {"SOLUTION", "LOADS", "VORTICITY", "INTERFACE", "MOTION", "COUPLING",
                        "AEROELAST", "BOUNDDATA"})
    std::filesystem::create_directories(d);
}

// Returned by value: a test changes or erases entries in its own copy. If a key were listed twice,
// the map would keep the first value.
std::map<std::string, std::string> steady_euler_keys() {
  return {{"SIM.TYPE", "STEADY"},
          {"SIM.RESTART", "NO"},
          {"SOLVER.NUM_SAMPLES", "10"},
          {"SOLVER.WALL_PRESSURE_TYPE", "1ST"},
          {"SOLVER.WALL_FACE_TYPE", "LINEAR"},
          {"FLOW.MACH", "0.5"},
          {"FLOW.INCIDENCE", "2.0"},
          {"FLOW.REYNOLDS_NUM", "1.0E6"},
          {"SCALE.LENGTH", "1.0"},
          {"SCALE.GAMMA", "1.4"},
          {"SCALE.GAS_CONSTANT", "287.0"},
          {"SCALE.TEMPERATURE", "300.0"},
          {"SCALE.RHO", "1.225"},
          {"SOLVER.METHOD", "EULER"},
          {"SOLVER.CONVECTIVE_SCHEME", "JAMESON"},
          {"SOLVER.CFL_SCALE", "1.0"},
          {"SOLVER.RESID_TOLERANCE", "1.0E-8"},
          {"SOLVER.MAX_CYCLES", "100"},
          {"SOLVER.MIN_CYCLES", "10"},
          {"SOLVER.CHORD", "1.0"},
          {"SOLVER.SPAN", "1.0"},
          {"SOLVER.MOMENT_CENTRE.X", "0.25"},
          {"SOLVER.MOMENT_CENTRE.Y", "0.0"},
          {"SOLVER.MOMENT_CENTRE.Z", "0.0"},
          {"SOLVER.MULTIGRID.NUM_LEVELS", "3"},
          {"SOLVER.MULTIGRID.PROLONG_MIN", "0.1"},
          {"SOLVER.MULTIGRID.PROLONG_MAX", "0.9"},
          {"SOLVER.MULTIGRID.PROLONG_CFL", "1.0"},
          {"SOLVER.MULTIGRID.START", "2"},
          {"SOLVER.MULTIGRID.FINISH", "2"},
          {"OUTPUT.VERBOSE", "YES"},
          {"OUTPUT.STEADY.SOLN_FREQ", "100"},
          {"OUTPUT.STEADY.VORT_FREQ", "100"},
          {"OUTPUT.STEADY.STATE_FREQ", "100"},
          {"OUTPUT.UNSTEADY.SOLN_PERIOD", "1.0"},
          {"OUTPUT.UNSTEADY.VORT_PERIOD", "1.0"},
          {"OUTPUT.UNSTEADY.STATE_PERIOD", "1.0"},
          {"SIM.MESH_FILENAME", "grid.mxg"},
          {"OUTPUT.FILENAME", "run.log"}};
}

// Replaces an existing kestran.conf. The lines come out in the map's sorted key order, not in the
// order listed above, so the steady keys begin with "FLOW.INCIDENCE = 2.0".
void write_control_file(const std::map<std::string, std::string>& keys) {
  std::ofstream out("kestran.conf");
  for (const auto& [key, value] : keys) out << key << " = " << value << '\n';
}

}  // namespace kes::testing
