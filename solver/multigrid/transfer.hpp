#pragma once
// Transfers between multigrid levels: restriction of a state to a coarser level, the
// full-approximation forcing of the coarse levels, and the prolongation of coarse corrections.
// Coarse cell (i, j, k) of level l covers the fine cells 2i-1..2i, 2j-1..2j, 2k-1..2k of level
// l - 1 (in 2D the single cell layer k = 1 on both levels).
#include <initializer_list>

#include "solver/core/blocks.hpp"
#include "solver/core/conserved.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/strips.hpp"

namespace kes::solver {

// The volume-weighted mean of the children on level - 1 (the sum of the children's volumes as the
// weight) for every interior cell of `level` (>= 2) of every block, for each array given.
void restrict_interior(const BlockTable& blocks, int level, const FlatArray& volume,
                       std::initializer_list<FlatArray*> arrays);

// The five conserved variables restricted from the finest level to every coarser one in turn
// (each level from the one just restricted), the pressure recomputed; ghost cells untouched.
void restrict_solution_to_coarse_levels(const BlockTable& blocks, double gamma,
                                        const FlatArray& volume, FlowState& state);

// Sets the interior of `state` on level `level` (>= 2) of every block to the volume-weighted mean
// of its children on level - 1, the pressure from gamma, and both ghost layers of far-field faces
// (code 1) to the plain mean of the fine ghost cells against the children (pressure in the inner
// ghost layer only). No halo exchange.
void restrict_state(const BlockTable& blocks, int level, double gamma, const FlatArray& volume,
                    FlowState& state);

// Clears the interior of the forcing arrays of every block on level 1.
void clear_forcing_level1(const BlockTable& blocks, ConservedArrays& forcing);

// Copies the interior of the level-1 state of every block into `restricted` (conserved variables
// and pressure).
void copy_level1_state(const BlockTable& blocks, const FlowState& state, FlowState& restricted);

// F = sum over children of (R + F) on level - 1, minus R of the coarse cell, on the interior of
// `level` (>= 2) of every block.
void form_coarse_forcing(const BlockTable& blocks, int level, const ConservedArrays& residual,
                         ConservedArrays& forcing);

// 3D: the viscous balance of a coarse cell is the plain sum of its eight children's.
void sum_viscous_to_level(const BlockTable& blocks, int level, ConservedArrays& viscous);

// The correction of coarse level `level + 1`: state minus restricted state on its interior.
void form_coarse_correction(const BlockTable& blocks, int fine_level, const FlowState& state,
                            const FlowState& restricted, ConservedArrays& correction);

// Face rules, edges and corners of the correction's first ghost layer on level `fine_level + 1`,
// after the link exchange: walls (slip: mirrored momentum; no-slip: reversed), symmetry planes
// (mirrored), far field (zero); links and interfaces keep the exchanged values; boundary-data
// faces, which nothing else fills, get zero.
void fill_correction_face_rules(const BlockTable& blocks, int fine_level, const CellMetrics& m,
                                bool slip_walls, bool interfaces_exchanged,
                                ConservedArrays& correction);

// Interpolates the correction of level + 1 to level (bilinear 9,3,3,1/16 in 2D, trilinear
// 27,9,3,1/64 in 3D) and sets the interior of `state` on level to restricted + factor *
// correction, with the pressure recomputed. The fine correction is formed a row at a time in row
// buffers (the caller's `rows`, or buffers of the call's own) and applied at once: the
// correction arrays are only read, their boxes on `level` left as they were.
void interpolate_correction(const BlockTable& blocks, int fine_level, double factor, double gamma,
                            const FlowState& restricted, const ConservedArrays& correction,
                            FlowState& state, StripBuffers* rows = nullptr);

}  // namespace kes::solver
