/*
 * Fills the arrays a run starts from, either with a uniform stream or with the state held in an
 * earlier run's dumps, and measures wall distances for turbulent runs. The scalars from
 * free_stream are spread over the flow arrays by the two init_free_stream_flow overloads. The
 * restart readers share one path: resolve the folder, check that the whole dump is present, then
 * read block by block in step with the cell loop and derive the pressure. They write interior
 * cells of the finest level only, so ghost entries and coarse levels must be filled afterwards.
 * The wall-distance routines load all the surface points first and then search them by brute force
 * for each cell.
 */
#include "solver/setup/initial_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "common/dump_layout.hpp"
#include "common/error.hpp"
#include "common/folder_listing.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes::solver::setup {

namespace fs = std::filesystem;

// With density 1 and pressure 1/gamma the speed of sound sqrt(gamma p / rho) is 1, so velocities
// are in Mach units: Mach 0.5 at zero incidence gives u = 0.5 and w = 0. The incidence must be in
// radians.
FreeStream free_stream(double mach, double incidence, double gamma) {
  FreeStream f;
  f.rho = 1.0;
  f.p = 1.0 / gamma;
  f.u = mach * std::cos(incidence);
  f.w = mach * std::sin(incidence);
  return f;
}

namespace {
// Fills the half-open range [first, last). rho_u takes f.u without a density factor, which equals
// the momentum because the density is 1. The pressure must be set before rho_e, which reads it
// back from the array.
void set_free_stream(const FreeStream& f, double gamma, FlowState& flow, Index first, Index last) {
  for (Index e = first; e < last; ++e) {
    flow.rho[e] = 1.0;
    flow.rho_u[e] = f.u;
    flow.rho_v[e] = 0.0;
    flow.p[e] = f.p;
    flow.rho_w[e] = f.rho * f.w;
    flow.rho_e[e] = flow.p[e] / (gamma - 1.0) + 0.5 * f.rho * (f.u * f.u + f.w * f.w);
  }
}
}  // namespace

// The length of rho sets the range, so the other flow arrays must be at least as long.
void init_free_stream_flow(const FreeStream& f, double gamma, FlowState& flow) {
  set_free_stream(f, gamma, flow, 0, static_cast<Index>(flow.rho.size()));
}

void init_free_stream_flow(const FreeStream& f, double gamma, const BlockTable& blocks,
                           FlowState& flow) {
  set_free_stream(f, gamma, flow, 0, 1);
  for (int b : blocks.block_order)
    for (int l = 1; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      // Each box occupies one contiguous run of entries starting at local_base(), so a single
      // range covers its ghosts as well as its interior.
      set_free_stream(f, gamma, flow, box.local_base(), box.local_base() + box.local_size());
    }
}

void init_turbulence(const ControlSettings& s, const BlockTable& blocks, ViscousArrays& v,
                     bool whole) {
  // The method is tested before the model, so a non-turbulent run gets zeros whatever turbulence
  // model is set, and whatever `whole` says.
  if (s.method != MethodKey::TURB) {
    std::fill(v.nu_tilde.begin(), v.nu_tilde.end(), 0.0);
    std::fill(v.rho_nu_tilde.begin(), v.rho_nu_tilde.end(), 0.0);
    std::fill(v.eddy_viscosity.begin(), v.eddy_viscosity.end(), 0.0);
    return;
  }
  if (s.turbulence_model != TurbulenceModelKey::SPAALL) {
    if (!whole) return;  // no model runs: the values stay as they were
    std::fill(v.nu_tilde.begin(), v.nu_tilde.end(), 0.0);
    std::fill(v.rho_nu_tilde.begin(), v.rho_nu_tilde.end(), 0.0);
    std::fill(v.eddy_viscosity.begin(), v.eddy_viscosity.end(), 0.0);
    return;
  }
  if (whole) {
    // The two constants belong together: with a variable of 3 the Spalart-Allmaras eddy viscosity
    // is 3 * 27 / (27 + 7.1^3) = 81 / 384.911 = 0.2104, so changing one means recomputing the
    // other. nu_tilde and rho_nu_tilde share a value because the free-stream density is 1.
    std::fill(v.nu_tilde.begin(), v.nu_tilde.end(), kSaFreeStreamVariable);
    std::fill(v.rho_nu_tilde.begin(), v.rho_nu_tilde.end(), kSaFreeStreamVariable);
    std::fill(v.eddy_viscosity.begin(), v.eddy_viscosity.end(), kSaFreeStreamEddyViscosity);
    return;
  }
  // Only interior cells of level 1 are written here; ghosts and coarse levels keep what they held.
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index n = box.index(i, j, k);
          v.nu_tilde[n] = kSaFreeStreamVariable;
          v.rho_nu_tilde[n] = kSaFreeStreamVariable;
          v.eddy_viscosity[n] = kSaFreeStreamEddyViscosity;
        }
  }
}

