#include "solver/setup/startup.hpp"

#include <algorithm>
#include <sstream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"
#include "solver/aeroelastic/coupling.hpp"
#include "solver/aeroelastic/structural_step.hpp"
#include "solver/geometry/grid_update.hpp"
#include "solver/boundary/interface_tags.hpp"
#include "solver/exchange/faces.hpp"
#include "solver/exchange/import.hpp"
#include "solver/geometry/cell_volumes.hpp"
#include "solver/geometry/face_metrics.hpp"
#include "solver/geometry/ghost_layers.hpp"
#include "solver/geometry/link_imports.hpp"
#include "solver/geometry/mesh_quality.hpp"
#include "solver/core/grid_lines.hpp"
#include "solver/core/interior_cells.hpp"
#include "solver/core/layout.hpp"
#include "solver/setup/balance.hpp"
#include "solver/setup/case_input.hpp"
#include "solver/setup/coordinates.hpp"
#include "solver/setup/grid_scan.hpp"
#include "solver/setup/initial_state.hpp"
#include "solver/setup/motion_schedule.hpp"
#include "solver/setup/run_files.hpp"
#include "solver/motion/grid_motion.hpp"
#include "solver/setup/settings_checks.hpp"
#include "common/gridfile.hpp"
#include "common/whole_file.hpp"

