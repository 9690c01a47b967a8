#pragma once
// The modal structural model of an aeroelastic run: structure.ctr and the modal model file it
// names. The structural coupling step reads both afresh at every call, so the model files (and
// records 8 onward of structure.ctr) may change between physical steps.
//
// Layouts, 0-based in code:
//   phi  (nn*nc) x nm, column-major: component c of node n in mode m at phi[(c*nn + n) + nn*nc*m]
//        (component-major rows: all first components, then all second, then all third);
//   x    nn x 3, column-major: coordinate k of node n at x[n + nn*k].
#include <filesystem>
#include <string>
#include <vector>

namespace kes::solver::aeroelastic {

inline constexpr double kTwoPi = 6.283185307179586;

struct ModalSizes {
  int nm = 0;  // modes in the model file
  int nn = 0;  // structural nodes
  int nc = 0;  // components per node
};

struct ModalStructure {
  int nm = 0, nn = 0, nc = 0;
  std::vector<double> omega2;  // (2 pi f_m)^2
  std::vector<double> zeta;    // modal damping ratios from structure.ctr
  std::vector<double> phi;     // mode shapes, see above
  std::vector<double> x;       // node coordinates, see above
  int matrix_format = 0;       // 0 full, 1 compact

  double& shape(int row, int m) { return phi[static_cast<std::size_t>(row) + static_cast<std::size_t>(nn) * nc * m]; }
  double shape(int row, int m) const { return phi[static_cast<std::size_t>(row) + static_cast<std::size_t>(nn) * nc * m]; }
  double node(int n, int k) const { return x[static_cast<std::size_t>(n) + static_cast<std::size_t>(nn) * k]; }
};

// Mode count, node count and components per node of the model file.
ModalSizes scan_modal_model(const std::filesystem::path& model_file);

// Record 8 (matrix format) and records 9 .. 8+nm (damping ratios) of structure.ctr.
void read_structure_settings(int nm, int& matrix_format, std::vector<double>& zeta,
                             const std::filesystem::path& control = "structure.ctr");

// Frequencies (as omega^2), mode shapes and node coordinates; m.nm, m.nn, m.nc must be set.
void read_modal_model(const std::filesystem::path& model_file, ModalStructure& m);

// Mode shapes of the modes above max(0, modes_used) set to zero.
void truncate_modes(ModalStructure& m, int modes_used);

// The four steps above in order, with the set-up guards of check_modal_structure.
ModalStructure load_modal_structure(const std::filesystem::path& model_file, int modes_used,
                                    const std::filesystem::path& control = "structure.ctr");

// Refuses what the coupling cannot run: a component count other than 3, a matrix format other
// than 0 (full) or 1 (compact). FatalError naming the file and the value.
void check_modal_structure(const ModalStructure& m, const std::filesystem::path& model_file,
                           const std::filesystem::path& control);

// Refuses a monitored node or component outside the nodal displacement vector.
void check_monitored_entry(int node, int component, int nn, int nc);

}  // namespace kes::solver::aeroelastic