std::string restart_folder(const ControlSettings& s) {
  const std::string path = name_up_to_blank(s.restart_path);
  if (path.empty())
    fatal("ERROR: SIM.RESTART_PATH IS EMPTY: A RESTART NEEDS THE FOLDER THAT HOLDS ITS DUMPS");
  return path;
}

namespace {

// One restart dump file, read and checked record by record (the checks kestranpost makes too).
class DumpReader {
 public:
  DumpReader(const std::string& name, int block) : in_(name, block, "RESTART DUMP") {}
  // After the block's last cell: the last record complete, nothing after it.
  void finish() const { in_.finish(); }
  // The first n values of the record of cell (i, j, k).
  const double* values(std::size_t n, int i, int j, int k) { return in_.next(n, i, j, k).data(); }

 private:
  DumpRecordReader in_;
};

// Inverse of the energy formula in set_free_stream, taking momenta rather than velocities, hence
// the division by rho. For gamma 1.4, density 1, x momentum 0.5 and energy 1.910714 it gives 0.4 *
// (1.910714 - 0.125) = 0.714286, which is 1/gamma. The density must not be zero.
double pressure(double gamma, double rho, double mx, double my, double mz, double e) {
  return (gamma - 1.0) * (e - 0.5 * (mx * mx + my * my + mz * mz) / rho);
}

// v must hold at least five values in the order density, x, y and z momentum, energy. The pressure
// is recomputed from them, so it always agrees with the stored energy.
void store_state(FlowState& f, Index n, double gamma, const double* v) {
  f.rho[n] = v[0];
  f.rho_u[n] = v[1];
  f.rho_v[n] = v[2];
  f.rho_w[n] = v[3];
  f.rho_e[n] = v[4];
  f.p[n] = pressure(gamma, v[0], v[1], v[2], v[3], v[4]);
}

// Takes the same five-value order as store_state, but a time level keeps no pressure.
void store_level(TimeLevelState::Level& l, Index n, const double* v) {
  l.rho[n] = v[0];
  l.rho_u[n] = v[1];
  l.rho_v[n] = v[2];
  l.rho_w[n] = v[3];
  l.rho_e[n] = v[4];
}

// The nesting, k outermost and i innermost, is the record order of the dumps. The readers take the
// next record at each call of f, so changing the loop order would break the match between records
// and cells.
template <class F>
void for_finest_cells(const BlockTable& t, int b, F f) {
  const LevelBox& box = t.level_box(b, 1);
  for (int k = 1; k <= box.nk; ++k)
    for (int j = 1; j <= box.nj; ++j)
      for (int i = 1; i <= box.ni; ++i) f(box, i, j, k);
}

}  // namespace

namespace {

// Every file of the dump a restart reads is there before any is read; otherwise the message
// names the first block whose file is missing, the keys that choose the dump, and the dumps that
// the folder does hold.
void check_restart_dump_present(const SolverContext& ctx, const std::string& path, bool pairs) {
  const int number = ctx.settings.restart_output_num;
  // Sorted copy, so that the block reported is the lowest-numbered one with a missing file; the
  // block order itself stays untouched.
  std::vector<int> blocks = ctx.blocks.block_order;
  std::sort(blocks.begin(), blocks.end());
  std::string missing;
  int block = 0;
  std::error_code ec;
  for (int b : blocks) {
    // Without pairs the second name is an empty string, which the loop skips. The error_code
    // overload makes a file that cannot be examined count as missing instead of throwing.
    for (const std::string& name : {restart_file_path_1(path, b, number),
                                    pairs ? restart_file_path_2(path, b, number) : std::string()})
      if (!name.empty() && !std::filesystem::is_regular_file(name, ec)) {
        missing = name;
        break;
      }
    if (!missing.empty()) {
      block = b;
      break;
    }
  }
  if (missing.empty()) return;
  // Only "_1" files are matched, and the captured group is the dump number, so
  // "block_out_0003_0012_1" yields 12.
  static const std::regex dump_file(R"(block_out_[0-9]{4}_([0-9]{4})_1)");
  // The set merges the same dump number found for many blocks and keeps the list ascending. A
  // number enters as soon as one block has its file, so a listed dump may itself be incomplete.
  std::set<int> held;
  std::vector<std::filesystem::directory_entry> entries;
  const int unlisted = try_list_folder(path, entries);
  for (const auto& entry : entries) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, dump_file) && entry.is_regular_file(ec)) held.insert(std::stoi(m[1].str()));
  }
  std::string there;
  if (unlisted != 0) {
    there = path + " CANNOT BE LISTED (" + std::string(std::strerror(unlisted)) + ") TO SAY WHICH DUMPS IT HOLDS";
  } else if (held.empty()) {
    there = path + " HOLDS NO SOLUTION DUMP";
  } else {
    std::string list;
    int shown = 0;
    for (int n : held)
      if (shown++ < 8) list += (list.empty() ? "" : ", ") + std::to_string(n);
    // At most eight numbers are printed: with 11 dumps held, the list shows the lowest eight and
    // ends with "AND 3 MORE".
    if (held.size() > 8) list += ", AND " + std::to_string(held.size() - 8) + " MORE";
    there = path + " HOLDS DUMP" + (held.size() > 1 ? "S " : " ") + list;
  }
  fatal("ERROR: RESTART DUMP " + missing + " NOT FOUND: BLOCK " + std::to_string(block) + " OF DUMP " +
        std::to_string(number) + " (SIM.RESTART_OUTPUT_NUM = " + std::to_string(number) +
        ", SIM.RESTART_PATH = " + path + ") IS MISSING" + "; " + there +
        ". SET SIM.RESTART_OUTPUT_NUM TO A DUMP THAT HAS EVERY BLOCK");
}

}  // namespace

