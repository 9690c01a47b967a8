#pragma once
// The mesh-quality grade of the finest level: per direction the mean size ratio of each cell to
// the smaller of its neighbours and the mean growth of that ratio, combined into one measure that
// selects one of eight words.
#include <functional>
#include <string>

#include "solver/core/blocks.hpp"
#include "solver/core/flat_array.hpp"

namespace kes::solver::geometry {

// Fills the inner ghost layer of every face with code 2, 3 or 4 on level 1 with the linked
// block's cell volumes (the scalar ghost-cell import, depth 1, without interface files).
using VolumeImport = std::function<void(FlatArray& volume)>;

struct MeshQuality {
  double measure = 0.0;  // Q
  std::array<double, 3> mean_ratio{1.0, 1.0, 1.0};   // R_i, R_j, R_k
  std::array<double, 3> mean_growth{1.0, 1.0, 1.0};  // S_i, S_j, S_k
};

// The grade word (nine characters) for a measure; `previous` when the measure is not a number.
std::string mesh_quality_word_3d(double measure, const std::string& previous);
std::string mesh_quality_word_2d(double measure, const std::string& previous);

// Grades the mesh and writes the nine-character word into `grade` (left unchanged when the
// measure is not a number). Afterwards the inner ghost layer of the level-1 volumes holds the
// linked block's volumes at block links and the facing cell's own volume at walls, symmetry
// planes, far-field faces and non-matching interfaces. Boundary-data faces (codes -3 to -98) are
// treated like walls, so that no ratio reads a ghost entry that nothing wrote.
MeshQuality assess_mesh_quality_3d(const BlockTable& blocks, FlatArray& cell_volume,
                                   const VolumeImport& import_volumes, std::string& grade);
MeshQuality assess_mesh_quality_2d(const BlockTable& blocks, FlatArray& cell_volume,
                                   const VolumeImport& import_volumes, std::string& grade);

}  // namespace kes::solver::geometry
