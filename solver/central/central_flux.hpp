#pragma once
// The convective residual of one block on one level by the central flux.
//
// The central flux sums, for every interior cell, the inviscid fluxes of the face states through
// its faces (high face minus low face, outflow positive) and assigns the sums to the residual at
// the cell; ghost cells, other blocks and other levels keep their values. It carries no
// dissipation (dissipation.hpp), no grid speed and no rotating-frame term: set-up refuses the
// central scheme on moving grids (check_convective_settings).
#include <vector>

#include "solver/central/face_states.hpp"
#include "solver/central/residual_arrays.hpp"
#include "solver/central/central_settings.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/strips.hpp"

namespace kes::solver::central {

class DissipationRows2d;

// Face states of the directions of one block, sized to the largest box of the run: i, j and k
// in three dimensions, i and j in two (the k set stays empty there). The caller owns it and
// keeps it for the run. The central flux forms the fluxes of the open faces row by row in the
// row buffers of a strip of rows (one strip per thread) and keeps only the closed end faces in
// the face states.
struct CentralFluxWorkspace : StripBuffers {
  std::array<FaceStates, 3> face_state;
  Index capacity = 0;
  int directions = 0;  // the sets sized
  // Sizes the arrays for the largest box of every block and level of the table.
  void allocate(const BlockTable& blocks);
  // Grows the arrays when a box does not fit or more directions are needed (never shrinks).
  void reserve(Index box_entries, int directions);
};

// Block-local entries of the largest level box of the table (LevelBox::local_size).
Index largest_box(const BlockTable& blocks);

// Central flux of block b (1-based) on `level` of a two-dimensional grid: residual rho, rho_u,
// rho_w, rho_e. With `add` (the dissipation of a steady run), each cell's balance has the cell's
// value of `add` added in the same pass, as the residual assembly would add it.
//
// With `sink`, each row's balance (rho, rho_u, rho_w, rho_e) goes to the sink instead of the
// residual arrays, which are left alone. A row is handed over once the fluxes of every face that
// reads its cells are formed, and no later face of the call reads them: the sink may overwrite
// the row's flow state (a stage update of the row, the residual never passing through memory).
// Rows are handed over in order within each strip of rows, the strips on their own threads.
//
// With `rows` (in place of `add`), the dissipation of each row is formed by the second pass of
// the dissipation just before the row's balance adds it: the dissipation arrays are written as
// that pass writes them, and read back while the row is at hand.
void central_flux_2d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                     const CellMetrics& metrics, const CentralSettings& settings,
                     FlowResidual& residual, CentralFluxWorkspace& ws,
                     const ConservedArrays* add = nullptr, const RowSink* sink = nullptr,
                     DissipationRows2d* rows = nullptr);

// Central flux of block b on `level` of a three-dimensional grid: residual rho, rho_u, rho_v,
// rho_w, rho_e. With `add` (the dissipation of a steady inviscid run), each cell's balance has the
// cell's value of `add` added in the same pass, as the residual assembly would add it (after the
// zero of the missing viscous balance for momentum and energy). With `sink`, each row's balance
// (rho, rho_u, rho_v, rho_w, rho_e) goes to the sink as in two dimensions, rows in order within
// each block strip.
void central_flux_3d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                     const CellMetrics& metrics, const CentralSettings& settings,
                     FlowResidual& residual, CentralFluxWorkspace& ws,
                     const ConservedArrays* add = nullptr, const RowSink* sink = nullptr);

}  // namespace kes::solver::central