void read_restart_steady(SolverContext& ctx) {
  const std::string path = restart_folder(ctx.settings);
  check_restart_dump_present(ctx, path, false);
  const double gamma = ctx.settings.gamma;
  for (int b : ctx.blocks.block_order) {
    DumpReader in(restart_file_path_1(path, b, ctx.settings.restart_output_num), b);
    for_finest_cells(ctx.blocks, b, [&](const LevelBox& box, int i, int j, int k) {
      store_state(ctx.flow, box.index(i, j, k), gamma, in.values(5, i, j, k));
    });
    // Called after the last cell, so a file with more data than the block's cells is refused
    // rather than partly used.
    in.finish();
  }
}

// Both files of a block are read in lockstep, one record of each per cell: the first gives the
// current state, the second time level n. Level n is set on the finest level only;
// init_grid_time_levels later restricts it to the coarse levels and copies the volumes and grid.
void read_restart_rigid(SolverContext& ctx) {
  const std::string path = restart_folder(ctx.settings);
  check_restart_dump_present(ctx, path, true);
  const double gamma = ctx.settings.gamma;
  for (int b : ctx.blocks.block_order) {
    DumpReader in1(restart_file_path_1(path, b, ctx.settings.restart_output_num), b);
    DumpReader in2(restart_file_path_2(path, b, ctx.settings.restart_output_num), b);
    for_finest_cells(ctx.blocks, b, [&](const LevelBox& box, int i, int j, int k) {
      const Index n = box.index(i, j, k);
      store_state(ctx.flow, n, gamma, in1.values(5, i, j, k));
      store_level(ctx.time_levels.n, n, in2.values(5, i, j, k));
    });
    in1.finish();
    in2.finish();
  }
}

// Each record has nine values: five of state, three coordinates and a volume. The first file pairs
// the current state and volume with the level n grid; the second pairs the level n state and
// volume with the level n-1 grid, so grids lag the state by one level.
void read_restart_deforming(SolverContext& ctx) {
  const std::string path = restart_folder(ctx.settings);
  check_restart_dump_present(ctx, path, true);
  const double gamma = ctx.settings.gamma;
  for (int b : ctx.blocks.block_order) {
    {
      // The inner scope destroys this reader before the block's second file is opened.
      DumpReader in(restart_file_path_1(path, b, ctx.settings.restart_output_num), b);
      for_finest_cells(ctx.blocks, b, [&](const LevelBox& box, int i, int j, int k) {
        const Index n = box.index(i, j, k);
        const double* v = in.values(9, i, j, k);
        store_state(ctx.flow, n, gamma, v);
        ctx.grid.level_n.x[n] = v[5];
        ctx.grid.level_n.y[n] = v[6];
        ctx.grid.level_n.z[n] = v[7];
        ctx.metrics.cell_volume[n] = v[8];
      });
      in.finish();
    }
    DumpReader in(restart_file_path_2(path, b, ctx.settings.restart_output_num), b);
    for_finest_cells(ctx.blocks, b, [&](const LevelBox& box, int i, int j, int k) {
      const Index n = box.index(i, j, k);
      const double* v = in.values(9, i, j, k);
      store_level(ctx.time_levels.n, n, v);
      ctx.grid.level_n_minus_1.x[n] = v[5];
      ctx.grid.level_n_minus_1.y[n] = v[6];
      ctx.grid.level_n_minus_1.z[n] = v[7];
      ctx.time_levels.n.volume[n] = v[8];
    });
    in.finish();
  }
}

