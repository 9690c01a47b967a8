#pragma once
// Wall force vectors: the pressure force of every load point (one finest-level cell face of a
// load surface that moves with the structure), in load-point order: load surface by load surface
// in load-surface-number order, within a surface by face position. The vectors are
// non-dimensional (the solver's pressure, free stream 1/gamma, times an area in grid units); the
// load transfers apply the dimensional scale.
//
// Sign: the vector is the force of the fluid on the body, p_w S pointing out of the flow domain,
// with the same per-family rule as the run's loads (solver/output/loads.hpp): the face area
// vector 1/2 (d1 x d2) of the face diagonals points towards increasing index on i- and k-faces
// and towards decreasing index on j-faces of the suite's grids, so the force is -p_w S on i-min
// and k-min, +p_w S on i-max and k-max, +p_w S on j-min and -p_w S on j-max. The structure and
// kestran.out therefore see the same force on every face family.
#include <vector>

#include "solver/core/blocks.hpp"
#include "solver/core/context.hpp"
#include "solver/core/fields.hpp"

namespace kes::solver::aeroelastic {

// Fills out.x, out.y, out.z (nloadpts entries; resized) from the finest-level pressure. Faces
// taken: code -1 with a positive moving-surface number (the neighbour-block field of the face
// record). Load points of a load surface that does not move keep zero force. On two-dimensional
// grids only the i and j families carry loads (the k faces are the grid's two planes).
// FatalError when the load surfaces hold a different number of face cells than nloadpts (the
// count of ./COUPLING/loadmeshcc.xyz).
void compute_wall_force_vectors(const BlockTable& blocks, const NodeCoordinates& xyz,
                                const FlatArray& p, const CellMetrics& metrics,
                                const std::vector<LoadSurface>& surfaces, int wall_pressure_type,
                                int nloadpts, LoadMesh& out);

}  // namespace kes::solver::aeroelastic
