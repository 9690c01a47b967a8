#include "solver/setup/grid_scan.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "common/control.hpp"
#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/gridfile.hpp"
#include "common/folder_listing.hpp"
#include "common/grid_source.hpp"
#include "common/listread.hpp"
#include "common/tarvel_conf.hpp"
#include "common/whole_file.hpp"
#include "solver/core/layout.hpp"
#include "solver/setup/run_files.hpp"
#include "solver/setup/settings_checks.hpp"

namespace kes::solver::setup {

namespace fs = std::filesystem;

int block_level_count(int ci, int cj, int ck, bool two_d, const std::array<int, 3>& min_size) {
  int levels = 1;
  int c[3] = {ci, cj, ck};
  const int dims = two_d ? 2 : 3;
  for (;;) {
    bool ok = true;
    for (int d = 0; d < dims; ++d) ok = ok && c[d] % 2 == 0 && c[d] / 2 >= min_size[d];
    if (!ok) break;
    ++levels;
    for (int d = 0; d < dims; ++d) c[d] /= 2;
    if (levels >= 8) break;
  }
  return std::min(levels, 8);
}

std::array<int, 3> min_coarsest_sizes(const std::array<int, 6>& depth, int point_depth) {
  std::array<int, 3> r{};
  for (int d = 0; d < 3; ++d) {
    int low = depth[2 * d], high = depth[2 * d + 1];
    if (low > 0 || high > 0) low = point_depth;
    r[d] = std::max({low, high, 4});
  }
  return r;
}

namespace {

struct ScanBlock {
  grid::BlockDims dims;
  std::array<grid::Patch, 6> faces;
};

// Reads the dimension and face records of one block file; exactly one patch per face.
ScanBlock read_scan_block(const std::string& name, int block, float version) {
  const grid::GridBlock g =
      grid::read_block_file(name, version, grid::BlockContent::DimensionsAndFaces, "gridfile.head");
  ScanBlock s;
  s.dims = g.dims;
  for (int f = 0; f < 6; ++f) {
    if (g.faces[static_cast<std::size_t>(f)].size() != 1)
      fatal("ERROR: " + name + ": FACE " + std::to_string(f + 1) + " HAS " +
            std::to_string(g.faces[static_cast<std::size_t>(f)].size()) +
            " PATCHES; THE SOLVER TAKES EXACTLY ONE PATCH PER FACE");
    s.faces[static_cast<std::size_t>(f)] = g.faces[static_cast<std::size_t>(f)][0];
    check_face_code(name, block, f + 1, s.faces[static_cast<std::size_t>(f)].code);
  }
  return s;
}

// The block file name gridfile.head gives for block `block`, as the preprocessor writes it from
// SIM.MESH_FILENAME; a header written for another grid, or cut short, is refused here rather
// than computed on or met as a missing file.
void check_split_grid_source(const grid::SplitHeader& head, const std::string& mesh_filename) {
  const std::string given = mesh_filename.substr(std::min(mesh_filename.find_first_not_of(' '),
                                                          mesh_filename.size()));
  const std::string stem = name_up_to_blank(given);
  if (stem.empty()) return;  // the control file's reader refuses a blank name
  for (int b = 1; b <= head.header.nblock; ++b) {
    const std::string& name = head.block_files[static_cast<std::size_t>(b - 1)];
    if (b > 9999) break;
    const std::string expected = grid::block_file_name(stem, b);
    if (name == expected) continue;
    const std::string record = "gridfile.head: RECORD " + std::to_string(b + 1);
    if (expected.rfind(name, 0) == 0 || name.size() < 6)
      fatal("ERROR: " + record + " NAMES THE BLOCK FILE \"" + name + "\", WHERE THE SPLIT OF "
            "SIM.MESH_FILENAME = " + stem + " (kestran.conf) PUTS " + expected +
            ": THE HEADER IS CUT SHORT OR DAMAGED. RUN kestranprep AGAIN");
    const std::size_t dot = name.size() - 5;
    const std::string source = name[dot] == '.' ? name.substr(0, dot) : name;
    fatal("ERROR: THE SPLIT GRID IN THIS FOLDER (gridfile.head) COMES FROM THE GRID FILE " + source +
          ", BUT SIM.MESH_FILENAME IN kestran.conf NAMES " + stem + ": RUN kestranprep TO SPLIT " +
          stem + " (OR SET SIM.MESH_FILENAME BACK)");
  }
}

// The split grid must be the split of the grid file as it is now: a grid file regenerated under
// the same name after the split is refused. A split from before the record of its grid file was
// kept runs as before, with a note.
void check_split_grid_record(const std::string& mesh_filename, Console& console) {
  const std::string stem = name_up_to_blank(
      mesh_filename.substr(std::min(mesh_filename.find_first_not_of(' '), mesh_filename.size())));
  if (stem.empty()) return;
  const grid::SourceCheck c = grid::check_grid_source(
      stem, "THE SPLIT GRID IN THIS FOLDER IS STILL THE OLD ONE. RUN kestranprep TO SPLIT THE GRID "
            "FILE AS IT IS NOW");
  if (c == grid::SourceCheck::NoRecord) console.line(grid::no_grid_source_note(stem));
}

// grid.dims, from which the blocks were balanced, must give every block the node counts of its
// block file.
void check_grid_dims(const grid::SplitHeader& head, const std::vector<ScanBlock>& blocks) {
  const std::vector<grid::BlockDims> dims = grid::read_grid_dims("grid.dims");
  if (dims.size() != blocks.size())
    fatal("ERROR: grid.dims: RECORD 1 COUNTS " + std::to_string(dims.size()) + " BLOCKS, gridfile.head " +
          std::to_string(blocks.size()) + ": grid.dims DOES NOT BELONG TO THIS SPLIT GRID. RUN kestranprep AGAIN");
  auto text = [](const grid::BlockDims& d) {
    return std::to_string(d.imax) + " x " + std::to_string(d.jmax) + " x " + std::to_string(d.kmax);
  };
  for (std::size_t b = 0; b < dims.size(); ++b)
    if (!(dims[b] == blocks[b].dims))
      fatal("ERROR: grid.dims: RECORD " + std::to_string(b + 2) + " GIVES BLOCK " + std::to_string(b + 1) + " " +
            text(dims[b]) + " NODES, BUT ITS BLOCK FILE " + head.block_files[b] + " HOLDS " +
            text(blocks[b].dims) + ": grid.dims DOES NOT BELONG TO THIS SPLIT GRID. RUN kestranprep AGAIN");
}

}  // namespace

void check_run_folder_prepared() {
  std::error_code ec;
  const bool conf = fs::exists("kestran.conf", ec);
  std::string missing;
  for (const char* f : {"grid.dims", "gridfile.head"})
    if (!fs::exists(f, ec)) missing += std::string(missing.empty() ? "" : " AND ") + f;
  if (missing.empty()) return;
  if (!conf)
    fatal("ERROR: THIS FOLDER HOLDS NO PREPARED RUN: NO kestran.conf AND NO SPLIT GRID (" + missing +
          " MISSING). WRITE kestran.conf (examples/naca0012/kestran.conf SHOWS ONE), PUT THE GRID "
          "FILE IT NAMES BESIDE IT, RUN kestranprep, THEN kestran");
  fatal("ERROR: NO SPLIT GRID IN THIS FOLDER (" + missing +
        " MISSING): RUN kestranprep FIRST; IT SPLITS THE GRID FILE NAMED BY SIM.MESH_FILENAME IN "
        "kestran.conf");
}

void check_run_output_names(const ControlSettings& settings, const std::vector<std::string>& block_files) {
  std::vector<std::string> reads = block_files;
  const std::string stem = name_up_to_blank(
      settings.mesh_filename.substr(std::min(settings.mesh_filename.find_first_not_of(' '),
                                             settings.mesh_filename.size())));
  if (!stem.empty()) {
    reads.push_back(stem);
    reads.push_back(stem + ".head");
  }
  // The dumps a restart reads, wherever SIM.RESTART_PATH puts them.
  if (settings.restart_switch == 1 && settings.restart_output_num >= 0 &&
      settings.restart_output_num <= 9999 && !name_up_to_blank(settings.restart_path).empty() &&
      name_up_to_blank(settings.restart_path).size() <= 58)
    for (int b = 1; b <= static_cast<int>(block_files.size()) && b <= 9999; ++b) {
      reads.push_back(restart_file_path_1(settings.restart_path, b, settings.restart_output_num));
      reads.push_back(restart_file_path_2(settings.restart_path, b, settings.restart_output_num));
    }
  // The section file the grid was made from, as the folder's tarvel.conf names it: the user's
  // own input, as the grid and tarvel.conf are.
  const std::string section = tarvel_surface_file_named_in(kTarvelConfName);
  if (!section.empty()) reads.push_back(section);
  check_output_file_name("OUTPUT.FILENAME", settings.output_filename, reads);
  // kestran.out and the aeroelastic histories are renamed into place at the end of the start-up.
  for (const char* fixed : {"kestran.out", "./AEROELAST/aero_history.plt",
                            "./AEROELAST/struct_history.plt", "./AEROELAST/output_node_history.plt",
                            "./AEROELAST/force.plt"})
    check_replaceable(fixed);
}

// Reads blockproc.dat: the process count and each process's block list.
std::vector<std::vector<int>> read_block_lists(int nblock, const std::string& file = "blockproc.dat");

std::vector<std::vector<int>> read_block_lists(int nblock, const std::string& file) {
  ListReader in(file);
  const auto head = in.ints(2);
  const std::int64_t nproc = head[1];
  if (nproc != 1)
    fatal("ERROR: " + file + ": " + std::to_string(nproc) +
          " PROCESSOR SHARES; THE SOLVER RUNS AS ONE PROCESS");
  std::vector<std::vector<int>> lists;
  std::set<int> seen;
  for (std::int64_t p = 0; p < nproc; ++p) {
    const std::int64_t count = in.read_int();
    if (count < 0 || count > nblock)
      fatal("ERROR: " + file + ": RECORD " + std::to_string(in.record()) + ": BLOCK COUNT " +
            std::to_string(count) + " OUTSIDE 0 TO " + std::to_string(nblock));
    std::vector<int> list;
    for (std::int64_t n = 0; n < count; ++n) {
      const std::int64_t b = in.read_int();
      if (b < 1 || b > nblock || !seen.insert(static_cast<int>(b)).second)
        fatal("ERROR: " + file + ": RECORD " + std::to_string(in.record()) + ": BLOCK NUMBER " +
              std::to_string(b) + " IS OUTSIDE 1 TO " + std::to_string(nblock) + " OR REPEATED");
      list.push_back(static_cast<int>(b));
    }
    lists.push_back(list);
  }
  if (static_cast<int>(seen.size()) != nblock)
    fatal("ERROR: " + file + ": LISTS " + std::to_string(seen.size()) + " OF " +
          std::to_string(nblock) + " BLOCKS");
  return lists;
}

int remove_old_dumps(const ControlSettings& settings, int nblock) {
  std::error_code ec;
  if (!fs::exists("block_out_0001_0001_1", ec) || !fs::is_directory("SOLUTION", ec)) return 0;
  // Dumps that this run's restart reads are kept, should they lie in ./SOLUTION.
  std::set<std::string> keep;
  if (settings.restart_switch == 1) {
    const std::string path = name_up_to_blank(settings.restart_path);
    if (!path.empty() && fs::equivalent(path, "SOLUTION", ec) && !ec)
      for (int b = 1; b <= nblock && b <= 9999; ++b)
        if (settings.restart_output_num >= 0 && settings.restart_output_num <= 9999) {
          keep.insert(restart_file_name_1(b, settings.restart_output_num));
          keep.insert(restart_file_name_2(b, settings.restart_output_num));
        }
  }
  std::vector<fs::path> doomed;
  for (const auto& entry : list_folder("SOLUTION")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("block", 0) == 0 && !keep.count(name)) doomed.push_back(entry.path());
  }
  int removed = 0;
  for (const fs::path& p : doomed)
    if (fs::remove_all(p, ec) > 0) ++removed;
  return removed;
}

