/*
 * Builds the modal structure from two text files, the model file and the control file. The model
 * file is read twice: a first pass collects only the sizes, and a second fills arrays allocated
 * from them. Between the passes the control file supplies the matrix format and the damping
 * ratios, and the guards stop the run on sizes or a format the coupling cannot take. Last, the
 * shapes of unused modes are blanked.
 */
#include "solver/aeroelastic/modal_model.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "common/listread.hpp"

namespace kes::solver::aeroelastic {

ModalSizes scan_modal_model(const std::filesystem::path& model_file) {
  ListReader in(model_file);
  ModalSizes s;
  in.skip(2);
  s.nm = static_cast<int>(in.read_int());
  in.skip(1);
  // The frequencies, one record per mode, lie between the mode count and the node count, so nm
  // must be known to step over them. With nm = 2 they are records 5 and 6, nn is record 8 and nc
  // is record 10.
  in.skip(static_cast<std::size_t>(std::max(s.nm, 0)));
  in.skip(1);
  s.nn = static_cast<int>(in.read_int());
  in.skip(1);
  s.nc = static_cast<int>(in.read_int());
  return s;
}

void read_structure_settings(int nm, int& matrix_format, std::vector<double>& zeta,
                             const std::filesystem::path& control) {
  ListReader in(control);
  in.skip(7);
  matrix_format = static_cast<int>(in.read_int());
  // Clamped because a negative count cast to size_t would ask for an enormous vector; the guards
  // on nm run only after this call.
  zeta.assign(static_cast<std::size_t>(std::max(nm, 0)), 0.0);
  for (double& z : zeta) z = in.read_real();
}

void read_modal_model(const std::filesystem::path& model_file, ModalStructure& m) {
  const int nm = std::max(m.nm, 0), nn = std::max(m.nn, 0), nc = std::max(m.nc, 0);
  m.omega2.assign(static_cast<std::size_t>(nm), 0.0);
  m.phi.assign(static_cast<std::size_t>(nn) * nc * nm, 0.0);
  m.x.assign(static_cast<std::size_t>(nn) * 3, 0.0);
  ListReader in(model_file);
  in.skip(4);
  for (int k = 0; k < nm; ++k) {
    // The file gives f in cycles per unit time, while the integrator needs omega squared: f = 2
    // gives 12.566 squared, about 157.9.
    const double w = kTwoPi * in.read_real();
    m.omega2[static_cast<std::size_t>(k)] = w * w;
  }
  // Passes the node and component counts already taken by the scan, and the records around them.
  // With nm = 2 this skips records 7 to 13.
  in.skip(7);
  for (int k = 0; k < nm; ++k) {
    in.skip(1);
    for (int n = 0; n < nn; ++n) {
      const std::vector<double> v = in.reals(static_cast<std::size_t>(nc));
      // A record holds the components of one node side by side, but rows of phi run component by
      // component. With nn = 10, component 1 of node 3 (both 0-based) lands in row 13.
      for (int c = 0; c < nc; ++c) m.shape(c * nn + n, k) = v[static_cast<std::size_t>(c)];
    }
  }
  in.skip(1);
  for (int n = 0; n < nn; ++n) {
    const std::vector<double> v = in.reals(3);
    for (int c = 0; c < 3; ++c) m.x[static_cast<std::size_t>(n) + static_cast<std::size_t>(nn) * c] = v[static_cast<std::size_t>(c)];
  }
}

// m.nm stays as it is, so omega2, zeta and the modal state files keep their length. A blanked mode
// is still stepped in time, but its projected force is zero. Nothing changes when modes_used is nm
// or more.
void truncate_modes(ModalStructure& m, int modes_used) {
  const int keep = std::max(0, modes_used);
  const int rows = m.nn * m.nc;
  for (int k = keep; k < m.nm; ++k)
    for (int r = 0; r < rows; ++r) m.shape(r, k) = 0.0;
}

void check_modal_structure(const ModalStructure& m, const std::filesystem::path& model_file,
                           const std::filesystem::path& control) {
  if (m.nc != 3)
    fatal("ERROR: " + model_file.string() + ": " + std::to_string(m.nc) +
          " COMPONENTS PER NODE; THE COUPLING TAKES EXACTLY 3 (x, y, z)");
  // Zero modes pass; only a negative count or an empty node set is refused.
  if (m.nm < 0 || m.nn < 1)
    fatal("ERROR: " + model_file.string() + ": " + std::to_string(m.nm) + " MODES AND " +
          std::to_string(m.nn) + " NODES; THE MODEL NEEDS AT LEAST ONE NODE");
  if (m.matrix_format != 0 && m.matrix_format != 1)
    fatal("ERROR: " + control.string() + ": RECORD 8: COUPLING-MATRIX FORMAT " +
          std::to_string(m.matrix_format) + " IS NEITHER 0 (FULL) NOR 1 (COMPACT)");
}

// Both indices are 1-based: with nn = 10 and nc = 3, the last accepted pair is node 10, component
// 3.
void check_monitored_entry(int node, int component, int nn, int nc) {
  if (node < 1 || node > nn || component < 1 || component > nc)
    fatal("ERROR: structure.ctr: RECORD 5: MONITORING NODE " + std::to_string(node) +
          " AND COMPONENT " + std::to_string(component) + " ADDRESS NO ENTRY OF THE DISPLACEMENTS (NODES 1 TO " +
          std::to_string(nn) + ", COMPONENTS 1 TO " + std::to_string(nc) + ")");
}

ModalStructure load_modal_structure(const std::filesystem::path& model_file, int modes_used,
                                    const std::filesystem::path& control) {
  const ModalSizes s = scan_modal_model(model_file);
  ModalStructure m;
  m.nm = s.nm;
  m.nn = s.nn;
  m.nc = s.nc;
  read_structure_settings(m.nm, m.matrix_format, m.zeta, control);
  // Comes after the settings, because it tests the matrix format, and before the second pass,
  // which sizes its arrays from these counts.
  check_modal_structure(m, model_file, control);
  read_modal_model(model_file, m);
  truncate_modes(m, modes_used);
  return m;
}

}  // namespace kes::solver::aeroelastic
