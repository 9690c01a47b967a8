#!/usr/bin/env python3
"""Wall time of whole runs to settled loads: the bundled NACA 0012 case and its 257 x 97
refinement (Mach 0.5), through the real programs as a user runs them.

For each grid the script runs
  reference  the bundled settings for 4,000 cycles with the tolerance out of reach: its last loads
             are the converged values;
  former     the converging settings the solver had before this study (prolongation 0.6/0.3,
             window 200, tolerance 1e-8) on one thread, stopped by the monitor; with
             --former-build (and --former-case) the programs and case file of an earlier commit,
             e.g. of the start of the speed work, built beside this one;
  bundled    the bundled settings (kestran.conf) stopped by the monitor, on one thread and on
             every core.
and reports per run the cycles run, the cycle from which CL and CD stay within 1e-4 of the
converged values, the solver's wall time and the wall time to that cycle (the wall time times the
share of the cycles run). The speed-up of the bundled case on every core over the former settings
splits into fewer cycles (settled cycles, former over bundled), the cycle's cost on one thread
(time per cycle, former over bundled: the same code, so near 1 unless the settings change the
cycle) and the threads (time per cycle on one thread over every core).

Usage: bench/whole_run.py [--build build/release] [--threads N] [--grid 129x49]
                          [--former-build DIR --former-case DIR] [--repeat N]
  e.g. git worktree add /tmp/start b6497bc && cmake -S /tmp/start -B /tmp/start/build -G Ninja
       -DCMAKE_BUILD_TYPE=Release && cmake --build /tmp/start/build, then
       --former-build /tmp/start/build --former-case /tmp/start/examples/naca0012
  (a build whose programs are not in bin/ is searched for them by name).
Run it on an otherwise idle machine: the runs go one after another.
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_study as study  # noqa: E402

FORMER = {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6", "SOLVER.MULTIGRID.PROLONG_MIN": "0.3",
          "SOLVER.NUM_SAMPLES": "200", "SOLVER.RESID_TOLERANCE": "1.0E-8"}


def programs_of(build):
    """A folder holding bin/ with the programs: the build itself, or one made beside it with
    links to its programs where they lie elsewhere in it (older builds)."""
    if os.path.exists(os.path.join(build, "bin", "kestran")):
        return build
    links = tempfile.mkdtemp(prefix="kes-former-build-")
    os.makedirs(os.path.join(links, "bin"))
    for name in ("tarvel", "kestranprep", "kestran"):
        for dirpath, _, files in os.walk(build):
            if name in files and os.access(os.path.join(dirpath, name), os.X_OK):
                os.symlink(os.path.join(dirpath, name), os.path.join(links, "bin", name))
                break
        else:
            sys.exit(f"{build}: no program {name}")
    return links


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(study.ROOT, "build", "release"))
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--grid", default=None, help="only this grid, e.g. 129x49")
    ap.add_argument("--former-build", default=None,
                    help="the build of an earlier commit for the former runs")
    ap.add_argument("--former-case", default=None,
                    help="the bundled case folder of that commit (its kestran.conf)")
    ap.add_argument("--repeat", type=int, default=1,
                    help="runs of each kind; the table shows each, the speed-up the fastest")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    former_build = programs_of(os.path.abspath(args.former_build)) if args.former_build else build
    work = tempfile.gettempdir()
    print(f"{'grid':8s} {'run':10s} {'threads':>7s} {'cycles':>7s} {'settled':>7s} "
          f"{'wall s':>8s} {'to settled s':>12s}")
    for grid in ("129x49", "257x97"):
        if args.grid and grid != args.grid:
            continue
        ref = study.one_run(build, work, ("case", grid, 0, "0.5", 4000, {}), threads=args.threads)
        if ref["status"] != 0 or not ref["history"]:
            print(f"{grid}: the reference run failed")
            continue
        cl, cd = ref["history"][-1][2], ref["history"][-1][3]
        rows = {}
        runs = (("former", FORMER, 1), ("bundled", {}, 1), ("bundled", {}, args.threads))
        for _ in range(max(args.repeat, 1)):
            for label, extra, threads in runs:
                case = study.CASE
                if label == "former" and args.former_case:
                    study.CASE = os.path.abspath(args.former_case)
                try:
                    r = study.one_run(former_build if label == "former" else build, work,
                                      ("case", grid, 0, "0.5", 20000, extra), natural=True,
                                      threads=threads)
                finally:
                    study.CASE = case
                h = r["history"]
                if r["status"] != 0 or not h:
                    print(f"{grid:8s} {label:10s} {threads:7d} failed")
                    continue
                cycles = h[-1][0]
                settled = study.settled_cycle(h, cl, cd)
                to_settled = r["seconds"] * settled / cycles if settled else float("nan")
                row = (cycles, settled, r["seconds"], to_settled)
                if (label, threads) not in rows or row[3] < rows[(label, threads)][3]:
                    rows[(label, threads)] = row
                print(f"{grid:8s} {label:10s} {threads:7d} {cycles:7d} {settled or 0:7d} "
                      f"{r['seconds']:8.2f} {to_settled:12.2f}")
        try:
            f, b1, bn = rows[("former", 1)], rows[("bundled", 1)], rows[("bundled", args.threads)]
        except KeyError:
            continue
        print(f"{grid}: to settled loads {f[3] / bn[3]:.1f} times faster; fewer cycles "
              f"{f[1] / bn[1]:.2f}x, cycle cost on one thread {(f[2] / f[0]) / (b1[2] / b1[0]):.2f}x, "
              f"threads {(b1[2] / b1[0]) / (bn[2] / bn[0]):.2f}x (converged CL {cl:.6f}, CD {cd:.6f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
