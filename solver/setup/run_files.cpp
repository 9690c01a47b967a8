#include "solver/setup/run_files.hpp"

#include "common/error.hpp"
#include "common/folder_listing.hpp"
#include "common/format.hpp"
#include "common/held_files.hpp"
#include "common/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <functional>
#include <regex>
#include <set>

#include "common/control.hpp"

namespace kes::solver::setup {

const std::vector<std::string>& banner_lines() {
  static const std::vector<std::string> lines = {
      "**********************************************",
      "",
      "*            ******************              *",
      "*      Multiblock, multigrid, threaded,      *",
      "*    unsteady, aeroelastic, flow-solver.     *",
      "*                                            *",
      "*          K E S T R A N S   3.6             *",
      "*     Euler, laminar and turbulent flow      *",
      "*     on structured multiblock grids         *",
      "*            ******************              *",
      "",
      "**********************************************"};
  return lines;
}

const std::vector<std::string>& quiet_banner_lines() {
  static const std::vector<std::string> lines = {
      "*********************************************",
      "*          KESTRANS 3.6 flow solver         *",
      "*********************************************"};
  return lines;
}

void write_both(SolverContext& ctx, const std::string& line) {
  ctx.files->run_log << line << '\n';
  ctx.files->kestran_out << line << '\n';
}

void open_run_files(SolverContext& ctx, Console& console) {
  RunFiles& f = *ctx.files;
  f.run_log_name = ctx.settings.output_filename;
  if (f.run_log_name.empty()) fatal("ERROR: OUTPUT.FILENAME NAMES NO RUN LOG FILE");
  // Both go to temporary names next to their own; commit_run_files() puts them in place once
  // the start-up has succeeded, so a start-up that stops leaves the previous run's files alone.
  auto staged = [](const std::string& name) {
    const std::filesystem::path p(name);
    return make_unique_file(p.has_parent_path() ? p.parent_path() : std::filesystem::path("."),
                            "." + p.filename().string() + ".part-")
        .string();
  };
  f.run_log_temporary = staged(f.run_log_name);
  f.run_log_lock = TemporaryFileLock(f.run_log_temporary);
  f.run_log.open(f.run_log_temporary, std::ios::out | std::ios::trunc);
  if (!f.run_log) fatal("ERROR: CANNOT OPEN THE RUN LOG " + f.run_log_name);
  f.kestran_out_temporary = staged("kestran.out");
  f.kestran_out_lock = TemporaryFileLock(f.kestran_out_temporary);
  f.kestran_out.open(f.kestran_out_temporary, std::ios::out | std::ios::trunc);
  if (!f.kestran_out) fatal("ERROR: CANNOT OPEN kestran.out");
  for (const std::string& line : banner_lines()) write_both(ctx, line);
  if (ctx.verbose()) {
    for (const std::string& line : banner_lines()) console.line((fmt::FreeLine() << line).str());
    console.line(" ");
    console.line((fmt::FreeLine() << "  SCANNING MESH ").str());
    console.line(" ");
  } else {
    for (const std::string& line : quiet_banner_lines()) console.line((fmt::FreeLine() << line).str());
  }
}

namespace {

namespace fs = std::filesystem;

const char* const kAeroelasticHistory[4] = {
    "./AEROELAST/aero_history.plt", "./AEROELAST/struct_history.plt",
    "./AEROELAST/output_node_history.plt", "./AEROELAST/force.plt"};

}  // namespace

void commit_run_files(SolverContext& ctx) {
  RunFiles& f = *ctx.files;
  std::error_code ec;
  // The block tables of a run that has been accepted.
  if (f.block_data && f.block_proc) {
    if (f.previous.planned("blockdata.dat")) f.previous.hold("blockdata.dat");
    f.block_data->commit();
    if (f.previous.planned("blockproc.dat")) f.previous.hold("blockproc.dat");
    f.block_proc->commit();
    f.block_data.reset();
    f.block_proc.reset();
  }
  // Each of the previous run's files goes aside (replace_previous_outputs planned it) just
  // before this run's own takes its name.
  auto hold = [&](const std::string& name) {
    if (f.previous.planned(name)) f.previous.hold(name);
  };
  if (!f.kestran_out_temporary.empty()) {
    if (f.kestran_out.is_open()) f.kestran_out.close();
    if (f.kestran_out.fail()) fatal("ERROR: CANNOT WRITE FILE kestran.out");
    hold("kestran.out");
    std::filesystem::rename(f.kestran_out_temporary, "kestran.out", ec);
    if (ec) fatal("ERROR: CANNOT WRITE FILE kestran.out");
    f.kestran_out_temporary.clear();
  }
  for (std::size_t n = 0; n < 4; ++n) {
    std::string& staged = f.aeroelastic_history_temporary[n];
    if (staged.empty()) continue;
    check_written(f.aeroelastic_history[n], kAeroelasticHistory[n]);
    hold(kAeroelasticHistory[n]);
    std::filesystem::rename(staged, kAeroelasticHistory[n], ec);
    if (ec) fatal(std::string("ERROR: CANNOT WRITE FILE ") + kAeroelasticHistory[n]);
    staged.clear();
  }
  if (!f.run_log_temporary.empty()) {
    // The log stays open: the rename moves the open file into place.
    check_written(f.run_log, f.run_log_name);
    hold(f.run_log_name);
    std::filesystem::rename(f.run_log_temporary, f.run_log_name, ec);
    if (ec) fatal("ERROR: CANNOT WRITE FILE " + f.run_log_name);
    f.run_log_temporary.clear();
  }
}

std::string block_table_file(const SolverContext& ctx) {
  if (ctx.files && ctx.files->block_proc) return ctx.files->block_proc->temporary().string();
  return "blockproc.dat";
}

namespace {

// The dump number of a dump file's name, or 0 when the name is not a dump's.
int dump_number_of(const std::string& name) {
  static const std::regex pattern(R"(block_out_[0-9]{4}_([0-9]{4})_[12])");
  std::smatch m;
  if (!std::regex_match(name, m, pattern)) return 0;
  return std::stoi(m[1].str());
}

bool same_folder(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::is_directory(a, ec) && fs::is_directory(b, ec) && fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

namespace {

std::string folder_of(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string regex_escaped(const std::string& text) {
  static const std::string special = R"(\^$.|?*+()[]{})";
  std::string r;
  for (char c : text) {
    if (special.find(c) != std::string::npos) r += '\\';
    r += c;
  }
  return r;
}

// The regular files of `folder` whose names match `pattern`, in name order.
std::vector<fs::path> files_matching(const std::string& folder, const std::regex& pattern) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (const auto& entry : list_folder(folder))
    if (std::regex_match(entry.path().filename().string(), pattern) && entry.is_regular_file(ec))
      found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// The numbered copies "<base>.N" that restarts keep of the file `path`.
std::vector<fs::path> numbered_copies(const std::string& path) {
  const std::regex pattern(regex_escaped(fs::path(path).filename().string()) + R"(\.[0-9]+)");
  return files_matching(folder_of(path), pattern);
}

int copy_number(const fs::path& copy) {
  const std::string ext = copy.extension().string();
  try {
    return ext.size() > 1 && ext.size() < 10 ? std::stoi(ext.substr(1)) : 0;
  } catch (...) {
    return 0;
  }
}

const std::regex& load_file_pattern() {
  static const std::regex pattern(R"(loads_[0-9]{3}_[0-9]{4}(\.dat)?)");
  return pattern;
}
const std::regex& load_copy_pattern() {
  static const std::regex pattern(R"(loads_[0-9]{3}_[0-9]{4}(\.dat)?\.[0-9]+)");
  return pattern;
}

// The files whose numbered copies make a run's history, by name.
std::vector<std::string> history_files(const SolverContext& ctx) {
  std::vector<std::string> names = {ctx.settings.output_filename, "kestran.out", "finalloads.dat"};
  for (const char* h : kAeroelasticHistory) names.push_back(h);
  return names;
}

}  // namespace

PreviousOutputs replace_previous_outputs(SolverContext& ctx, Console& console) {
  PreviousOutputs r;
  RunFiles& f = *ctx.files;
  std::error_code ec;
  std::vector<fs::path> dumps;
  for (const auto& entry : list_folder("SOLUTION")) {
    const int n = dump_number_of(entry.path().filename().string());
    if (n > 0 && entry.is_regular_file(ec)) {
      dumps.push_back(entry.path());
      r.highest_kept = std::max(r.highest_kept, n);
    }
  }
  r.dumps_kept = ctx.restart() && same_folder(name_up_to_blank(ctx.settings.restart_path), "SOLUTION");
  MotionSchedule& m = ctx.motion;
  if (r.dumps_kept) {
    // Unsteady runs of a fixed, rotating or deforming grid name their dumps by their time (the
    // counters of a restart start at SIM.RESTART_THETA, and the post-processor turns the grid by
    // the number): their names are not shifted.
    const bool timed = is_unsteady(ctx.run_type());
    if (timed && m.soln_counter <= r.highest_kept)
      fatal("ERROR: THE RESTARTED RUN NAMES ITS FIRST DUMP " + std::to_string(m.soln_counter) +
            " BY ITS TIME, BUT ./SOLUTION HOLDS DUMPS UP TO " + std::to_string(r.highest_kept) +
            ", WHICH IT WOULD OVERWRITE: MOVE DUMPS " + std::to_string(m.soln_counter) + " TO " +
            std::to_string(r.highest_kept) + " OUT OF ./SOLUTION FIRST");
    if (!timed) m.dump_name_offset = std::max(0, r.highest_kept - (m.soln_counter - 1));
  }
  // A restart keeps the history of the run it continues under numbered names, after the numbers
  // that earlier restarts took.
  f.keep_history = ctx.restart();
  HeldFiles& held = f.previous;
  if (f.keep_history) {
    int highest = 0;
    for (const std::string& name : history_files(ctx))
      for (const fs::path& p : numbered_copies(name)) highest = std::max(highest, copy_number(p));
    for (const fs::path& p : files_matching("LOADS", load_copy_pattern()))
      highest = std::max(highest, copy_number(p));
    held.set_number(highest + 1);
  }
  // Everything this run replaces is planned first; the record of the plan is written before the
  // first file moves (common/held_files.hpp). These go aside now, the run log, kestran.out and
  // the aeroelastic histories when this run's own take their names (commit_run_files).
  using Fate = HeldFiles::Fate;
  const Fate history = f.keep_history ? Fate::Number : Fate::Remove;
  std::vector<std::string> now;
  auto plan = [&](const std::string& path, Fate fate, bool at_once) {
    if (!fs::is_regular_file(path, ec) || held.planned(path)) return false;
    held.plan(path, fate);
    if (at_once) now.push_back(path);
    return true;
  };
  if (!r.dumps_kept) {
    for (const fs::path& p : dumps)
      if (plan(p.string(), Fate::Remove, true)) ++r.removed_dumps;
    r.highest_kept = 0;
  }
  int numbered = 0, kept_loads = 0;
  for (const fs::path& p : files_matching("LOADS", load_file_pattern()))
    if (plan(p.string(), history, true)) ++(f.keep_history ? kept_loads : r.removed_loads);
  if (plan("finalloads.dat", history, true) && !f.keep_history) r.removed_final_loads = true;
  if (!f.keep_history) {
    // A fresh run starts a history of its own: the numbered copies of earlier restarts go too.
    for (const fs::path& p : files_matching("LOADS", load_copy_pattern()))
      if (plan(p.string(), Fate::Remove, true)) ++numbered;
    for (const std::string& name : history_files(ctx))
      for (const fs::path& p : numbered_copies(name))
        if (plan(p.string(), Fate::Remove, true)) ++numbered;
  }
  // The vorticity planes are numbered from 1 by every run; a restart's numbering is left alone.
  if (!r.dumps_kept) {
    static const std::regex vorticity_file(R"(vort[0-9]{3}_[0-9]{3})");
    for (const fs::path& p : files_matching("VORTICITY", vorticity_file))
      if (plan(p.string(), Fate::Remove, true)) ++r.removed_vorticity;
  }
  // What the start-up writes afresh in every run (the load surfaces' node files, the vorticity
  // planes' headers, the block tables) is held too: a run that ends before its first output puts
  // the previous run's back, whatever grid this one had.
  static const std::regex surface_file(R"(loads_[0-9]{3}\.dat)");
  for (const fs::path& p : files_matching("LOADS", surface_file)) plan(p.string(), Fate::Rewrite, true);
  static const std::regex vorticity_header(R"(vorthead_[0-9]{3})");
  for (const fs::path& p : files_matching("VORTICITY", vorticity_header)) plan(p.string(), Fate::Rewrite, true);
  if (f.block_data && f.block_proc)
    for (const char* table : {"blockdata.dat", "blockproc.dat"}) plan(table, Fate::Rewrite, false);
  std::vector<std::string> kept;  // a restart's history, in the order the line names it
  if (!f.kestran_out_temporary.empty() && plan("kestran.out", history, false) && f.keep_history)
    kept.push_back("kestran.out");
  for (std::size_t n = 0; n < 4; ++n)
    if (!f.aeroelastic_history_temporary[n].empty() &&
        plan(kAeroelasticHistory[n], history, false) && f.keep_history)
      kept.push_back(kAeroelasticHistory[n]);
  if (!f.run_log_temporary.empty() && plan(f.run_log_name, history, false) && f.keep_history)
    kept.insert(kept.begin(), f.run_log_name);
  if (f.keep_history && held.planned("finalloads.dat")) kept.push_back("finalloads.dat");
  r.history_files = static_cast<int>(kept.size()) + kept_loads;
  // No name the plan needs may be taken; then the record, then the moves.
  held.check_names_free();
  held.begin();
  for (const std::string& path : now) held.hold(path);

  std::vector<std::string> lines;
  if (r.dumps_kept) {
    lines.push_back(" RESTART FROM ./SOLUTION: ITS DUMPS" +
                    (r.highest_kept > 0 ? " (NUMBERS UP TO " + std::to_string(r.highest_kept) + ")"
                                        : std::string()) +
                    " ARE KEPT; THIS RUN'S DUMPS ARE NUMBERED FROM " +
                    std::to_string(m.soln_counter + m.dump_name_offset));
  } else if (r.removed_dumps > 0 || r.removed_loads > 0 || r.removed_final_loads ||
             r.removed_vorticity > 0 || numbered > 0) {
    // A restart keeps the load files and finalloads.dat (below): only its dumps are named.
    // Removed only once this run's first output is on disk: until then they wait aside, and
    // come back if the run ends before.
    lines.push_back(" PREVIOUS RUN'S OUTPUT, REMOVED WHEN THIS RUN HAS WRITTEN ITS FIRST OUTPUT: " +
                    std::to_string(r.removed_dumps) +
                    " DUMP FILES IN ./SOLUTION" +
                    (f.keep_history ? std::string()
                                    : ", " + std::to_string(r.removed_loads) + " LOAD FILES IN ./LOADS") +
                    (r.removed_final_loads ? ", finalloads.dat" : "") +
                    (r.removed_vorticity > 0
                         ? ", " + std::to_string(r.removed_vorticity) + " VORTICITY FILES IN ./VORTICITY"
                         : std::string()) +
                    (numbered > 0 ? ", " + std::to_string(numbered) + " NUMBERED FILES OF EARLIER RESTARTS"
                                  : std::string()));
  }
  if (f.keep_history && r.history_files > 0) {
    std::string line;
    const std::string n = "." + std::to_string(held.number());
    for (const std::string& name : kept) line += (line.empty() ? "" : ", ") + name + n;
    if (kept_loads > 0)
      line += (line.empty() ? "" : ", ") + std::string("./LOADS/loads_SSS_NNNN") + n + " (" +
              std::to_string(kept_loads) + " FILES)";
    lines.push_back(" RESTART: WHEN THIS RUN HAS WRITTEN ITS FIRST OUTPUT, THE RUN IT CONTINUES IS KEPT AS " +
                    line);
  }
  for (const std::string& line : lines) {
    if (ctx.verbose()) console.line(line);
    if (ctx.files && ctx.files->run_log.is_open()) ctx.files->run_log << line << '\n';
  }
  return r;
}

int recover_held_outputs(const SolverContext& ctx, Console& console) {
  std::vector<std::string> folders = {".", "SOLUTION", "LOADS", "VORTICITY", "AEROELAST"};
  const std::string log = ctx.settings.output_filename;
  if (!log.empty()) folders.push_back(folder_of(log));
  // Every folder whose files the run counts, keeps or replaces is listed before anything in them
  // moves: one that cannot be listed would pass for empty (no dumps to keep, no history to number)
  // and the run's own files would take the names of those it could not see.
  check_folders_listable(folders, ": THE RUN CANNOT SEE WHICH FILES OF AN EARLIER RUN ARE IN IT; NOTHING OF "
                                  "THE PREVIOUS RUN HAS BEEN CHANGED");
  // A dump that a stopped run was putting in place goes first: in the holding phase its blocks
  // may stand where the previous run's blocks go back.
  std::vector<std::string> lines = remove_partial_dumps("SOLUTION");
  const HeldRecovery r = recover_held_files(folders);
  lines.insert(lines.end(), r.lines.begin(), r.lines.end());
  for (const std::string& line : lines) {
    console.line(line);
    if (ctx.files && ctx.files->run_log.is_open()) ctx.files->run_log << line << '\n';
  }
  if (!r.error.empty()) fatal(r.error);
  return r.put_back;
}

int remove_own_leftovers(const SolverContext& ctx) {
  // This run's own block tables are finished, and so unlocked: they stay.
  std::set<std::string> mine;
  if (ctx.files)
    for (const auto* table : {ctx.files->block_data.get(), ctx.files->block_proc.get()})
      if (table) mine.insert(fs::path(table->temporary()).lexically_normal().string());
  return remove_kestran_leftovers(ctx.settings.output_filename, mine);
}

std::vector<std::pair<std::string, long long>> first_output_sizes(const SolverContext& ctx) {
  const BlockTable& t = ctx.blocks;
  const RunType run_type = ctx.run_type();
  const bool pairs = moves_grid(run_type) && run_type != RunType::UnsteadyFixed;
  const bool turbulent = ctx.settings.method == MethodKey::TURB;
  // Every byte of a line with its newline: five F18.14 fields, the eddy viscosity of turbulent
  // runs in at most 20 columns, both files of a restart pair with nine fields each.
  const long long line = pairs ? 2 * (9 * 18 + 1) : (turbulent ? 5 * 18 + 20 + 1 : 5 * 18 + 1);
  long long dump = 0, loads = 0;
  for (int b : t.block_order) {
    const LevelBox& box = t.level_box(b, 1);
    dump += line * box.ni * box.nj * std::max(box.nk, 1);
    const auto& surfaces = t.load_surface[static_cast<std::size_t>(b - 1)];
    for (int face = 0; face < static_cast<int>(surfaces.size()); ++face) {
      if (surfaces[static_cast<std::size_t>(face)] <= 0) continue;
      const int d = face / 2;
      const long long a = d == 0 ? box.nj : box.ni;
      const long long c = d == 2 ? box.nj : std::max(box.nk, 1);
      const long long nodes = (a + 1) * (c + 1);
      // The surface's geometry (start-up), its wall pressures and, on a moving grid, the
      // geometry of the occasion.
      loads += 2 * (32 + 40 * nodes) + 14 + 10 * a * c;
    }
  }
  // The head of the run log and kestran.out, the block tables and finalloads.dat: a few
  // hundred lines.
  constexpr long long kHeadRoom = 32 * 1024;
  std::vector<std::pair<std::string, long long>> sizes = {{".", kHeadRoom}};
  const std::string log_folder = folder_of(ctx.settings.output_filename);
  std::error_code ec;
  if (!fs::equivalent(log_folder, ".", ec) || ec) sizes.emplace_back(log_folder, kHeadRoom);
  sizes.emplace_back("SOLUTION", dump);
  if (loads > 0) sizes.emplace_back("LOADS", loads);
  if (ctx.vorticity.present) sizes.emplace_back("VORTICITY", kHeadRoom);
  if (is_aeroelastic(run_type)) sizes.emplace_back("AEROELAST", kHeadRoom);
  return sizes;
}

void check_outputs_writable(const SolverContext& ctx) {
  struct Probe {
    int fd = -1;
    std::string left;  // the name, when it could not be unlinked at once
    ~Probe() {
      if (fd >= 0) ::close(fd);
      // Once more, closed: a removal still refused is reported (take_unremoved_file_lines).
      if (!left.empty()) remove_own_file(left);
    }
  };
  std::vector<Probe> probes;
  const auto sizes = first_output_sizes(ctx);
  probes.reserve(sizes.size());
  for (const auto& [folder, bytes] : sizes) {
    // The run folder by name, its output folders as ./NAME, another folder as given.
    std::string shown = folder;
    if (folder == ".")
      shown = "THE RUN FOLDER";
    else if (folder == "SOLUTION" || folder == "LOADS" || folder == "VORTICITY" || folder == "AEROELAST")
      shown = "./" + folder;
    const std::string unchanged = "; NOTHING OF THE PREVIOUS RUN HAS BEEN CHANGED";
    std::string pattern = (fs::path(folder) / ".kestran-room-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    probes.emplace_back();
    Probe& p = probes.back();
    p.fd = ::mkstemp(name.data());
    if (p.fd < 0) {
      const int why = errno;
      fatal("ERROR: THE RUN CANNOT WRITE ITS OUTPUT IN " + shown + " (" + std::strerror(why) + ")" +
            unchanged);
    }
    // The room stays taken while the file is open.
    if (held_file_step("room", name.data()) != 0 || ::unlink(name.data()) != 0) p.left = name.data();
    if (bytes <= 0) continue;
    int why = ::posix_fallocate(p.fd, 0, static_cast<off_t>(bytes));
    if (why == EOPNOTSUPP || why == EINVAL) {
      // A file system without allocation: the bytes themselves.
      why = 0;
      const std::vector<char> zeros(65536, '\0');
      for (long long left = bytes; left > 0 && why == 0;) {
        const ssize_t n = ::write(p.fd, zeros.data(), static_cast<std::size_t>(std::min<long long>(left, 65536)));
        if (n < 0) why = errno;
        else left -= n;
      }
      if (why == 0 && ::fsync(p.fd) != 0) why = errno;
    }
    if (why == ENOSPC || why == EDQUOT)
      fatal("ERROR: NO ROOM FOR THE RUN'S OUTPUT IN " + shown + ": ITS FIRST OUTPUT NEEDS " +
            std::to_string((bytes + 1023) / 1024) + " kB BESIDE THE FILES THERE (" +
            std::strerror(why) + ")" + unchanged);
    if (why != 0)
      fatal("ERROR: THE RUN CANNOT WRITE ITS OUTPUT IN " + shown + " (" + std::strerror(why) + ")" +
            unchanged);
  }
}

GridReport grid_report(const RunSizes& s, RunType run_type) {
  GridReport r;
  auto both = [&](const std::string& text, long long value, const std::string& console_text) {
    r.file_lines.push_back(text + fmt::I(value, 9));
    r.console_lines.push_back((fmt::FreeLine() << console_text << value).str());
  };
  if (s.two_d) {
    r.file_lines.push_back("GRID SIZE(POINTS) =" + fmt::I(s.grid_points, 9) +
                           " x2 (2D RUN AS ONE CELL WIDE)");
    r.console_lines.push_back((fmt::FreeLine() << "GRID SIZE(POINTS) =" << s.grid_points
                                               << "x2 (2D RUN AS ONE CELL WIDE)").str());
  } else {
    both("GRID SIZE(POINTS) =", s.grid_points, "GRID SIZE(POINTS) =");
  }
  both("==> IMAX          =", s.imax, "==> IMAX          =");
  both("    JMAX          =", s.jmax, "    JMAX          =");
  both("    KMAX          =", s.two_d ? 1 : s.kmax, "    KMAX          =");
  both("    NBLOCK        =", s.nblock, "    NBLOCK        =");
  both("    NMESH         =", s.nmesh, "    NMESH         =");
  both("    NIJKNBMAX     =", s.nijknb, "    NIJKNB        =");
  if (deforms_grid(run_type)) {
    r.file_lines.push_back(" ");
    r.console_lines.push_back(" ");
    r.file_lines.push_back(" DEFORMING MESH CASE ");
    r.console_lines.push_back((fmt::FreeLine() << " DEFORMING MESH CASE ").str());
    both("==> NSURFACES     =", s.nsurfaces, "==> NSURFACES     =");
  }
  if (s.interface_mode == 1) {
    r.file_lines.push_back(" ");
    r.console_lines.push_back(" ");
    r.file_lines.push_back(" NON-MATCHING INTERFACE CASE ");
    r.console_lines.push_back((fmt::FreeLine() << " NON-MATCHING INTERFACE CASE ").str());
    both("==> NINTERFACES     =", s.ninterfaces, "==> NINTERFACES     =");
    both("==> NFACES          =", s.nfaces, "==> NFACES          =");
  }
  return r;
}

void write_grid_report(SolverContext& ctx, Console& console) {
  const GridReport r = grid_report(ctx.sizes, ctx.run_type());
  if (ctx.verbose())
    for (const std::string& line : r.console_lines) console.line(line);
  for (const std::string& line : r.file_lines) write_both(ctx, line);
}

void open_aeroelastic_history(SolverContext& ctx) {
  struct History {
    const char* name;
    const char* title;
    std::vector<const char*> variables;
    bool extra_blank;
  };
  const History files[4] = {
      {"./AEROELAST/aero_history.plt", "Surface History ", {"x", "y", "z"}, false},
      {"./AEROELAST/struct_history.plt", "Structural History ", {"x", "y", "z"}, false},
      {"./AEROELAST/output_node_history.plt", "Output Node History ",
       {"Time", "Displacement", "Modal Energy"}, false},
      {"./AEROELAST/force.plt", "Force Component History ", {"x", "y", "z", "Fx", "Fy", "Fz"}, true}};
  for (int n = 0; n < 4; ++n) {
    std::ofstream& out = ctx.files->aeroelastic_history[static_cast<std::size_t>(n)];
    // Under a temporary name until the start-up has succeeded, as the run log.
    const std::string staged =
        make_unique_file("./AEROELAST",
                         "." + std::filesystem::path(files[n].name).filename().string() + ".part-")
            .string();
    ctx.files->aeroelastic_history_temporary[static_cast<std::size_t>(n)] = staged;
    ctx.files->aeroelastic_history_lock[static_cast<std::size_t>(n)] = TemporaryFileLock(staged);
    out.open(staged, std::ios::out | std::ios::trunc);
    if (!out) fatal(std::string("ERROR: CANNOT OPEN ") + files[n].name);
    out << " title= \"" << files[n].title << "\" \n";
    std::string vars = files[n].extra_blank ? "  VARIABLES= " : " VARIABLES= ";
    for (const char* v : files[n].variables) vars += std::string("\"") + v + "\" ";
    out << vars << '\n';
  }
}

}  // namespace kes::solver::setup
