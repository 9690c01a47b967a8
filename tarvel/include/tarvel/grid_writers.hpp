#pragma once
// The multiblock grid file (version 2.5 form) and the Tecplot view of the mesh. A 2D grid lies in
// the file's x-z plane: the generator's x is written as x, 0.0 as y and its y as z.
#include <array>
#include <string>

#include "common/console.hpp"
#include "tarvel/mesh.hpp"

namespace kes::tarvel {

// Face record: face code, neighbour block, neighbour face.
using FaceRecord = std::array<int, 3>;
using FaceRecords = std::array<FaceRecord, 6>;

inline constexpr FaceRecords kOMeshFaces = {{{2, 1, 2}, {2, 1, 1}, {-1, 0, 0}, {1, 0, 0},
                                             {-2, 0, 0}, {-2, 0, 0}}};
inline constexpr FaceRecords kNozzleFaces = {{{1, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {-1, 0, 0},
                                              {-2, 0, 0}, {-2, 0, 0}}};
inline constexpr std::array<FaceRecords, 3> kCMeshFaces = {{
    {{{1, 0, 0}, {2, 2, 1}, {2, 3, 3}, {1, 0, 0}, {-2, 0, 0}, {-2, 0, 0}}},
    {{{2, 1, 2}, {2, 3, 1}, {-1, 0, 0}, {1, 0, 0}, {-2, 0, 0}, {-2, 0, 0}}},
    {{{2, 2, 2}, {1, 0, 0}, {2, 1, 3}, {1, 0, 0}, {-2, 0, 0}, {-2, 0, 0}}},
}};

// The files a run writes from the stem of output.gridfile (<stem>.mxg and <stem>.plt; for a C-mesh
// also <stem>.srf and <stem>.srf.plt) must be plain files of the run folder that the run does not
// read (tarvel.conf, the surface file `surface_file`) and that no other program's fixed file owns
// (kes::check_output_file_name). FatalError naming output.gridfile and the file.
void check_output_names(const std::string& stem, bool c_mesh, const std::string& surface_file);

void write_single_block_grid(Console& console, const Mesh& mesh, const FaceRecords& faces,
                             const std::string& name);
void write_three_block_grid(Console& console, const Mesh& mesh, int ni, int nwake,
                            const std::string& name);
void write_grid_tecplot(Console& console, const Mesh& mesh, const std::string& name);

}  // namespace kes::tarvel
