#pragma once
// Fluid-structure coupling matrices and the transfers through them.
//
// A load matrix carries the wall force vectors of the load points (wall_forces.hpp) to the
// structural nodes; a displacement matrix carries the structural node displacements to the
// moving-surface points. They come in two formats (structure.ctr record 8):
//  - full (0): ./COUPLING/coupling.dat (n_surf, n_struct) and text pieces of consecutive rows,
//    cut at start-up into one binary partition per processor share (partition_coupling_files);
//    the transfers read the partitions "./COUPLING/cmatrixc_part_NNN" (load, n_struct x NLOADPTS)
//    and "./COUPLING/cmatrixv_part_NNN" (displacement, n_surf x n_struct);
//  - compact (1): binary row lists, each row naming its structural nodes with weights; the load
//    transfer applies the transpose of its matrix (rows are load points), the displacement
//    transfer the matrix itself (rows are surface points). Row capacity from rbfcouple.ctr.
//
// Node arrays are column-major n x 3 (all x, then all y, then all z).
//
// Dimensional scale of the forces: the solver's pressure is scaled by rho a^2 = rho gamma R T
// (free-stream pressure 1/gamma) and areas by L^2, so a node force is
//   F = (rho R T gamma L^2) H f.
// SCALE.LENGTH other than 1 is refused at set-up for aeroelastic runs (the flow time step does
// not carry it), so L enters only as the identity here.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/records.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::aeroelastic {

struct ForceScales {
  double rho = 1.225, gamma = 1.4, gas_constant = 287.0, temperature = 300.0, length = 1.0;
  // rho R T gamma L L, multiplied left to right.
  double force_scale() const { return rho * gas_constant * temperature * gamma * length * length; }
};

inline constexpr const char* kLoadPartitionPrefix = "./COUPLING/cmatrixc_part";
inline constexpr const char* kDisplacementPartitionPrefix = "./COUPLING/cmatrixv_part";
inline constexpr const char* kCouplingSizes = "./COUPLING/coupling.dat";
inline constexpr const char* kSurfaceData = "./MOTION/surfdata.dat";

// "_" and n in three digits (_001). FatalError outside 0..999.
std::string part_suffix(int n);
// The series name of a piece name: its first 100 characters up to the first blank.
std::string series_name(const std::string& piece_name);

// The two counts of ./COUPLING/coupling.dat: n_surf, n_struct.
std::pair<int, int> read_coupling_sizes();

// Cuts the full matrices into partitions for `nproc` shares and writes ./COUPLING/cpart.dat and
// vpart.dat. FatalError when a share would get no row.
void partition_coupling_files(const std::string& load_piece_name,
                              const std::string& displacement_piece_name, int nloadpts, int nproc,
                              Console& console);

// Node forces F (nn x 3) from the load partition of process `iproc`. FatalError when the
// partition's row count differs from nn.
void transfer_loads_full(const LoadMesh& f, int nloadpts, std::vector<double>& F, int nn,
                         const std::string& prefix, const ForceScales& scales, int iproc);

// The reference positions of the first n moving-surface points of ./MOTION/surfdata.dat, over
// all its patches in order (column-major n x 3). FatalError when the file holds fewer points.
std::vector<double> read_surface_reference(int n);

// The deformed surface files ./AEROELAST/xvect, yvect, zvect (one absolute coordinate per
// record, full precision) from column-major n x 3 points.
void write_deformed_surface(const std::vector<double>& points, int n);

// Displaced surface = reference + H (X + L u - X), u read from ./AEROELAST/u (nc components per
// node, component-major); one zone to `aero_history` (when given) and the deformed surface
// files. FatalError "ERROR n_struct IN coupling.dat INCOMPATIBLE" when n_struct differs from nn,
// and when the partition's rows differ from n_surf.
void transfer_displacements_full(const std::vector<double>& X, int nc, int nn,
                                 const std::string& prefix, double length, int iproc,
                                 std::ostream* aero_history, Console& console);

// ---- compact format --------------------------------------------------------------------------

struct CompactCouplingMatrix {
  int rows = 0;      // R
  int capacity = 0;  // M
  std::vector<int> count;      // R
  std::vector<int> node;       // R x M, row-major: entry k of row i at [i * M + k]
  std::vector<double> weight;  // R x M
};

// M from line 15, columns 1 to 5, of rbfcouple.ctr (blanks carry no value; all blank is 0).
int read_row_capacity(const std::filesystem::path& path = "rbfcouple.ctr");

// Reads R rows from a stream positioned after the two header records. FatalError (naming the
// file, the row and the value) for a count outside 0..M or a node outside 1..ns.
void read_compact_coupling_rows(RecordReader& in, int ns, CompactCouplingMatrix& h);

// y = H^T x (ns values; nodes that no row names get 0).
void apply_rbf_coupling_component(const CompactCouplingMatrix& h, const std::vector<double>& x,
                                  int ns, std::vector<double>& y);
// y = H x (R values).
void interpolate_rbf_coupling_component(const CompactCouplingMatrix& h, int ns,
                                        const std::vector<double>& x, std::vector<double>& y);

// Node forces F (ns x 3) = H^T (s f), H the compact load matrix of nloadpts rows.
void transfer_loads_rbf(const LoadMesh& f, int nloadpts, std::vector<double>& F, int ns,
                        const std::string& matrix_file, const ForceScales& scales);

// Displaced surface through the compact displacement matrix; same outputs as the full twin.
void transfer_displacements_rbf(const std::vector<double>& X, int nc, int ns,
                                const std::string& matrix_file, double length,
                                std::ostream* aero_history);

}  // namespace kes::solver::aeroelastic
