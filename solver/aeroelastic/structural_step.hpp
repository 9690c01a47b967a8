#pragma once
// The structural half of one fluid-structure coupling iteration, and the aeroelastic mesh
// deformation that wraps it: wall forces -> structural nodes -> modal forces -> Newmark step ->
// nodal displacements -> moving-surface points -> volume grid. Within one iteration the steps
// hand their results on through files under ./AEROELAST; nothing of the structure is held in
// memory between calls.
#include "common/console.hpp"
#include "solver/aeroelastic/coupling.hpp"
#include "solver/aeroelastic/history.hpp"
#include "solver/aeroelastic/modal_model.hpp"
#include "solver/core/context.hpp"
#include "solver/core/time_levels.hpp"

namespace kes::solver::aeroelastic {

// The clock and counters of one coupling iteration.
struct CouplingStep {
  int step = 1;           // physical step n (1 at the first step of every run; 0 at a restart)
  RunType run_type = RunType::AeroelasticStatic;
  int s = 1, S = 1;       // coupling sub-iteration and count of the step
  ForceScales scales;
  // Structural time step of this physical step, seconds. Flow and structure run on one clock:
  // a dynamic run's step is the base structural step scaled by the flow step's length relative
  // to the base flow step (the start-up ramp shortens both alike); a static run relaxes with the
  // base step.
  double dt_structure = 0.0;
  double real_time = 0.0;  // seconds: base structural step x flow time in base flow steps
  int nproc = 1, iproc = 0;
};

// Modal forces f_m = sum over rows of Phi(row, m) F_flat(row), F (nn x 3, column-major).
std::vector<double> project_nodal_forces(const ModalStructure& m, const std::vector<double>& F);

// One structural coupling step; returns the scaled monitored displacement. `a` holds the
// settings of structure.ctr records 1 to 7 (with the partition stems for full matrices).
double structural_step(const AeroelasticSettings& a, const CouplingStep& c, const LoadMesh& forces,
                       int nloadpts, const HistoryStreams& history, Console& console);

// One aeroelastic mesh move: the structural step, then the volume grid deformed by radial basis
// functions to the surface it leaves in ./AEROELAST/xvect, yvect, zvect (reference points from
// ./MOTION/surfdata.dat), node grid velocities from the coefficients. Returns the monitored
// displacement.
double deform_mesh_aeroelastic(const BlockTable& blocks, GridCoordinates& grid,
                               NodeCoordinates& velocity, const TimeLevelCoefficients& coefficients,
                               const AeroelasticSettings& a, const CouplingStep& c,
                               const LoadMesh& forces, int nloadpts, const HistoryStreams& history,
                               Console& console);

// The coupling step of physical step `step`, sub-iteration s of S, from the run's settings and
// motion schedule: flow time t after the step's advance and the step's flow length dt_flow.
CouplingStep coupling_step(const SolverContext& ctx, int step, int s, int S, double t, double dt_flow);

// The history streams of a started-up run (all four open from start-up).
HistoryStreams history_streams(SolverContext& ctx);

}  // namespace kes::solver::aeroelastic
