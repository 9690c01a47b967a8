#pragma once
// The long-lived field arrays of a run, grouped by meaning. Every member is a flat array over
// all blocks and levels (see level_box.hpp), allocated once with NIJKNB + 1 zero entries.
#include <array>
#include <cstdint>
#include <vector>

#include "solver/core/flat_array.hpp"
#include "solver/core/index.hpp"

namespace kes::solver {

// Conserved variables and pressure, in storage order.
struct FlowState {
  FlatArray rho, rho_u, rho_v, rho_e, rho_w, p;
  void allocate(Index n);
};

// Node coordinates.
struct NodeCoordinates {
  FlatArray x, y, z;
  void allocate(Index n);
};

struct GridCoordinates {
  NodeCoordinates current;    // where the grid is now
  NodeCoordinates reference;  // as read from the block files
  NodeCoordinates level_n;    // time level n
  NodeCoordinates level_n_minus_1;
  void allocate(Index n);
};

// The conserved variables and volume at the two earlier physical time levels.
struct TimeLevelState {
  struct Level {
    FlatArray rho, rho_w, rho_u, rho_v, rho_e, volume;
  };
  Level n, n_minus_1;
  void allocate(Index size);
  // Steady runs leave the levels empty.
  bool held() const { return !n.rho.empty(); }
};

// Metrics of one face family (i, j or k): face n stored at the position of cell n.
struct FaceMetrics {
  FlatArray area;
  FlatArray normal_x, normal_y, normal_z;     // unit normal
  FlatArray rotation_face_speed;              // rotating-frame face-normal speed
  FlatArray face_grid_speed;                  // face-normal grid speed
  // Inverse centre spacing and the distances of a cell's centre to its low/high face: in the
  // directions of the grid (the k family of a two-dimensional run leaves them empty).
  FlatArray inverse_spacing;
  FlatArray low_face_distance, high_face_distance;
  void allocate(Index n);
};

struct CellMetrics {
  FaceMetrics i, j, k;
  FlatArray cell_volume;
  // The forming of the face metrics that these are: a number that no other forming in the
  // process has (new_metrics_revision), given by the face-metric routine of the geometry every
  // time it forms them; 0 for metrics made otherwise (by hand, freshly allocated). Whatever is
  // formed from the face normals alone and kept from call to call (the face frames of the upwind
  // schemes) is formed again when the revision it was formed at is no longer this one, and on
  // every call where this is 0.
  std::uint64_t revision = 0;
  FaceMetrics& family(int d) { return d == 0 ? i : d == 1 ? j : k; }
  const FaceMetrics& family(int d) const { return d == 0 ? i : d == 1 ? j : k; }
  void allocate(Index n);
};

// A revision number that no earlier call gave (never 0; safe on any thread).
std::uint64_t new_metrics_revision();

// Centres: transient work arrays of one geometry update.
struct Centres {
  NodeCoordinates cell;                // cell centres
  std::array<NodeCoordinates, 3> face;  // face centres of the i, j, k families
  void allocate(Index n);
};

// Viscous and turbulence arrays: NVISC + 1 entries (2 in Euler runs).
struct ViscousArrays {
  FlatArray nu_tilde;      // nu~ of the Spalart-Allmaras model
  FlatArray rho_nu_tilde;  // rho nu~, the variable it transports
  FlatArray work1, work2, work3;
  FlatArray eddy_viscosity;
  FlatArray wall_distance;
  void allocate(Index nvisc);
};

}  // namespace kes::solver
