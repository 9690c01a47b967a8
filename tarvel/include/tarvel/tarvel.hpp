#pragma once
// tarvel's whole run: control file, surface, volume mesh, grid files.
#include <vector>

#include "common/console.hpp"
#include "common/whole_file.hpp"
#include "tarvel/mesh.hpp"
#include "tarvel/settings.hpp"

namespace kes::tarvel {

// The surface arrays of the aerofoil paths (0..ni-1): reference profile and offsets.
struct SurfaceArrays {
  std::vector<double> s, xs, ys, dxs, dys;
};

// The winning circle-to-profile parameters of the O-mesh search, with their measure (the
// largest offset of a surface point from its mapped point).
struct ConformalParameters {
  double a = 0.0;
  double b = 0.0;
  double delta = 0.0;
  double measure = 0.0;
};

// The O-mesh parameter search over a = 0.01..0.10 and b = 1.00..1.20; on return `surface` holds
// the winner's reference profile and offsets. Stops with a message when no pair is usable.
ConformalParameters search_o_mesh_parameters(Console& console, const TarvelSettings& settings,
                                             SurfaceArrays& surface);

// The volume phases, with their console messages; each fills `mesh`.
void build_o_mesh(Console& console, const TarvelSettings& settings, Mesh& mesh,
                  ConformalParameters* winner = nullptr);
// C-mesh: writes <stem>.srf and <stem>.srf.plt on the way; `nwake` receives the reduced count.
// With `surface_files` the two files are handed back written but not yet in place (the caller
// commits them once the mesh has passed its checks).
void build_c_mesh(Console& console, const TarvelSettings& settings, Mesh& mesh, int& nwake,
                  std::vector<WholeFile>* surface_files = nullptr);
void build_nozzle_mesh(Console& console, const TarvelSettings& settings, Mesh& mesh);

// The program: reads tarvel.conf in the current folder and writes <stem>.mxg and <stem>.plt.
void generate_grid_main(Console& console);

}  // namespace kes::tarvel
