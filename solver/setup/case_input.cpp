/*
 * Fills the solver context from the input files of a run, refusing unusable settings before any
 * flow is computed. read_case_input drives the sequence: control file, block order and dump flags,
 * derived case values, structural and interface files, then the face records of each block, from
 * which it builds the level slots, load surfaces and box offsets. The order matters, because later
 * steps use what earlier ones stored in the context. The sizes found by the grid scan must already
 * be there, and the block files are checked against them. The remaining functions parse one
 * optional file or format the header text.
 */
#include "solver/setup/case_input.hpp"

#include <cmath>
#include <filesystem>

#include "common/control.hpp"
#include "common/error.hpp"
#include "common/format.hpp"
#include "common/gridfile.hpp"
#include "common/listread.hpp"
#include "solver/aeroelastic/modal_model.hpp"
#include "solver/core/layout.hpp"
#include "solver/setup/grid_scan.hpp"
#include "solver/setup/run_files.hpp"

namespace kes::solver::setup {

namespace fs = std::filesystem;

std::vector<std::vector<int>> read_block_lists(int nblock, const std::string& file = "blockproc.dat");

// Call this once per reading of the control file: the Reynolds number is divided by the chord in
// place, and a second call would divide it again. A value of 6e6 with chord 0.5 becomes 1.2e7, and
// flow_data_header multiplies it back for printing.
void adjust_case_settings(ControlSettings& s, CaseValues& v) {
  s.reynolds_number = s.reynolds_number / s.chord;
  const RunType run_type = s.run_type;
  // Runs that are not aeroelastic get these fixed reference values whatever the control file gave;
  // aeroelastic runs keep their own.
  if (!is_aeroelastic(run_type)) {
    s.scale_rho = 1.225;
    s.gamma = 1.4;
    s.gas_constant = 287.0;
    s.scale_temperature = 300.0;
    s.scale_length = 1.0;
  }
  v.kappa = 0.333333333333;
  if ((run_type == RunType::Steady || run_type == RunType::UnsteadyFixed) && s.restart_switch == 1) s.multigrid_start = 1;
  // The rotation rate goes to exactly one of the two: to the frame when the grid stands still, to
  // the grid when it moves. Setting both would count the rotation twice.
  if (!moves_grid(run_type)) {
    v.frame_rotation_rate = s.rotation_omega;
    v.grid_rotation_rate = 0.0;
  } else {
    v.frame_rotation_rate = 0.0;
    v.grid_rotation_rate = s.rotation_omega;
  }
}

namespace {

// resize cuts as well as pads, so the result has exactly 70 characters even for a longer text.
std::string pad70(std::string s) {
  s.resize(70, ' ');
  return s;
}

// A line of nothing but blanks gives an empty string, which is how read_structure recognises a
// missing model file name.
std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Reads structure.ctr strictly in record order, then opens the model file it names. It must run
// after adjust_case_settings, and before the column titles, which need structural_axis.
void read_structure(SolverContext& ctx, Console& console) {
  AeroelasticSettings& a = ctx.aeroelastic;
  console.line(" ");
  console.line((fmt::FreeLine() << "AEROELASTIC CASE ").str());
  console.line((fmt::FreeLine() << "==> OPENING STRUCTURAL AND COUPLING FILES:").str());
  ListReader in("structure.ctr");
  a.model_file = trim(in.line());
  a.frequency_count = static_cast<int>(in.read_int());
  a.modes_used = static_cast<int>(in.read_int());
  a.coupling_subiterations = static_cast<int>(in.read_int());
  const auto l5 = in.ints(2);
  a.line5_first = static_cast<int>(l5[0]);
  a.structural_axis = static_cast<int>(l5[1]);
  a.displacement_matrix = trim(in.line());
  a.load_matrix = trim(in.line());
  if (a.model_file.empty()) fatal("ERROR: structure.ctr: LINE 1 NAMES NO STRUCTURAL MODEL FILE");
  {
    // Each reader starts at the top of the model file, so the skips in this block and the next
    // both count from its first record.
    ListReader model(a.model_file);
    model.skip(2);
    a.model_mode_count = static_cast<int>(model.read_int());
  }
  {
    ListReader model(a.model_file);
    model.skip(4);
    if (a.frequency_count < 1)
      fatal("ERROR: structure.ctr: LINE 2: FREQUENCY COUNT " + std::to_string(a.frequency_count));
    double f = 0.0;
    // The last value read is the one kept: with a count of 2 and the values 3 and 5, f ends as 5
    // and the stored angular frequency is 5 times 2 pi, about 31.4. The check above guarantees at
    // least one pass.
    for (int n = 0; n < a.frequency_count; ++n) f = model.read_real();
    a.frequency = f * 6.283185307179586;
  }
  // Settings the coupling cannot run are refused here, before any flow is computed.
  if (a.coupling_subiterations < 1)
    fatal("ERROR: structure.ctr: RECORD 4: " + std::to_string(a.coupling_subiterations) +
          " COUPLING SUB-ITERATIONS PER PHYSICAL STEP; AT LEAST 1 IS NEEDED");
  {
    // The model is loaded here just to test the settings against its dimensions nn and nc; the
    // loaded copy is dropped at the end of this scope.
    const aeroelastic::ModalStructure m =
        aeroelastic::load_modal_structure(a.model_file, a.modes_used, "structure.ctr");
    aeroelastic::check_monitored_entry(a.line5_first, a.structural_axis, m.nn, m.nc);
  }
  // The exact comparison is intended for a value taken straight from the settings:
  // adjust_case_settings overwrites scale_length in other runs but not in aeroelastic ones.
  if (ctx.settings.scale_length != 1.0)
    fatal("ERROR: SCALE.LENGTH = " + fmt::real_text(ctx.settings.scale_length) +
          ": AEROELASTIC RUNS TAKE THE GRID IN THE STRUCTURE'S LENGTH UNIT (SCALE.LENGTH 1); "
          "SCALE THE GRID INSTEAD");
  console.line("    " + a.model_file + "    " + a.displacement_matrix + "    " + a.load_matrix);
  console.line((fmt::FreeLine() << "NUMBER OF MODES IN MODEL:  " << a.model_mode_count).str());
  console.line((fmt::FreeLine() << "NUMBER OF MODES TO BE USED:" << a.modes_used).str());
}

}  // namespace

// A key outside the three methods gives a blank line of the same 70 characters, as the scheme and
// model lines below also do.
std::string method_line(MethodKey key) {
  switch (key) {
    case MethodKey::EULR: return pad70("SOLUTION: EULER EQUATIONS.");
    case MethodKey::LAMR: return pad70("SOLUTION: LAMINAR N-S EQUATIONS.");
    case MethodKey::TURB: return pad70("SOLUTION: TURBULENT N-S EQUATIONS.");
    default: return pad70("");
  }
}

std::string scheme_line(SchemeKey key) {
  switch (key) {
    case SchemeKey::JAM: return pad70("    SCHEME: JAMESON CENTRAL-DIFFERENCE");
    case SchemeKey::VAN: return pad70("    SCHEME: van LEER UPWIND DIFFERENCE");
    case SchemeKey::ROE: return pad70("    SCHEME: ROE UPWIND DIFFERENCE");
    default: return pad70("");
  }
}

std::string model_line(TurbulenceModelKey key) {
  switch (key) {
    case TurbulenceModelKey::SPAALL: return pad70("        TURBULENCE MODEL: SPALART-ALLMARAS");
    case TurbulenceModelKey::KEPSLN: return pad70("        TURBULENCE MODEL: K-EPSILON");
    case TurbulenceModelKey::KOMEGA: return pad70("        TURBULENCE MODEL: K-OMEGA");
    case TurbulenceModelKey::KOMSST: return pad70("        TURBULENCE MODEL: K-OMEGA-SST");
    default: return pad70("");
  }
}

FlowHeader flow_data_header(const ControlSettings& s) {
  FlowHeader h;
  const bool euler = s.method == MethodKey::EULR;
  // Each entry is 15 characters wide, so the Alpha heading keeps its column whichever axis is
  // named. Entry 0 serves an axis outside 1 to 3.
  static const char* const omega[4] = {"     Omega     ", "    Omega(x)   ", "    Omega(y)   ",
                                       "    Omega(z)   "};
  const int axis = s.rotation_axis >= 1 && s.rotation_axis <= 3 ? s.rotation_axis : 0;
  h.title = std::string("FLOW DATA:    Mach") + omega[axis] + "Alpha" + (euler ? "" : "       Re");
  // The field widths follow the title: Mach ends in column 19, Omega in 29 and Alpha in 39. Change
  // the two together.
  h.values = fmt::F(s.mach, 19, 5) + fmt::F(s.rotation_omega, 10, 5) + fmt::F(s.incidence, 10, 5);
  // Euler runs leave out the Reynolds number in the title and here alike. The product undoes the
  // division made by adjust_case_settings, so the header shows the value the user entered.
  if (!euler) h.values += fmt::F(s.reynolds_number * s.chord, 11, 1);
  h.word_lines.push_back(method_line(s.method));
  h.word_lines.push_back(scheme_line(s.scheme));
  if (s.method == MethodKey::TURB) h.word_lines.push_back(model_line(s.turbulence_model));
  return h;
}

// Returns four lines in print order, the rule being both first and last.
std::vector<std::string> column_titles(RunType run_type, int structural_axis) {
  const bool aero = is_aeroelastic(run_type);
  const std::string rule(aero ? 80 : 74, '-');
  std::string title = "TIMESTEP    TIME    THETA";
  std::string second = "         steady=MG  rigid     Cz       Cd       Cmx      Cmy      Cmz";
  if (aero) {
    // Padding to 70 and adding the ten letters of the last heading fills the 80-character rule of
    // aeroelastic runs. The axis label of the second line then falls in columns 76 to 78, beneath
    // that heading.
    title.resize(70, ' ');
    title += "Deflection";
    static const char* const axes[4] = {"", "(x)", "(y)", "(z)"};
    if (structural_axis >= 1 && structural_axis <= 3) second += std::string("      ") + axes[structural_axis];
  }
  return {rule, title, second, rule};
}

// The file is optional: without it, present keeps its initial value and each block has an empty
// list. The level boxes must be set up first, since the node ranges come from them.
VorticityPlanes read_vorticity_planes(const BlockTable& blocks) {
  VorticityPlanes v;
  v.planes.assign(static_cast<std::size_t>(blocks.nblock), {});
  std::error_code ec;
  if (!fs::exists("vortplanes.ctr", ec)) return v;
  v.present = true;
  ListReader in("vortplanes.ctr");
  const std::int64_t n = in.read_int();
  if (n < 0 || n > 5000)
    fatal("ERROR: vortplanes.ctr: " + std::to_string(n) + " PLANES; AT MOST 5000 ARE READ");
  struct Line {
    int block, direction, index;
  };
  std::vector<Line> lines;
  for (std::int64_t q = 0; q < n; ++q) {
    const auto t = in.ints(3);
    lines.push_back({static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2])});
  }
  // Numbers run on across blocks, in block order and then in file order. Lines naming blocks 2, 1,
  // 2 are therefore numbered 2, 1, 3.
  int number = 0;
  for (int b = 1; b <= blocks.nblock; ++b) {
    const LevelBox& box = blocks.level_box(b, 1);
    for (std::size_t q = 0; q < lines.size(); ++q) {
      const Line& l = lines[q];
      if (l.block != b) continue;
      const std::string where = "ERROR: vortplanes.ctr: PLANE LINE " + std::to_string(q + 1) + ": ";
      if (l.direction < 1 || l.direction > 3)
        fatal(where + "DIRECTION " + std::to_string(l.direction) + " IS NOT 1, 2 OR 3");
      // A direction of n cells has n + 1 nodes: with 32 cells the file may give index 1 to 33,
      // stored as 0 to 32.
      const int nodes = box.cells(l.direction - 1) + 1;
      if (l.index < 1 || l.index > nodes)
        fatal(where + "INDEX " + std::to_string(l.index) + " OUTSIDE 1 TO " + std::to_string(nodes) +
              " OF BLOCK " + std::to_string(b));
      auto& mine = v.planes[static_cast<std::size_t>(b - 1)];
      if (static_cast<int>(mine.size()) >= kMaxVorticityPlanesPerBlock)
        fatal(where + "BLOCK " + std::to_string(b) + " HAS MORE THAN 5 VORTICITY PLANES");
      if (++number > 999)
        fatal(where + "MORE THAN 999 VORTICITY PLANES DO NOT FIT THE THREE-DIGIT FILE NAMES");
      mine.push_back({l.direction, l.index - 1, number});
    }
  }
  return v;
}

