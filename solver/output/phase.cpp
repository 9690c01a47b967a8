/*
 * Prints the messages that accompany each phase of a run and decides, from the cycle or the time,
 * which dumps to announce. It writes none of the dumps itself and changes none of the counters it
 * is given; the caller has to advance them, or the due tests will not move on to the next mark.
 * After steady dump messages the table header is printed again, because they interrupt the
 * convergence rows. The header's widths must match the console rows of convergence_lines.
 */
#include "solver/output/phase.hpp"

#include <cmath>
#include <ostream>
#include <string>

#include "common/format.hpp"
#include "solver/output/monitor.hpp"

namespace kes::solver::output {

// True only at the exact cycle: frequency 100 with counter 3 is due at 300 and at no other. A
// frequency of 0 is never due for cycles counted from 1. The product is formed in 64 bits so that
// it cannot overflow an int.
bool steady_output_due(int cycle, int frequency, int counter) {
  return static_cast<long long>(frequency) * counter == cycle;
}

// The period is given in motion periods: 0.5 with counter 2 and a motion period of 4 is due from
// time 3.9996. The factor 0.9999 lets a time that rounding left just short of the mark still
// count. Once reached, the test stays true until the counter is raised.
bool unsteady_output_due(double time, double period, int counter, double motion_period) {
  return time >= 0.9999 * period * counter * motion_period;
}

// The rules span 78 columns for "TURB" and 77 otherwise, leading blank included, which are the
// widths of the console rows in convergence_lines.
void write_convergence_header(std::ostream& out, MethodKey method) {
  if (method == MethodKey::TURB) {
    out << ' ' << std::string(77, '-') << '\n'
        << ' ' << "     Log10(RES/RESmax)                                        " << "Log10(STANDEV)"
        << '\n'
        << ' ' << "  MG  --------------                                         -"
        << "---------------" << '\n'
        << ' ' << "cycle Flow,Turbmodel  Cl/t    Cd     Cmx     Cmy     Cmz"
        << "     Load  Flow  Turb" << '\n'
        << ' ' << std::string(77, '-') << '\n';
  } else {
    out << ' ' << std::string(76, '-') << '\n'
        << ' ' << "       Log10(RES                             "
        << "                 Log10(STANDEV)" << '\n'
        << ' ' << "MGcycle  /RESmax)  Cl/t      Cd       Cmx      Cmy      Cmz" << "     Load    Flow"
        << '\n'
        << ' ' << std::string(76, '-') << '\n';
  }
}

namespace {

void announce(std::ostream& out, const char* text, int number) {
  out << text << fmt::I(number, 4) << '\n';
}

}  // namespace

void report_run_phase(const SolverContext& ctx, const RunPhaseCall& call, Console& console) {
  // Only process 0 reports, so a parallel run prints each message once. The return also covers the
  // run log's table header written under MeshMoved.
  if (ctx.sizes.process != 0 || call.quiet_switch != 0) return;
  const ControlSettings& s = ctx.settings;
  const RunType run_type = ctx.run_type();
  const bool vorticity = ctx.vorticity.present;
  std::ostream& out = console.out();
  switch (call.phase) {
    case RunPhase::MeshMoved: {
      const double mesh_rate = moves_grid(run_type) ? s.rotation_omega : 0.0;
      if (run_type == RunType::UnsteadyRigid)
        out << "     --> MESH ROTATED" << '\n';
      else if (run_type == RunType::UnsteadyDeforming)
        out << (std::abs(mesh_rate) < 1e-9 ? "       --> MESH DEFORMED"
                                           : "     --> MESH ROTATED AND DEFORMED")
            << '\n';
      else if (is_aeroelastic(run_type))
        out << "       --> MESH DEFORMED" << '\n';
      write_convergence_header(out, s.method);
      if (ctx.files && ctx.files->run_log.is_open())
        write_log_convergence_header(ctx.files->run_log, s.method);
      break;
    }
    case RunPhase::SteadyCycle: {
      if (run_type != RunType::Steady) break;
      const int n = call.cycle;
      if (vorticity && steady_output_due(n, s.steady_vort_freq, call.vorticity_dump_count)) {
        const std::string dashes = (fmt::FreeLine() << std::string(44, '-')).str();
        out << dashes << '\n';
        announce(out, "   WRITING VORTICITY PLANE FILES,  NUMBER", call.vorticity_dump_count);
        out << dashes << '\n';
      }
      // A restart dump takes precedence over a solution dump due in the same cycle. With
      // frequencies 100 and 50 and counters 1 and 2, both are due at cycle 100 and only the
      // restart branch prints. The offset enters the printed number but not the due test.
      if (steady_output_due(n, s.steady_state_freq, call.state_dump_count)) {
        announce(out, "   WRITING RESTART DUMP FILES,     NUMBER", call.dump_number + call.dump_name_offset);
        announce(out, "   WRITING LOAD SURFACE FILES,     NUMBER", call.state_dump_count);
        write_convergence_header(out, s.method);
      } else if (steady_output_due(n, s.steady_soln_freq, call.dump_number)) {
        announce(out, "   WRITING SOLUTION DUMP FILES,    NUMBER", call.dump_number + call.dump_name_offset);
        write_convergence_header(out, s.method);
      }
      break;
    }
    case RunPhase::SubIterationEnd: {
      if (!runs_in_steps(run_type)) break;
      // The two-dimensional driver writes the unsteady dumps of run type 1 too.
      const bool dumps = moves_grid(run_type) || (run_type == RunType::UnsteadyFixed && ctx.blocks.two_d);
      if (dumps) {
        const double t = call.time, period = call.motion_period;
        if (vorticity && unsteady_output_due(t, s.unsteady_vort_period, call.vorticity_dump_count,
                                             period))
          announce(out, "   WRITING VORTICITY PLANE FILES,  NUMBER", call.vorticity_dump_count);
        // The restart test is nested: a restart dump is announced only when a solution dump is due
        // too, and then replaces its message. A restart mark reached by itself prints nothing.
        if (unsteady_output_due(t, s.unsteady_soln_period, call.dump_number, period)) {
          if (unsteady_output_due(t, s.unsteady_state_period, call.state_dump_count, period))
            announce(out, "   WRITING RESTART DUMP FILES,     NUMBER", call.dump_number + call.dump_name_offset);
          else
            announce(out, "   WRITING SOLUTION DUMP FILES,    NUMBER", call.dump_number + call.dump_name_offset);
        }
      }
      // Stands outside the dump condition, so each sub-iteration end of a stepping run announces
      // its load surface files, numbered by the step.
      announce(out, "   WRITING LOAD SURFACE FILES,     NUMBER", call.step);
      break;
    }
    // Unlike the two cases above, this one checks no run type and no due test: the final files are
    // announced whenever the phase is reported.
    case RunPhase::Converged: {
      const char* dashes = " --------------------------------------------------";
      out << dashes << '\n' << " SOLUTION CONVERGED. CONVERGENCE CRITERION REACHED." << '\n'
          << dashes << '\n';
      if (vorticity)
        announce(out, "   WRITING FINAL VORTICITY PLANE FILES, NUMBER", call.vorticity_dump_count);
      announce(out, "   WRITING FINAL SOLUTION DUMP FILES,   NUMBER", call.dump_number + call.dump_name_offset);
      announce(out, "   WRITING FINAL LOAD SURFACE FILES,    NUMBER", call.state_dump_count);
      out << dashes << '\n';
      break;
    }
    default:
      break;
  }
}

}  // namespace kes::solver::output
