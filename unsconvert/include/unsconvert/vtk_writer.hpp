#pragma once
// The converter's legacy VTK writer: the grid edges as line cells, the five point quantities
// as point scalars.
#include <cstdint>
#include <filesystem>
#include <string>

#include "unsconvert/unsconvert.hpp"

namespace kes::unsconvert {

// flowvtk.vtk, or flowvtk.vtk followed by the level number when there is more than one level.
// A level number of more than four characters is a FatalError.
std::string vtk_file_name(int level, int level_count);

// Writes the file in `folder`. Counts that do not fit the file's six-column count fields are a
// FatalError (the file is then not created).
void write_unstructured_vtk(std::int32_t points, std::int32_t edges,
                            const UnstructuredEdgeTable& edge_table,
                            const PointCoordinates& coords, const EdgeFlags& flags,
                            const PointFlowValues& values, int level, int level_count,
                            const std::filesystem::path& folder = {});

}  // namespace kes::unsconvert
