/*
 * Turns the wall pressure, and on request the skin friction, into force and moment coefficients,
 * and writes the force history and the surface load files. integrate_wall_loads sums raw forces
 * over the faces that is_load_face accepts and only then divides by the scale from reference_q.
 * append_force_history feeds its result through the lift and drag rotation into one appended line.
 * write_surface_loads uses the same face test and the same wall_value extrapolation, so its
 * pressures are those the integration uses on level 1.
 */
#include "solver/output/loads.hpp"

#include <cmath>
#include <string>

#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/format.hpp"
#include "solver/output/text_file.hpp"
#include "solver/output/wall_faces.hpp"

namespace kes::solver::output {

// Rotates the body-axis forces in the x-z plane by alpha, which is in radians. With cfz = 1, cfx =
// 0 and alpha = 0.1 the lift is 0.995 and the drag 0.0998.
double lift_coefficient(const WallLoads& l, double alpha) {
  return l.cfz * std::cos(alpha) - l.cfx * std::sin(alpha);
}
double drag_coefficient(const WallLoads& l, double alpha) {
  return l.cfx * std::cos(alpha) + l.cfz * std::sin(alpha);
}

namespace {

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Faces that can carry loads: code -1, cells on both tangential directions, and on
// two-dimensional grids only the in-plane families (the k-faces are the grid's two planes).
bool is_load_face(const BlockTable& blocks, int b, int face, const LevelBox& box) {
  if (blocks.face(b, face).code != -1) return false;
  if (box.two_d() && face >= 5) return false;
  const FaceFrame f(box, face);
  return f.ns > 0 && f.nt > 0;
}

// A run of type UnsteadyFixed takes the free-stream scale whatever its rotation or Mach number.
// Other runs need both a negligible rotation and a nonzero Mach number, since a hovering case has
// no free-stream dynamic pressure to divide by.
bool free_stream_reference(const ControlSettings& s, RunType run_type) {
  return run_type == RunType::UnsteadyFixed || (s.rotation_omega < 1e-5 && s.mach > 1e-7);
}

double reference_q(const SolverContext& ctx, bool& rotor) {
  const ControlSettings& s = ctx.settings;
  rotor = !free_stream_reference(s, ctx.run_type());
  if (!rotor) {
    const double u = ctx.free_stream.u, w = ctx.free_stream.w;
    return 0.5 * ctx.free_stream.rho * (u * u + w * w) * s.span * s.chord;
  }
  // The tip speed squared times span and chord, without the factor one half or a density. For
  // omega 0.1, span 6 and chord 1 it is 0.36 * 6 = 2.16. Coefficients of the two scales are
  // therefore not directly comparable, which is why rotor is reported to the caller.
  return s.rotation_omega * s.rotation_omega * s.span * s.span * s.span * s.chord;
}

}  // namespace

WallLoads integrate_wall_loads(const SolverContext& ctx, int level, double effective_reynolds,
                               const WallGradients* gradients) {
  const BlockTable& blocks = ctx.blocks;
  const NodeCoordinates& xyz = ctx.grid.current;
  const FlatArray& p = ctx.flow.p;
  const ControlSettings& s = ctx.settings;
  const Vec centre{s.moment_centre_x, s.moment_centre_y, s.moment_centre_z};
  const int order = s.wall_pressure_type;
  // Gradients alone do not switch friction on: the method must be LAMR or TURB too, otherwise only
  // pressure is integrated.
  const bool viscous = gradients != nullptr &&
                       (s.method == MethodKey::LAMR || s.method == MethodKey::TURB);
  if (viscous && (!gradients->du_dx || !gradients->du_dz || !gradients->dw_dx || !gradients->dw_dz))
    fatal("ERROR: WALL LOADS: VELOCITY GRADIENTS MISSING FOR THE SKIN FRICTION");
  // effective_reynolds is used only here, so a pressure-only call may pass any value, while a
  // viscous one needs it nonzero.
  const double friction_scale = viscous ? s.mach / effective_reynolds : 0.0;

  WallLoads out;
  double fx = 0.0, fz = 0.0, mx = 0.0, my = 0.0, mz = 0.0;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, level);
    for (int face = 1; face <= 6; ++face) {
      if (!is_load_face(blocks, b, face, box)) continue;
      ++out.load_faces;
      const FaceFrame f(box, face);
      const FaceMetrics& fm = ctx.metrics.family(f.d);
      const double sign = f.force_sign();
      for (int bt = 1; bt <= f.nt; ++bt) {
        for (int a = 1; a <= f.ns; ++a) {
          auto node = [&](int na, int nb) {
            const Index n = f.node(box, na, nb);
            return Vec{xyz.x[n], xyz.y[n], xyz.z[n]};
          };
          // Nodes count from 0 and cells from 1, so cell a lies between nodes a - 1 and a.
          const Vec n00 = node(a - 1, bt - 1), n10 = node(a, bt - 1), n01 = node(a - 1, bt),
                    n11 = node(a, bt);
          // Half the cross product of the diagonals is the area vector, also for a warped face or
          // one with a collapsed edge. A unit square with s along x and t along y gives (0, 0,
          // -2), halved to (0, 0, -1); swapping the diagonals would flip every force.
          const Vec area = cross(n11 - n00, n10 - n01);
          const Vec sv{0.5 * area.x, 0.5 * area.y, 0.5 * area.z};
          const Vec c{0.25 * (n00.x + n10.x + n01.x + n11.x), 0.25 * (n00.y + n10.y + n01.y + n11.y),
                      0.25 * (n00.z + n10.z + n01.z + n11.z)};
          const Vec r = c - centre;
          // The orientation of the face goes into the pressure once, so the force and moment sums
          // below all use the area vector as it stands.
          const double pw = sign * wall_value(f, box, p, fm, a, bt, order);
          fx += pw * sv.x;
          fz += pw * sv.z;
          // Moment arm cross force about the moment centre. The y component of the area enters
          // here although no y-force is summed.
          mx += (r.y * sv.z - r.z * sv.y) * pw;
          my += (r.z * sv.x - r.x * sv.z) * pw;
          mz += (r.x * sv.y - r.y * sv.x) * pw;
        }
      }
      if (viscous && f.d == 1) {
        // Laminar skin friction of the j walls, x-force only.
        for (int bt = 1; bt <= f.nt; ++bt) {
          for (int a = 1; a <= f.ns; ++a) {
            // The gradients are extrapolated with order 1 whatever wall_pressure_type says; that
            // setting governs the pressure alone.
            const double ux = wall_value(f, box, *gradients->du_dx, fm, a, bt, 1);
            const double uz = wall_value(f, box, *gradients->du_dz, fm, a, bt, 1);
            const double wx = wall_value(f, box, *gradients->dw_dx, fm, a, bt, 1);
            const double wz = wall_value(f, box, *gradients->dw_dz, fm, a, bt, 1);
            // Normal stress less two thirds of the divergence, taken in the x-z plane only. For ux
            // = 0.3 and wz = -0.3 the divergence vanishes and txx is 0.6.
            const double txx = 2.0 * ux - (2.0 / 3.0) * (ux + wz);
            const double txz = uz + wx;
            // The face entry of the wall face: cell (i, 1, k) on j-min, (i, J + 1, k) on j-max.
            const Index e = f.min ? box.index(a, 1, bt) : box.index(a, box.nj + 1, bt);
            const double dfx =
                fm.area[e] * friction_scale * (txx * fm.normal_x[e] + txz * fm.normal_z[e]);
            // The fluid lies on opposite sides of the two j walls, hence the change of sign. The
            // moments get no friction share.
            fx += f.min ? dfx : -dfx;
          }
        }
      }
    }
  }
  const double q = reference_q(ctx, out.rotor_reference);
  // Both scales contain span and chord, so this test also covers the divisions by span and chord
  // below. When it fails the coefficients keep their initial values.
  if (q != 0.0) {
    out.cfz = fz / q;
    out.cfx = fx / q;
    // Roll and yaw moments take the span as their length, pitch the chord. With q = 2, span 6 and
    // chord 1, a raw moment of 24 gives cmx = 2 but cmy = 12.
    out.cmx = mx / (s.span * q);
    out.cmy = my / (s.chord * q);
    out.cmz = mz / (s.span * q);
  }
  return out;
}

