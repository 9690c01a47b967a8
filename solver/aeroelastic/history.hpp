#pragma once
// The zones and records that the coupling appends to the aeroelastic history files (their
// headers are written at start-up). Points are given as three columns x, y, z of n values each.
#include <ostream>
#include <vector>

namespace kes::solver::aeroelastic {

// The history streams of a run (any may be null: nothing is written to it).
struct HistoryStreams {
  std::ostream* aero = nullptr;         // ./AEROELAST/aero_history.plt
  std::ostream* structure = nullptr;    // ./AEROELAST/struct_history.plt
  std::ostream* output_node = nullptr;  // ./AEROELAST/output_node_history.plt
  std::ostream* force = nullptr;        // ./AEROELAST/force.plt
};

// Column-major n x 3 points: point i at (p[i], p[n + i], p[2n + i]).
void write_aero_zone(std::ostream& out, const std::vector<double>& points, int n);
void write_structure_zone(std::ostream& out, const std::vector<double>& points, int n);
// Node coordinates and forces, both n x 3 column-major.
void write_force_zone(std::ostream& out, const std::vector<double>& x, const std::vector<double>& f,
                      int n);
// One record (2F10.5,F14.4): time in seconds, monitored displacement, modal energy.
void write_output_node_record(std::ostream& out, double seconds, double displacement,
                              double energy);

}  // namespace kes::solver::aeroelastic