namespace kes::solver::setup {

std::string mesh_quality_line(const std::string& grade) {
  std::string g = grade;
  g.resize(9, ' ');
  std::string line = "        MESH QUALITY: " + g;
  if (g == "POOR     " || g == "VERY POOR") line += " (CONVERGENCE MAY BE COMPROMISED)";
  line.resize(70, ' ');
  return line;
}

void check_block_handedness(const BlockTable& blocks, const FlatArray& v) {
  for (int b : blocks.block_order) {
    const LevelBox& box = blocks.level_box(b, 1);
    long long negative = 0, cells = 0;
    for (int k = 1; k <= box.nk; ++k)
      for (int j = 1; j <= box.nj; ++j)
        for (int i = 1; i <= box.ni; ++i) {
          ++cells;
          if (v[static_cast<std::size_t>(box.index(i, j, k))] < 0.0) ++negative;
        }
    if (cells > 0 && negative == cells)
      fatal("ERROR: BLOCK " + std::to_string(b) +
            " HAS A NEGATIVE VOLUME IN EVERY CELL: ITS GRID HAS THE OTHER HANDEDNESS. THE SOLVER "
            "NEEDS CELL EDGES a (ALONG I), b (ALONG J), c (ALONG K) WITH (a x b) . c < 0, FOR "
            "EXAMPLE I ALONG X, J ALONG Z, K ALONG Y");
  }
}

namespace {

// Geometry of every block and level, the volumes and the mesh-quality grade.
void startup_geometry(SolverContext& ctx, Centres& centres, Console& console) {
  const BlockTable& t = ctx.blocks;
  const bool two_d = t.two_d;
  const int axis = ctx.settings.rotation_axis;
  exchange::check_block_links(t, t.nmesh, two_d ? 4 : 6, axis);
  const geometry::CentreImport import_centres = geometry::centre_import(t, ctx.case_values.nsym, axis);
  const geometry::VolumeImport import_volumes = geometry::volume_import(t);

  std::ostringstream reports;
  geometry::compute_face_metrics(t, ctx.grid.current, centres, ctx.metrics, axis,
                                 ctx.settings.rotation_omega, reports);
  geometry::compute_cell_centres(t, ctx.grid.current, centres, ctx.metrics);
  if (two_d) {
    geometry::build_ghost_centres_2d(t, centres, ctx.metrics, import_centres);
    geometry::compute_cell_volumes_2d(t, centres, ctx.metrics, ctx.settings.span, reports);
  } else {
    geometry::build_ghost_centres_3d(t, centres, ctx.metrics, import_centres);
    geometry::compute_cell_volumes_3d(t, centres, ctx.metrics, reports);
  }
  const std::string text = reports.str();
  if (!text.empty()) console.out() << text << std::flush;
  check_block_handedness(t, ctx.metrics.cell_volume);
  if (two_d) {
    geometry::assess_mesh_quality_2d(t, ctx.metrics.cell_volume, import_volumes,
                                     ctx.mesh_quality_grade);
  } else {
    geometry::assess_mesh_quality_3d(t, ctx.metrics.cell_volume, import_volumes,
                                     ctx.mesh_quality_grade);
  }
}

// The volumes of every coarse level of the grid whose finest level is `finest`.
FlatArray volumes_of(const SolverContext& ctx, const NodeCoordinates& finest, std::ostream& out) {
  NodeCoordinates nodes = finest;
  inject_coarse_nodes(ctx.blocks, nodes);
  Centres centres;
  centres.allocate(ctx.sizes.nijknb);
  CellMetrics m;
  m.allocate(ctx.sizes.nijknb);
  geometry::compute_face_metrics(ctx.blocks, nodes, centres, m, 0, 0.0, out);
  if (ctx.blocks.two_d)
    geometry::compute_cell_volumes_2d(ctx.blocks, centres, m, ctx.settings.span, out);
  else
    geometry::compute_cell_volumes_3d(ctx.blocks, centres, m, out);
  return m.cell_volume;
}

}  // namespace

// A restart of a deforming grid: the dumps hold the finest-level volumes of the two last levels
// but grid positions of the cells' high corners only. Both stored grid levels are rebuilt from
// the motion law at the restart time and one step before it, and the coarse levels, which no dump
// holds, take the volumes of those grids.
void rebuild_deforming_restart(SolverContext& ctx, Console& console) {
  const double t0 = ctx.motion.start_time;
  const double dt = ctx.motion.step_table.at(0);
  std::ostringstream sink;
  motion::rebuild_prescribed_time_levels(ctx.blocks, ctx.grid, t0, dt, ctx.motion.motion_period,
                                         ctx.settings.span, sink);
  const FlatArray now = volumes_of(ctx, ctx.grid.level_n, sink);
  const FlatArray before = volumes_of(ctx, ctx.grid.level_n_minus_1, sink);
  for (int b : ctx.blocks.block_order)
    for (int l = 2; l <= ctx.blocks.nmesh; ++l)
      for_interior_cells(ctx.blocks.level_box(b, l), [&](int, int, int, Index n) {
        ctx.metrics.cell_volume[n] = now[n];
        ctx.time_levels.n.volume[n] = before[n];
        ctx.time_levels.n_minus_1.volume[n] = before[n];
      });
  const std::string text = sink.str();
  if (text.find("volume") != std::string::npos) console.out() << text << std::flush;
}

void redeform_restarted_aeroelastic(SolverContext& ctx, Console& console) {
  // The grid takes the deformed shape of the committed structural state: zero forces, a zero
  // structural step and sub-iteration 0 leave the modal state files as they are and rebuild the
  // trial state, the surface and the grid at the committed deflection.
  const std::size_t n = static_cast<std::size_t>(ctx.sizes.nloadpts);
  ctx.load_mesh.x.assign(n, 0.0);
  ctx.load_mesh.y.assign(n, 0.0);
  ctx.load_mesh.z.assign(n, 0.0);
  NodeCoordinates velocity;
  velocity.allocate(ctx.sizes.nijknb);
  const aeroelastic::CouplingStep c = aeroelastic::coupling_step(
      ctx, 0, 0, std::max(ctx.aeroelastic.coupling_subiterations, 1), 0.0, 0.0);
  aeroelastic::deform_mesh_aeroelastic(ctx.blocks, ctx.grid, velocity, TimeLevelCoefficients{},
                                       ctx.aeroelastic, c, ctx.load_mesh, ctx.sizes.nloadpts,
                                       aeroelastic::history_streams(ctx), console);
  // A fresh geometry of the deformed grid: the conservation law starts from its volumes.
  geometry::MovedGridSettings g;
  g.nsym = ctx.case_values.nsym;
  g.rotation_axis = ctx.settings.rotation_axis;
  g.frame_rate = ctx.settings.rotation_omega;
  g.span = ctx.settings.span;
  geometry::update_moved_geometry(ctx.blocks, ctx.grid.current, nullptr, g, nullptr, nullptr,
                                  ctx.metrics, console.out());
}


SolverContext run_startup(Console& console, const StartupCheck& check) {
  SolverContext ctx;
  run_startup(ctx, console, check);
  return ctx;
}

void run_startup(SolverContext& ctx, Console& console, const StartupCheck& check) {
  // 1. and 2. Balancing and the grid scan.
  ctx.sizes.nproc = 1;
  check_run_folder_prepared();
  balance_blocks(1, console, &ctx.files->block_data, &ctx.files->block_proc);
  scan_grid_header(ctx, console);
  // What an earlier run that was stopped left: the previous run's files it had moved aside go
  // back, its temporary files go.
  recover_held_outputs(ctx, console);
  remove_own_leftovers(ctx);
  // 4. The field arrays.
  ctx.allocate_fields();
  // 5. Case input.
  read_case_input(ctx, console);
  const RunType run_type = ctx.run_type();
  // Moving grids: what their kernels cannot run is refused before anything is computed.
  motion::check_moving_grid_settings(run_type, ctx.sizes.two_d, ctx.case_values.grid_rotation_rate,
                                     ctx.settings.rotation_axis);
  // 6. Interface tags.
  boundary::setup_interfaces(ctx.blocks, ctx.sizes.nmesh, ctx.sizes.nproc, ctx.sizes.interface_mode,
                             ctx.interface.point_depth, ctx.interface_tags);
  // 7. Free-stream scalars; the incidence in radians from here on.
  ctx.settings.incidence = ctx.settings.incidence * 3.141592653589793 / 180.0;
  ctx.case_values.incidence_in_radians = true;
  ctx.free_stream = free_stream(ctx.settings.mach, ctx.settings.incidence, ctx.settings.gamma);
  ctx.driver.stage_coefficients.fill(1.0);
  ctx.driver.work_units = 0.0;
  // 8. Aeroelastic runs: the coupling-matrix format.
  if (is_aeroelastic(run_type)) {
    ListReader in("structure.ctr");
    in.skip(7);
    ctx.aeroelastic.matrix_format = static_cast<int>(in.read_int());
    if (ctx.aeroelastic.matrix_format == 0) {
      console.line((fmt::FreeLine() << "Matrix format is full.").str());
      aeroelastic::partition_coupling_files(ctx.aeroelastic.load_matrix,
                                            ctx.aeroelastic.displacement_matrix, ctx.sizes.nloadpts,
                                            ctx.sizes.nproc, console);
      ctx.aeroelastic.load_matrix = aeroelastic::kLoadPartitionPrefix;
      ctx.aeroelastic.displacement_matrix = aeroelastic::kDisplacementPartitionPrefix;
    } else if (ctx.aeroelastic.matrix_format == 1) {
      console.line((fmt::FreeLine() << "Matrix format is compact.").str());
    }
  }
  // 10. Coordinates, load-surface files, vorticity headers.
  open_load_files(ctx);
  // 11. to 15. Geometry, volumes, grade, wall distances.
  {
    Centres centres;
    centres.allocate(ctx.sizes.nijknb);
    // Interfaces whose faces meet cell for cell are links to whatever follows the grid's lines
    // (the trailing-edge layers of the central scheme, the coarsest level's cell count); the count
    // is made once they are known, along the lines through links and such interfaces alike, so
    // that its sweeps are the same however the grid is cut into blocks and joined.
    ctx.blocks.interface_links = exchange::conforming_interface_links(ctx.blocks, ctx.grid.current);
    ctx.sizes.ncoarse = fewest_line_cells(ctx.blocks, ctx.sizes.nmesh);
    startup_geometry(ctx, centres, console);
    if (ctx.settings.method == MethodKey::TURB) {
      if (ctx.blocks.two_d)
        read_surface_data_2d(ctx.blocks, centres.cell, ctx.viscous.wall_distance, console);
      else
        read_surface_data_3d(ctx.blocks, centres.cell, ctx.viscous.wall_distance, console);
    } else {
      std::fill(ctx.viscous.wall_distance.begin(), ctx.viscous.wall_distance.end(), 0.0);
    }
  }
  // 16. Initial state.
  if (ctx.restart()) {
    // The dumps hold the interior cells of the finest level only. Everything else starts from the
    // free stream, as in a fresh run: no boundary condition sets the halos of boundary-data faces
    // (codes -3 to -98), and the upwind face fluxes there pair the interior with that halo.
    init_free_stream_flow(ctx.free_stream, ctx.settings.gamma, ctx.blocks, ctx.flow);
    switch (run_type) {
      case RunType::Steady:
      case RunType::AeroelasticStatic: read_restart_steady(ctx); break;
      case RunType::AeroelasticDynamic:
        read_restart_steady(ctx);
        redeform_restarted_aeroelastic(ctx, console);
        break;
      case RunType::UnsteadyRigid: read_restart_rigid(ctx); break;
      case RunType::UnsteadyDeforming: read_restart_deforming(ctx); break;
      default:  // run type 1: no dump is read; the run starts from the free stream
        init_free_stream_flow(ctx.free_stream, ctx.settings.gamma, ctx.blocks, ctx.flow);
        break;
    }
    // No dump holds the turbulence arrays: they start from their free-stream values.
    init_turbulence(ctx.settings, ctx.blocks, ctx.viscous, true);
    console.line("RESTART DATA SYNCHRONISED FOR PROCESSOR" + fmt::I(ctx.sizes.process + 1, 5));
  } else {
    init_free_stream_flow(ctx.free_stream, ctx.settings.gamma, ctx.blocks, ctx.flow);
    init_turbulence(ctx.settings, ctx.blocks, ctx.viscous);
  }
  // 17. to 19. Motion schedule, time levels (the monitor keeps the cycle history).
  read_grid_motion(ctx);
  init_grid_time_levels(ctx);
  if (ctx.restart() && run_type == RunType::UnsteadyDeforming) rebuild_deforming_restart(ctx, console);
  // 20. Run summary.
  const std::string quality = mesh_quality_line(ctx.mesh_quality_grade);
  if (ctx.verbose()) {
    console.line((fmt::FreeLine() << std::string(40, '-')).str());
    console.line((fmt::FreeLine() << "   ALL FLOW AND GRID DATA INITIALISED").str());
    console.line((fmt::FreeLine() << "   ==> BEGINNING TIME-STEPPING    ").str());
    console.line((fmt::FreeLine() << method_line(ctx.settings.method)).str());
    console.line((fmt::FreeLine() << scheme_line(ctx.settings.scheme)).str());
    if (ctx.settings.method == MethodKey::TURB)
      console.line((fmt::FreeLine() << model_line(ctx.settings.turbulence_model)).str());
    console.line((fmt::FreeLine() << quality).str());
  }
  ctx.files->run_log << quality << '\n';
  ctx.files->run_log.flush();
  // Everything that can be checked has been: only now is the previous run's output replaced.
  {
    const grid::SplitHeader head = grid::read_gridfile_head("gridfile.head");
    check_run_folder(ctx, head.block_files);
  }
  if (check) check(ctx);
  // Room for the first output beside the previous run's files, before any of them is touched.
  check_outputs_writable(ctx);
  for (const std::string& line : take_unremoved_file_lines()) {
    console.line(line);
    ctx.files->run_log << line << '\n';
  }
  const PreviousOutputs previous = replace_previous_outputs(ctx, console);
  if (!previous.dumps_kept) remove_old_dumps(ctx.settings, ctx.sizes.nblock);
  write_load_surface_files(ctx);
  commit_run_files(ctx);
  // A two-dimensional grid that does not move needs the metrics of its k faces (the two planes
  // that bound its cell layer) for its volumes only, which are formed: the run reads the faces
  // of its plane alone.
  if (ctx.sizes.two_d && !moves_grid(run_type))
    for (FlatArray* a : {&ctx.metrics.k.area, &ctx.metrics.k.normal_x, &ctx.metrics.k.normal_y,
                         &ctx.metrics.k.normal_z, &ctx.metrics.k.rotation_face_speed,
                         &ctx.metrics.k.face_grid_speed})
      FlatArray().swap(*a);
}

bool run_driver(SolverContext& ctx, Console& console, const Drivers& drivers) {
  const Driver& d = ctx.blocks.two_d ? drivers.run_2d : drivers.run_3d;
  if (!d) return false;
  d(ctx, console);
  return true;
}

namespace {

// A run that ends before its first own output puts the previous run's files back. The log that
// it keeps (under its own name or as "<log>.failed", once the start-up has put it in place) says
// why the run ended and what became of the files, as the console does.
void restore_previous_run(SolverContext& ctx, Console& console, const std::string& error) {
  if (!ctx.files) return;
  RunFiles& f = *ctx.files;
  if (f.run_log.is_open()) f.run_log.flush();
  if (!f.restore_previous()) return;
  const std::string line = f.restored_line();
  console.line(line);
  if (f.run_log_temporary.empty() && f.run_log.is_open()) {
    f.run_log << error << '\n' << line << '\n';
    f.run_log.flush();
  }
}

}  // namespace

int run_main(Console& console, const Drivers& drivers, const StartupCheck& check) {
  const RunFolderLock lock;
  SolverContext ctx;
  try {
    run_startup(ctx, console, check);
    run_driver(ctx, console, drivers);
    if (ctx.files) ctx.files->settle_previous();
  } catch (const FatalError& e) {
    restore_previous_run(ctx, console, e.what());
    throw;
  }
  if (ctx.files && ctx.files->run_log.is_open()) check_written(ctx.files->run_log, ctx.files->run_log_name);
  return 0;
}

}  // namespace kes::solver::setup
