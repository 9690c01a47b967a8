#pragma once
// Wall loads: the wall-value extrapolation, the pressure (and skin-friction) integration over the
// load surfaces, the force and moment history kestran.out and the surface load files ./LOADS/*.
//
// Load surfaces are block faces with face code -1. The pressure force on a wall face cell is
// p_w times its area, pointing out of the flow domain (away from the block's interior): the force
// the fluid exerts on the body. Face area vectors S come from the cross product of the face's two
// diagonals, taken the same way for every family. On the suite's grids (cell edges a, b, c along
// i, j, k with (a x b) . c < 0, e.g. i along x, j along z, k along y: the orientation that gives
// positive cell volumes) S points towards increasing index on i- and k-faces and towards
// decreasing index on j-faces. So dF = -p_w S on i-min and k-min, +p_w S on i-max and k-max,
// +p_w S on j-min and -p_w S on j-max. The same rule serves the monitor's loads and kestran.out.
#include <array>

#include "common/control.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/context.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/flat_array.hpp"

#include "solver/core/wall_extrapolation.hpp"

namespace kes::solver::output {

// The wall value of a cell quantity from the first three cells inward from a face.
using kes::solver::extrapolate_wall_pressure;

// The four in-plane velocity gradients that the skin friction of laminar and turbulent runs
// needs (du/dx, du/dz, dw/dx, dw/dz per cell, flat arrays of NVISC + 1 entries), formed from
// the current flow by the viscous gradient routine before the loads are integrated.
struct WallGradients {
  const FlatArray* du_dx = nullptr;
  const FlatArray* du_dz = nullptr;
  const FlatArray* dw_dx = nullptr;
  const FlatArray* dw_dz = nullptr;
};

// Force and moment coefficients of the load surfaces, body axes.
struct WallLoads {
  double cfz = 0.0, cfx = 0.0;            // force coefficients along z and x
  double cmx = 0.0, cmy = 0.0, cmz = 0.0;  // moment coefficients about the moment centre
  bool rotor_reference = false;            // Q = Omega^2 span^3 chord instead of 1/2 M^2 span chord
  int load_faces = 0;                      // load-surface faces integrated (0: no load surface)
};

// Lift and drag from the body-axis coefficients at incidence alpha (radians).
double lift_coefficient(const WallLoads& loads, double alpha);
double drag_coefficient(const WallLoads& loads, double alpha);

// Integrates the wall pressure (and, when `gradients` is given, the laminar skin friction of the
// j-faces into the x-force) over every load surface of the process's blocks on `level`, and
// scales by the reference dynamic pressure and lengths of the run:
//   free stream  (run type 1, or OMEGA < 1e-5 and MACH > 1e-7): Q = 1/2 (u^2 + w^2) span chord
//   rotor        (otherwise):                                    Q = OMEGA^2 span^3 chord
//   CFz = Fz/Q, CFx = Fx/Q, Cmx = Mx/(Q span), Cmy = My/(Q chord), Cmz = Mz/(Q span).
// Reads ctx.grid.current, ctx.flow.p, ctx.metrics, ctx.blocks, ctx.settings (wall-pressure type,
// Mach, chord, span, moment centre, rotation rate, run type), ctx.free_stream (u, w).
// `effective_reynolds` is only read with gradients. Q = 0 gives coefficients 0 (and load_faces
// still counts the faces).
WallLoads integrate_wall_loads(const SolverContext& ctx, int level, double effective_reynolds = 0.0,
                               const WallGradients* gradients = nullptr);

// One line of the force and moment history.
struct ForceHistoryCall {
  int step = 1;             // physical step number (1 in steady runs)
  double time = 0.0;        // PhysicalTime, or the cycle number in steady runs
  double mesh_angle = 0.0;  // MeshAngle, degrees
  double deflection = 0.0;  // run types 4 and 5: the monitoring node's position
};

inline constexpr const char* kForceHistoryFile = "kestran.out";

// Integrates the wall pressure on level 1 (no skin friction), turns it into C_L, C_D, Cmx, Cmy,
// Cmz and appends one line (I6,F11.3,F8.2,5F9.5[,F8.3 from run type 4]) to kestran.out in the
// current folder, opening and closing the file; adds 1 to `line_count`. FatalError when the file
// cannot be opened or written. Returns the coefficients integrated.
WallLoads append_force_history(const SolverContext& ctx, const ForceHistoryCall& call,
                               int& line_count);

// Appends one line of text (a note on how the run ended) to kestran.out, opening and closing the
// file. FatalError when it cannot be opened or written.
void append_force_history_note(const std::string& line);

// The text of one kestran.out line (without the newline), for the coefficients given.
std::string force_history_line(RunType run_type, const ForceHistoryCall& call, double cl, double cd,
                               double cmx, double cmy, double cmz);

// Writes ./LOADS/loads_SSS_NNNN (MeshAngle F13.5, then the wall pressure of every face cell,
// F9.6) for every face with code -1 of the process's blocks, and for run types 2 to 5 also
// ./LOADS/loads_SSS_NNNN.dat (block and face, node counts, node coordinates 3F13.8).
// `output_number` is NNNN (the physical step, or the state-dump count in steady runs).
// Two-dimensional grids are addressed through their two-plane boxes. FatalError when a file
// cannot be written, or when a number does not fit the digits of the names.
void write_surface_loads(const SolverContext& ctx, int output_number, double mesh_angle);

}  // namespace kes::solver::output
