#include "solver/setup/settings_checks.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "common/error.hpp"
#include "common/folder_listing.hpp"
#include "common/format.hpp"

namespace kes::solver::setup {

namespace fs = std::filesystem;

std::vector<std::string> multigrid_level_warning(int requested, int grid_levels, bool two_d,
                                                 const std::vector<std::array<int, 3>>& cells,
                                                 const std::vector<std::array<int, 3>>& min_size,
                                                 const std::vector<int>& block_levels) {
  // The value is a switch: 2 or more turns multigrid on, and the run takes every level the grid
  // allows. A value that differs from that count is read back as what it does; a grid that allows
  // fewer levels than the value names also gets the sizes that would allow that many.
  const int wanted = std::min(requested, kMaxMultigridLevels);
  if (requested < 2 || grid_levels == wanted) return {};
  const std::string key = "SOLVER.MULTIGRID.NUM_LEVELS = " + std::to_string(requested);
  std::vector<std::string> lines;
  if (grid_levels <= 1)
    lines.push_back(" WARNING: " + key + " SWITCHES MULTIGRID ON, BUT THE GRID ALLOWS 1 LEVEL (NO MULTIGRID)");
  else
    lines.push_back(" NOTE: " + key + " IS A SWITCH, NOT A LEVEL COUNT: 2 OR MORE SWITCHES MULTIGRID ON, AND THE "
                    "RUN USES THE " + std::to_string(grid_levels) + " LEVELS THE GRID ALLOWS");
  if (grid_levels > wanted) return lines;
  std::size_t first = 0;
  int limiting = 0;
  for (std::size_t b = 0; b < block_levels.size(); ++b)
    if (block_levels[b] < wanted && limiting++ == 0) first = b;
  const int dims = two_d ? 2 : 3;
  const int factor = 1 << (wanted - 1);
  auto sizes = [&](const std::array<int, 3>& c, int add) {
    std::string t;
    for (int d = 0; d < dims; ++d)
      t += (d ? " x " : "") + std::to_string(c[static_cast<std::size_t>(d)] + add);
    return t;
  };
  // The nearest counts that halve wanted - 1 times and keep the coarsest level's minimum.
  std::array<int, 3> fit = cells[first];
  for (int d = 0; d < dims; ++d) {
    const auto k = static_cast<std::size_t>(d);
    const int multiple = std::max((cells[first][k] + factor / 2) / factor, min_size[first][k]);
    fit[k] = multiple * factor;
  }
  int smallest = min_size[first][0];
  for (int d = 1; d < dims; ++d) smallest = std::max(smallest, min_size[first][static_cast<std::size_t>(d)]);
  lines.push_back("   BLOCK " + std::to_string(first + 1) + " HAS " + sizes(cells[first], 0) + " CELLS (" +
                  sizes(cells[first], 1) + " NODES)" +
                  (limiting > 1 ? ", AND " + std::to_string(limiting - 1) + " MORE BLOCKS LIMIT THE LEVELS" : ""));
  lines.push_back("   " + std::to_string(wanted) + " LEVELS NEED CELL COUNTS THAT ARE MULTIPLES OF " +
                  std::to_string(factor) + " WITH AT LEAST " + std::to_string(smallest) +
                  " CELLS ON THE COARSEST LEVEL,");
  lines.push_back("   FOR EXAMPLE " + sizes(fit, 0) + " CELLS (" + sizes(fit, 1) + " NODES) IN BLOCK " +
                  std::to_string(first + 1));
  return lines;
}

bool face_code_defined(int code) {
  return (code >= -98 && code <= 4) || code > 99 || code < -99;
}

void check_face_code(const std::string& file, int block, int face, int code) {
  if (!face_code_defined(code))
    fatal("ERROR: " + file + ": FACE " + std::to_string(face) + " OF BLOCK " + std::to_string(block) +
          " HAS FACE CODE " + std::to_string(code) +
          ", WHICH NAMES NO BOUNDARY TREATMENT (0, -1 WALL; 1 FAR FIELD; -2 SYMMETRY; 2, 3, 4 "
          "BLOCK LINK; -3 TO -98 BOUNDARY DATA; ABOVE 99 IN MAGNITUDE NON-MATCHING INTERFACE)");
}

namespace {

// Whether `path` is a run log or kestran.out of kestran: a regular file whose head holds the
// banner.
bool kestran_log(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path);
  std::string line;
  for (int n = 0; n < 12 && std::getline(in, line); ++n)
    if (line.find("K E S T R A N S") != std::string::npos) return true;
  return false;
}

}  // namespace

