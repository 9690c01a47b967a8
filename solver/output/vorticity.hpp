#pragma once
// Vorticity-plane output: for every plane listed in vortplanes.ctr one file
// ./VORTICITY/vortDDD_PPP with a line per node of the plane (x, y, z F11.5, vorticity F7.4,
// Lambda2 F11.7). Cell values come from the routine's own Green-Gauss velocity gradients
// (density-weighted face velocities); the halos of the two cell arrays are filled across block
// links by the ghost-cell import and from the first interior layer at every other face
// (physical boundaries and non-matching interfaces), then the edges and corners of the first
// ghost layer, then the cells are averaged to the nodes.
//
// Three-dimensional grids average the eight cells around a node; two-dimensional grids (one cell
// layer, two node planes) form the gradients from the four in-plane faces, average the four
// in-plane cells and give both node planes the same values, so that a plane's file has the node
// counts of its header (J+1 by 2, I+1 by 2, or I+1 by J+1).
//
// The caller brings the first halo layer of the flow up to date first (boundary values and
// exchange).
#include "solver/core/blocks.hpp"
#include "solver/core/context.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::output {

// Writes every plane of the process's blocks for vorticity dump `vorticity_dump_count` and adds
// 1 to the count (also when no block has a plane). FatalError when a file cannot be written or a
// number does not fit the file name.
void write_vorticity_planes(const SolverContext& ctx, int& vorticity_dump_count);

// The steps, for tests and for callers with their own arrays. Every array is a flat array of
// NIJKNB + 1 entries; everything works on level 1.

// Vorticity magnitude and Lambda2 (the median eigenvalue of (G+G^T)^2 + (G-G^T)^2) of every
// interior cell; other entries untouched.
void compute_cell_vorticity(const BlockTable& blocks, const FlowState& flow,
                            const CellMetrics& metrics, FlatArray& vorticity, FlatArray& lambda2);

// Both halo layers of linked faces (codes 2, 3, 4) from the linked block through the ghost-cell
// import; the first halo layer of faces with codes -2, -1, 0, 1 or |code| > 99 from the first
// interior layer; other faces untouched.
void fill_vorticity_halos(const BlockTable& blocks, FlatArray& vorticity, FlatArray& lambda2);

// Edges (mean of the two neighbours one step back into the block) and then corners (0.3333333
// times the sum of the three edge neighbours) of the first ghost layer. In 2D the four in-plane
// corners of the cell layer are the edges.
void fill_ghost_edges(const BlockTable& blocks, FlatArray& a);

// Node values: the mean of the 8 (2D: 4) cells around each node, clipped to [lo, hi].
void average_to_nodes(const BlockTable& blocks, const FlatArray& cell, FlatArray& node, double lo,
                      double hi);

// Set-up check of vortplanes.ctr: at most five planes per block, direction 1 to 3, position
// 0..N in that direction (2D: k position 0 or 1), plane numbers 1..999 and block numbers up to
// 2000. FatalError naming the block and plane.
void check_vorticity_planes(const BlockTable& blocks, const VorticityPlanes& planes);

}  // namespace kes::solver::output
