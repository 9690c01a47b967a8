// kestran: the flow solver. Everything happens in the current folder; there are no arguments.
#include <iostream>

#include "common/console.hpp"
#include "common/error.hpp"
#include "solver/setup/startup.hpp"

int main() {
  kes::Console& console = kes::Console::standard();
  try {
    // Hand-over point of the solution drivers: pass {run_solver_2d, run_solver_3d} here once
    // they exist. Until then kestran ends after the run summary of its start-up.
    kes::solver::setup::Drivers drivers;
    return kes::solver::setup::run_main(console, drivers);
  } catch (const kes::FatalError& e) {
    std::cout.flush();
    console.line(e.what());
    return 1;
  }
}
