#pragma once
// Everything one solver run holds: its sizes, its settings, its integer tables and its field
// arrays, as named members. The start-up (solver/setup) builds one SolverContext, fills it step
// by step and lends it to exactly one driver. Kernels never take the whole context: they take the
// pieces they work on (BlockTable&, FlowState&, CellMetrics&, a level, ...) by reference, so that
// they can be tested on small hand-built tables.
//
// Settings. `settings` holds the values of kestran.conf as the case input leaves them, which
// the whole run then uses:
//   - settings.incidence is in RADIANS once the start-up has converted it (flag
//     incidence_in_radians); every user after the start-up sees radians;
//   - settings.reynolds_number has been divided by settings.chord;
//   - below run type 4 the five SCALE values are the fixed 1.0, 1.4, 287, 300, 1.225;
//   - settings.span is the grid's cell width on two-dimensional grids;
//   - settings.cfl_scale is SOLVER.CFL_SCALE times pseudo_time_cfl_factor(settings.method)
//     (common/control.hpp), applied by the reader: half the file's value in laminar and
//     turbulent runs;
//   - settings.multigrid_start is 1 for restarts of run types 0 and 1.
// The rotation rate as read stays in settings.rotation_omega; the routed frame and grid rates
// are in case_values.
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/control.hpp"
#include "common/held_files.hpp"
#include "common/whole_file.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/flat_array.hpp"
#include "solver/core/index.hpp"

namespace kes::solver {

// Sizes that the grid scan derives before any array exists.
struct RunSizes {
  int nblock = 0;        // blocks of the grid
  int nblockmax = 0;     // largest number of blocks of one process
  int nproc = 1;         // processes (always 1: the solver runs as one process)
  int process = 0;       // this process's index, counted from 0
  Index nijknb = 0;      // flat per-cell arrays have nijknb + 1 entries
  Index nvisc = 1;       // viscous and turbulence arrays have nvisc + 1 entries (1 for Euler)
  int nmesh = 1;         // multigrid levels
  // The fewest cells along a whole grid line on the coarsest level (fewest_line_cells: the lines
  // followed across block links and conforming interfaces), made at start-up.
  int ncoarse = 0;
  int npsurfmax = 1;     // largest node count of one moving surface (run types 3 to 5)
  int nsurfaces = 1;     // largest moving-surface number (run types 3 to 5)
  int nloadpts = 1;      // aeroelastic load-mesh points (run types 4 and 5), else 1
  int ntag = 1;          // non-matching interface tags, at least 1
  int zero_mach_flag = 0;  // 1 when |FLOW.MACH| < 1e-9
  int interface_mode = 0;  // 0 none, 1 global, 2 local interpolation across interfaces
  int ninterfaces = 0;     // distinct interface numbers
  int nfaces = 0;          // block faces on interfaces
  bool two_d = false;      // TwoDFlag: the block files hold one node plane
  long long grid_points = 0;  // sum over blocks of IMAX*JMAX*KMAX as read
  int imax = 0, jmax = 0, kmax = 0;  // largest node counts as read (kmax 1 on 2D grids)

