/*
 * Runs one fluid-structure exchange: wall loads are carried to the structural nodes, projected on
 * the modes and stepped in time, and the resulting displacements are carried back to the moving
 * surface, which then drives the volume grid. The model is loaded anew on each call, and the modal
 * state and displacements pass between stages through files, so the order of the calls matters.
 * The remaining functions prepare the inputs of such an exchange, its clock and its output
 * streams.
 */
#include "solver/aeroelastic/structural_step.hpp"

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "solver/aeroelastic/displacements.hpp"
#include "solver/aeroelastic/modal_model.hpp"
#include "solver/aeroelastic/newmark.hpp"
#include "solver/motion/grid_motion.hpp"
#include "solver/motion/motion_files.hpp"

namespace kes::solver::aeroelastic {

// Computes Phi transposed times F. Shape rows and F share the same component-major order, so one
// running index serves both; this relies on nc being 3, the number of columns in F.
std::vector<double> project_nodal_forces(const ModalStructure& m, const std::vector<double>& F) {
  std::vector<double> f(static_cast<std::size_t>(m.nm), 0.0);
  const int rows = m.nn * m.nc;
  for (int k = 0; k < m.nm; ++k) {
    double s = 0.0;
    // Component-major rows: row c*nn + n is component c of node n, F(n, c) = F[n + nn*c].
    for (int r = 0; r < rows; ++r) s += m.shape(r, k) * F[static_cast<std::size_t>(r)];
    f[static_cast<std::size_t>(k)] = s;
  }
  return f;
}

double structural_step(const AeroelasticSettings& a, const CouplingStep& c, const LoadMesh& forces,
                       int nloadpts, const HistoryStreams& history, Console& console) {
  if (c.iproc == 0)
    console.line(" Coupling Step:" + fmt::I(c.s, 2) + " of" + fmt::I(c.S, 2) + ". Solving structure.");
  const ModalStructure m = load_modal_structure(a.model_file, a.modes_used, "structure.ctr");
  // Must come after the model is loaded, which gives nm, and before the integrator reads the
  // files. Only process 0 writes them. Repeating it in each sub-iteration of a step loses nothing,
  // since the state is committed only at s == S. A dynamic run is left out and continues from the
  // files it finds.
  if (c.iproc == 0 && c.step < 2 && c.run_type != RunType::AeroelasticDynamic) init_modal_state_files(m.nm);
  std::vector<double> F;
  if (m.matrix_format == 0) {
    transfer_loads_full(forces, nloadpts, F, m.nn, a.load_matrix, c.scales, c.iproc);
  } else {
    transfer_loads_rbf(forces, nloadpts, F, m.nn, a.load_matrix, c.scales);
    if (history.force) write_force_zone(*history.force, m.x, F, m.nn);
  }
  const std::vector<double> f = project_nodal_forces(m, F);
  // The three unit factors leave damping, stiffness and force unscaled.
  const double energy =
      integrate_modal_newmark(f, m.omega2, m.zeta, c.dt_structure, 1.0, 1.0, 1.0, c.s, c.S, c.run_type,
                              console);
  NodalCall call;
  call.s = c.s;
  call.S = c.S;
  call.energy = energy;
  call.node = a.line5_first;
  call.component = a.structural_axis;
  call.length = c.scales.length;
  call.real_time = c.real_time;
  const double d = modal_to_nodal_displacements(m, call, history.output_node, console);
  // The displaced structure X + L u.
  const std::vector<double> u = read_modal_values(kNodalDisplacements, m.nn * m.nc);
  std::vector<double> p(static_cast<std::size_t>(m.nn) * 3);
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < m.nn; ++n) {
      const std::size_t e = static_cast<std::size_t>(n) + static_cast<std::size_t>(m.nn) * k;
      p[e] = m.x[e] + c.scales.length * u[static_cast<std::size_t>(k * m.nn + n)];
    }
  if (history.structure) write_structure_zone(*history.structure, p, m.nn);
  // The matrix format picks the transfer in both directions, so the load and displacement matrices
  // must be of the same kind.
  if (m.matrix_format == 0)
    transfer_displacements_full(m.x, m.nc, m.nn, a.displacement_matrix, c.scales.length, c.iproc,
                                history.aero, console);
  else
    transfer_displacements_rbf(m.x, m.nc, m.nn, a.displacement_matrix, c.scales.length, history.aero);
  return d;
}

double deform_mesh_aeroelastic(const BlockTable& blocks, GridCoordinates& grid,
                               NodeCoordinates& velocity, const TimeLevelCoefficients& coefficients,
                               const AeroelasticSettings& a, const CouplingStep& c,
                               const LoadMesh& forces, int nloadpts, const HistoryStreams& history,
                               Console& console) {
  const motion::MovingSurfaces surfaces = motion::read_moving_surfaces();
  // Has to finish before the three files below are opened, because it is what leaves the new
  // surface in them.
  const double d = structural_step(a, c, forces, nloadpts, history, console);
  // The deformed surface, point k of every file belonging to point k of surfdata.dat.
  ListReader xs("./AEROELAST/xvect"), ys("./AEROELAST/yvect"), zs("./AEROELAST/zvect");
  motion::RbfSurfaceSet set;
  for (const motion::Point& p : surfaces.points) {
    // The three files advance together, one value each per reference point, so their order must
    // match that of the surface points; a shift would pair points with the wrong targets.
    const double tx = xs.read_real(), ty = ys.read_real(), tz = zs.read_real();
    set.add(p, {tx, ty, tz});
  }
  motion::deform_volume_rbf(blocks, set, grid, velocity, coefficients, console.out());
  return d;
}

CouplingStep coupling_step(const SolverContext& ctx, int step, int s, int S, double t, double dt_flow) {
  const ControlSettings& k = ctx.settings;
  const MotionSchedule& m = ctx.motion;
  CouplingStep c;
  c.step = step;
  c.run_type = ctx.run_type();
  c.s = s;
  c.S = S;
  // Filled by position, so the order must stay in step with ForceScales.
  c.scales = {k.scale_rho, k.gamma, k.gas_constant, k.scale_temperature, k.scale_length};
  const double base_flow = m.time_step, base_structure = m.structural_time_step;
  // One clock: the structure's seconds per flow time unit are base_structure / base_flow.
  c.real_time = base_flow > 0.0 ? base_structure * t / base_flow : 0.0;
  if (c.run_type == RunType::AeroelasticDynamic)
    c.dt_structure = base_flow > 0.0 ? base_structure * dt_flow / base_flow : 0.0;
  else
    c.dt_structure = base_structure;
  c.nproc = ctx.sizes.nproc;
  c.iproc = ctx.sizes.process;
  return c;
}

// The pointers are borrowed from the streams in ctx.files, so they are valid only as long as those
// live. The four slots have a fixed order: aero, structure, output node, force. A stream that is
// not open becomes null, which the structural step takes as no output.
HistoryStreams history_streams(SolverContext& ctx) {
  HistoryStreams h;
  auto& f = ctx.files->aeroelastic_history;
  auto open = [](std::ofstream& s) -> std::ostream* { return s.is_open() ? &s : nullptr; };
  h.aero = open(f[0]);
  h.structure = open(f[1]);
  h.output_node = open(f[2]);
  h.force = open(f[3]);
  return h;
}

}  // namespace kes::solver::aeroelastic