namespace {

struct Points {
  std::vector<double> x, y, z;
};

Points read_surface_points(Console& console) {
  const char* const name = "surfacedatacc.dat";
  std::error_code ec;
  if (!fs::is_regular_file(name, ec))
    fatal("ERROR: surfacedatacc.dat NOT FOUND: A TURBULENT RUN NEEDS THE WALL-SURFACE POINTS, WHICH kestranprep "
          "WRITES WHEN SOLVER.METHOD IS TURBULENT: RUN kestranprep FIRST");
  ListReader in(name);
  const std::int64_t n = in.read_int();
  Points p;
  // A count below one is not an error: the empty set makes the distance loops leave their starting
  // value of 100000 in every cell they visit.
  if (n < 1) {
    console.line((fmt::FreeLine() << "WARNING: surfacedatacc.dat HOLDS NO WALL POINTS; WALL DISTANCES ARE 100000").str());
    return p;
  }
  for (std::int64_t q = 0; q < n; ++q) {
    const auto t = in.tokens(3);
    const std::string place = std::string(name) + ": RECORD " + std::to_string(in.record()) +
                              " (WALL POINT " + std::to_string(q + 1) + ")";
    double v[3];
    for (std::size_t c = 0; c < 3; ++c) {
      // A point with a NaN or infinite coordinate is nearer to no cell: it would drop out of
      // every distance without a word, and the cells beside it would measure to another point.
      bool text = true;
      // The bytes are checked for printable ASCII before parsing, so that a damaged token is
      // reported as binary data and is not quoted in the message.
      for (unsigned char ch : t[c]) text = text && ch >= 32 && ch < 127;
      if (!text || !parse_real(t[c], v[c]))
        fatal("ERROR: " + place + ": " +
              (text ? "CANNOT READ A REAL FROM \"" + t[c] + "\"" : std::string("BINARY DATA")) +
              ": THE FILE IS DAMAGED. RUN kestranprep AGAIN TO WRITE IT");
      if (!std::isfinite(v[c]))
        fatal("ERROR: " + place + ": THE COORDINATE \"" + t[c] +
              "\" IS NOT A FINITE NUMBER: THE FILE IS DAMAGED. RUN kestranprep AGAIN TO WRITE IT");
    }
    p.x.push_back(v[0]);
    p.y.push_back(v[1]);
    p.z.push_back(v[2]);
  }
  return p;
}

}  // namespace

// The y offset is ignored, so a point 3 away in x and 4 in z is at distance 5 whatever its y.
// Coarse cells are measured from their own centres rather than restricted from finer ones.
void read_surface_data_2d(const BlockTable& blocks, const NodeCoordinates& c, FlatArray& wall,
                          Console& console) {
  const Points p = read_surface_points(console);
  for (int b : blocks.block_order)
    for (int l = 1; l <= blocks.nmesh; ++l) {
      const LevelBox& box = blocks.level_box(b, l);
      if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
      for (int k = 1; k <= box.nk; ++k)
        for (int j = 1; j <= box.nj; ++j)
          for (int i = 1; i <= box.ni; ++i) {
            const Index n = box.index(i, j, k);
            // The starting value is also a ceiling: no distance above 100000 is ever stored.
            double d = 100000.0;
            for (std::size_t q = 0; q < p.x.size(); ++q) {
              const double dx = p.x[q] - c.x[n], dz = p.z[q] - c.z[n];
              d = std::min(d, std::sqrt(dx * dx + dz * dz));
            }
            wall[n] = d;
          }
    }
}

// Cost is cells times wall points, as there is no spatial search structure. Entries of coarse
// levels in `wall` are not touched.
void read_surface_data_3d(const BlockTable& blocks, const NodeCoordinates& c, FlatArray& wall,
                          Console& console) {
  const Points p = read_surface_points(console);
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    if (box.ni < 1 || box.nj < 1 || box.nk < 1) continue;
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          const Index n = box.index(i, j, k);
          double d = 100000.0;
          for (std::size_t q = 0; q < p.x.size(); ++q) {
            const double dx = p.x[q] - c.x[n], dy = p.y[q] - c.y[n], dz = p.z[q] - c.z[n];
            const double e = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (e < d) d = e;
          }
          wall[n] = d;
        }
  }
}

}  // namespace kes::solver::setup
