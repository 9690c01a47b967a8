#!/usr/bin/env python3
"""Runs of the monitor and advice study (bench/monitor_study.md): one case, a few candidates.

Each run goes through the real programs: bench/grid_family.py makes the grid (its ADVICE,
VISCOUS or FAMILY entries), kestranprep splits it, kestran runs with the case file of an example
and the candidate's keys, the tolerance out of reach unless --natural. Per run it prints the last
log10 residual, the swing and drift of CL and CD over the last 1,000 cycles, the last loads and
the cycle from which CL stays within 1e-4 and CD within 1e-5 of the last values; with --natural,
the cycle at which the run's own tolerance stopped it.

Usage:
  bench/advice_study.py --grid NAME --conf examples/naca0012-laminar --cycles 8000 \\
      [--keys KEY=VALUE,KEY=VALUE] [--jobs 2] [--threads 1] [--keep DIR] [--natural] \\
      [--candidates 'name:KEY=V,KEY=V;name2:KEY=V'] [--save results.jsonl]
"""
import argparse
import concurrent.futures
import json
import math
import os
import shutil
import sys
import tempfile
import threading
import time

import grid_family
import settings_study as study

ROOT = study.ROOT
GRID_LOCK = threading.Lock()


def parse_keys(text):
    keys = {}
    for item in filter(None, (text or "").split(",")):
        k, v = item.split("=", 1)
        keys[k.strip().upper()] = v.strip()
    return keys


def make_grid(build, work, grid):
    cache = os.path.join(work, "grids")
    path = os.path.join(cache, grid + ".mxg")
    with GRID_LOCK:
        if not os.path.exists(path):
            grid_family.make(grid, cache, os.path.join(build, "bin", "tarvel"))
    return path


def one_run(build, work, grid, conf, cycles, keys, natural, threads, keep):
    folder = tempfile.mkdtemp(prefix="kes-advice-", dir=work)
    shutil.copy(make_grid(build, work, grid), os.path.join(folder, "grid.mxg"))
    text = open(os.path.join(conf, "kestran.conf")).read()
    k = {"SIM.MESH_FILENAME": "grid.mxg", "SOLVER.MAX_CYCLES": str(cycles),
         "OUTPUT.STEADY.SOLN_FREQ": "1000000", "OUTPUT.STEADY.VORT_FREQ": "1000000",
         "OUTPUT.STEADY.STATE_FREQ": "1000000", "OUTPUT.VERBOSE": "NO"}
    if not natural:
        k.update({"SOLVER.RESID_TOLERANCE": "1.0E-30", "SOLVER.MIN_CYCLES": str(cycles)})
    k.update(keys)
    with open(os.path.join(folder, "kestran.conf"), "w") as f:
        f.write(study.control_with(text, k))
    bin_dir = os.path.join(build, "bin")
    status = study.run_program(os.path.join(bin_dir, "kestranprep"), folder, "", "prep.console")
    seconds = None
    if status == 0:
        start = time.monotonic()
        status = study.run_program(os.path.join(bin_dir, "kestran"), folder, "", "kestran.console",
                                   threads)
        seconds = time.monotonic() - start
    history = study.read_history(os.path.join(folder, "kestran.log"))
    tail = open(os.path.join(folder, "kestran.console")).read().splitlines()[-2:] \
        if os.path.exists(os.path.join(folder, "kestran.console")) else []
    if keep:
        dest = os.path.join(keep, f"{grid}-" + "-".join(f"{a.split('.')[-1]}{b}" for a, b in keys.items()))
        shutil.rmtree(dest, ignore_errors=True)
        shutil.copytree(folder, dest, ignore=shutil.ignore_patterns("SOLUTION", "*.mxg", "grid.*"))
    shutil.rmtree(folder, ignore_errors=True)
    return {"grid": grid, "keys": keys, "status": status, "seconds": seconds,
            "history": history, "tail": tail}


def summary(r, span=1000):
    h = [row for row in r["history"] if all(math.isfinite(v) for v in row[1:4])]
    if not h:
        return f"{r['grid']} {r['keys']}: no history, status {r['status']} {r['tail']}"
    last = h[-2] if len(h) > 1 and h[-1][0] == h[-2][0] + 1 and h[-1][2:4] == h[-2][2:4] else h[-1]
    tail = [row for row in h if row[0] > last[0] - span]
    cl = [row[2] for row in tail]
    cd = [row[3] for row in tail]
    bad = 0
    for row in h:
        if abs(row[2] - last[2]) > 1e-4 or abs(row[3] - last[3]) > 1e-5:
            bad = row[0]
    settled = bad + 1 if bad < last[0] else None
    best = min(row[1] for row in h)
    keys = ",".join(f"{k.split('.')[-1]}={v}" for k, v in r["keys"].items())
    return (f"{r['grid']:28s} {keys:40s}"
            f" st {r['status']} n {last[0]:6d} res {last[1]:6.2f} (min {best:6.2f})"
            f" CL {last[2]:.5f} swing {max(cl) - min(cl):.1e} CD {last[3]:.6f}"
            f" swing {max(cd) - min(cd):.1e} drift {cd[-1] - cd[0]:+.1e}"
            f" settled {settled} {r['seconds'] and round(r['seconds'])} s")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "advice-runs"))
    ap.add_argument("--grid", action="append", required=True)
    ap.add_argument("--conf", required=True)
    ap.add_argument("--cycles", type=int, default=8000)
    ap.add_argument("--keys", default="")
    ap.add_argument("--candidates", default="base:")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--natural", action="store_true")
    ap.add_argument("--keep")
    ap.add_argument("--save")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    base = parse_keys(a.keys)
    runs = []
    for grid in a.grid:
        for cand in a.candidates.split(";"):
            name, _, text = cand.partition(":")
            keys = dict(base)
            keys.update(parse_keys(text))
            runs.append((grid, keys))
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = [pool.submit(one_run, a.build, a.work, g, os.path.join(ROOT, a.conf), a.cycles, k,
                               a.natural, a.threads, a.keep) for g, k in runs]
        for f in concurrent.futures.as_completed(futures):
            r = f.result()
            print(summary(r), flush=True)
            if a.save:
                with open(a.save, "a") as out:
                    out.write(json.dumps(r) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
