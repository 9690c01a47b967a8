// kestran: the flow solver. Everything happens in the current folder; there are no arguments.
#include <iostream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "solver/drivers/driver.hpp"
#include "solver/setup/startup.hpp"

int main() {
  kes::Console& console = kes::Console::standard();
  try {
    // Both slots take the shared driver frame, which picks the two- or three-dimensional kernels
    // from the grid.
    kes::solver::setup::Drivers drivers{kes::solver::run_solver, kes::solver::run_solver};
    // The drivers' refusals run inside the start-up, before the previous run's output is touched.
    return kes::solver::setup::run_main(console, drivers, kes::solver::check_driver_settings);
  } catch (const kes::FatalError& e) {
    std::cout.flush();
    console.line(e.what());
    return 1;
  }
}
