/*
 * Computes where the nodes of a moving grid lie at a given time, by turning the reference grid as
 * a rigid body or by carrying surface displacements into the volume. For a prescribed motion, the
 * surface points are moved first, an interpolant is solved on them and evaluated at the reference
 * nodes, and velocities are then differenced from the new positions and the two stored time
 * levels. The finest level is finished before the coarse levels are injected from it.
 * deform_mesh_prescribed also shifts the stored time levels, so it may run only once per time
 * step, whereas deform_volume_rbf leaves them as they are.
 */
#include "solver/motion/grid_motion.hpp"

#include <cmath>
#include <ostream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/axis_rotation.hpp"
#include "solver/core/layout.hpp"
#include "solver/core/parallel.hpp"

namespace kes::solver::motion {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Calls fn(i, j, k, n) for every finest-level node of the box (the two node planes of a
// two-dimensional box), n the node's flat index, the rows of nodes along i spread over the
// threads: fn must write only what belongs to its own node.
template <class Fn>
void for_finest_nodes(const LevelBox& box, Fn&& fn) {
  // Bounds are inclusive, since a box has one more node than cells in each direction: a
  // two-dimensional box runs over k = 0 and 1.
  const int kmax = box.two_d() ? 1 : box.nk;
  parallel::for_rows(0, box.nj, 0, kmax, box.ni + 1, [&](int j, int k) {
    for (int i = 0; i <= box.ni; ++i) fn(i, j, k, box.index(i, j, k));
  });
}

// All three components come from the unturned p, so none of them sees a component that has already
// been turned. Axes are numbered from 1, and the rotation is about the origin.
Point rotated(int axis, const Point& p, double s, double c) {
  return {rotate_x_component(axis, p[0], p[1], p[2], s, c),
          rotate_y_component(axis, p[0], p[1], p[2], s, c),
          rotate_z_component(axis, p[0], p[1], p[2], s, c)};
}

// Suits a single point. Loops over nodes with one common angle take the sine and cosine once and
// call the overload above.
Point rotated(int axis, const Point& p, double angle) {
  return rotated(axis, p, std::sin(angle), std::cos(angle));
}

Point load(const NodeCoordinates& c, Index n) { return {c.x[n], c.y[n], c.z[n]}; }
void store(NodeCoordinates& c, Index n, const Point& p) {
  c.x[n] = p[0];
  c.y[n] = p[1];
  c.z[n] = p[2];
}

}  // namespace

void rotate_grid_rigid(const BlockTable& blocks, GridCoordinates& grid, double rate, double time,
                       int axis, RunType run_type) {
  // Without a turn the reference is still copied, so the current coordinates are filled for a grid
  // at rest too.
  const bool turn = run_type == RunType::UnsteadyRigid;
  const double theta = rate * time;
  const double s = std::sin(theta), c = std::cos(theta);
  for (int b : blocks.block_order)
    for_finest_nodes(blocks.level_box(b, 1), [&](int, int, int, Index n) {
      const Point p = load(grid.reference, n);
      store(grid.current, n, turn ? rotated(axis, p, s, c) : p);
    });
  inject_coarse_nodes(blocks, grid.current);
}

double prescribed_ramp(double k, double t, double motion_period) {
  // The ramp of a constant rotation lasts a quarter of the motion period, which is what
  // |k| t = pi/2 gives for a rotation of frequency 2 pi / T.
  const double rate = k != 0.0 ? std::fabs(k) : (motion_period > 0.0 ? kTwoPi / motion_period : 0.0);
  // With neither a frequency nor a positive period there is no time scale to ramp over, so the
  // full amplitude applies at once.
  if (rate == 0.0) return 1.0;
  const double phase = rate * t;
  // For k = 0 and T = 2 the rate is pi: t = 0.25 gives a phase of pi/4 and a factor of 0.5, and
  // from t = 0.5 on the factor stays 1.
  return phase <= kHalfPi ? phase / kHalfPi : 1.0;
}

std::vector<Point> prescribed_surface_positions(const MovingSurfaces& surfaces,
                                                const std::vector<SurfaceMotion>& motion,
                                                double t, double motion_period,
                                                std::ostream* console) {
  const int ns = static_cast<int>(motion.size());
  // Fewer motions than patches is allowed: the remaining patches are left out of the result, which
  // then matches the leading part of surfaces.points. prescribed_set depends on that matching
  // order.
  if (ns > surfaces.patches())
    fatal("ERROR: gridmotion.ctr LISTS " + std::to_string(ns) + " MOVING SURFACES BUT "
          "./MOTION/surfdata.dat HOLDS " + std::to_string(surfaces.patches()));
  std::vector<Point> moved;
  for (int s = 1; s <= ns; ++s) {
    const SurfaceMotion& m = motion[static_cast<std::size_t>(s - 1)];
    double alpha[3], psi[3];
    for (int a = 0; a < 3; ++a) {
      const AxisMotion& am = m.axis[static_cast<std::size_t>(a)];
      const double r = prescribed_ramp(am.frequency, t, motion_period);
      // The offset is in degrees, while frequency times time is already in radians.
      psi[a] = am.offset * kPi / 180.0 + am.frequency * t;
      // The ramp scales the amplitude and not the phase, so the motion needs no phase shift once
      // the ramp has ended. Amplitudes are in degrees: with offset 90, frequency 0, theta_sin 5
      // and a finished ramp, psi is pi/2 and alpha is 5 degrees in radians.
      alpha[a] = r * kPi * (am.theta_sin * std::sin(psi[a]) + am.theta_cos * std::cos(psi[a])) / 180.0;
    }
    if (console) {
      *console << "    Surface" << fmt::I(s, 2) << " Rotation(x,y,z) = ";
      for (double a : alpha) *console << fmt::F(a * 180.0 / kPi, 8, 3);
      *console << " degrees\n                   Psi(x,y,z) = ";
      for (double p : psi) {
        // Whole turns are dropped for printing only; alpha uses the full phase. The cast truncates
        // towards zero, so the sign is kept: 450 degrees prints as 90 and -450 as -90.
        const double reduced = p - static_cast<double>(static_cast<long long>(p / kTwoPi)) * kTwoPi;
        *console << fmt::F(reduced * 180.0 / kPi, 8, 3);
      }
      *console << " degrees\n";
    }
    const double beta[3] = {m.base_angles[0] * kPi / 180.0, m.base_angles[1] * kPi / 180.0,
                            m.base_angles[2] * kPi / 180.0};
    // Surfaces are numbered from 1, but this is a zero-based offset into the flat point list.
    const std::size_t first = surfaces.first_point(s);
    const int count = surfaces.count[static_cast<std::size_t>(s - 1)];
    for (int q = 0; q < count; ++q) {
      Point p = surfaces.points[first + static_cast<std::size_t>(q)];
      // Into the surface's base orientation, about the origin.
      for (int a = 0; a < 3; ++a) p = rotated(a + 1, p, -beta[a]);
      // The harmonic rotations, each about its own centre.
      for (int a = 0; a < 3; ++a) {
        // The point is in the base orientation by now, so the centres are coordinates in that
        // frame. The turns go x, y, z, and a later centre is not carried along by an earlier turn.
        const Point& c = m.axis[static_cast<std::size_t>(a)].centre;
        const Point d = rotated(a + 1, {p[0] - c[0], p[1] - c[1], p[2] - c[2]}, alpha[a]);
        p = {c[0] + d[0], c[1] + d[1], c[2] + d[2]};
      }
      // Back out of the base orientation, in the reverse order.
      for (int a = 2; a >= 0; --a) p = rotated(a + 1, p, beta[a]);
      moved.push_back(p);
    }
  }
  return moved;
}

// This must agree with the range of for_finest_nodes, because it sizes the neighbour list that
// move_block_nodes indexes. A two-dimensional box with ni = 4 and nj = 3 gives 5 * 4 * 2 = 40.
// Each factor is widened before multiplying, so the product is not formed in int.
std::size_t finest_node_count(const LevelBox& fine) {
  const int kmax = fine.two_d() ? 1 : fine.nk;
  return static_cast<std::size_t>(fine.ni + 1) * static_cast<std::size_t>(fine.nj + 1) *
         static_cast<std::size_t>(kmax + 1);
}

// Has to run before move_block_nodes, which needs both the returned interpolant and the set's
// interpolated positions. The correction radius is not passed on here, because it matters only
// when nodes are moved.
RbfInterpolant solve_interpolant(RbfSurfaceSet& set, const RbfMeshSettings& settings,
                                 const std::vector<int>& centres, std::ostream& console) {
  RbfSolveSettings s;
  s.code = settings.code;
  s.radius = settings.radius;
  return rbf_solve_coefficients(set, centres, s, console);
}

void move_block_nodes(const LevelBox& fine, const RbfInterpolant& f, const RbfSurfaceSet& set,
                      const std::vector<int>& nearest, double correction_radius,
                      const NodeCoordinates& reference, NodeCoordinates& nodes) {
  // The neighbour file lists the nodes i fastest, then j, then k.
  const std::size_t ni = static_cast<std::size_t>(fine.ni + 1);
  // These local counts are numbers of nodes, one more than the box's own ni and nj.
  const std::size_t nj = static_cast<std::size_t>(fine.nj + 1);
  for_finest_nodes(fine, [&](int i, int j, int k, Index n) {
    // The position in the neighbour list is worked out separately from n, the index into the
    // coordinate arrays; the two must not be interchanged. With 5 by 4 nodes per plane, node (2,
    // 1, 1) is entry 2 + 5 * (1 + 4 * 1) = 27.
    const std::size_t node = static_cast<std::size_t>(i) +
                             ni * (static_cast<std::size_t>(j) + nj * static_cast<std::size_t>(k));
    const Point x = load(reference, n);
    Point y = rbf_evaluate(f, x);
    // Neighbour numbers start at 1. read_neighbours has checked them against the set, but a caller
    // that brings its own list must keep them within 1 to set.count().
    const std::size_t s = static_cast<std::size_t>(nearest[node] - 1);
    // The correction works on y in place, so y must already hold the interpolated position and is
    // stored only afterwards.
    rbf_correct_node(x, set.reference[s], set.target[s], set.interpolated[s], y, f.code,
                     correction_radius);
    store(nodes, n, y);
  });
}

void inject_positions_and_velocities(const BlockTable& blocks, NodeCoordinates& current,
                                     NodeCoordinates& velocity) {
  if (blocks.two_d) std::fill(velocity.y.begin(), velocity.y.end(), 0.0);
  // Injection reads the finest level, so every block must have been filled before this call.
  inject_coarse_nodes(blocks, current);
  inject_coarse_nodes(blocks, velocity);
}

namespace {

// Interpolant and nearest-point correction of every finest-level node of every block.
void move_all_nodes(const BlockTable& blocks, const RbfInterpolant& f, const RbfSurfaceSet& set,
                    double correction_radius, const NodeCoordinates& reference,
                    NodeCoordinates& nodes) {
  for (int b : blocks.block_order) {
    const LevelBox& fine = blocks.level_box(b, 1);
    // The upper limit is the size of the surface set and not of the whole surface file, so the
    // numbers must refer to the points of the moved surfaces.
    const std::vector<int> nearest =
        read_neighbours(neighbours_file_name(b), finest_node_count(fine), set.count());
    move_block_nodes(fine, f, set, nearest, correction_radius, reference, nodes);
  }
}

// The surface set of a prescribed deformation: the points of the surfaces that gridmotion.ctr
// moves, with their moved positions as targets.
RbfSurfaceSet prescribed_set(const MovingSurfaces& surfaces, const std::vector<Point>& moved) {
  RbfSurfaceSet set;
  // Pairs by position: moved[p] must come from surfaces.points[p]. If two of three surfaces move,
  // the points of the third do not enter the set.
  for (std::size_t p = 0; p < moved.size(); ++p) set.add(surfaces.points[p], moved[p]);
  return set;
}

// Fills only the finest level of `nodes` and reads the motion files again on each call. `report`
// switches the table of angles alone; the interpolant solve gets the console either way.
void prescribed_positions(const BlockTable& blocks, const NodeCoordinates& reference, double t,
                          double motion_period, double span, NodeCoordinates& nodes,
                          std::ostream& console, bool report) {
  const MovingSurfaces surfaces = read_moving_surfaces();
  const int nc = read_rbf_centre_count();
  (void)nc;
  const std::vector<SurfaceMotion> motion = read_prescribed_motion();
  const std::vector<Point> moved =
      prescribed_surface_positions(surfaces, motion, t, motion_period, report ? &console : nullptr);
  RbfSurfaceSet set = prescribed_set(surfaces, moved);
  const RbfMeshSettings settings = read_rbf_mesh_settings();
  const RbfInterpolant f = solve_interpolant(set, settings, read_rbf_centres(), console);
  if (!blocks.two_d) {
    move_all_nodes(blocks, f, set, settings.correction_radius, reference, nodes);
    return;
  }
  // Two-dimensional grids: the interpolant alone on node plane 0; plane 1 lies one span above.
  for (int b : blocks.block_order) {
    const LevelBox& fine = blocks.level_box(b, 1);
    // The k range 1 to 1 gives a single pass per j. That pass writes both node planes, so a pair
    // of nodes stays within one row's work.
    parallel::for_rows(0, fine.nj, 1, 1, fine.ni + 1, [&](int j, int) {
      for (int i = 0; i <= fine.ni; ++i) {
        const Index n0 = fine.index(i, j, 0), n1 = fine.index(i, j, 1);
        const Point y = rbf_evaluate(f, load(reference, n0));
        store(nodes, n0, y);
        // Plane 1 is copied from plane 0 instead of being evaluated, which keeps x and z identical
        // on both planes.
        store(nodes, n1, {y[0], y[1] + span, y[2]});
      }
    });
  }
}

}  // namespace

void prescribed_node_positions(const BlockTable& blocks, const NodeCoordinates& reference,
                               double t, double motion_period, double span,
                               NodeCoordinates& nodes, std::ostream& console) {
  prescribed_positions(blocks, reference, t, motion_period, span, nodes, console, true);
}

void deform_mesh_prescribed(const BlockTable& blocks, const PrescribedStep& step,
                            GridCoordinates& grid, NodeCoordinates& velocity,
                            std::ostream& console) {
  // The new positions go to `velocity` first (it is overwritten below node by node).
  NodeCoordinates& x_new = velocity;
  prescribed_positions(blocks, grid.reference, step.time, step.motion_period, step.span, x_new,
                       console, true);
  const double theta = step.grid_rotation_rate * step.time;
  const double s = std::sin(theta), c = std::cos(theta);
  // At a zero angle the values are stored untouched and the axis is not used.
  const bool turn = theta != 0.0;
  const TimeLevelCoefficients& k = step.coefficients;
  for (int b : blocks.block_order)
    for_finest_nodes(blocks.level_box(b, 1), [&](int, int, int, Index n) {
      // All three positions are loaded before anything is stored: x_new is the velocity array
      // itself, and level n is overwritten below.
      const Point x = load(x_new, n), xn = load(grid.level_n, n), xnm1 = load(grid.level_n_minus_1, n);
      Point v;
      // For a step of 0.1 the second-order backward coefficients are 15, -20 and 5: positions 1.0,
      // 1.1 and 1.2 give 15 * 1.2 - 20 * 1.1 + 5 * 1.0 = 1.
      for (std::size_t j = 0; j < 3; ++j) v[j] = k.c_np1 * x[j] + k.c_n * xn[j] + k.c_nm1 * xnm1[j];
      // The time levels keep the deformed, unrotated grid.
      store(grid.level_n_minus_1, n, xn);
      // Level n - 1 had to take the old level n before this store replaces it.
      store(grid.level_n, n, x);
      // The difference is formed between unrotated positions and then turned, so it carries the
      // deformation velocity expressed in the turned directions, without the speed of the turning
      // itself.
      store(velocity, n, turn ? rotated(step.axis, v, s, c) : v);
      store(grid.current, n, turn ? rotated(step.axis, x, s, c) : x);
    });
  inject_positions_and_velocities(blocks, grid.current, velocity);
}

void rebuild_prescribed_time_levels(const BlockTable& blocks, GridCoordinates& grid, double t0,
                                    double dt_previous, double motion_period, double span,
                                    std::ostream& console) {
  // Both levels are computed from the reference and neither reads the other. With t0 = 2.0 and a
  // previous step of 0.1 they stand for times 1.9 and 2.0. Only finest-level nodes are written.
  prescribed_positions(blocks, grid.reference, t0 - dt_previous, motion_period, span,
                       grid.level_n_minus_1, console, false);
  prescribed_positions(blocks, grid.reference, t0, motion_period, span, grid.level_n, console,
                       false);
}

void deform_volume_rbf(const BlockTable& blocks, RbfSurfaceSet& set, GridCoordinates& grid,
                       NodeCoordinates& velocity, const TimeLevelCoefficients& k,
                       std::ostream& console) {
  const RbfMeshSettings settings = read_rbf_mesh_settings();
  const RbfInterpolant f = solve_interpolant(set, settings, read_rbf_centres(), console);
  // The positions must be complete before the loop below, which differences them against the
  // stored levels. As those levels are not shifted here, repeated calls within a time step start
  // from the same history.
  move_all_nodes(blocks, f, set, settings.correction_radius, grid.reference, grid.current);
  for (int b : blocks.block_order)
    for_finest_nodes(blocks.level_box(b, 1), [&](int, int, int, Index n) {
      velocity.x[n] = k.c_np1 * grid.current.x[n] + k.c_n * grid.level_n.x[n] +
                      k.c_nm1 * grid.level_n_minus_1.x[n];
      velocity.y[n] = k.c_np1 * grid.current.y[n] + k.c_n * grid.level_n.y[n] +
                      k.c_nm1 * grid.level_n_minus_1.y[n];
      velocity.z[n] = k.c_np1 * grid.current.z[n] + k.c_n * grid.level_n.z[n] +
                      k.c_nm1 * grid.level_n_minus_1.z[n];
    });
  inject_positions_and_velocities(blocks, grid.current, velocity);
}

void check_moving_grid_settings(RunType run_type, bool two_d, double rotation_rate, int axis) {
  if (run_type != RunType::UnsteadyRigid && run_type != RunType::UnsteadyDeforming) return;
  if (axis < 0 || axis > 3)
    fatal("ERROR: FLOW.ROTATION.AXIS = " + std::to_string(axis) + " IS NOT 0, 1, 2 OR 3");
  // The y axis is normal to the x-z plane, so a turn about it is the only one that keeps the grid
  // in that plane. A zero rate passes with any axis from 0 to 3.
  if (two_d && rotation_rate != 0.0 && axis != 2)
    fatal("ERROR: A TWO-DIMENSIONAL GRID (IN THE X-Z PLANE) CAN TURN ONLY ABOUT Y: "
          "FLOW.ROTATION.AXIS MUST BE 2 WHEN FLOW.ROTATION.OMEGA IS NOT 0");
  if (run_type == RunType::UnsteadyRigid && (rotation_rate == 0.0 || axis == 0))
    fatal("ERROR: RUN TYPE 2 TURNS THE GRID: FLOW.ROTATION.OMEGA MUST NOT BE 0 AND "
          "FLOW.ROTATION.AXIS MUST BE 1, 2 OR 3");
  if (run_type != RunType::UnsteadyDeforming) return;
  const std::vector<SurfaceMotion> motion = read_prescribed_motion();
  const MovingSurfaces surfaces = read_moving_surfaces();
  // The same limit as in prescribed_surface_positions, tested here at set-up so that the run stops
  // before any deformation is attempted.
  if (static_cast<int>(motion.size()) > surfaces.patches())
    fatal("ERROR: gridmotion.ctr LISTS " + std::to_string(motion.size()) +
          " MOVING SURFACES BUT ./MOTION/surfdata.dat HOLDS " + std::to_string(surfaces.patches()));
  if (two_d)
    for (std::size_t s = 0; s < motion.size(); ++s) {
      const SurfaceMotion& m = motion[s];
      // Only base angles and amplitudes count. A frequency or offset about x or z is accepted,
      // because with both amplitudes zero the angle stays zero.
      const bool off_plane = m.base_angles[0] != 0.0 || m.base_angles[2] != 0.0 ||
                             m.axis[0].theta_sin != 0.0 || m.axis[0].theta_cos != 0.0 ||
                             m.axis[2].theta_sin != 0.0 || m.axis[2].theta_cos != 0.0;
      if (off_plane)
        fatal("ERROR: gridmotion.ctr: SURFACE " + std::to_string(s + 1) +
              " TURNS ABOUT X OR Z, WHICH WOULD LIFT A TWO-DIMENSIONAL GRID OUT OF ITS X-Z PLANE; "
              "ONLY ROTATIONS ABOUT Y (AND BASE ANGLES ABOUT Y) ARE ALLOWED");
    }
  // The results are dropped: these reads are made for the checks inside them, so that bad settings
  // or a negative centre count stop the run at set-up.
  read_rbf_mesh_settings();
  read_rbf_centres();
}

}  // namespace kes::solver::motion
