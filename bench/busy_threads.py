#!/usr/bin/env python3
"""Wall time of kestran's default thread count beside one thread, on an idle machine and while
other processes keep part of the cores busy.

For each grid (the bundled NACA 0012 case, 129 x 49, and its 257 x 97 refinement, both with the
bundled kestran.conf, stopped by the monitor as a user's run is) the script runs kestran
  one thread   OMP_NUM_THREADS=1;
  default      OMP_NUM_THREADS, OMP_WAIT_POLICY and GOMP_SPINCOUNT unset, as a new user runs it;
first with nothing of its own running beside it ("idle"), then while it keeps --busy of the cores
busy with bounded busy loops that it starts and stops itself ("busy"). It prints the wall times
(the fastest of --repeat runs), the ratio default / one thread, the thread line of the run log
and the load that other processes put on the machine during the runs (cores' worth of busy time
from /proc/stat, less the time of kestran itself): on a shared machine "idle" is only as idle as
the others leave it. With --baseline the same runs are made with the programs of another build
(e.g. /work/main/build/release, the build before the thread defaults) for a table of before and
after. A run that takes longer than --timeout seconds is stopped and shown as "> timeout".

Usage: bench/busy_threads.py [--build build/release] [--baseline DIR] [--grid 129x49]
                             [--busy 0.5] [--repeat 3] [--timeout 120]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CASE = os.path.join(ROOT, "examples", "naca0012")
GRIDS = {"129x49": (129, 49), "257x97": (257, 97)}
THREAD_VARIABLES = ("OMP_NUM_THREADS", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT",
                    "KESTRAN_CELLS_PER_THREAD")


def prepare(build, work, grid):
    """A folder with the grid of `grid` made and split, and the bundled kestran.conf."""
    ni, nj = GRIDS[grid]
    folder = tempfile.mkdtemp(prefix=f"kes-busy-{grid}-", dir=work)
    shutil.copy(os.path.join(CASE, "naca0012.dat"), folder)
    shutil.copy(os.path.join(CASE, "kestran.conf"), folder)
    with open(os.path.join(folder, "tarvel.conf"), "w") as f:
        f.write(f"GRID.TYPE = O\nSURFACE.NI = {ni}\nGRID.NJ = {nj}\nGRID.FARFIELD = 20.0\n"
                "INPUT.SURFACEFILE = naca0012.dat\nOUTPUT.GRIDFILE = naca0012\n")
    for exe, answers in (("tarvel", "\n\n\n\n"), ("kestranprep", "")):
        with open(os.path.join(folder, exe + ".console"), "w") as out:
            if subprocess.run([os.path.join(build, "bin", exe)], cwd=folder, input=answers,
                              text=True, stdout=out, stderr=subprocess.STDOUT).returncode:
                sys.exit(f"{exe} failed in {folder}")
    return folder


def machine_times():
    """(busy, total) clock ticks of all cores since boot."""
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:9]]
    busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7]
    return busy, busy + v[3] + v[4]


def run_kestran(build, prepared, work, threads, timeout):
    """(wall seconds or None past the timeout, the run log's thread line, others' busy cores)."""
    folder = tempfile.mkdtemp(prefix="kes-busy-run-", dir=work)
    shutil.copytree(prepared, folder, dirs_exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in THREAD_VARIABLES}
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    busy0, total0 = machine_times()
    own0 = os.times()
    start = time.monotonic()
    with open(os.path.join(folder, "kestran.console"), "w") as out:
        p = subprocess.Popen([os.path.join(build, "bin", "kestran")], cwd=folder,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env)
        try:
            status = p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            status = None
    seconds = time.monotonic() - start
    busy1, total1 = machine_times()
    own1 = os.times()
    tick = os.sysconf("SC_CLK_TCK")
    cores = os.cpu_count()
    own = (own1.children_user + own1.children_system) - (own0.children_user + own0.children_system)
    span = (total1 - total0) / tick / cores
    others = max(0.0, ((busy1 - busy0) / tick - own) / span) if span > 0 else float("nan")
    line = "-"
    try:
        for text in open(os.path.join(folder, "kestran.log")):
            if "THREADS:" in text:
                line = text.strip()
                break
    except OSError:
        pass
    shutil.rmtree(folder, ignore_errors=True)
    if status not in (0, None):
        sys.exit(f"kestran failed ({status}) on {prepared}")
    return (seconds if status == 0 else None), line, others


class BusyLoops:
    """`count` processes that spin until stopped, or for at most `limit` seconds."""

    def __init__(self, count, limit):
        code = f"import time\nend = time.monotonic() + {limit}\nwhile time.monotonic() < end: pass\n"
        self.procs = [subprocess.Popen([sys.executable, "-c", code]) for _ in range(count)]
        time.sleep(0.5)

    def stop(self):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            p.wait()


def best(times):
    done = [t for t in times if t is not None]
    return min(done) if len(done) == len(times) else None


def shown(t, timeout):
    return f"> {timeout:.0f}" if t is None else f"{t:.3f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--baseline", default=None, help="another build, run the same way")
    ap.add_argument("--grid", default=None, help="only this grid, e.g. 129x49")
    ap.add_argument("--busy", type=float, default=0.5, help="share of the cores kept busy")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--modes", default="idle,busy")
    args = ap.parse_args()
    builds = [("after", os.path.abspath(args.build))]
    if args.baseline:
        builds.insert(0, ("before", os.path.abspath(args.baseline)))
    work = tempfile.mkdtemp(prefix="kes-busy-")
    cores = os.cpu_count()
    loops = max(1, round(args.busy * cores))
    print(f"{cores} cores; busy runs keep {loops} of them busy")
    print(f"{'grid':7s} {'machine':7s} {'build':6s} {'1 thread s':>10s} {'default s':>10s} "
          f"{'ratio':>6s} {'others':>6s}  run log")
    try:
        for grid in GRIDS:
            if args.grid and grid != args.grid:
                continue
            prepared = prepare(builds[-1][1], work, grid)
            for mode in args.modes.split(","):
                busy = BusyLoops(loops, 3600) if mode == "busy" else None
                try:
                    for name, build in builds:
                        one, default, others, line = [], [], [], "-"
                        for _ in range(args.repeat):
                            t, _, o = run_kestran(build, prepared, work, 1, args.timeout)
                            one.append(t)
                            others.append(o)
                            t, line, o = run_kestran(build, prepared, work, None, args.timeout)
                            default.append(t)
                            others.append(o)
                        t1, td = best(one), best(default)
                        ratio = f"{td / t1:6.2f}" if t1 and td else "     -"
                        print(f"{grid:7s} {mode:7s} {name:6s} {shown(t1, args.timeout):>10s} "
                              f"{shown(td, args.timeout):>10s} {ratio} "
                              f"{sum(others) / len(others):6.1f}  {line}", flush=True)
                finally:
                    if busy:
                        busy.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
