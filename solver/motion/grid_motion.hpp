#pragma once
// Moving the grid once per coupling iteration, always from the reference coordinates (the grid as
// read from the block files), so that nothing accumulates from step to step:
//   rotate_grid_rigid       run types 0 to 2: the reference grid, turned as a rigid body for 2
//   deform_mesh_prescribed  run type 3: the moving surfaces follow their harmonic motion, the
//                           volume grid follows them by radial-basis-function interpolation, and
//                           the whole grid may turn besides
//   deform_volume_rbf       the volume deformation to given surface targets (also the entry of
//                           the aeroelastic deformation)
// Each leaves the current coordinates of every level up to date (coarse levels by injection from
// the finest level); the deformations also fill the node grid velocities.
//
// Every loop runs over blocks with no state shared between them; work storage is local to a call.
#include <iosfwd>
#include <vector>

#include "common/control.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/time_levels.hpp"
#include "solver/motion/motion_files.hpp"
#include "solver/motion/rbf.hpp"

namespace kes::solver::motion {

// Finest-level current coordinates from the reference: unchanged for run types 0 and 1, turned by
// rate * time about the axis (1 x, 2 y, 3 z, 0 none) for run type 2; then the coarse levels by
// injection.
void rotate_grid_rigid(const BlockTable& blocks, GridCoordinates& grid, double rate, double time,
                       int axis, RunType run_type);

// The start-up ramp of the amplitude of a rotation with reduced frequency k at time t: it grows
// linearly to 1 over a quarter of the rotation's period (|k| t = pi/2). A constant rotation
// (k = 0, a cosine amplitude alone) ramps in over a quarter of the motion period T. The ramp
// depends on the time only, so that a restart continues the history of the run it restarts.
double prescribed_ramp(double k, double t, double motion_period);

// Positions of all points of the first `surface motion count` patches at time t (patch after
// patch, as in `surfaces.points`), by the base orientation, the three harmonic rotations about
// their centres and the way back. With `console`, writes the angles of every surface. FatalError
// when gridmotion.ctr lists more surfaces than surfdata.dat holds.
std::vector<Point> prescribed_surface_positions(const MovingSurfaces& surfaces,
                                                const std::vector<SurfaceMotion>& motion,
                                                double t, double motion_period,
                                                std::ostream* console);

// What one prescribed deformation needs besides the grid.
struct PrescribedStep {
  double time = 0.0;               // running physical time of the step
  double motion_period = 0.0;      // T of the motion schedule
  double grid_rotation_rate = 0.0; // the mesh rotation rate (FLOW.ROTATION.OMEGA, run type 3)
  int axis = 0;                    // FLOW.ROTATION.AXIS
  TimeLevelCoefficients coefficients;
  double span = 0.1;               // SOLVER.SPAN: the width of a two-dimensional grid
};

// The deformed, unrotated finest-level node positions of every block at time t, written into
// `nodes` (other levels untouched). Three-dimensional grids: interpolant plus nearest-point
// correction from the neighbour files. Two-dimensional grids: the interpolant on node plane 0,
// plane 1 the same positions moved by the span in y (no neighbour file).
void prescribed_node_positions(const BlockTable& blocks, const NodeCoordinates& reference,
                               double t, double motion_period, double span,
                               NodeCoordinates& nodes, std::ostream& console);

// One deformation of run type 3: the node positions at the step's time, their grid velocities by
// the backward difference over the two stored time levels, both turned by the mesh rotation;
// the finest-level time levels shifted (they hold the deformed, unrotated grid); the coarse
// levels by injection. Reads gridmotion.ctr, ./MOTION/surfdata.dat, ./MOTION/surfpoints.dat,
// rbfmesh.ctr and (3D) the neighbour files.
void deform_mesh_prescribed(const BlockTable& blocks, const PrescribedStep& step,
                            GridCoordinates& grid, NodeCoordinates& velocity,
                            std::ostream& console);

// A restart of run type 3 rebuilds both stored grid levels from the motion law: level n at the
// restart time t0, level n - 1 at t0 - dt_previous (the length of the step before the first).
void rebuild_prescribed_time_levels(const BlockTable& blocks, GridCoordinates& grid, double t0,
                                    double dt_previous, double motion_period, double span,
                                    std::ostream& console);

// The radial-basis-function volume deformation to the targets of `set`: reads rbfmesh.ctr and
// the centres of ./MOTION/surfpoints.dat, solves the interpolant, moves every finest-level node
// of every block by the interpolant plus the nearest-point correction (neighbour files), forms
// the node grid velocities c(n+1) x + c(n) x_n + c(n-1) x_n-1 with the stored time levels, and
// injects positions and velocities onto the coarse levels (on two-dimensional grids the y
// velocity is zero). The reference and time-level coordinates are left unchanged.
void deform_volume_rbf(const BlockTable& blocks, RbfSurfaceSet& set, GridCoordinates& grid,
                       NodeCoordinates& velocity, const TimeLevelCoefficients& c,
                       std::ostream& console);

// The pieces of the deformations, for callers that assemble their own.
// Solves the interpolant of `set` with the settings of rbfmesh.ctr and the given centres.
RbfInterpolant solve_interpolant(RbfSurfaceSet& set, const RbfMeshSettings& settings,
                                 const std::vector<int>& centres, std::ostream& console);
// Finest-level nodes of block b: interpolant at the reference position plus the nearest-point
// correction of every node (`nearest` from the block's neighbour file, i fastest).
void move_block_nodes(const LevelBox& fine, const RbfInterpolant& f, const RbfSurfaceSet& set,
                      const std::vector<int>& nearest, double correction_radius,
                      const NodeCoordinates& reference, NodeCoordinates& nodes);
// Node count of a block's finest level (both node planes of a two-dimensional box).
std::size_t finest_node_count(const LevelBox& fine);
// Positions and velocities of the coarse levels from the finest level; on two-dimensional grids
// the y velocity is set to zero everywhere first.
void inject_positions_and_velocities(const BlockTable& blocks, NodeCoordinates& current,
                                     NodeCoordinates& velocity);

// Set-up checks of the moving-grid settings (run types 2 and 3), FatalError naming the key or file:
// two-dimensional grids turn about y only; run type 3 needs gridmotion.ctr with at most 12
// surfaces, no more than ./MOTION/surfdata.dat holds, and on two-dimensional grids motions about y
// only; rbfmesh.ctr must hold a usable basis and radii.
void check_moving_grid_settings(RunType run_type, bool two_d, double rotation_rate, int axis);

}  // namespace kes::solver::motion