std::string force_history_line(RunType run_type, const ForceHistoryCall& call, double cl, double cd,
                               double cmx, double cmy, double cmz) {
  std::string line = fmt::I(call.step, 6) + fmt::F(call.time, 11, 3) + fmt::F(call.mesh_angle, 8, 2);
  for (double v : {cl, cd, cmx, cmy, cmz}) line += fmt::F(v, 9, 5);
  if (is_aeroelastic(run_type)) line += fmt::F(call.deflection, 8, 3);
  return line;
}

WallLoads append_force_history(const SolverContext& ctx, const ForceHistoryCall& call,
                               int& line_count) {
  const WallLoads loads = integrate_wall_loads(ctx, 1);
  const double alpha = ctx.settings.incidence;
  const std::string line =
      force_history_line(ctx.run_type(), call, lift_coefficient(loads, alpha),
                         drag_coefficient(loads, alpha), loads.cmx, loads.cmy, loads.cmz);
  const std::string name = kForceHistoryFile;
  std::ofstream out = detail::open_text_file(name, true);
  out << line << '\n';
  detail::close_text_file(out, name);
  // Counted only once the line is written and the file closed. Lines from
  // append_force_history_note are not counted.
  ++line_count;
  return loads;
}

void append_force_history_note(const std::string& line) {
  const std::string name = kForceHistoryFile;
  std::ofstream out = detail::open_text_file(name, true);
  out << line << '\n';
  detail::close_text_file(out, name);
}