  // Derived right after the scan.
  int imax_p3() const { return imax + 3; }
  int jmax_p3() const { return jmax + 3; }
  int kmax_p3() const { return two_d ? 4 : kmax + 3; }
  // Two-layer exchange-buffer sizes of one k-, j- and i-face.
  long long k_face_layer() const { return 2LL * imax_p3() * jmax_p3(); }
  long long j_face_layer() const { return 2LL * imax_p3() * kmax_p3(); }
  long long i_face_layer() const { return 2LL * kmax_p3() * jmax_p3(); }
  long long moving_surface_table() const { return 1LL * npsurfmax * nsurfaces; }
  long long halo_buffer() const { return 500LL * nblockmax; }
  int plane_shift() const { return two_d ? -1 : 0; }
};

// One vorticity plane of a block (vortplanes.ctr).
struct VorticityPlane {
  int direction = 0;  // 1 i, 2 j, 3 k
  int index = 0;      // the plane index as read minus 1
  int number = 0;     // plane number over the whole case, 1, 2, ... (names its files)
};
constexpr int kMaxVorticityPlanesPerBlock = 5;

struct VorticityPlanes {
  bool present = false;                              // vortplanes.ctr exists
  std::vector<std::vector<VorticityPlane>> planes;   // per block (b - 1), at most 5 each
  int count() const {
    int n = 0;
    for (const auto& p : planes) n += static_cast<int>(p.size());
    return n;
  }
};

// One load surface: a block face with code -1, numbered from 1 block by block, faces in order.
struct LoadSurface {
  int block = 0;
  int face = 0;        // 1..6
  int owner = 0;       // owning process (0)
  int cell_count = 0;  // face cells on the finest level
};

// Interface settings from rbfinterface.ctr (all 0 without non-matching interfaces).
struct InterfaceSettings {
  int point_depth = 0;
  double support_radius = 0.0;
  int interpolation_switch = 0;
  int local_stack_count = 0;
};

// Interface tags of each process (read by the boundary subsystem from ./INTERFACE/cloudtag.dat).
struct InterfaceTags {
  std::vector<int> count;               // per process
  std::vector<std::vector<int>> number;  // per process, per tag: interface number
  std::vector<std::vector<int>> side;    // per process, per tag: side code
};

// Aeroelastic values from structure.ctr and the structural model file (run types 4 and 5).
struct AeroelasticSettings {
  std::string model_file;            // line 1
  int frequency_count = 0;           // line 2
  int modes_used = 0;                // line 3
  int coupling_subiterations = 0;    // line 4
  int line5_first = 0;               // line 5, first integer
  int structural_axis = 0;           // line 5, second integer: 1 x, 2 y, 3 z
  std::string displacement_matrix;   // line 6 (prefix of the displacement transfer)
  std::string load_matrix;           // line 7 (prefix of the load transfer)
  int matrix_format = -1;            // line 8: 0 full, 1 compact
  int model_mode_count = 0;          // line 3 of the model file
  double frequency = 0.0;            // last frequency read, times 2 pi
};

// Case values that the case input derives and the drivers receive.
struct CaseValues {
  int nsym = 0;                    // periodic sectors (gridfile.head)
  double version = 0.0;            // Vnumber of the split grid
  double frame_rotation_rate = 0.0;  // FLOW.ROTATION.OMEGA for run types 0 and 1, else 0
  double grid_rotation_rate = 0.0;   // FLOW.ROTATION.OMEGA for run types 2 to 5, else 0
  double kappa = 0.333333333333;     // reconstruction constant of the upwind schemes
  bool incidence_in_radians = false;
  int surface_count = 0;             // number of load surfaces
};

// The free stream: density 1, speed of sound 1.
struct FreeStream {
  double rho = 1.0;
  double p = 0.0;  // 1 / gamma
  double u = 0.0;  // M cos(alpha)
  double w = 0.0;  // M sin(alpha)
};

// The motion schedule and its output counters.
struct MotionSchedule {
  double motion_period = 0.0;
  double time_step = 1.0;           // base physical time step
  double start_time = 0.0;
  int step_count = 1;               // physical steps
  std::vector<double> step_table;   // position s: length of step s (0: the step before the first)
  int soln_counter = 1;             // first unsteady solution-dump number
  int state_counter = 1;            // first unsteady state-dump number
  int vort_counter = 1;             // first unsteady vorticity-file number
  int fourth_counter = 1;           // the fourth dump counter handed to the driver
  // Added to the dump number in the dump files' names (not in the output schedule, which the
  // counters drive): a restart that keeps the dumps of ./SOLUTION numbers its own after them.
  int dump_name_offset = 0;
  double state_period = 0.0;        // copies of OUTPUT.UNSTEADY.STATE_PERIOD / VORT_PERIOD
  double vort_period = 0.0;
  double structural_time_step = 0.0;  // run types 4 and 5: dimensional structural step
};

// Values the driver owns and accumulates; the start-up only initialises them.
struct DriverState {
  std::array<double, 7> stage_coefficients{1, 1, 1, 1, 1, 1, 1};  // alpha(0..6)
  double work_units = 0.0;
  std::array<std::array<int, 10>, 2> sweep_counts{};  // the two SweepCounts tables
  double driver_slot = 0.0;         // a real the driver owns
};

// Aeroelastic load-mesh point arrays (NLOADPTS entries each).
struct LoadMesh {
  std::vector<double> x, y, z;
};

// Files that stay open through the run.
struct RunFiles {
  std::ofstream run_log;  // OUTPUT.FILENAME
  std::string run_log_name;
  std::ofstream kestran_out;  // open from the grid scan to the end of the case input; the force
                              // history reopens kestran.out and appends to it
  // ./AEROELAST history files of run types 4 and 5, in the order aero_history, struct_history,
  // output_node_history, force.
  std::array<std::ofstream, 4> aeroelastic_history;
  // Until start-up has succeeded the run log and kestran.out are written under these temporary
  // names in their own folders, so that a start-up that stops leaves the previous run's files
  // as they were; the start-up renames them into place at its end and clears the names. A
  // start-up that stops removes them here.
  std::string run_log_temporary;
  std::string kestran_out_temporary;
  std::array<std::string, 4> aeroelastic_history_temporary;  // the same for the history files
  // Held locked while this run owns them, so that a later run can tell them from the leftovers
  // of a run that was stopped.
  TemporaryFileLock run_log_lock, kestran_out_lock;
  std::array<TemporaryFileLock, 4> aeroelastic_history_lock;
  // The previous run's outputs that this run replaces, moved aside under hidden names in their
  // own folders at the end of the start-up (common/held_files.hpp); they stay there until this
  // run has written its first own output (then a fresh run removes them and a restart keeps them
  // as its history, numbered previous.number()), and go back in place when the run ends before
  // that.
  HeldFiles previous;
  // blockdata.dat and blockproc.dat as the balancing wrote them, put in place with the run log:
  // a refused run leaves the previous run's tables alone. The start-up reads blockproc.dat
  // under its temporary name (block_table_file).
  std::unique_ptr<WholeFile> block_data, block_proc;
  bool keep_history = false;     // a restart: the held files are kept under numbered names
  // This run has written its first own output: the held files of the previous run are removed,
  // or, the history files of a restart, renamed to "<name>.<number>". Once only. FatalError
  // naming the file when a step fails (the record then says what is left for the next run).
  void settle_previous();
  // The files that this run's output is about to write: those that no held file's name covers
  // join the record of held files first (while the previous run's files wait for this run's
  // first output), so that a run that ends or is stopped before that output counts takes them
  // away with it. FatalError when the record cannot be written (nothing is written then).
  void claim_output(const std::vector<std::string>& names) { previous.claim(names); }
  // The run ends before its first own output: the load files and final loads it wrote are
  // removed, a run log of its own that stands where the previous one stood is renamed
  // "<name>.failed", and every held file goes back under its own name. Returns whether the
  // previous run's files were waiting; `restored` says how it went. Tried once: a step that
  // failed is left to the next program in the folder (the record says what is left).
  bool restore_previous();
  bool restore_tried = false;
  HeldFiles::Restored restored;
  // The line that says what restore_previous() did: the files are back (and where this run's log
  // is), or the step that failed.
  std::string restored_line() const;
  // After a put-back that failed: the name under which the next kestran or kestranpost in the
  // folder sets this run's file `path` aside (it stands in the place of a previous run's file that
  // still waits); "" when it does not.
  std::string set_aside_later(const std::string& path) const;
  // The run has said which key makes its loads too large for their fields (it says so once).
  bool loads_overflow_noted = false;
  RunFiles() = default;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  ~RunFiles() {
    if (!run_log_temporary.empty()) remove_own_file(run_log_temporary);
    if (!kestran_out_temporary.empty()) remove_own_file(kestran_out_temporary);
    for (const std::string& t : aeroelastic_history_temporary)
      if (!t.empty()) remove_own_file(t);
  }
};

struct SolverContext {
  ControlSettings settings;  // see the note at the top of this header
  RunSizes sizes;
  CaseValues case_values;
  BlockTable blocks;
  VorticityPlanes vorticity;
  std::vector<LoadSurface> load_surfaces;  // surface n at index n - 1
  InterfaceSettings interface;
  InterfaceTags interface_tags;
  AeroelasticSettings aeroelastic;
  FreeStream free_stream;
  MotionSchedule motion;
  DriverState driver;
  std::string mesh_quality_grade = "         ";  // nine characters
  std::unique_ptr<RunFiles> files = std::make_unique<RunFiles>();

  // Field arrays, NIJKNB + 1 entries each (viscous arrays NVISC + 1).
  GridCoordinates grid;
  FlatArray local_time_step;
  FlowState flow;
  CellMetrics metrics;
  TimeLevelState time_levels;
  ViscousArrays viscous;
  LoadMesh load_mesh;

  int plane_shift() const { return sizes.plane_shift(); }
  RunType run_type() const { return settings.run_type; }
  bool verbose() const { return settings.quiet_switch == 0; }
  bool restart() const { return settings.restart_switch == 1; }

  // Allocates every long-lived field array (zero-filled) from the sizes.
  void allocate_fields();
};

}  // namespace kes::solver
