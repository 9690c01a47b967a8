/*
 * Turns modal amplitudes into nodal displacements, stores them and reports one monitored entry.
 * The amplitudes come from a file and the product goes to ./AEROELAST/u, which both displacement
 * transfers read, so this step has to run before them in a coupling pass.
 */
#include "solver/aeroelastic/displacements.hpp"

#include "common/format.hpp"
#include "solver/aeroelastic/history.hpp"
#include "solver/aeroelastic/newmark.hpp"

namespace kes::solver::aeroelastic {

std::vector<double> nodal_displacements(const ModalStructure& m, const std::vector<double>& q) {
  const int rows = m.nn * m.nc;
  std::vector<double> u(static_cast<std::size_t>(rows), 0.0);
  for (int r = 0; r < rows; ++r) {
    double s = 0.0;
    for (int k = 0; k < m.nm; ++k) s += m.shape(r, k) * q[static_cast<std::size_t>(k)];
    u[static_cast<std::size_t>(r)] = s;
  }
  return u;
}

double modal_to_nodal_displacements(const ModalStructure& m, const NodalCall& call,
                                    std::ostream* node_history, Console& console) {
  const std::vector<double> q = read_modal_values(kModalXTemp, m.nm);
  const std::vector<double> u = nodal_displacements(m, q);
  write_modal_values(kNodalDisplacements, u);
  check_monitored_entry(call.node, call.component, m.nn, m.nc);
  // Entries are grouped by component, and node and component count from 1: with nn = 100, node 5
  // of component 2 is at 1 * 100 + 5 - 1 = 104.
  const std::size_t index = static_cast<std::size_t>((call.component - 1) * m.nn + call.node - 1);
  const double d = call.length * u[index];
  if (call.s == call.S && node_history)
    write_output_node_record(*node_history, call.real_time, d, call.energy);
  console.line("   Real time:" + fmt::F(call.real_time, 10, 6) + " seconds");
  console.line("     Monitoring node" + fmt::I(call.node, 6) + ", position:" + fmt::F(d, 14, 10));
  return d;
}

}  // namespace kes::solver::aeroelastic