namespace {

// Step 4 and 5 of the scan: the dimensions and face records of every block file, the largest
// dimensions, whether the grid is two-dimensional, and the grid point total.
std::vector<ScanBlock> scan_block_files(const grid::SplitHeader& head, RunSizes& s) {
  std::vector<ScanBlock> blocks;
  int two_d_blocks = 0;
  for (int b = 1; b <= s.nblock; ++b) {
    blocks.push_back(read_scan_block(head.block_files[static_cast<std::size_t>(b - 1)], b,
                                     head.header.version));
    const grid::BlockDims& d = blocks.back().dims;
    if (d.kmax == 1) ++two_d_blocks;
    s.imax = std::max(s.imax, d.imax);
    s.jmax = std::max(s.jmax, d.jmax);
    s.kmax = std::max(s.kmax, d.kmax);
    if (d.imax < 2 || d.jmax < 2)
      fatal("ERROR: " + head.block_files[static_cast<std::size_t>(b - 1)] + ": BLOCK " +
            std::to_string(b) + " HAS NO CELLS (" + std::to_string(d.imax) + " x " +
            std::to_string(d.jmax) + " x " + std::to_string(d.kmax) + " NODES)");
  }
  if (two_d_blocks > 0 && two_d_blocks < s.nblock)
    fatal("ERROR: gridfile.head: THE GRID MIXES TWO-DIMENSIONAL BLOCKS (ONE NODE PLANE) WITH "
          "THREE-DIMENSIONAL ONES");
  s.two_d = two_d_blocks == s.nblock;
  s.grid_points = 0;
  for (const ScanBlock& b : blocks) s.grid_points += b.dims.node_count();
  return blocks;
}

// Step 7: the interface faces and the distinct interface numbers.
void count_interfaces(const std::vector<ScanBlock>& blocks, RunSizes& s) {
  std::vector<int> numbers;
  s.nfaces = 0;
  for (const ScanBlock& b : blocks)
    for (const grid::Patch& p : b.faces)
      if (is_interface(p.code)) {
        ++s.nfaces;
        const int n = std::abs(p.code);
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
      }
  if (static_cast<int>(numbers.size()) > kMaxInterfaces)
    fatal("ERROR: THE GRID HAS " + std::to_string(numbers.size()) +
          " NON-MATCHING INTERFACES; AT MOST 100 ARE SUPPORTED");
  s.ninterfaces = static_cast<int>(numbers.size());
  s.interface_mode = s.ninterfaces > 0 ? 1 : 0;
  if (s.interface_mode == 1 && 999 < *std::max_element(numbers.begin(), numbers.end()))
    fatal("ERROR: AN INTERFACE NUMBER EXCEEDS THE THREE DIGITS OF THE INTERFACE FILE NAMES");
}

// Steps 8 and 9: the smallest coarsest-level size of every block (4 cells, more beside the
// interfaces' point clouds), the level count of every block, and the grid's (the fewest).
struct LevelCounts {
  std::vector<std::array<int, 3>> min_size;
  std::vector<int> block_levels;
  std::vector<std::array<int, 3>> cells;
  int grid_levels = 10;
};

LevelCounts count_levels(const std::vector<ScanBlock>& blocks, const RunSizes& s) {
  LevelCounts lc;
  lc.min_size.assign(blocks.size(), {4, 4, 4});
  if (s.interface_mode == 1) {
    ListReader rbf("rbfinterface.ctr");
    const int point_depth = static_cast<int>(rbf.read_int());
    ListReader depth("depthlist.ctr");
    depth.skip(1);
    for (auto& m : lc.min_size) {
      const auto v = depth.ints(6);
      std::array<int, 6> d{};
      for (int f = 0; f < 6; ++f) d[static_cast<std::size_t>(f)] = static_cast<int>(v[static_cast<std::size_t>(f)]);
      m = min_coarsest_sizes(d, point_depth);
    }
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const grid::BlockDims& d = blocks[b].dims;
    lc.block_levels.push_back(
        block_level_count(d.imax - 1, d.jmax - 1, d.kmax - 1, s.two_d, lc.min_size[b]));
    lc.cells.push_back({d.imax - 1, d.jmax - 1, d.kmax - 1});
    lc.grid_levels = std::min(lc.grid_levels, lc.block_levels.back());
  }
  return lc;
}

// Step 10: the point count of the aeroelastic load mesh, and the history files.
void scan_load_mesh(SolverContext& ctx, RunType run_type) {
  RunSizes& s = ctx.sizes;
  if (is_aeroelastic(run_type)) {
    ListReader load("./COUPLING/loadmeshcc.xyz");
    const std::int64_t n = load.read_int();
    if (n < 1) fatal("ERROR: ./COUPLING/loadmeshcc.xyz: POINT COUNT " + std::to_string(n));
    s.nloadpts = static_cast<int>(n);
    open_aeroelastic_history(ctx);
  } else {
    s.nloadpts = 1;
  }
}

// Step 11: the moving surfaces of a deforming grid (the wall faces numbered by their patch's
// block entry) and the node count of the largest.
void count_moving_surfaces(const std::vector<ScanBlock>& blocks, RunType run_type, RunSizes& s) {
  if (!deforms_grid(run_type)) {
    s.npsurfmax = s.nsurfaces = 1;
    return;
  }
  std::array<long long, kMaxMovingSurfaces + 1> nodes{};
  s.nsurfaces = 0;
  for (const ScanBlock& b : blocks)
    for (int f = 0; f < 6; ++f) {
      const grid::Patch& p = b.faces[static_cast<std::size_t>(f)];
      if ((p.code == 0 || p.code == -1) && p.block > 0) {
        if (p.block > kMaxMovingSurfaces)
          fatal("ERROR: MOVING-SURFACE NUMBER " + std::to_string(p.block) +
                " OUTSIDE 1 TO 50");
        s.nsurfaces = std::max(s.nsurfaces, p.block);
        grid::BlockDims d = b.dims;
        if (s.two_d) d.kmax = 2;
        nodes[static_cast<std::size_t>(p.block)] += grid::face_node_count(d, f);
      }
    }
  long long most = 0;
  for (int n = 1; n <= s.nsurfaces; ++n) most = std::max(most, nodes[static_cast<std::size_t>(n)]);
  s.npsurfmax = static_cast<int>(most);
}

// Steps 12 and 14: the run's level count, and the length of the flat arrays (the largest sum over
// one process's blocks of their boxes on every level). The coarsest level's cell count is made at
// start-up, once the conforming interfaces are known.
void size_flat_arrays(const std::vector<ScanBlock>& blocks,
                      const std::vector<std::vector<int>>& lists, int grid_levels,
                      bool multigrid, RunSizes& s) {
  s.nmesh = multigrid ? grid_levels : 1;
  s.nijknb = 0;
  for (const auto& list : lists) {
    Index sum = 0;
    for (int b : list) {
      const grid::BlockDims& d = blocks[static_cast<std::size_t>(b - 1)].dims;
      const auto slots = level_slots(d.imax, d.jmax, d.kmax, s.two_d);
      for (int l = 1; l <= s.nmesh; ++l) {
        const LevelBox& box = slots[static_cast<std::size_t>(l - 1)];
        sum += box_size(box.ni, box.nj, box.nk, s.two_d);
      }
    }
    s.nijknb = std::max(s.nijknb, sum);
  }
  if (s.nijknb > std::numeric_limits<std::int32_t>::max())
    fatal("ERROR: THE FLAT ARRAYS WOULD HOLD " + std::to_string(s.nijknb) +
          " ENTRIES, MORE THAN 2147483647");
}

}  // namespace

