// The grid generator's main program: one pass from the control file through the surface and the
// volume mesh to the grid files.
#include "tarvel/tarvel.hpp"

#include <cmath>
#include <filesystem>

#include "common/error.hpp"
#include "common/format.hpp"
#include "tarvel/grid_writers.hpp"
#include "tarvel/mesh_checks.hpp"
#include "tarvel/surface.hpp"
#include "tarvel/volume.hpp"

namespace kes::tarvel {

namespace {

// Centres the text between two edge characters. With width 38 the inside is 36 wide, so a text of
// 24 characters starts at 1 + (36 - 24) / 2 = 7; an odd leftover blank goes to the right. The text
// must fit in width - 2, because the subtraction is unsigned and would wrap for a longer one.
std::string framed(const std::string& text, char edge, int width) {
  std::string line(static_cast<std::size_t>(width), ' ');
  line.front() = edge;
  line.back() = edge;
  const std::size_t inner = static_cast<std::size_t>(width - 2);
  const std::size_t start = 1 + (inner - text.size()) / 2;
  line.replace(start, text.size(), text);
  return line;
}

void write_banner(Console& console) {
  const std::string stars(38, '*');
  console.line(stars);
  console.line("*       2D GRID GENERATOR V1.2       *");
  console.line(stars);
  console.line(framed("O-, C- and nozzle meshes", '*', 38));
  console.line(framed("for the KESTRANS flow solver", '*', 38));
  console.line("*      Latest Update: July 2013.     *");
  console.line(stars);
}

void write_nozzle_banner(Console& console) {
  const std::string dashes(36, '-');
  console.line(dashes);
  console.line("       2D GRID GENERATOR");
  console.line(dashes);
  console.line("       Nozzle mesh by TFI");
  console.line("       and smoothing");
  console.line(dashes);
}

void surface_phase_start(Console& console, SurfaceArrays& surface, int ni) {
  surface.s.assign(ni, 0.0);
  surface.xs.assign(ni, 0.0);
  surface.ys.assign(ni, 0.0);
  surface.dxs.assign(ni, 0.0);
  surface.dys.assign(ni, 0.0);
  write_banner(console);
  console.line("Generating surface mesh ");
  console.line(" ");
}

}  // namespace

// Tries 210 pairs, a from 0.01 to 0.10 and b from 1.00 to 1.20, with delta held at 0. Each try
// maps the circle, then reads the surface file and fits its spline again, and is rated by the
// largest distance between a mapped point and its placed surface point. On return sf holds the
// arrays of the winning pair.
ConformalParameters search_o_mesh_parameters(Console& console, const TarvelSettings& st,
                                             SurfaceArrays& sf) {
  const int ni = st.ni;
  double best = 10000.0;
  bool found = false;
  ConformalParameters win;
  for (int k = 1; k <= 10; ++k) {
    const double a = k * 0.01;
    for (int m = 0; m <= 20; ++m) {
      const double b = m * 0.01 + 1.0;
      map_circle_to_profile(ni, sf.s, sf.xs, sf.ys, b, a, 0.0, 0.5);
      generate_o_surface(console, ni, st.rotation, st.surface_file, sf.s, sf.xs, sf.ys, sf.dxs,
                         sf.dys);
      double measure = -100000.0;
      // The mapped profile has its first and last points at the same place, so on a closed surface
      // the last point would only repeat the offset of point 0.
      for (int i = 0; i <= ni - 2; ++i) {
        const double d = std::sqrt(sf.dxs[i] * sf.dxs[i] + sf.dys[i] * sf.dys[i]);
        // A non-finite offset makes the whole pair unusable.
        measure = std::isnan(d) ? d : (std::isnan(measure) ? measure : std::max(measure, d));
      }
      // The strict comparison keeps the earlier pair on a tie. It is false for a NaN measure, so
      // such a pair cannot win.
      if (best > measure) {
        best = measure;
        win = {a, b, 0.0, measure};
        found = true;
      }
    }
  }
  if (!found)
    fatal("ERROR: tarvel: no circle-to-profile mapping fits the surface of " + st.surface_file +
          " (every parameter pair gave offsets of 10000 chords or more, or non-finite ones);"
          " check that the surface points are in chord units, leading edge at (0,0), trailing"
          " edge at (1,0)");
  // The loop leaves sf with the arrays of its last pair (a = 0.10, b = 1.20), so the winner is
  // computed once more.
  map_circle_to_profile(ni, sf.s, sf.xs, sf.ys, win.b, win.a, win.delta, 0.5);
  generate_o_surface(console, ni, st.rotation, st.surface_file, sf.s, sf.xs, sf.ys, sf.dxs, sf.dys);
  return win;
}

// The file report comes before the search so that its notes and warnings appear once, not for
// every pair tried. The volume mesh must use the same a, b and delta as the search result, because
// the offsets in sf are measured from that mapped profile.
void build_o_mesh(Console& console, const TarvelSettings& st, Mesh& mesh,
                  ConformalParameters* winner) {
  SurfaceArrays sf;
  surface_phase_start(console, sf, st.ni);
  report_surface_point_file(console, st.surface_file);
  const ConformalParameters win = search_o_mesh_parameters(console, st, sf);
  if (winner != nullptr) *winner = win;
  console.line("Optimising conformal mapping parameters");
  console.line("  ");
  console.line("Generating volume mesh using conformal mapping");
  console.line("  ");
  generate_conformal_volume_mesh(st.ni, st.nj, st.far_field, mesh, win.b, win.a, win.delta, 1.0,
                                 0.5);
  console.line("Deforming volume mesh to match surface definition");
  console.line("  ");
  deform_to_surface(st.ni, st.nj, mesh, sf.dxs, sf.dys);
}

// Sets nwake to the number of wake intervals, one less than the setting. With surface_files given,
// the two surface files are handed over uncommitted and the caller must commit them; with null
// they are committed here, after the mesh is built.
void build_c_mesh(Console& console, const TarvelSettings& st, Mesh& mesh, int& nwake,
                  std::vector<WholeFile>* surface_files) {
  const int ni = st.ni;
  SurfaceArrays sf;
  surface_phase_start(console, sf, ni);
  report_surface_point_file(console, st.surface_file);
  // No search here: b = 1.1 and a = 0.1 are fixed, and the map mainly supplies the arc-length
  // fractions s that place the surface points.
  map_circle_to_profile(ni, sf.s, sf.xs, sf.ys, 1.1, 0.1, 0.0, 2.0);
  // In-place smoothing, so s[k - 1] already has its new value. Both ends stay at 0 and 1 and the
  // order of the fractions is kept; 0, 0.2, 0.3 turns the middle into (0 + 1.2 + 0.3) / 8 =
  // 0.1875.
  for (int pass = 0; pass < ni / 20 + 1; ++pass)
    for (int k = 1; k <= ni - 2; ++k) sf.s[k] = (sf.s[k - 1] + 6.0 * sf.s[k] + sf.s[k + 1]) / 8.0;
  std::string grid_file = grid_stem(st);
  std::vector<WholeFile> pending;
  generate_c_surface(console, ni, st.rotation, st.surface_file, grid_file, sf.s, sf.xs, sf.ys,
                     sf.dxs, sf.dys, &pending);

  // Highest index along the mesh: ni - 1 surface intervals plus two wakes of st.nwake - 1 each.
  // For ni = 200 and st.nwake = 50 that is 199 + 2 * 49 = 297.
  const int im = ni + 2 * st.nwake - 3;
  const int jm = st.nj - 1;
  nwake = st.nwake - 1;
  mesh = Mesh(im, jm);
  TfiLineData tfi(im);
  console.line("Generating volume mesh using TFI");
  console.line("  ");
  // By now grid_file names the .srf file, which is not yet in place; the first pending entry is
  // that file, so its temporary path is passed as well.
  build_c_mesh_frame(grid_file, ni, nwake, im, st.far_field, tfi, pending.front().temporary());
  setup_tfi_directions(tfi, im, false);
  distribute_edge_points(tfi, im, nwake, jm, st.first_cell_height, 1, st.fch_ratio);
  smooth_volume_mesh(mesh, tfi, im, jm, false);
  adjust_c_mesh_wake(mesh, im, nwake, jm);
  smooth_c_mesh_wake_lines(mesh, im, nwake, jm);
  correct_mesh_quality(mesh, im, jm, false);
  if (surface_files != nullptr) {
    for (WholeFile& f : pending) surface_files->push_back(std::move(f));
  } else {
    for (WholeFile& f : pending) f.commit();
  }
}

void build_nozzle_mesh(Console& console, const TarvelSettings& st, Mesh& mesh) {
  const int im = st.ni - 1;
  const int jm = st.nj - 1;
  mesh = Mesh(im, jm);
  TfiLineData tfi(im);
  write_nozzle_banner(console);
  console.line("Generating volume mesh using TFI");
  console.line("  ");
  build_nozzle_frame(im, tfi, st.fch_ratio);
  setup_tfi_directions(tfi, im, false);
  distribute_edge_points(tfi, im, st.nwake, jm, st.first_cell_height, 2, st.fch_ratio);
  smooth_volume_mesh(mesh, tfi, im, jm, false);
  align_nozzle_top_row(mesh);
}

void generate_grid_main(Console& console) {
  if (!std::filesystem::exists(kTarvelConfName)) fatal("ERROR - No tarvel.conf FILE FOUND !");
  TarvelSettings st;
  read_tarvel_conf(st, console);
  check_tarvel_settings(st);

  Mesh mesh;
  int nwake = 0;
  // The C-mesh surface files, put in place with the grid files only once the mesh has passed
  // its checks: a refused mesh leaves every file of an earlier run as it was.
  std::vector<WholeFile> surface_files;
  switch (st.mesh_type) {
    case MeshType::O: build_o_mesh(console, st, mesh); break;
    case MeshType::C: build_c_mesh(console, st, mesh, nwake, &surface_files); break;
    case MeshType::Nozzle: build_nozzle_mesh(console, st, mesh); break;
  }

  // A mesh with a non-finite coordinate, a folded cell or a cell of no area is never written.
  check_mesh_before_writing(mesh, st, nwake);

  const std::string stem = grid_stem(st);
  const std::string mxg = stem + ".mxg";
  const std::string plt = stem + ".plt";
  switch (st.mesh_type) {
    case MeshType::O: write_single_block_grid(console, mesh, kOMeshFaces, mxg); break;
    case MeshType::Nozzle: write_single_block_grid(console, mesh, kNozzleFaces, mxg); break;
    case MeshType::C: write_three_block_grid(console, mesh, st.ni, nwake, mxg); break;
  }
  write_grid_tecplot(console, mesh, plt);
  // Comes last so that a failed check or grid write leaves the surface files uncommitted. The list
  // is empty for O and nozzle meshes.
  for (WholeFile& f : surface_files) f.commit();
}

}  // namespace kes::tarvel
