#pragma once
// Writers of the files that the outside coupling set-up tools produce for aeroelastic runs, in
// their documented formats, so that tests can run the coupling without those tools:
//  - the modal model file (free-form text: titles, mode count, frequencies, node count,
//    components, mode shapes, node coordinates) and structure.ctr;
//  - compact coupling matrices (binary records: two headers, then per row its count and one
//    record of node number and weight per entry) and rbfcouple.ctr (row capacity on line 15);
//  - full coupling matrices: ./COUPLING/coupling.dat and the text pieces <series>_NNN;
//  - the load-point file ./COUPLING/loadmeshcc.xyz, the moving-surface points
//    ./MOTION/surfdata.dat, ./MOTION/surfpoints.dat and the neighbour files.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kes::testing {

struct ModalModelSpec {
  std::vector<double> frequencies;  // Hz, one per mode
  int nn = 1;                       // structural nodes
  int nc = 3;                       // components per node
  // Per mode, nn x nc values node by node: component c of node n at [n * nc + c].
  std::vector<std::vector<double>> shapes;
  std::vector<double> coordinates;  // nn x 3, node by node
};
void write_modal_model(const std::filesystem::path& path, const ModalModelSpec& spec);

struct StructureControl {
  std::string model_file = "modal.dat";
  int reference_mode = 1;
  int modes_used = 1;
  int subiterations = 1;
  int monitor_node = 1, monitor_component = 3;
  std::string displacement_matrix = "./COUPLING/cmatrixv";
  std::string load_matrix = "./COUPLING/cmatrixc";
  int matrix_format = 1;
  std::vector<double> damping;  // one per mode of the model
};
void write_structure_ctr(const StructureControl& c,
                         const std::filesystem::path& path = "structure.ctr");

// One row of a compact matrix: (structural node number from 1, weight) entries.
using CompactRow = std::vector<std::pair<int, double>>;
void write_compact_matrix(const std::filesystem::path& path, const std::vector<CompactRow>& rows,
                          int header = 0);
// rbfcouple.ctr: lines 12 and 13 hold a and b, line 15 the row capacity as I5.
void write_rbfcouple_ctr(int row_capacity, int a = 20, int b = 8,
                         const std::filesystem::path& path = "rbfcouple.ctr");

// ./COUPLING/coupling.dat with n_surf and n_struct.
void write_coupling_dat(int n_surf, int n_struct);
// A full matrix (rows x cols, row-major: entry (i, j) at [i * cols + j]) as text pieces
// <series>_001, _002, ... of at most rows_per_piece rows. `load` selects the header layout of a
// load piece (row count first) or of a displacement piece (row count third).
void write_full_pieces(const std::string& series, const std::vector<double>& matrix, int rows,
                       int cols, int rows_per_piece, bool load);

// ./COUPLING/loadmeshcc.xyz: the count, then one x y z line per load point.
void write_load_mesh(const std::vector<double>& xyz_by_point);
// ./MOTION/surfdata.dat: per patch its points (x, y, z, then the preprocessor's 0).
void write_surface_data(const std::vector<std::vector<double>>& patches_xyz);

// Dense form of compact rows: rows.size() x ncols, row-major.
std::vector<double> dense_of(const std::vector<CompactRow>& rows, int ncols);

}  // namespace kes::testing

#include "common/gridfile.hpp"

namespace kes::testing {

// Every coupling input of an aeroelastic run on a two-dimensional grid (one node plane in the
// x-z plane), as the outside set-up tools would leave them: the load points of every face of
// code -1 (./COUPLING/loadmeshcc.xyz, in the solver's load-point order), the moving-surface
// points of those faces on both node planes of the solver's one-cell-wide grid (common points
// once; ./MOTION/surfdata.dat, one patch), every surface point as a centre
// (./MOTION/surfpoints.dat), the nearest surface point of every node (./MOTION/neighbours_BBBB),
// rbfmesh.ctr, gridmotion.ctr without prescribed motion, and compact coupling matrices that
// interpolate linearly in x between structural nodes lying along the x axis
// (./COUPLING/cmatrixc, ./COUPLING/cmatrixv, rbfcouple.ctr). Returns the number of load points.
int write_two_dimensional_coupling(const kes::grid::MultiblockGrid& grid,
                                   const std::vector<double>& structural_node_x,
                                   double support_radius = 5.0);

// The small aeroelastic case of the driver tests, in the current folder: the run folders, an
// 8 x 4 block in the x-z plane (grid.mxg) whose j-min wall is load surface and moving surface 1,
// its coupling to two structural nodes at its ends, and one mode of heave with some twist at
// `frequency` (modal.dat, structure.ctr with the given sub-iterations and damping, node 1's z
// monitored). Returns the grid; kestran.conf is the caller's.
kes::grid::MultiblockGrid write_heave_twist_block_case(double frequency, int subiterations,
                                                       double damping);

}  // namespace kes::testing
