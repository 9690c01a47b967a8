#include "post/postprocess.hpp"

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/control.hpp"
#include "common/error.hpp"
#include "common/filenames.hpp"
#include "common/folder_listing.hpp"
#include "common/held_files.hpp"
#include "common/whole_file.hpp"
#include "post/averaging.hpp"
#include "post/derived.hpp"
#include "post/dump.hpp"
#include "post/geometry.hpp"
#include "post/ghosts.hpp"
#include "post/grid.hpp"
#include "post/grid_rotation.hpp"
#include "post/settings.hpp"
#include "post/tags.hpp"
#include "post/vortex.hpp"
#include "post/writers.hpp"

namespace kes::post {

namespace fs = std::filesystem;

namespace {

// The two temporary files live only for one run, however it ends. Their names are made unique
// in the run folder when they are created, so the run removes only what it made itself, never a
// user's file that happens to bear the fixed names of the file formats.
// Each is held locked while the run lives, so that a later run can tell the files of a killed run
// from those of one still running.
struct TemporaryFiles {
  fs::path grid_list = make_unique_file(".", std::string(".") + kGridListFile + "-");
  TemporaryFileLock grid_list_lock{grid_list};
  fs::path tags = make_unique_file(".", std::string(".") + kTagFile + "-");
  TemporaryFileLock tags_lock{tags};
  ~TemporaryFiles() {
    remove_own_file(grid_list);
    remove_own_file(tags);
  }
};

// The previous run's files that a kestran stopped before its first output (or during its
// clean-up after it) had moved aside: finished as the next kestran would finish them, so that
// the dumps are listed as they stand; and what else a stopped kestran left (a dump it was putting
// in place, its temporary files). A kestran running in the folder owns them all.
void finish_held_files(const ControlSettings& control, Console& console) {
  const RunFolderClaim claim;
  std::error_code ec;
  if (!claim.claimed()) {
    if (fs::exists(kHeldRecordHolding, ec))
      console.line(" NOTE: THE kestran RUNNING IN THIS FOLDER HOLDS THE PREVIOUS RUN'S FILES ASIDE "
                   "(.<name>.previous-run) UNTIL ITS FIRST OUTPUT");
    return;
  }
  std::vector<std::string> folders = {".", "SOLUTION", "LOADS", "VORTICITY", "AEROELAST"};
  const fs::path log(control.output_filename);
  if (log.has_parent_path()) folders.push_back(log.parent_path().string());
  // A dump that a stopped kestran was putting in place is no dump to list; then the hand-back,
  // then the stopped run's temporary files (no kestran runs here: the claim is this program's).
  for (const std::string& line : remove_partial_dumps("SOLUTION")) console.line(line);
  const HeldRecovery r = recover_held_files(folders);
  for (const std::string& line : r.lines) console.line(line);
  if (!r.error.empty()) console.line(" WARNING: " + r.error.substr(r.error.rfind("ERROR: ", 0) == 0 ? 7 : 0));
  remove_kestran_leftovers(control.output_filename);
}

}  // namespace

void postprocess_main(Console& console) {
  ControlSettings control;
  read_control_file(control, kPostWindows, console);
  // A control file the solver refuses is refused here too: no dump can have come from it.
  check_convective_scheme(control);
  const PostSettings settings = post_settings(control);

  // The folders whose files it counts (the dumps) or finishes (a stopped kestran's) must list
  // before anything in them is touched: one that cannot be listed would pass for empty.
  {
    std::vector<std::string> folders = {".", "SOLUTION", "LOADS", "VORTICITY", "AEROELAST"};
    const fs::path log(control.output_filename);
    if (log.has_parent_path()) folders.push_back(log.parent_path().string());
    check_folders_listable(folders, ": kestranpost CANNOT SEE THE DUMPS AND FILES IN IT; NOTHING HAS BEEN CHANGED");
  }
  // What a killed run left behind goes first.
  remove_stale_temporaries(".");
  finish_held_files(control, console);
  TemporaryFiles temporary;
  const bool split = write_grid_block_list(settings.mesh_filename, console, temporary.grid_list);
  PostGrid grid = read_post_grid(settings.mesh_filename, split, temporary.grid_list);
  report_grid_scan(grid, console);
  validate_post_grid(grid);
  compute_connectivity_tags(grid, console, temporary.tags);
  const bool two_d = grid.two_d;

  console.progress("ALLOCATING DATA");
  std::vector<BlockDims> dims = block_dimensions(grid);
  std::vector<BlockCells> cells;
  cells.reserve(dims.size());
  for (const BlockDims& d : dims) cells.emplace_back(d);

  std::vector<BlockNodes> nodes = read_block_coordinates(grid);
  if (two_d) extrude_two_d_grid(nodes, dims);
  ConnectivityTags tags = load_connectivity_tags(dims, temporary.tags);
  set_periodic_turns(grid, tags);
  const int nsym = grid.nsym;
  grid.blocks.clear();
  grid.blocks.shrink_to_fit();

  const int dump = select_solution_dump(console);
  PostFrame frame = make_post_frame(settings);
  rotate_grid_to_dump_angle(dump, settings, dims, nodes, console);
  read_solution_dump(dump, dims, two_d, settings.turbulent, cells);

  // The output is replaced only once every input has been read, so that a wrong answer or a
  // missing dump leaves the files of an earlier run as they were.
  WholeFile plt_file(kTecplotFile);
  std::ofstream& plt = plt_file.out();
  write_tecplot_header(plt);

  // First pass: geometry, flow-state face ghosts and vortex measures of every block.
  const SectorTurn turn = sector_turn(nsym, settings.rotation_axis);
  for (int b = 1; b <= static_cast<int>(dims.size()); ++b) {
    const std::size_t ib = static_cast<std::size_t>(b - 1);
    CellGeometry geom(dims[ib]);
    compute_post_cell_geometry(dims[ib], nodes[ib], geom);
    compute_post_volumes(b, dims[ib], nodes[ib], geom, cells[ib].vol, console);
    fill_flow_ghost_cells(b, dims, nodes[ib], tags, turn, cells);
    compute_vortex_measures(dims[ib], geom, cells[ib]);
  }

  // Second pass: its face ghosts copy vortex measures that the first pass made for other blocks.
  set_entropy_reference(frame);
  for (int b = 1; b <= static_cast<int>(dims.size()); ++b) {
    const std::size_t ib = static_cast<std::size_t>(b - 1);
    const BlockDims& d = dims[ib];
    BlockCells& q = cells[ib];
    fill_derived_face_ghosts(b, dims, tags, cells);
    for (BlockArray* a : {&q.rho, &q.mx, &q.my, &q.mz, &q.e, &q.p, &q.mut, &q.vort, &q.lambda2})
      fill_edge_corner_ghosts(d, *a);
    NodeFields nf(d);
    average_cells_to_nodes(q.p, d, nf.p);
    average_cells_to_nodes(q.rho, d, nf.rho);
    average_cells_to_nodes(q.mx, d, nf.mx);
    average_cells_to_nodes(q.my, d, nf.my);
    average_cells_to_nodes(q.mz, d, nf.mz);
    average_cells_to_nodes(q.vort, d, nf.vort);
    average_cells_to_nodes(q.lambda2, d, nf.lambda2);
    average_cells_to_nodes(q.mut, d, nf.mut);
    DerivedFields derived(d);
    write_tecplot_zone(plt, d, two_d, nodes[ib], nf, frame, derived);
    write_vtk_block(b, d, two_d, nodes[ib], derived);
  }
  plt_file.commit();
  const int nblock = static_cast<int>(dims.size());
  console.line("WRITTEN FROM SOLUTION DUMP " + std::to_string(dump) + ": " + kTecplotFile + " AND " +
               (nblock == 1 ? vtk_block_file_name(1)
                            : vtk_block_file_name(1) + " TO " + vtk_block_file_name(nblock)) +
               " (" + std::to_string(nblock) + (nblock == 1 ? " BLOCK)" : " BLOCKS)"));
}

}  // namespace kes::post
