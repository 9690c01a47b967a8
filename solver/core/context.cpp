#include "solver/core/context.hpp"

#include <cstring>
#include <regex>

#include "common/folder_listing.hpp"

namespace kes::solver {

void RunFiles::settle_previous() {
  // The log is one of the first output's files that settling syncs to the disk.
  if (run_log.is_open()) run_log.flush();
  previous.settle();
}

bool RunFiles::restore_previous() {
  if (restore_tried || !previous.waiting()) return false;
  restore_tried = true;
  namespace fs = std::filesystem;
  std::error_code ec;
  // What this run wrote of its own beside the held files: its load files and final loads. Once
  // every file of the previous run is held, every one present is this run's.
  std::vector<std::string> own;
  if (previous.all_held()) {
    static const std::regex load_file(R"(loads_[0-9]{3}_[0-9]{4}(\.dat)?)");
    std::vector<fs::directory_entry> entries;
    if (const int e = try_list_folder("LOADS", entries)) {
      // Its own load files cannot be told from the previous run's: nothing goes back now. The
      // record still says holding, and the next kestran or kestranpost in the folder puts the
      // previous run's files back.
      restored.error = "ERROR: CANNOT LIST THE FOLDER ./LOADS (" + std::string(std::strerror(e)) +
                       ") TO TAKE THIS RUN'S LOAD FILES AWAY: THE PREVIOUS RUN'S FILES WAIT UNDER THEIR "
                       "HIDDEN NAMES (.<name>.previous-run) UNTIL THE NEXT kestran OR kestranpost IN THIS "
                       "FOLDER PUTS THEM BACK";
      return true;
    }
    for (const auto& e : entries)
      if (std::regex_match(e.path().filename().string(), load_file) && !previous.planned(e.path().string()))
        own.push_back(e.path().string());
    if (!previous.planned("finalloads.dat") && fs::is_regular_file("finalloads.dat", ec))
      own.emplace_back("finalloads.dat");
  }
  restored = previous.restore(run_log_name, own);
  return true;
}

std::string RunFiles::restored_line() const {
  if (!restored.error.empty()) return " " + restored.error;
  std::string line = " THIS RUN WROTE NO OUTPUT OF ITS OWN: THE PREVIOUS RUN'S FILES ARE BACK AS THEY WERE";
  if (!restored.failed_log.empty()) line += "; THIS RUN'S LOG IS " + restored.failed_log;
  return line;
}

std::string RunFiles::set_aside_later(const std::string& path) const {
  namespace fs = std::filesystem;
  if (restored.error.empty() || !previous.waiting()) return {};
  const std::string normal = fs::path(path).lexically_normal().string();
  std::error_code ec;
  for (const HeldFiles::Entry& e : previous.entries())
    if (e.held && e.fate != HeldFiles::Fate::Rewrite && fs::path(e.path).lexically_normal().string() == normal &&
        fs::is_regular_file(fs::symlink_status(e.path, ec)))
      return failed_name(e.path);
  return {};
}

void SolverContext::allocate_fields() {
  const Index n = sizes.nijknb;
  // Steady runs never read the earlier time levels of the flow or of the grid, and grids that do
  // not move (run types 0 and 1) never go back to the grid as read: those arrays stay empty. A
  // context whose run type is not yet known holds them all.
  const bool steady = settings.run_type == RunType::Steady;
  const bool fixed_grid = steady || settings.run_type == RunType::UnsteadyFixed;
  grid.current.allocate(n);
  if (!fixed_grid) grid.reference.allocate(n);
  if (!steady) {
    grid.level_n.allocate(n);
    grid.level_n_minus_1.allocate(n);
    time_levels.allocate(n);
  }
  local_time_step = FlatArray(static_cast<std::size_t>(n + 1));
  flow.allocate(n);
  metrics.allocate(n);
  // The face grid speeds of a grid that does not move are its rotating-frame speeds, which the
  // face metrics write there directly: no separate copy.
  if (fixed_grid)
    for (int d = 0; d < 3; ++d) FlatArray().swap(metrics.family(d).rotation_face_speed);
  // Two-dimensional grids have cell centres, spacings and face distances in their plane only:
  // the k faces (the planes that bound the single cell layer) hold an area, a normal and speeds.
  if (sizes.two_d)
    for (FlatArray* a : {&metrics.k.inverse_spacing, &metrics.k.low_face_distance,
                         &metrics.k.high_face_distance})
      FlatArray().swap(*a);
  // The turbulence arrays (model variable, eddy viscosity, wall distance) are read by turbulent
  // runs only; laminar runs keep them at the two entries of an inviscid run.
  viscous.allocate(settings.method == MethodKey::LAMR ? Index(1) : sizes.nvisc);
  const auto points = static_cast<std::size_t>(sizes.nloadpts > 0 ? sizes.nloadpts : 0);
  load_mesh.x.assign(points, 0.0);
  load_mesh.y.assign(points, 0.0);
  load_mesh.z.assign(points, 0.0);
  interface_tags.count.assign(static_cast<std::size_t>(sizes.nproc), 0);
  interface_tags.number.assign(static_cast<std::size_t>(sizes.nproc),
                               std::vector<int>(static_cast<std::size_t>(sizes.ntag), 0));
  interface_tags.side = interface_tags.number;
}

}  // namespace kes::solver
