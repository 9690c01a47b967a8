#pragma once
// The ghost-cell imports that the geometry needs at block links, bound to a block table: both
// ghost layers of the cell centres (turned across periodic sectors), and the inner ghost layer of
// the finest-level volumes for the mesh-quality grade. No interface staging file is read.
#include "solver/core/blocks.hpp"
#include "solver/geometry/ghost_layers.hpp"
#include "solver/geometry/mesh_quality.hpp"

namespace kes::solver::geometry {

// `blocks` must outlive the returned callables.
CentreImport centre_import(const BlockTable& blocks, int nsym, int rotation_axis);
VolumeImport volume_import(const BlockTable& blocks);

}  // namespace kes::solver::geometry