// Expects ctx.sizes from the grid scan and open output files in ctx.files. It replaces the block
// table's contents, so nothing may rely on that table before this returns.
void read_case_input(SolverContext& ctx, Console& console) {
  // 1. The control file: the values of the run.
  ControlSettings settings;
  check_control_file(settings, kSolverWindows, console, fs::path(kControlFileName), kNoControlFileMessage,
                     ControlWarnings::Keep);  // the grid scan has written its warnings
  ctx.settings = settings;
  // Console output is silenced from here on unless the run is verbose, which covers the progress
  // messages of the later steps.
  console.set_quiet(!ctx.verbose());
  const RunType run_type = ctx.run_type();
  // 2. to 6.
  BlockTable& t = ctx.blocks;
  t.nblock = ctx.sizes.nblock;
  t.nmesh = ctx.sizes.nmesh;
  t.two_d = ctx.sizes.two_d;
  const auto lists = read_block_lists(t.nblock, block_table_file(ctx));
  // The first list becomes the order in which the solver visits the blocks.
  t.block_order = lists[0];
  t.faces.assign(static_cast<std::size_t>(t.nblock), {});
  t.levels.assign(static_cast<std::size_t>(t.nblock), {});
  t.load_surface.assign(static_cast<std::size_t>(t.nblock), {});
  // Every block is dumped unless blocksout.dat exists. The file then replaces this default: the
  // flags are cleared and just the listed blocks set again, so a count of 0 dumps none and a
  // repeated block does no harm.
  t.dump_flag.assign(static_cast<std::size_t>(t.nblock), 1);
  std::error_code ec;
  if (fs::exists("blocksout.dat", ec)) {
    ListReader in("blocksout.dat");
    const std::int64_t m = in.read_int();
    if (m < 0 || m > t.nblock)
      fatal("ERROR: blocksout.dat: " + std::to_string(m) + " BLOCKS TO DUMP; THE GRID HAS " +
            std::to_string(t.nblock));
    std::fill(t.dump_flag.begin(), t.dump_flag.end(), 0);
    for (std::int64_t n = 0; n < m; ++n) {
      const std::int64_t b = in.read_int();
      if (b < 1 || b > t.nblock)
        fatal("ERROR: blocksout.dat: RECORD " + std::to_string(in.record()) + ": BLOCK " +
              std::to_string(b) + " OUTSIDE 1 TO " + std::to_string(t.nblock));
      t.dump_flag[static_cast<std::size_t>(b - 1)] = 1;
    }
  }
  // Must come before read_structure, which tests scale_length, and before flow_data_header, which
  // expects the Reynolds number already divided by the chord.
  adjust_case_settings(ctx.settings, ctx.case_values);
  // 7. Aeroelastic runs: structure.ctr and the model file.
  if (is_aeroelastic(run_type)) read_structure(ctx, console);
  // 8. Interfaces.
  ctx.interface = {};
  if (ctx.sizes.interface_mode == 1) {
    console.line(" ");
    console.line((fmt::FreeLine() << " NON-MATCHING INTERFACE CASE ").str());
    console.line((fmt::FreeLine() << "==> OPENING rbfinterface.ctr FILE").str());
    ListReader in("rbfinterface.ctr");
    // The records are read in file order, one of them being skipped. The depth and the stack count
    // reach the halo exchange through exchange_settings, as ndepth and nlocal.
    ctx.interface.point_depth = static_cast<int>(in.read_int());
    in.skip(1);
    ctx.interface.support_radius = in.read_real();
    ctx.interface.interpolation_switch = static_cast<int>(in.read_int());
    ctx.interface.local_stack_count = static_cast<int>(in.read_int());
    // A switch of 2 changes the mode itself, which exchange_settings later hands to the
    // interfaces.
    if (ctx.interface.interpolation_switch == 2) ctx.sizes.interface_mode = 2;
  }
  // 9. to 12. The grid header and the face records of every block.
  const grid::SplitHeader head = grid::read_gridfile_head("gridfile.head");
  if (head.header.nblock != t.nblock)
    fatal("ERROR: gridfile.head: " + std::to_string(head.header.nblock) +
          " BLOCKS, BUT THE GRID SCAN FOUND " + std::to_string(t.nblock));
  ctx.case_values.nsym = head.header.nsym;
  ctx.case_values.version = head.header.version;
  if (ctx.verbose()) {
    console.line(" ");
    console.line((fmt::FreeLine() << "   READING MESH FILE").str());
    console.line(" ");
  }
  // Surface numbers are taken from the length of this list, so it has to start empty.
  ctx.load_surfaces.clear();
  for (int b = 1; b <= t.nblock; ++b) {
    const std::string& name = head.block_files[static_cast<std::size_t>(b - 1)];
    const grid::GridBlock g = grid::read_block_file(name, head.header.version,
                                                    grid::BlockContent::DimensionsAndFaces);
    grid::BlockDims d = g.dims;
    // Two-dimensional runs keep a single layer of cells in k, whatever the file holds. The level
    // slots and the face cell counts below both use this reduced dimension.
    if (t.two_d) d.kmax = 2;
    t.levels[static_cast<std::size_t>(b - 1)] = level_slots(d.imax, d.jmax, d.kmax, t.two_d);
    for (int f = 1; f <= 6; ++f) {
      const auto& patches = g.faces[static_cast<std::size_t>(f - 1)];
      if (patches.size() != 1)
        fatal("ERROR: " + name + ": FACE " + std::to_string(f) + " HAS " +
              std::to_string(patches.size()) + " PATCHES; THE SOLVER TAKES EXACTLY ONE PATCH PER FACE");
      const grid::Patch& p = patches[0];
      t.face(b, f) = {p.code, p.block, p.face};
      // The linked block and face are tested here because they serve as 1-based indices into the
      // block table.
      if (is_block_link(p.code) &&
          (p.block < 1 || p.block > t.nblock || p.face < 1 || p.face > 6))
        fatal("ERROR: " + name + ": FACE " + std::to_string(f) + " LINKS TO BLOCK " +
              std::to_string(p.block) + " FACE " + std::to_string(p.face) +
              ", WHICH THE GRID DOES NOT HAVE");
      if (is_aeroelastic(run_type) && p.code == 0 && p.block > 0)
        fatal("ERROR: " + name + ": FACE " + std::to_string(f) + " IS A WALL OF CODE 0 ON MOVING SURFACE " +
              std::to_string(p.block) +
              ": AN AEROELASTIC MOVING SURFACE MUST CARRY LOADS (FACE CODE -1)");
      if (p.code == -1) {
        // The cell count is the product of the two directions lying in the face. For 65 x 33 x 2
        // nodes, faces 1 and 2 have 1 x 32 = 32 cells, faces 3 and 4 have 1 x 64 = 64, and faces 5
        // and 6 have 32 x 64 = 2048.
        const int cells = f <= 2 ? (d.kmax - 1) * (d.jmax - 1)
                        : f <= 4 ? (d.kmax - 1) * (d.imax - 1)
                                 : (d.jmax - 1) * (d.imax - 1);
        ctx.load_surfaces.push_back({b, f, 0, cells});
        // The number is read after the push, so it counts from 1 in order of block and then face.
        // The block table and the surface list must agree on it.
        const int number = static_cast<int>(ctx.load_surfaces.size());
        if (number > 999)
          fatal("ERROR: MORE THAN 999 LOAD SURFACES DO NOT FIT THE THREE-DIGIT FILE NAMES");
        t.load_surface[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(f - 1)] = number;
      }
    }
  }
  ctx.case_values.surface_count = static_cast<int>(ctx.load_surfaces.size());
  // 13. Box offsets.
  const Index total = assign_box_offsets(t);
  // The flow arrays are sized by nijknb, so offsets adding up to anything else would not match
  // them.
  if (total != ctx.sizes.nijknb)
    fatal("ERROR: THE BLOCK FILES CHANGED SINCE THE GRID SCAN (" + std::to_string(total) +
          " FLAT-ARRAY ENTRIES INSTEAD OF " + std::to_string(ctx.sizes.nijknb) + ")");
  if (ctx.verbose())
    console.line((fmt::FreeLine() << "    ALLOCATED ALL POINTERS ON PROCESSOR:").str() + fmt::I(1, 2));
  // 15. and 16. Flow-data header and column titles.
  const FlowHeader h = flow_data_header(ctx.settings);
  // The header goes through write_both, while the column titles further down are written to
  // kestran_out alone, which is then closed.
  write_both(ctx, "  ");
  write_both(ctx, h.title);
  write_both(ctx, h.values);
  for (const std::string& line : h.word_lines) write_both(ctx, line);
  for (const std::string& line : column_titles(run_type, ctx.aeroelastic.structural_axis))
    ctx.files->kestran_out << line << '\n';
  ctx.files->kestran_out.close();
  ctx.files->run_log.flush();
  // 17. Vorticity planes.
  ctx.vorticity = read_vorticity_planes(t);
}

}  // namespace kes::solver::setup
