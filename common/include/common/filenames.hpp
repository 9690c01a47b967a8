#pragma once
// Numbered file names: one family of builders, each making one name of a fixed length from fixed
// text and numbers written with leading zeros in a fixed number of digits (the
// families below). All builders go through one digit helper, zero_padded(), which refuses
// (kes::FatalError) a number that does not fit its digits -- a negative number or one of more
// digits than the field -- instead of wrapping or aliasing it (a digit-by-digit build would
// write level 10 as "0" or block 10000 as "0000"; we stop with a message naming the family,
// the number and the field width).
//
// The builders return the whole name (no buffer argument); the name has exactly the length given
// in the comment. Arguments follow the order of the name's fields.
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// The digit helper: `number` in exactly `width` decimal digits with leading zeros (width 1..9).
// FatalError when number < 0 or number >= 10^width; `family` (the fixed text of the name, e.g.
// "./SOLUTION/block_out_") is named in the message:
//   "ERROR: FILE NAME <family>...: NUMBER <n> DOES NOT FIT IN <w> DIGITS (0 TO <10^w-1>)"
std::string zero_padded(long long number, int width, std::string_view family);

// ---- Numbered output files -------------------------------------------------------------------------------
// "./SOLUTION/block_out_" BBBB "_" NNNN "_1" / "_2"                                    (32)
std::string solution_dump_file_name_1(int block, int dump_number);
std::string solution_dump_file_name_2(int block, int dump_number);
// "./VORTICITY/vorthead_" PPP                                           (24; also written at start-up)
std::string vorticity_header_file_name(int plane);
// "./VORTICITY/vort" DDD "_" PPP                                                      (23)
std::string vorticity_file_name(int vorticity_dump_count, int plane);
// "./COUPLING/loadcc_" NNN ".pxpypz"                                                  (28)
std::string coupling_loads_file_name(int number);
// "./BOUNDDATA/gridup_" 4 "_" 4 "_" 1 (and griddn, solnup, solndn)                    (30)
std::string boundary_grid_up_file_name(int first, int second, int third);
std::string boundary_grid_down_file_name(int first, int second, int third);
std::string boundary_solution_up_file_name(int first, int second, int third);
std::string boundary_solution_down_file_name(int first, int second, int third);
// "./INTERFACE/cloudind.n" 3 "." 4 "." 1 (and .p; cloudpos)                           (32)
std::string cloud_index_file_name_n(int first, int second, int third);
std::string cloud_index_file_name_p(int first, int second, int third);
std::string cloud_position_file_name_n(int first, int second, int third);
std::string cloud_position_file_name_p(int first, int second, int third);
// "./INTERFACE/haloind.n" 3 "." 4 "." 1 (and .p; halopos, halonei)                    (31)
std::string halo_index_file_name_n(int first, int second, int third);
std::string halo_index_file_name_p(int first, int second, int third);
std::string halo_position_file_name_n(int first, int second, int third);
std::string halo_position_file_name_p(int first, int second, int third);
std::string halo_neighbour_file_name_n(int first, int second, int third);
std::string halo_neighbour_file_name_p(int first, int second, int third);
// "./INTERFACE/interpmatrix." 3 "." 1                                                 (30)
std::string interp_matrix_file_name(int first, int second);
// "./INTERFACE/quickinterp." 3 "." 1                                                  (29)
std::string quick_interp_file_name(int first, int second);
// "./INTERFACE/locals." fourth(3) "." third(3) "." second(3) "." first(3) "." fifth(1) (36)
std::string locals_file_name(int first, int second, int third, int fourth, int fifth);
// "./INTERFACE/localM." same order                                                    (36)
std::string local_m_file_name(int first, int second, int third, int fourth, int fifth);
// "./INTERFACE/cloudpos.n" first(3) "." third(1) "." second(4) "." fourth(4) "." fifth(4) "."
// sixth(4)                                                                            (47)
std::string cloud_position_local_file_name_n(int first, int second, int third, int fourth,
                                             int fifth, int sixth);
std::string cloud_position_local_file_name_p(int first, int second, int third, int fourth,
                                             int fifth, int sixth);

// ---- Split grid and post-processor ---------------------------------------
// "." NNNN: appended to the grid stem to name block file b                             (5)
std::string block_file_suffix(int block);

