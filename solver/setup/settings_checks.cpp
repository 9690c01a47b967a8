#include "solver/setup/settings_checks.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "common/error.hpp"
#include "common/format.hpp"

namespace kes::solver::setup {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const std::string& key, const std::string& value, const std::string& why) {
  fatal("ERROR: " + key + " = " + value + ": " + why);
}

void finite(const char* key, double v) {
  if (!std::isfinite(v)) refuse(key, fmt::real_text(v), "NOT A FINITE NUMBER");
}

void positive(const char* key, double v) {
  if (!(std::isfinite(v) && v > 0.0)) refuse(key, fmt::real_text(v), "MUST BE A POSITIVE NUMBER");
}

}  // namespace

void check_run_settings(const ControlSettings& s) {
  const bool steady = s.run_type == RunType::Steady;
  positive("SOLVER.CFL_SCALE", s.cfl_scale);
  positive("SOLVER.CHORD", s.chord);
  positive("SOLVER.RESID_TOLERANCE", s.resid_tolerance);
  finite("FLOW.MACH", s.mach);
  if (s.mach < 0.0) refuse("FLOW.MACH", fmt::real_text(s.mach), "A MACH NUMBER CANNOT BE NEGATIVE");
  // A steady run in a fixed frame at rest has no reference speed: the coefficients divide by
  // the free-stream dynamic pressure.
  if (steady && s.mach == 0.0 && s.rotation_omega == 0.0)
    refuse("FLOW.MACH", fmt::real_text(s.mach),
           "A STEADY RUN WITHOUT ROTATION NEEDS A POSITIVE MACH NUMBER");
  finite("FLOW.INCIDENCE", s.incidence);
  if (std::fabs(s.incidence) > 360.0)
    refuse("FLOW.INCIDENCE", fmt::real_text(s.incidence), "GIVE THE INCIDENCE IN DEGREES, -360 TO 360");
  finite("FLOW.ROTATION.OMEGA", s.rotation_omega);
  finite("SOLVER.SPAN", s.span);
  finite("SOLVER.MOMENT_CENTRE.X", s.moment_centre_x);
  finite("SOLVER.MOMENT_CENTRE.Y", s.moment_centre_y);
  finite("SOLVER.MOMENT_CENTRE.Z", s.moment_centre_z);
  finite("SOLVER.MULTIGRID.PROLONG_MIN", s.prolong_min);
  finite("SOLVER.MULTIGRID.PROLONG_MAX", s.prolong_max);
  finite("SOLVER.MULTIGRID.PROLONG_CFL", s.prolong_cfl);
  if (s.max_cycles < 1 || s.max_cycles > kMaxCyclesLimit)
    refuse("SOLVER.MAX_CYCLES", std::to_string(s.max_cycles),
           "MUST LIE FROM 1 TO " + std::to_string(kMaxCyclesLimit));
  if (s.min_cycles < 0 || s.min_cycles > s.max_cycles)
    refuse("SOLVER.MIN_CYCLES", std::to_string(s.min_cycles),
           "MUST LIE FROM 0 TO SOLVER.MAX_CYCLES (" + std::to_string(s.max_cycles) + ")");
  const int fewest = steady ? 2 : 1;
  if (s.num_samples < fewest || s.num_samples > kNumSamplesLimit)
    refuse("SOLVER.NUM_SAMPLES", std::to_string(s.num_samples),
           std::string("MUST LIE FROM ") + (steady ? "2 (THE SCATTER OF ONE SAMPLE IS ALWAYS ZERO)" : "1") +
               " TO " + std::to_string(kNumSamplesLimit));
}

bool face_code_defined(int code) {
  return (code >= -98 && code <= 4) || code > 99 || code < -99;
}

void check_face_code(const std::string& file, int block, int face, int code) {
  if (!face_code_defined(code))
    fatal("ERROR: " + file + ": FACE " + std::to_string(face) + " OF BLOCK " + std::to_string(block) +
          " HAS FACE CODE " + std::to_string(code) +
          ", WHICH NAMES NO BOUNDARY TREATMENT (0, -1 WALL; 1 FAR FIELD; -2 SYMMETRY; 2, 3, 4 "
          "BLOCK LINK; -3 TO -98 BOUNDARY DATA; ABOVE 99 IN MAGNITUDE NON-MATCHING INTERFACE)");
}

void check_run_folder(const SolverContext& ctx, const std::vector<std::string>& block_files) {
  const std::string log = ctx.settings.output_filename;
  std::error_code ec;
  std::vector<std::string> inputs = {"kestran.conf", "gridfile.head", "kestran.out",
                                     "blockdata.dat", "blockproc.dat"};
  inputs.insert(inputs.end(), block_files.begin(), block_files.end());
  if (fs::is_directory(log, ec))
    fatal("ERROR: OUTPUT.FILENAME = " + log + ": NAMES A FOLDER, NOT A RUN LOG FILE");
  for (const std::string& input : inputs) {
    const bool same = fs::exists(log, ec) && fs::exists(input, ec) ? fs::equivalent(log, input, ec)
                                                                    : fs::path(log).lexically_normal() ==
                                                                          fs::path(input).lexically_normal();
    if (same)
      fatal("ERROR: OUTPUT.FILENAME = " + log + ": THE RUN LOG WOULD OVERWRITE " + input +
            ", WHICH THE RUN READS OR WRITES ITSELF");
  }
  const fs::path parent = fs::path(log).parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec))
    fatal("ERROR: OUTPUT.FILENAME = " + log + ": THE FOLDER " + parent.string() + " DOES NOT EXIST");

  auto need = [&](const char* folder, const std::string& why) {
    if (!fs::is_directory(folder, ec))
      fatal(std::string("ERROR: THE OUTPUT FOLDER ") + folder + " DOES NOT EXIST (" + why +
            "): RUN kestranprep FIRST OR CREATE IT");
  };
  need("SOLUTION", "SOLUTION DUMPS");
  bool loads = false;
  for (const auto& faces : ctx.blocks.load_surface)
    for (int n : faces) loads = loads || n > 0;
  if (loads) need("LOADS", "LOAD-SURFACE FILES");
  if (ctx.vorticity.present) need("VORTICITY", "VORTICITY-PLANE FILES");
}

RunFolderLock::RunFolderLock(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) fatal("ERROR: CANNOT OPEN THE RUN FOLDER " + folder);
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    ::close(fd_);
    fd_ = -1;
    if (why == EWOULDBLOCK)
      fatal("ERROR: ANOTHER kestran IS RUNNING IN THIS FOLDER; TWO RUNS WOULD MIX THEIR RUN LOGS "
            "AND FORCE HISTORIES");
    fatal("ERROR: CANNOT LOCK THE RUN FOLDER " + folder);
  }
}

RunFolderLock::~RunFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kes::solver::setup
