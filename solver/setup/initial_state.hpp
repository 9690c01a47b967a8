#pragma once
// The initial flow state: the uniform free stream (density 1, speed of sound 1, the flow turned
// by the incidence in the x-z plane), or the state read from the solution dumps of an earlier
// run; and the wall distances of turbulent runs.
#include <string>

#include "common/console.hpp"
#include "solver/core/context.hpp"

namespace kes::solver::setup {

// Free-stream scalars from Mach number, incidence (radians) and gamma.
FreeStream free_stream(double mach, double incidence_radians, double gamma);

// Every entry 0..NIJKNB of the flow state takes the free stream.
void init_free_stream_flow(const FreeStream& fs, double gamma, FlowState& flow);
// The same for entry 0 and every entry of every box of the table's levels that holds cells: the
// whole box in three dimensions, the cell plane of a two-dimensional box. The node plane of a
// two-dimensional box holds no cell and is left alone (zero in a fresh state, and never written,
// so that it takes no memory).
void init_free_stream_flow(const FreeStream& fs, double gamma, const BlockTable& blocks,
                           FlowState& flow);

// The turbulence initial values: zero for non-turbulent methods; for Spalart-Allmaras runs the
// free-stream values (3.0 and eddy viscosity 81 / (27 + 357.911)) on every interior cell of the
// finest level. `whole` also sets every other entry (ghosts, coarse levels) to those values.
void init_turbulence(const ControlSettings& settings, const BlockTable& blocks,
                     ViscousArrays& viscous, bool whole = false);

inline constexpr double kSaFreeStreamVariable = 3.0;
inline constexpr double kSaFreeStreamEddyViscosity = 0.21043825715555026;

// The restart readers. Each reads, for the blocks of the block order, one record per interior
// cell of the finest level (k outermost, i innermost) from "<path>/block_out_BBBB_NNNN_1" (and
// "_2"), and derives the pressure. FatalError for an empty path, a path longer than 58
// characters, a missing or short dump, or a record that does not parse.
void read_restart_steady(SolverContext& ctx);     // run types 0, 4, 5: five fields 5F18.14
void read_restart_rigid(SolverContext& ctx);      // run type 2: also level n
void read_restart_deforming(SolverContext& ctx);  // run type 3: also grids and volumes

// The restart path as used: SIM.RESTART_PATH up to its first blank; FatalError when empty.
std::string restart_folder(const ControlSettings& settings);

// Wall distances from the wall-surface points of surfacedatacc.dat: in the x-z plane on every
// level of a 2D grid, in space on the finest level of a 3D grid. A missing file is a FatalError
// naming it; a file holding no points is warned about on the console and leaves 100000.
void read_surface_data_2d(const BlockTable& blocks, const NodeCoordinates& cell_centres,
                          FlatArray& wall_distance, Console& console);
void read_surface_data_3d(const BlockTable& blocks, const NodeCoordinates& cell_centres,
                          FlatArray& wall_distance, Console& console);

}  // namespace kes::solver::setup