void scan_grid_header(SolverContext& ctx, Console& console) {
  RunSizes& s = ctx.sizes;
  // 1. The grid header (its first record, then the block file names).
  const grid::SplitHeader head = grid::read_gridfile_head("gridfile.head");
  s.nblock = head.header.nblock;
  if (s.nblock > kMaxBlocks)
    fatal("ERROR: gridfile.head: " + std::to_string(s.nblock) + " BLOCKS; AT MOST " +
          std::to_string(kMaxBlocks) + " ARE SUPPORTED");
  // 2. The control file, first reading; its warnings wait for the run log.
  check_control_file(ctx.settings, kSolverWindows, console, fs::path(kControlFileName),
                     kNoControlFileMessage, ControlWarnings::Keep);
  check_split_grid_source(head, ctx.settings.mesh_filename);
  check_split_grid_record(ctx.settings.mesh_filename, console);
  check_run_output_names(ctx.settings, head.block_files);
  s.zero_mach_flag = std::fabs(ctx.settings.mach) < 1e-9 ? 1 : 0;
  console.set_quiet(!ctx.verbose());
  const RunType run_type = ctx.run_type();
  // 3. Run log and kestran.out with the banner; then the control file's warnings, on the console
  // and in the run log (the case input's reading of the file keeps its own to itself).
  open_run_files(ctx, console);
  for (const std::string& line : ctx.settings.reading_warnings) {
    console.line(line);
    ctx.files->run_log << line << '\n';
  }

  // 4. and 5. Every block file: dimensions and face records; the grid point total.
  const std::vector<ScanBlock> blocks = scan_block_files(head, s);
  check_grid_dims(head, blocks);
  // The settings that serve three-dimensional grids only (a two-dimensional grid has its cell
  // width for a span).
  if (!s.two_d) check_three_dimensional_values(ctx.settings, kControlFileName);

  // 6. The processor table.
  const auto lists = read_block_lists(s.nblock, block_table_file(ctx));
  s.nproc = static_cast<int>(lists.size());
  s.nblockmax = 0;
  for (const auto& l : lists) s.nblockmax = std::max(s.nblockmax, static_cast<int>(l.size()));

  // 7. Interfaces.
  count_interfaces(blocks, s);
  // 8. and 9. Minimum coarsest sizes and level counts.
  const LevelCounts levels = count_levels(blocks, s);
  // 10. Aeroelastic load mesh and history files.
  scan_load_mesh(ctx, run_type);
  // 11. Moving surfaces.
  count_moving_surfaces(blocks, run_type, s);
  // 12. to 14. Levels, coarsest size, flat-array length.
  size_flat_arrays(blocks, lists, levels.grid_levels, ctx.settings.multigrid_switch, s);

  // 15. and 16. The grid report; NVISC.
  write_grid_report(ctx, console);
  if (ctx.settings.multigrid_switch)
    for (const std::string& line :
         multigrid_level_warning(ctx.settings.multigrid_num_levels, levels.grid_levels, s.two_d,
                                 levels.cells, levels.min_size, levels.block_levels)) {
      console.line(line);
      ctx.files->run_log << line << '\n';
    }
  s.nvisc = (ctx.settings.method == MethodKey::LAMR || ctx.settings.method == MethodKey::TURB)
                ? s.nijknb
                : 1;

  // 17. Interface tags.
  s.ntag = 1;
  if (s.interface_mode == 1) {
    ListReader tags("./INTERFACE/cloudtag.dat");
    s.ntag = std::max<int>(1, static_cast<int>(tags.ints(2)[0]));
  }
  // 18. The old dumps are removed by the start-up once every check has passed
  // (remove_old_dumps), so that a refused run leaves them in place.
}

}  // namespace kes::solver::setup
