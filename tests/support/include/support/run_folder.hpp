#pragma once
// A prepared run folder for solver tests: the split grid that the preprocessor would write, the
// run folders, and a kestran.conf built from a table of keys.
#include <map>
#include <sstream>
#include <string>

#include "common/console.hpp"
#include "common/gridfile.hpp"

namespace kes::testing {

// A console whose output a test reads back and whose input is empty (or set before the run).
struct RunConsole {
  std::ostringstream out;
  std::istringstream in;
  kes::Console console{out, in};
};

// A block in the solver's handedness: i along x, j along z, k along y (KMAX = 1: a
// two-dimensional block in the x-z plane). Node (i, j, k) at (x0 + (i-1) dx, y0 + (k-1) dy,
// z0 + (j-1) dz). Every face gets one patch: code 1 (far field), 0, 0.
kes::grid::GridBlock suite_block(int imax, int jmax, int kmax, double x0 = 0.0, double z0 = 0.0,
                                 double y0 = 0.0, double dx = 1.0, double dz = 1.0,
                                 double dy = 1.0);

// Writes <stem>.head, gridfile.head, grid.dims and <stem>.NNNN into the current folder, as the
// preprocessor's split does.
void write_split_grid(const std::string& stem, const kes::grid::MultiblockGrid& grid);

// What the preprocessor leaves of a grid: the raw grid file <stem>, its split (write_split_grid)
// and the record of the grid file the split was made from (grid.source).
void write_prepared_grid(const std::string& stem, const kes::grid::MultiblockGrid& grid);

// Creates ./SOLUTION, ./LOADS, ./VORTICITY, ./INTERFACE, ./MOTION, ./COUPLING, ./AEROELAST and
// ./BOUNDDATA in the current folder.
void make_run_folders();

// The keys of a steady, inviscid, non-restarted run with a Jameson scheme, a run log named
// "run.log", a grid named "grid.mxg" and verbose output.
std::map<std::string, std::string> steady_euler_keys();

// Writes kestran.conf: one "KEY = value" line per entry (keys in map order).
void write_control_file(const std::map<std::string, std::string>& keys);

}  // namespace kes::testing
