/*
 * Appends text zones and records to output streams handed in by the caller: node positions, node
 * positions paired with forces, and one-line samples of the monitored node. Point data arrive as
 * one flat vector holding three columns of n values. Every writer flushes before it returns, so a
 * finished zone is handed to the system while the run goes on.
 */
#include "solver/aeroelastic/history.hpp"

#include "common/format.hpp"

namespace kes::solver::aeroelastic {

namespace {

// All x come first, then all y, then all z: with n = 4, point 1 is p[1], p[5], p[9]. The vector
// must hold at least 3n values.
void points_block(std::ostream& out, const std::vector<double>& p, int n) {
  const std::size_t m = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < m; ++i)
    out << fmt::F(p[i], 10, 5) << fmt::F(p[m + i], 10, 5) << fmt::F(p[2 * m + i], 10, 5) << '\n';
}

}  // namespace

void write_aero_zone(std::ostream& out, const std::vector<double>& points, int n) {
  out << "ZONE   I=" << fmt::I(n, 7) << " J=1, K=1, F=point\n";
  points_block(out, points, n);
  out.flush();
}

void write_structure_zone(std::ostream& out, const std::vector<double>& points, int n) {
  out << "ZONE  I=" << fmt::I(n, 7) << " J=1, K=1, F=point\n";
  points_block(out, points, n);
  out.flush();
}

void write_force_zone(std::ostream& out, const std::vector<double>& x, const std::vector<double>& f,
                      int n) {
  const std::size_t m = static_cast<std::size_t>(n);
  out << (fmt::FreeLine() << "ZONE I=" << n << "J=1 K=1 F=point").str() << '\n';
  // Each node takes two lines, its position and then its force.
  for (std::size_t i = 0; i < m; ++i) {
    out << (fmt::FreeLine() << x[i] << x[m + i] << x[2 * m + i]).str() << '\n';
    out << (fmt::FreeLine() << f[i] << f[m + i] << f[2 * m + i]).str() << '\n';
  }
  out.flush();
}

void write_output_node_record(std::ostream& out, double seconds, double displacement,
                              double energy) {
  out << fmt::F(seconds, 10, 5) << fmt::F(displacement, 10, 5) << fmt::F(energy, 14, 4) << '\n';
  out.flush();
}

}  // namespace kes::solver::aeroelastic
