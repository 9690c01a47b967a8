#pragma once
// Modal to nodal displacements: u = Phi q from the latest trial state ./AEROELAST/x_temp,
// written to ./AEROELAST/u (one real per record, component-major), and the report of the
// monitored degree of freedom.
#include <ostream>
#include <vector>

#include "common/console.hpp"
#include "solver/aeroelastic/modal_model.hpp"

namespace kes::solver::aeroelastic {

inline constexpr const char* kNodalDisplacements = "./AEROELAST/u";

// The clock and monitoring values of one call.
struct NodalCall {
  int s = 1, S = 1;               // coupling sub-iteration and count
  double energy = 0.0;            // modal energy of the integration
  int node = 1, component = 1;    // monitored node and component (1-based)
  double length = 1.0;            // SCALE.LENGTH
  // Real time in seconds of the step: the base structural step times the flow time in base
  // flow steps (t / dt*), the value both the console and the output-node history show.
  double real_time = 0.0;
};

// Writes ./AEROELAST/u and, when s == S and `node_history` is given, one output-node record;
// reports the real time and the monitored position on the console. Returns d = L u[index].
// The monitored entry must lie inside u (check_monitored_entry at set-up).
double modal_to_nodal_displacements(const ModalStructure& m, const NodalCall& call,
                                    std::ostream* node_history, Console& console);

// u = Phi q, (nn*nc) values.
std::vector<double> nodal_displacements(const ModalStructure& m, const std::vector<double>& q);

}  // namespace kes::solver::aeroelastic
