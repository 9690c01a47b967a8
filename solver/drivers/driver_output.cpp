// The driver's output points: the convergence monitor, run-phase reports, dumps, load files,
// the force history and vorticity planes.
#include "solver/drivers/driver.hpp"
#include "solver/drivers/solution_driver.hpp"

namespace kes::solver {

output::ReferenceState SolutionDriver::up_leg_reference() const { return {}; }
void SolutionDriver::monitor(const MonitorCall& call) { (void)call; }
void SolutionDriver::report_phase(int phase, int n) {
  (void)phase;
  (void)n;
}
void SolutionDriver::steady_output(int n) { (void)n; }
void SolutionDriver::unsteady_output(int step) { (void)step; }
void SolutionDriver::converged_exit(int n) { (void)n; }
void SolutionDriver::final_unconverged_call(int n) { (void)n; }
void SolutionDriver::vorticity_output() {}

void check_driver_settings(const SolverContext& ctx) { (void)ctx; }

void run_solver(SolverContext& ctx, Console& console) {
  SolutionDriver driver(ctx, console);
  driver.run();
}

}  // namespace kes::solver
