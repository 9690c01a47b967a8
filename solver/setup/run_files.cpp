#include "solver/setup/run_files.hpp"

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/whole_file.hpp"

#include <filesystem>
#include <regex>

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
  f.run_log.open(f.run_log_temporary, std::ios::out | std::ios::trunc);
  if (!f.run_log) fatal("ERROR: CANNOT OPEN THE RUN LOG " + f.run_log_name);
  f.kestran_out_temporary = staged("kestran.out");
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

void commit_run_files(SolverContext& ctx) {
  RunFiles& f = *ctx.files;
  std::error_code ec;
  if (!f.kestran_out_temporary.empty()) {
    if (f.kestran_out.is_open()) f.kestran_out.close();
    if (f.kestran_out.fail()) fatal("ERROR: CANNOT WRITE FILE kestran.out");
    std::filesystem::rename(f.kestran_out_temporary, "kestran.out", ec);
    if (ec) fatal("ERROR: CANNOT WRITE FILE kestran.out");
    f.kestran_out_temporary.clear();
  }
  static const char* const history[4] = {
      "./AEROELAST/aero_history.plt", "./AEROELAST/struct_history.plt",
      "./AEROELAST/output_node_history.plt", "./AEROELAST/force.plt"};
  for (std::size_t n = 0; n < 4; ++n) {
    std::string& staged = f.aeroelastic_history_temporary[n];
    if (staged.empty()) continue;
    check_written(f.aeroelastic_history[n], history[n]);
    std::filesystem::rename(staged, history[n], ec);
    if (ec) fatal(std::string("ERROR: CANNOT WRITE FILE ") + history[n]);
    staged.clear();
  }
  if (!f.run_log_temporary.empty()) {
    // The log stays open: the rename moves the open file into place.
    check_written(f.run_log, f.run_log_name);
    std::filesystem::rename(f.run_log_temporary, f.run_log_name, ec);
    if (ec) fatal("ERROR: CANNOT WRITE FILE " + f.run_log_name);
    f.run_log_temporary.clear();
  }
}

namespace {

namespace fs = std::filesystem;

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

PreviousOutputs replace_previous_outputs(SolverContext& ctx, Console& console) {
  PreviousOutputs r;
  std::error_code ec;
  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator("SOLUTION", ec)) {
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
  } else {
    for (const fs::path& p : dumps)
      if (fs::remove(p, ec)) ++r.removed_dumps;
    r.highest_kept = 0;
  }
  static const std::regex load_file(R"(loads_[0-9]{3}_[0-9]{4}(\.dat)?)");
  std::vector<fs::path> loads;
  for (const auto& entry : fs::directory_iterator("LOADS", ec))
    if (std::regex_match(entry.path().filename().string(), load_file) && entry.is_regular_file(ec))
      loads.push_back(entry.path());
  for (const fs::path& p : loads)
    if (fs::remove(p, ec)) ++r.removed_loads;
  if (fs::is_regular_file("finalloads.dat", ec)) r.removed_final_loads = fs::remove("finalloads.dat", ec);
  // The vorticity planes are numbered from 1 by every run; a restart's numbering is left alone.
  if (!r.dumps_kept) {
    static const std::regex vorticity_file(R"(vort[0-9]{3}_[0-9]{3})");
    std::vector<fs::path> planes;
    for (const auto& entry : fs::directory_iterator("VORTICITY", ec))
      if (std::regex_match(entry.path().filename().string(), vorticity_file) && entry.is_regular_file(ec))
        planes.push_back(entry.path());
    for (const fs::path& p : planes)
      if (fs::remove(p, ec)) ++r.removed_vorticity;
  }

  std::string line;
  if (r.dumps_kept) {
    line = " RESTART FROM ./SOLUTION: ITS DUMPS" +
           (r.highest_kept > 0 ? " (NUMBERS UP TO " + std::to_string(r.highest_kept) + ")" : std::string()) +
           " ARE KEPT; THIS RUN'S DUMPS ARE NUMBERED FROM " +
           std::to_string(m.soln_counter + m.dump_name_offset);
  } else if (r.removed_dumps > 0 || r.removed_loads > 0 || r.removed_final_loads || r.removed_vorticity > 0) {
    line = " PREVIOUS RUN'S OUTPUT REMOVED: " + std::to_string(r.removed_dumps) +
           " DUMP FILES IN ./SOLUTION, " + std::to_string(r.removed_loads) +
           " LOAD FILES IN ./LOADS" + (r.removed_final_loads ? ", finalloads.dat" : "") +
           (r.removed_vorticity > 0
                ? ", " + std::to_string(r.removed_vorticity) + " VORTICITY FILES IN ./VORTICITY"
                : std::string());
  }
  if (!line.empty()) {
    if (ctx.verbose()) console.line(line);
    if (ctx.files && ctx.files->run_log.is_open()) ctx.files->run_log << line << '\n';
  }
  return r;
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
    out.open(staged, std::ios::out | std::ios::trunc);
    if (!out) fatal(std::string("ERROR: CANNOT OPEN ") + files[n].name);
    out << " title= \"" << files[n].title << "\" \n";
    std::string vars = files[n].extra_blank ? "  VARIABLES= " : " VARIABLES= ";
    for (const char* v : files[n].variables) vars += std::string("\"") + v + "\" ";
    out << vars << '\n';
  }
}

}  // namespace kes::solver::setup