std::string numbered_copy_of(const std::string& path) {
  // The load files and aeroelastic histories, and their copies, lie in folders that no run log
  // may name (check_output_file_name): only those of the run folder are left.
  static const std::regex numbered(R"((kestran\.out|finalloads\.dat)\.[0-9]+)");
  const fs::path p(path);
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::error_code ec;
  const bool here = fs::exists(folder, ec) ? fs::equivalent(folder, ".", ec)
                                           : folder.lexically_normal() == fs::path(".");
  std::smatch m;
  const std::string name = p.filename().string();
  if (here && std::regex_match(name, m, numbered)) return m[1].str();
  // A numbered copy "<log>.N" of an earlier run's log: the log "<log>" is there, or another of its
  // numbered copies "<log>.M" is. (A log that has always had the name "<log>.N" keeps its own
  // copies "<log>.N.M", and is no copy.)
  static const std::regex copy(R"((.+)\.([0-9]+))");
  if (!std::regex_match(name, m, copy)) return {};
  const std::string base = m[1].str();
  if (kestran_log(folder / base)) return (p.has_parent_path() ? (folder / base).string() : base);
  const std::regex sibling(std::regex_replace(base, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           R"(\.[0-9]+)");
  for (const auto& entry : list_folder(folder)) {
    const std::string other = entry.path().filename().string();
    if (other != name && std::regex_match(other, sibling) && kestran_log(entry.path()))
      return (p.has_parent_path() ? (folder / base).string() : base);
  }
  return {};
}

void check_run_folder(const SolverContext& ctx, const std::vector<std::string>& block_files) {
  const std::string log = ctx.settings.output_filename;
  std::error_code ec;
  std::vector<std::string> inputs = {"kestran.conf", "gridfile.head", "kestran.out",
                                     "blockdata.dat", "blockproc.dat"};
  inputs.insert(inputs.end(), block_files.begin(), block_files.end());
  if (fs::is_directory(log, ec))
    fatal("ERROR: OUTPUT.FILENAME = " + log + ": NAMES A FOLDER, NOT A RUN LOG FILE");
  for (const std::string& input : inputs) {
    const bool same = fs::exists(log, ec) && fs::exists(input, ec) ? fs::equivalent(log, input, ec)
                                                                    : fs::path(log).lexically_normal() ==
                                                                          fs::path(input).lexically_normal();
    if (same)
      fatal("ERROR: OUTPUT.FILENAME = " + log + ": THE RUN LOG WOULD OVERWRITE " + input +
            ", WHICH THE RUN READS OR WRITES ITSELF");
  }
  const fs::path parent = fs::path(log).parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec))
    fatal("ERROR: OUTPUT.FILENAME = " + log + ": THE FOLDER " + parent.string() + " DOES NOT EXIST");
  // Nor a numbered copy that a restart keeps of the run it continues ("<name>.N"): the next
  // restart would number the log itself, or keep another file under its name.
  const auto numbered = numbered_copy_of(log);
  if (!numbered.empty())
    fatal("ERROR: OUTPUT.FILENAME = " + log + ": THE NAME IS ONE OF THE NUMBERED COPIES THAT A RESTART "
          "KEEPS OF " + numbered + ": CHOOSE ANOTHER NAME FOR THE RUN LOG");

  auto need = [&](const char* folder, const std::string& why) {
    if (!fs::is_directory(folder, ec))
      fatal(std::string("ERROR: THE OUTPUT FOLDER ") + folder + " DOES NOT EXIST (" + why +
            "): RUN kestranprep FIRST OR CREATE IT");
  };
  need("SOLUTION", "SOLUTION DUMPS");
  bool loads = false;
  for (const auto& faces : ctx.blocks.load_surface)
    for (int n : faces) loads = loads || n > 0;
  if (loads) need("LOADS", "LOAD-SURFACE FILES");
  if (ctx.vorticity.present) need("VORTICITY", "VORTICITY-PLANE FILES");
}

RunFolderLock::RunFolderLock(const std::string& folder) : claim_(folder) {
  if (claim_.claimed()) return;
  if (claim_.error() == EWOULDBLOCK)
    fatal("ERROR: ANOTHER kestran IS RUNNING IN THIS FOLDER; TWO RUNS WOULD MIX THEIR RUN LOGS "
          "AND FORCE HISTORIES (OR A kestranprep HOLDS THE FOLDER WHILE IT SPLITS THE GRID: RUN kestran "
          "WHEN IT HAS ENDED)");
  const std::string why = std::string(" (") + std::strerror(claim_.error()) + ")";
  if (claim_.folder_unopened()) fatal("ERROR: CANNOT OPEN THE RUN FOLDER " + folder + why);
  fatal("ERROR: CANNOT LOCK THE RUN FOLDER " + folder + why);
}

}  // namespace kes::solver::setup
