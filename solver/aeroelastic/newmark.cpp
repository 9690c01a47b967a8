/*
 * Advances the modal oscillators by one implicit time step and keeps their state in text files
 * between calls. Each call starts from the committed state on disk, so all sub-iterations of a
 * physical step restart from the same old state with newer forces. Only the last sub-iteration
 * replaces the committed files; the earlier ones write just the trial positions.
 */
#include "solver/aeroelastic/newmark.hpp"

#include <cmath>
#include <fstream>

#include "common/error.hpp"
#include "common/format.hpp"
#include "common/listread.hpp"

namespace kes::solver::aeroelastic {

double newmark_step(const std::vector<double>& f, const std::vector<double>& omega2,
                    const std::vector<double>& zeta, double dt, double c_m, double c_k, double c_f,
                    bool predictor, ModalState& st) {
  const double phi = predictor ? 1.0 : 0.0;
  double energy = 0.0;
  for (std::size_t m = 0; m < omega2.size(); ++m) {
    const double w2 = omega2[m], w = std::sqrt(w2), z = zeta[m];
    const double q = st.q[m], qd = st.qd[m], qdd = st.qdd[m];
    // Follows from putting the two updates below into the equation of motion and solving for the
    // new acceleration; the divisor gathers its coefficients, so no iteration is needed. With
    // omega2 = 4, zeta = 0, dt = 1, unit factors, a state at rest and f = 2, it gives 2 / (1 + 1)
    // = 1, then velocity 0.5, position 0.25 and energy 0.25.
    const double qdd_new =
        (c_f * f[m] - 2.0 * c_m * z * w * (phi * 0.5 * dt * qdd + qd) -
         c_k * w2 * ((phi * 0.25 * dt * qdd + qd) * dt + q)) /
        (1.0 + z * c_m * dt * w + 0.25 * dt * dt * c_k * w2);
    const double qd_new = qd + 0.5 * dt * (qdd + qdd_new);
    const double q_new = q + dt * (qd + 0.25 * dt * (qdd + qdd_new));
    st.q[m] = q_new;
    st.qd[m] = qd_new;
    st.qdd[m] = qdd_new;
  }
  for (std::size_t m = 0; m < omega2.size(); ++m)
    energy += 0.5 * (st.qd[m] * st.qd[m] + omega2[m] * st.q[m] * st.q[m]);
  return energy;
}

std::vector<double> read_modal_values(const char* file, int nm) {
  ListReader in(file);
  std::vector<double> v(static_cast<std::size_t>(std::max(nm, 0)));
  for (double& x : v) x = in.read_real();
  return v;
}

void write_modal_values(const char* file, const std::vector<double>& values) {
  std::ofstream out(file, std::ios::out | std::ios::trunc);
  if (!out) fatal(std::string("ERROR: CANNOT WRITE ") + file);
  for (double v : values) out << (fmt::FreeLine() << v).str() << '\n';
  // Closing first pushes out the buffered text, so the test below also catches a write that fails
  // only at that point.
  out.close();
  if (!out) fatal(std::string("ERROR: CANNOT WRITE ") + file);
}

double integrate_modal_newmark(const std::vector<double>& f, const std::vector<double>& omega2,
                               const std::vector<double>& zeta, double dt, double c_m, double c_k,
                               double c_f, int s, int S, RunType run_type, Console& console) {
  const int nm = static_cast<int>(omega2.size());
  ModalState st{read_modal_values(kModalX, nm), read_modal_values(kModalXd, nm),
                read_modal_values(kModalXdd, nm)};
  const double energy = newmark_step(f, omega2, zeta, dt, c_m, c_k, c_f, run_type != RunType::AeroelasticStatic, st);
  // A trial step leaves x, xd and xdd untouched, so the next sub-iteration starts again from the
  // old state.
  if (s < S) {
    console.line((fmt::FreeLine() << "Updating position to temp file...").str());
    write_modal_values(kModalXTemp, st.q);
    return energy;
  }
  write_modal_values(kModalX, st.q);
  write_modal_values(kModalXTemp, st.q);
  if (run_type == RunType::AeroelasticDynamic) {
    write_modal_values(kModalXd, st.qd);
    write_modal_values(kModalXdd, st.qdd);
  } else {
    // A static run keeps only the position, so each step starts at rest and the modes creep
    // towards f / omega2. With omega2 = 4, zeta = 0, dt = 1 and a constant f = 2, the positions
    // are 0.25, 0.375 and so on towards 0.5.
    const std::vector<double> zero(static_cast<std::size_t>(nm), 0.0);
    write_modal_values(kModalXd, zero);
    write_modal_values(kModalXdd, zero);
  }
  return energy;
}

void init_modal_state_files(int nm) {
  const std::vector<double> zero(static_cast<std::size_t>(std::max(nm, 0)), 0.0);
  for (const char* f : {kModalX, kModalXTemp, kModalXd, kModalXdd}) write_modal_values(f, zero);
}

}  // namespace kes::solver::aeroelastic