void write_surface_loads(const SolverContext& ctx, int output_number, double mesh_angle) {
  const BlockTable& blocks = ctx.blocks;
  const int order = ctx.settings.wall_pressure_type;
  // Wall pressures of every load surface.
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    for (int face = 1; face <= 6; ++face) {
      if (!is_load_face(blocks, b, face, box)) continue;
      const int surface = blocks.load_surface[b - 1][face - 1];
      const std::string name = surface_loads_file_stem(surface, output_number);
      const FaceFrame f(box, face);
      const FaceMetrics& fm = ctx.metrics.family(f.d);
      std::string text = fmt::F(mesh_angle, 13, 5) + '\n';
      for (int bt = 1; bt <= f.nt; ++bt)
        for (int a = 1; a <= f.ns; ++a)
          text += fmt::F(wall_value(f, box, ctx.flow.p, fm, a, bt, order), 9, 6) + '\n';
      // The name has to be claimed before the file is written, as for the dumps.
      if (ctx.files) ctx.files->claim_output({name});
      detail::write_text_file(name, text);
    }
  }
  // On a fixed grid the surface nodes do not change from output to output, so only the pressures
  // are written.
  if (!moves_grid(ctx.run_type())) return;
  // Node coordinates of every load surface of a moving mesh.
  const NodeCoordinates& xyz = ctx.grid.current;
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    for (int face = 1; face <= 6; ++face) {
      const int surface = blocks.load_surface[b - 1][face - 1];
      // This pass selects faces by their surface number, not by the wall code the pressure pass
      // tests.
      if (surface <= 0) continue;
      if (box.two_d() && face >= 5) continue;
      const std::string name = surface_loads_file_name(surface, output_number);
      const FaceFrame f(box, face);
      std::string text = (fmt::FreeLine() << b << face).str() + '\n';
      // Node counts, one more than the cells each way: 64 by 32 cells are written as 65 and 33.
      // The loops below start at 0 to match, with the s index fastest.
      text += (fmt::FreeLine() << f.ns + 1 << f.nt + 1).str() + '\n';
      for (int bt = 0; bt <= f.nt; ++bt)
        for (int a = 0; a <= f.ns; ++a) {
          const Index n = f.node(box, a, bt);
          text += fmt::F(xyz.x[n], 13, 8) + fmt::F(xyz.y[n], 13, 8) + fmt::F(xyz.z[n], 13, 8) + '\n';
        }
      if (ctx.files) ctx.files->claim_output({name});
      detail::write_text_file(name, text);
    }
  }
}

}  // namespace kes::solver::output