// ---- Restart input ----------------------------------------------------------------------------
// "block_out_" BBBB "_" NNNN "_1" / "_2": the 21-character part after the restart path's "/".
std::string restart_file_name_1(int block, int dump_number);
std::string restart_file_name_2(int block, int dump_number);
// The whole restart name: SIM.RESTART_PATH up to its first blank, "/", the 21-character part.
// FatalError when the path part is longer than 58 characters (the 80-character name).
std::string restart_file_path_1(std::string_view restart_path, int block, int dump_number);
std::string restart_file_path_2(std::string_view restart_path, int block, int dump_number);

// ---- Load-surface geometry and surface load files ------------------------------------
// "./LOADS/loads_" SSS ".dat"                                                         (21)
std::string loads_file_name(int surface);
// "./LOADS/loads_" SSS "_" NNNN: wall-pressure file                                   (22)
std::string surface_loads_file_stem(int surface, int output_number);
// "./LOADS/loads_" SSS "_" NNNN ".dat": surface geometry file                         (26)
std::string surface_loads_file_name(int surface, int output_number);

// ---- Interface staging and matrix files -------------------------------------------
// "./INTERFACE/halosol.n" CCC "." BBBB "." L  (interface number = |face code|)         (31)
std::string build_halo_name_n(int interface_number, int block, int level);
std::string build_halo_name_p(int interface_number, int block, int level);
// "./INTERFACE/cloudsol.n" CCC "." BBBB "." L                                          (32)
std::string build_cloud_name_n(int interface_number, int block, int level);
std::string build_cloud_name_p(int interface_number, int block, int level);
// "./INTERFACE/cloudsollocal." L "." BBBB "." KKKK "." JJJJ "." IIII                   (47)
std::string build_cloud_local_name(int level, int block, int k, int j, int i);
// "./INTERFACE/Mconegmatrix." CCC "." L / "./INTERFACE/Mcoposmatrix." CCC "." L        (30)
std::string build_neg_matrix_name(int interface_number, int level);
std::string build_pos_matrix_name(int interface_number, int level);
// "./INTERFACE/halodat.n" CCC "." L "." BBBB "." KKKK "." JJJJ "." IIII                (46)
std::string build_halodat_name_n(int interface_code, int level, int block, int k, int j, int i);
std::string build_halodat_name_p(int interface_code, int level, int block, int k, int j, int i);
// "./INTERFACE/Mc.n" CCC "." L "." BBBB "." KKKK "." JJJJ "." IIII                     (41)
std::string build_mc_name_n(int interface_code, int level, int block, int k, int j, int i);
std::string build_mc_name_p(int interface_code, int level, int block, int k, int j, int i);

// ---- RBF deformation -----------------------------------------------------------------------
// "./MOTION/neighbours_" BBBB                                                          (24)
std::string neighbours_file_name(int block);

// ---- Coupling-matrix partitions ------------------------------------------------------------
// "_" NNN: appended to a series name ("./COUPLING/loadc" -> "./COUPLING/loadc_001")     (4)
std::string part_suffix(int number);
// "./COUPLING/cmatrixc_part" NNN-suffixed / "./COUPLING/cmatrixv_part": the partition names.
std::string load_partition_file_name(int share);          // "./COUPLING/cmatrixc_part_SSS" (28)
std::string displacement_partition_file_name(int share);  // "./COUPLING/cmatrixv_part_SSS" (28)

// ---- Post-processor VTK output --------------------------------------------------------------
// "flow" NNN ".vtk"                                                                    (11)
std::string vtk_block_file_name(int block);

// ---- Output names taken from a control file ------------------------------------------------
// The fixed names of the suite's control and run files, which no output named in a control file
// may replace: kestran.conf, tarvel.conf, gridfile.head, grid.dims, kestran.out, finalloads.dat,
// blockdata.dat, blockproc.dat, blocksout.dat and the other set-up files of the run folder.
const std::vector<std::string>& run_folder_fixed_files();

// An output name read from a control file (`key` names where it came from, for example
// "OUTPUT.FILENAME" or "tarvel.conf: output.gridfile") must name a plain file inside the run
// folder: not empty, no control characters, not absolute, no ".." (leading out of the folder or
// not), not
// a folder, not inside one of the run's own subfolders (SOLUTION, LOADS, ...: the programs write
// and clear them), not one of run_folder_fixed_files() or of `reads` (the files this run reads:
// the grid, its block files and header, restart dumps), compared both by name and, when both
// exist, as the same file on disk; and when it exists it must be a regular file (never a device,
// a pipe or a socket). Its folder must exist. FatalError
//   "ERROR: <key> = <name>: <why>"
void check_output_file_name(const std::string& key, const std::string& name,
                            const std::vector<std::string>& reads = {});

}  // namespace kes
