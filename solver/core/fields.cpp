/*
 * Gives the groups of field arrays their storage. Each allocate replaces its arrays with fresh
 * zeroed ones of n + 1 entries, so a second call drops the earlier contents, and the composite
 * groups pass one count down to their members. A separate process-wide counter numbers the face
 * metrics.
 */
#include "solver/core/fields.hpp"

#include <atomic>

namespace kes::solver {

namespace {
// A fresh array of zeros: its pages are not written until a kernel writes them (see FlatArray).
void alloc(FlatArray& a, Index n) { a = FlatArray(static_cast<std::size_t>(n + 1)); }
}  // namespace

void FlowState::allocate(Index n) {
  for (FlatArray* a : {&rho, &rho_u, &rho_v, &rho_e, &rho_w, &p}) alloc(*a, n);
}

void NodeCoordinates::allocate(Index n) {
  for (FlatArray* a : {&x, &y, &z}) alloc(*a, n);
}

void GridCoordinates::allocate(Index n) {
  current.allocate(n);
  reference.allocate(n);
  level_n.allocate(n);
  level_n_minus_1.allocate(n);
}

void TimeLevelState::allocate(Index size) {
  for (Level* l : {&n, &n_minus_1})
    for (FlatArray* a : {&l->rho, &l->rho_w, &l->rho_u, &l->rho_v, &l->rho_e, &l->volume})
      alloc(*a, size);
}

void FaceMetrics::allocate(Index n) {
  for (FlatArray* a : {&area, &normal_x, &normal_y, &normal_z, &rotation_face_speed,
                       &face_grid_speed, &inverse_spacing, &low_face_distance,
                       &high_face_distance})
    alloc(*a, n);
}

void CellMetrics::allocate(Index n) {
  i.allocate(n);
  j.allocate(n);
  k.allocate(n);
  alloc(cell_volume, n);
  // Reset together with the arrays: an old number would let data kept from the former normals pass
  // as current.
  revision = 0;
}

std::uint64_t new_metrics_revision() {
  static std::atomic<std::uint64_t> last{0};
  // fetch_add returns the count before the addition, so the first call gives 1. Relaxed order
  // suffices, since just the number's uniqueness matters.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Centres::allocate(Index n) {
  cell.allocate(n);
  for (auto& f : face) f.allocate(n);
}

void ViscousArrays::allocate(Index nvisc) {
  for (FlatArray* a : {&nu_tilde, &rho_nu_tilde, &work1, &work2, &work3,
                       &eddy_viscosity, &wall_distance})
    alloc(*a, nvisc);
}

}  // namespace kes::solver
