#pragma once
// Named row pointers: what the fused row kernels (KES_ROW_KERNEL, row_kernel.hpp) read and write,
// bundled by meaning instead of passed one by one. A row struct holds the data pointers of flat
// arrays, or the start of a row buffer less the flat position of the row's first entry, so that a
// kernel indexes every row by the flat position n.
//
// Every member is a restrict pointer: no two rows of one call overlap. The structs are passed by
// value: GCC takes the restrict members of a parameter passed by value as it takes restrict
// parameters, and the loops over i vectorise without run-time alias checks, as they did on the
// positional lists; it does not for a struct passed by reference, whose loops then stay scalar.
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver {

// The conserved variables of the two-dimensional system (rho, x- and z-momentum, energy) and of
// the three-dimensional one, as values of cells or faces, or their fluxes.
template <class T>
struct ConservedRows2d {
  T* __restrict rho;
  T* __restrict rho_u;
  T* __restrict rho_w;
  T* __restrict rho_e;
};
template <class T>
struct ConservedRows3d {
  T* __restrict rho;
  T* __restrict rho_u;
  T* __restrict rho_v;
  T* __restrict rho_w;
  T* __restrict rho_e;
};

// The same with the pressure: a flow state, or the values of a face.
template <class T>
struct FlowRows2d {
  T* __restrict rho;
  T* __restrict rho_u;
  T* __restrict rho_w;
  T* __restrict rho_e;
  T* __restrict p;
};
template <class T>
struct FlowRows3d {
  T* __restrict rho;
  T* __restrict rho_u;
  T* __restrict rho_v;
  T* __restrict rho_w;
  T* __restrict rho_e;
  T* __restrict p;
};

// The area and unit normal of the faces of one family.
struct NormalRows2d {
  const double* __restrict area;
  const double* __restrict normal_x;
  const double* __restrict normal_z;
};
struct NormalRows3d {
  const double* __restrict area;
  const double* __restrict normal_x;
  const double* __restrict normal_y;
  const double* __restrict normal_z;
};

inline ConservedRows2d<const double> conserved_rows_2d(const FlowState& w) {
  return {w.rho.data(), w.rho_u.data(), w.rho_w.data(), w.rho_e.data()};
}
inline ConservedRows3d<const double> conserved_rows_3d(const FlowState& w) {
  return {w.rho.data(), w.rho_u.data(), w.rho_v.data(), w.rho_w.data(), w.rho_e.data()};
}
inline FlowRows2d<const double> flow_rows_2d(const FlowState& w) {
  return {w.rho.data(), w.rho_u.data(), w.rho_w.data(), w.rho_e.data(), w.p.data()};
}
inline FlowRows3d<const double> flow_rows_3d(const FlowState& w) {
  return {w.rho.data(),   w.rho_u.data(), w.rho_v.data(),
          w.rho_w.data(), w.rho_e.data(), w.p.data()};
}
inline FlowRows2d<double> flow_rows_2d(FlowState& w) {
  return {w.rho.data(), w.rho_u.data(), w.rho_w.data(), w.rho_e.data(), w.p.data()};
}
inline FlowRows3d<double> flow_rows_3d(FlowState& w) {
  return {w.rho.data(),   w.rho_u.data(), w.rho_v.data(),
          w.rho_w.data(), w.rho_e.data(), w.p.data()};
}

inline ConservedRows2d<const double> conserved_rows_2d(const ConservedArrays& a) {
  return {a.rho.data(), a.rho_u.data(), a.rho_w.data(), a.rho_e.data()};
}
inline ConservedRows2d<double> conserved_rows_2d(ConservedArrays& a) {
  return {a.rho.data(), a.rho_u.data(), a.rho_w.data(), a.rho_e.data()};
}
inline ConservedRows3d<const double> conserved_rows_3d(const ConservedArrays& a) {
  return {a.rho.data(), a.rho_u.data(), a.rho_v.data(), a.rho_w.data(), a.rho_e.data()};
}

inline NormalRows2d normal_rows_2d(const FaceMetrics& m) {
  return {m.area.data(), m.normal_x.data(), m.normal_z.data()};
}
inline NormalRows3d normal_rows_3d(const FaceMetrics& m) {
  return {m.area.data(), m.normal_x.data(), m.normal_y.data(), m.normal_z.data()};
}

}  // namespace kes::solver
