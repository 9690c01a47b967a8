#pragma once
// tarvel.conf, the grid generator's control file, and the settings it gives.
#include <filesystem>
#include <string>

#include "common/console.hpp"
#include "common/tarvel_conf.hpp"

namespace kes::tarvel {

enum class MeshType : int { O = 0, C = 1, Nozzle = 2 };

struct TarvelSettings {
  int ni = 0;                       // SURFACE.NI
  int nj = 0;                       // GRID.NJ
  MeshType mesh_type = MeshType::O; // GRID.TYPE
  std::string grid_file;            // OUTPUT.GRIDFILE, case kept, leading blanks removed
  std::string surface_file;         // INPUT.SURFACEFILE, case kept, leading blanks removed
  double far_field = 0.0;           // GRID.FARFIELD, chords
  int nwake = 0;                    // GRID.NWAKE (nozzle: the GRID.SYMMETRY flag, 0 NO, 1 YES)
  double first_cell_height = 0.0;   // SURFACE.FIRSTCELLHEIGHT
  double fch_ratio = 0.0;           // SURFACE.FCHRATIO (nozzle: SURFACE.AREARATIO)
  double rotation = 0.0;            // GRID.ROTATION, read in degrees, kept in radians
};

// Reads the control file (opened read-only; its line rules are common/tarvel_conf.hpp), checks
// that every key the mesh type needs is there and writes the advisory warnings on the point
// counts. A line that holds text and no key is ignored, with one console line each, written
// before the checks: "WARNING: tarvel.conf, LINE <n>: \"<text>\" HOLDS NO KEY AND IS IGNORED; THE
// NEAREST KEY IS <key>" (kes::unkeyed_line_warning). Missing keys: FatalError whose message is
// the error list (header line and one line per missing key).
void read_tarvel_conf(TarvelSettings& settings, Console& console,
                      const std::filesystem::path& path = kTarvelConfName);

// Refuses settings with which the generator cannot build a sound mesh (our own checks, run after
// the reader): point counts too small for the mesh type, an even SURFACE.NI on aerofoil meshes
// (it would put the leading-edge point in twice), an empty or over-long grid-file stem.
void check_tarvel_settings(const TarvelSettings& settings);

// The grid-file stem: the grid-file setting up to its first blank.
std::string grid_stem(const TarvelSettings& settings);

}  // namespace kes::tarvel
