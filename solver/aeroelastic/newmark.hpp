#pragma once
// Modal time integration: every mode is a unit-mass oscillator q'' + 2 zeta omega q' + omega^2 q = f,
// advanced by Newmark's average-acceleration method (beta 1/4, gamma 1/2). The modal state lives in
// the files ./AEROELAST/x, xd, xdd (committed) and ./AEROELAST/x_temp (the latest trial), one real
// per record, so it survives between calls, physical steps and runs.
#include <vector>

#include "common/console.hpp"
#include "common/control.hpp"

namespace kes::solver::aeroelastic {

struct ModalState {
  std::vector<double> q, qd, qdd;
};

// One Newmark step of every mode from `state` (replaced by the new state). `predictor` false
// (static runs) drops the old acceleration from the predictor of the new one, so that a static
// step starts from rest. c_m, c_k, c_f multiply the damping, stiffness and force terms.
// Returns the modal energy sum of 1/2 (q'^2 + omega^2 q^2) of the new state.
double newmark_step(const std::vector<double>& f, const std::vector<double>& omega2,
                    const std::vector<double>& zeta, double dt, double c_m, double c_k, double c_f,
                    bool predictor, ModalState& state);

// Reads the committed state, steps it (predictor off for run type 4), writes ./AEROELAST/x_temp
// always and commits x, xd, xdd (run type 4: zero velocity and acceleration) when s == S.
// Returns the modal energy. FatalError naming a missing or short state file.
double integrate_modal_newmark(const std::vector<double>& f, const std::vector<double>& omega2,
                               const std::vector<double>& zeta, double dt, double c_m, double c_k,
                               double c_f, int s, int S, RunType run_type, Console& console);

// A zero modal state of nm modes in the four state files.
void init_modal_state_files(int nm);

// nm values, one per record; FatalError naming the file when it is missing or short.
std::vector<double> read_modal_values(const char* file, int nm);
void write_modal_values(const char* file, const std::vector<double>& values);

inline constexpr const char* kModalX = "./AEROELAST/x";
inline constexpr const char* kModalXd = "./AEROELAST/xd";
inline constexpr const char* kModalXdd = "./AEROELAST/xdd";
inline constexpr const char* kModalXTemp = "./AEROELAST/x_temp";

}  // namespace kes::solver::aeroelastic
