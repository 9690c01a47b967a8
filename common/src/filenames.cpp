/*
 * Builds the relative names of the files a run reads and writes, and vets an output name before it
 * is used. Each numbered field goes through zero_padded, which refuses a number that does not fit
 * instead of widening the field. The helpers in the unnamed namespace hold one layout each, and
 * many of the public functions just supply a fixed head and pass their arguments on.
 * check_output_file_name stands apart: it holds a name against run_folder_fixed_files and the
 * caller's list, and returns normally if nothing objects.
 */
#include "common/filenames.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "common/error.hpp"

namespace kes {

// Refusing a number that is too large keeps later fields in their columns. With width 3 the limit
// is 1000, so 7 gives "007", 999 still passes, and 1000 or -1 is fatal.
std::string zero_padded(long long number, int width, std::string_view family) {
  // Nine digits at most keep the limit at 10^9, well inside long long.
  if (width < 1 || width > 9) fatal("ERROR: FILE NAME FIELD WIDTH " + std::to_string(width) + " IS NOT SUPPORTED");
  long long limit = 1;
  for (int d = 0; d < width; ++d) limit *= 10;
  if (number < 0 || number >= limit) {
    fatal("ERROR: FILE NAME " + std::string(family) + "...: NUMBER " + std::to_string(number) +
          " DOES NOT FIT IN " + std::to_string(width) + " DIGITS (0 TO " + std::to_string(limit - 1) + ")");
  }
  // Digits most significant first, as the names are built (truncating division, then the rest).
  std::string digits(static_cast<std::size_t>(width), '0');
  long long rest = number;
  // Filled from the right: 42 in width 4 stores 2, 4, 0, 0 at positions 3, 2, 1, 0 and gives
  // "0042".
  for (int d = width - 1; d >= 0; --d) {
    digits[static_cast<std::size_t>(d)] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return digits;
}

namespace {

// A name built left to right from fixed text and numbered fields; the first text piece is the
// family named in a refusal.
class Name {
 public:
  // The head is kept twice: name_ grows with each piece while family_ stays as given, so a refusal
  // can name the family even after several fields were added.
  explicit Name(std::string_view head) : family_(head), name_(head) {}
  Name& text(std::string_view t) { name_ += t; return *this; }
  Name& num(long long n, int width) { name_ += zero_padded(n, width, family_); return *this; }
  std::string str() const { return name_; }
 private:
  std::string family_;
  std::string name_;
};

// Any which other than '1' takes the "_2" ending. Block 3, dump 12 and '1' give
// ./SOLUTION/block_out_0003_0012_1.
std::string dump_name(int block, int dump, char which) {
  return Name("./SOLUTION/block_out_").num(block, 4).text("_").num(dump, 4).text(which == '1' ? "_1" : "_2").str();
}

std::string three_four_one(std::string_view head, int a, int b, int c) {
  return Name(head).num(a, 3).text(".").num(b, 4).text(".").num(c, 1).str();
}

std::string four_four_one(std::string_view head, int a, int b, int c) {
  return Name(head).num(a, 4).text("_").num(b, 4).text("_").num(c, 1).str();
}

// The fields are not written in parameter order: d comes first, then c, b, a and finally e. With
// a=1, b=2, c=3, d=4, e=5 the part after the head is 004.003.002.001.5, so putting them in
// parameter order would rename the files.
std::string locals_like(std::string_view head, int a, int b, int c, int d, int e) {
  return Name(head).num(d, 3).text(".").num(c, 3).text(".").num(b, 3).text(".").num(a, 3).text(".").num(e, 1).str();
}

// Here c is written before b: 1, 2, 3, 4, 5, 6 become 001.3.0002.0004.0005.0006. per_cell gives
// the same layout but takes the one-digit field as its second number.
std::string cloud_local_like(std::string_view head, int a, int b, int c, int d, int e, int f) {
  return Name(head).num(a, 3).text(".").num(c, 1).text(".").num(b, 4).text(".").num(d, 4)
      .text(".").num(e, 4).text(".").num(f, 4).str();
}

std::string per_cell(std::string_view head, int code, int level, int block, int k, int j, int i) {
  return Name(head).num(code, 3).text(".").num(level, 1).text(".").num(block, 4).text(".").num(k, 4)
      .text(".").num(j, 4).text(".").num(i, 4).str();
}

// The path ends at its first blank, so a folder name that holds a space is cut there. Without a
// blank, find returns npos and substr takes the whole view.
std::string restart_path_part(std::string_view restart_path) {
  std::string path(restart_path.substr(0, restart_path.find(' ')));
  // The limit applies after the cut, so trailing blanks do not count: 58 characters pass and 59
  // are refused.
  if (path.size() > 58) {
    fatal("ERROR: RESTART PATH " + path + " IS LONGER THAN 58 CHARACTERS");
  }
  return path + "/";
}

}  // namespace

std::string solution_dump_file_name_1(int block, int dump_number) { return dump_name(block, dump_number, '1'); }
std::string solution_dump_file_name_2(int block, int dump_number) { return dump_name(block, dump_number, '2'); }

std::string vorticity_header_file_name(int plane) {
  return Name("./VORTICITY/vorthead_").num(plane, 3).str();
}
std::string vorticity_file_name(int count, int plane) {
  return Name("./VORTICITY/vort").num(count, 3).text("_").num(plane, 3).str();
}
std::string coupling_loads_file_name(int number) {
  return Name("./COUPLING/loadcc_").num(number, 3).text(".pxpypz").str();
}

std::string boundary_grid_up_file_name(int a, int b, int c) { return four_four_one("./BOUNDDATA/gridup_", a, b, c); }
std::string boundary_grid_down_file_name(int a, int b, int c) { return four_four_one("./BOUNDDATA/griddn_", a, b, c); }
std::string boundary_solution_up_file_name(int a, int b, int c) { return four_four_one("./BOUNDDATA/solnup_", a, b, c); }
std::string boundary_solution_down_file_name(int a, int b, int c) { return four_four_one("./BOUNDDATA/solndn_", a, b, c); }

// The n and p names differ in the last letter of the head, which runs straight into the first
// field, as in cloudind.n007.0012.1.
std::string cloud_index_file_name_n(int a, int b, int c) { return three_four_one("./INTERFACE/cloudind.n", a, b, c); }
std::string cloud_index_file_name_p(int a, int b, int c) { return three_four_one("./INTERFACE/cloudind.p", a, b, c); }
std::string cloud_position_file_name_n(int a, int b, int c) { return three_four_one("./INTERFACE/cloudpos.n", a, b, c); }
std::string cloud_position_file_name_p(int a, int b, int c) { return three_four_one("./INTERFACE/cloudpos.p", a, b, c); }
std::string halo_index_file_name_n(int a, int b, int c) { return three_four_one("./INTERFACE/haloind.n", a, b, c); }
std::string halo_index_file_name_p(int a, int b, int c) { return three_four_one("./INTERFACE/haloind.p", a, b, c); }
std::string halo_position_file_name_n(int a, int b, int c) { return three_four_one("./INTERFACE/halopos.n", a, b, c); }
std::string halo_position_file_name_p(int a, int b, int c) { return three_four_one("./INTERFACE/halopos.p", a, b, c); }
std::string halo_neighbour_file_name_n(int a, int b, int c) { return three_four_one("./INTERFACE/halonei.n", a, b, c); }
std::string halo_neighbour_file_name_p(int a, int b, int c) { return three_four_one("./INTERFACE/halonei.p", a, b, c); }

std::string interp_matrix_file_name(int a, int b) {
  return Name("./INTERFACE/interpmatrix.").num(a, 3).text(".").num(b, 1).str();
}
std::string quick_interp_file_name(int a, int b) {
  return Name("./INTERFACE/quickinterp.").num(a, 3).text(".").num(b, 1).str();
}
std::string locals_file_name(int a, int b, int c, int d, int e) { return locals_like("./INTERFACE/locals.", a, b, c, d, e); }
std::string local_m_file_name(int a, int b, int c, int d, int e) { return locals_like("./INTERFACE/localM.", a, b, c, d, e); }
// Shares its head with cloud_position_file_name_n; the names stay distinct because six fields
// follow the head here and three there.
std::string cloud_position_local_file_name_n(int a, int b, int c, int d, int e, int f) {
  return cloud_local_like("./INTERFACE/cloudpos.n", a, b, c, d, e, f);
}
std::string cloud_position_local_file_name_p(int a, int b, int c, int d, int e, int f) {
  return cloud_local_like("./INTERFACE/cloudpos.p", a, b, c, d, e, f);
}

std::string block_file_suffix(int block) { return Name(".").num(block, 4).str(); }

// Gives the bare name; restart_file_path_1 puts the folder in front. The text equals the last part
// of solution_dump_file_name_1 but is spelled out separately, so a change to one of them makes
// dump and restart names differ.
std::string restart_file_name_1(int block, int dump_number) {
  return Name("block_out_").num(block, 4).text("_").num(dump_number, 4).text("_1").str();
}
std::string restart_file_name_2(int block, int dump_number) {
  return Name("block_out_").num(block, 4).text("_").num(dump_number, 4).text("_2").str();
}
std::string restart_file_path_1(std::string_view restart_path, int block, int dump_number) {
  return restart_path_part(restart_path) + restart_file_name_1(block, dump_number);
}
std::string restart_file_path_2(std::string_view restart_path, int block, int dump_number) {
  return restart_path_part(restart_path) + restart_file_name_2(block, dump_number);
}

std::string loads_file_name(int surface) { return Name("./LOADS/loads_").num(surface, 3).text(".dat").str(); }
std::string surface_loads_file_stem(int surface, int output_number) {
  return Name("./LOADS/loads_").num(surface, 3).text("_").num(output_number, 4).str();
}
std::string surface_loads_file_name(int surface, int output_number) {
  return Name("./LOADS/loads_").num(surface, 3).text("_").num(output_number, 4).text(".dat").str();
}

std::string build_halo_name_n(int c, int b, int l) { return three_four_one("./INTERFACE/halosol.n", c, b, l); }
std::string build_halo_name_p(int c, int b, int l) { return three_four_one("./INTERFACE/halosol.p", c, b, l); }
std::string build_cloud_name_n(int c, int b, int l) { return three_four_one("./INTERFACE/cloudsol.n", c, b, l); }
std::string build_cloud_name_p(int c, int b, int l) { return three_four_one("./INTERFACE/cloudsol.p", c, b, l); }
std::string build_cloud_local_name(int level, int block, int k, int j, int i) {
  return Name("./INTERFACE/cloudsollocal.").num(level, 1).text(".").num(block, 4).text(".").num(k, 4)
      .text(".").num(j, 4).text(".").num(i, 4).str();
}
std::string build_neg_matrix_name(int c, int level) {
  return Name("./INTERFACE/Mconegmatrix.").num(c, 3).text(".").num(level, 1).str();
}
std::string build_pos_matrix_name(int c, int level) {
  return Name("./INTERFACE/Mcoposmatrix.").num(c, 3).text(".").num(level, 1).str();
}
std::string build_halodat_name_n(int c, int l, int b, int k, int j, int i) { return per_cell("./INTERFACE/halodat.n", c, l, b, k, j, i); }
std::string build_halodat_name_p(int c, int l, int b, int k, int j, int i) { return per_cell("./INTERFACE/halodat.p", c, l, b, k, j, i); }
std::string build_mc_name_n(int c, int l, int b, int k, int j, int i) { return per_cell("./INTERFACE/Mc.n", c, l, b, k, j, i); }
std::string build_mc_name_p(int c, int l, int b, int k, int j, int i) { return per_cell("./INTERFACE/Mc.p", c, l, b, k, j, i); }

std::string neighbours_file_name(int block) { return Name("./MOTION/neighbours_").num(block, 4).str(); }

std::string part_suffix(int number) { return Name("_").num(number, 3).str(); }
std::string load_partition_file_name(int share) { return "./COUPLING/cmatrixc_part" + part_suffix(share); }
std::string displacement_partition_file_name(int share) { return "./COUPLING/cmatrixv_part" + part_suffix(share); }

// The block gets three digits here and four in the dump and restart names, so block 1000 is
// refused for this file although those accept it.
std::string vtk_block_file_name(int block) { return Name("flow").num(block, 3).text(".vtk").str(); }

// Built once on first use and returned by reference, so a caller that extends the list works on a
// copy. A file that the run uses under a new fixed name has to be added here, or
// check_output_file_name would accept an output name that overwrites it.
const std::vector<std::string>& run_folder_fixed_files() {
  static const std::vector<std::string> names = {
      "kestran.conf",     "tarvel.conf",    "gridfile.head",   "grid.dims",
      "kestran.out",      "finalloads.dat", "blockdata.dat",   "blockproc.dat",
      "blocksout.dat",    "rbfinterface.ctr", "depthlist.ctr", "gridmotion.ctr",
      "rbfmesh.ctr",      "structure.ctr",  "rbfcouple.ctr",   "vortplanes.ctr",
      "surfacedatacc.dat", "flowfield.plt", "griduns",         "coords.dat",
      "flow.dat",         "grid.source"};
  return names;
}

// Returns quietly for an acceptable name and throws through fatal at the first objection. The
// tests on the text alone come first; the disk is consulted once the name is known to be relative,
// free of ".." and outside the run's own folders. An ordinary file that already exists passes
// unless it is protected.
void check_output_file_name(const std::string& key, const std::string& name,
                            const std::vector<std::string>& reads) {
  namespace fs = std::filesystem;
  auto refuse = [&](const std::string& why) { fatal("ERROR: " + key + " = " + name + ": " + why); };
  // Has to come before name.back() below, which is undefined on an empty string.
  if (name.empty()) fatal("ERROR: " + key + " NAMES NO FILE");
  // unsigned char keeps bytes above 127 positive, so UTF-8 names pass; as signed values they would
  // compare below 32 and be refused.
  for (unsigned char c : name)
    if (c < 32 || c == 127) refuse("THE NAME HOLDS A CONTROL CHARACTER (A TAB?)");
  const fs::path path(name);
  if (path.is_absolute())
    refuse("NAME A FILE INSIDE THE RUN FOLDER, NOT AN ABSOLUTE PATH");
  // Works on the text alone: "./a//b.dat" becomes a/b.dat, so different spellings of one name
  // compare equal below.
  const fs::path normal = path.lexically_normal();
  // A ".." is left in front when the name climbs above its start, as "a/../../b" becomes "../b".
  // The other tests catch names that end as a folder, such as "out/" or ".".
  if (normal.empty() || *normal.begin() == ".." || name.back() == '/' || normal.filename().empty() ||
      normal == ".")
    refuse(*normal.begin() == ".." ? "THE NAME LEADS OUT OF THE RUN FOLDER"
                                   : "NAMES A FOLDER, NOT A FILE");
  // ".." anywhere in the name: the folder before it must exist for the name to mean anything,
  // and the name is then a longer way of writing another one.
  for (const fs::path& part : path)
    if (part == "..")
      refuse("THE NAME HOLDS \"..\"; NAME THE FILE WITHOUT IT (" + normal.string() + ")");
  static const char* const kRunFolders[] = {"SOLUTION", "LOADS",     "VORTICITY", "INTERFACE",
                                            "MOTION",   "COUPLING",  "AEROELAST", "BOUNDDATA"};
  // Compares the whole first part and asks for something after it, so LOADS/x.dat is refused while
  // LOADS2/x.dat passes. The bare name LOADS gets through here and is refused below if it is a
  // folder.
  for (const char* folder : kRunFolders)
    if (normal.begin()->string() == folder && std::next(normal.begin()) != normal.end())
      refuse(std::string("THE FOLDER ") + folder +
             " HOLDS THE RUN'S OWN FILES; NAME A FILE OUTSIDE IT");
  std::error_code ec;
  std::vector<std::string> protected_files = run_folder_fixed_files();
  protected_files.insert(protected_files.end(), reads.begin(), reads.end());
  // symlink_status does not follow a link, so a link whose target is gone still counts as
  // existing.
  const bool exists = fs::exists(fs::symlink_status(path, ec));
  for (const std::string& other : protected_files) {
    if (other.empty()) continue;
    bool same = fs::path(other).lexically_normal() == normal;
    // Different text can still mean one file: equivalent compares the files themselves and so
    // finds a hard or symbolic link to a protected file. An error counts as not the same.
    if (!same && exists && fs::exists(other, ec)) same = fs::equivalent(path, other, ec) && !ec;
    if (same) refuse("WOULD OVERWRITE " + other + ", WHICH THE RUN READS OR WRITES ITSELF");
  }
  if (fs::is_directory(path, ec)) refuse("NAMES A FOLDER, NOT A FILE");
  if (exists) {
    // Through a link to the file it names: the writers replace the name, not what it points to,
    // but a link to a device or a pipe is refused like the device itself.
    const fs::file_status st = fs::status(path, ec);
    if (fs::exists(st) && !fs::is_regular_file(st))
      refuse("IS NOT A REGULAR FILE (A DEVICE, A PIPE OR A SOCKET); NAME A PLAIN FILE");
  }
  // An empty parent is the run folder itself, so "out.dat" needs no test, while "plots/out.dat"
  // needs plots to be there already; it is not created here.
  const fs::path parent = normal.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec))
    refuse("THE FOLDER " + parent.string() + " DOES NOT EXIST");
}

}  // namespace kes
