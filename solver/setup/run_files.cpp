#include "solver/setup/run_files.hpp"

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/whole_file.hpp"

#include <filesystem>

namespace kes::solver::setup {

const std::vector<std::string>& banner_lines() {
  static const std::vector<std::string> lines = {
      "**********************************************",
      "",
      "*            ******************              *",
      "*      Multiblock, multigrid, serial,        *",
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

GridReport grid_report(const RunSizes& s, int run_type) {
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
  if (run_type >= 3 && run_type <= 5) {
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
