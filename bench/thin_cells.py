#!/usr/bin/env python3
"""Why runs on grids with thin, stretched wall cells stall, and what the settings can do there.

Runs the real programs (tarvel, kestranprep, kestran) on O-meshes of bench/grid_family.py and
variants of them, in folders of their own under --work, and reads the run logs and the final
solution dumps. Studies:

  spacing   the bundled settings (multigrid) and one level alone (NUM_LEVELS 1) on O-meshes that
            change one grid property at a time: the first cell at a fixed far field and node
            count, the stretching ratio at a fixed first cell, the far field at a fixed first
            cell, the surface nodes (the wall cells' aspect ratio) at a fixed first cell and
            ratio; per run the last and lowest log10 residual, the swing of the lift over the
            last 500 cycles and the largest entropy error of the final flow, p/rho^gamma against
            the free stream's (0 in an exact Euler flow without shocks).
  cycle     the limit cycle of a stalled run: the run goes on from its state after --cycles
            cycles for 40 more, with a solution dump after every cycle; for each cycle the cell
            whose density changed most, the change in rows 1 to 8 of the column of the cell
            that is most often the largest, and the period of the lift in the run log.
  settings  candidate settings (kestran.conf keys) over the family's stalled cases, 3,000
            cycles each.
  cost      the bundled settings and the candidate that does most on the stalled cases over
            cases that converge with the bundled settings: the last residual and the cycle from
            which the lift stays within 1e-4 of its last value.

Usage: bench/thin_cells.py --study spacing|cycle|settings|cost [--build build/release] [--jobs 5]
       [--cycles 3000] [--mach 0.5] [--work DIR] [--keep]
"""
import argparse
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import grid_family  # noqa: E402
import settings_study  # noqa: E402

GAMMA = 1.4
GRID_LOCK = threading.Lock()

# Variants of the family's O-meshes: (surface nodes, outward nodes, far field, first cell).
VARIANTS = {
    # The far field (200 chords) and the node count of o0012-129x73-r200, first cells 2e-3 .. 1e-4.
    "o0012-129x73-r200-h2e-3": (129, 73, 200.0, 2e-3),
    "o0012-129x73-r200-h1e-3": (129, 73, 200.0, 1e-3),
    "o0012-129x73-r200-h5e-4": (129, 73, 200.0, 5e-4),
    "o0012-129x73-r200-h3e-4": (129, 73, 200.0, 3e-4),
    "o0012-129x73-r200-h2e-4": (129, 73, 200.0, 2e-4),
    # The first cell of o0012-129x73-r200 (1e-4) with gentler stretching: more nodes outward.
    "o0012-129x97-r200": (129, 97, 200.0, 1e-4),
    "o0012-129x145-r200": (129, 145, 200.0, 1e-4),
    # ... at a far field of 20 chords (ratio 1.25), and the 20-chord mesh's own first cell.
    "o0012-129x49-r20-h1e-4": (129, 49, 20.0, 1e-4),
    "o0012-129x49-r20-h5e-4": (129, 49, 20.0, 5e-4),
    # ... with four times the surface nodes: wall cells of a quarter of the aspect ratio.
    "o0012-513x73-r200": (513, 73, 200.0, 1e-4),
}
SPACING_GRIDS = ["o0012-129x73-r200-h2e-3", "o0012-129x73-r200-h1e-3", "o0012-129x73-r200-h5e-4",
                 "o0012-129x73-r200-h3e-4", "o0012-129x73-r200-h2e-4", "o0012-129x73-r200",
                 "o0012-129x97-r200", "o0012-129x145-r200", "o0012-129x49-r20",
                 "o0012-129x49-r20-h5e-4", "o0012-129x49-r20-h1e-4", "o0012-513x73-r200"]

# The cases of the family that stall with the bundled settings (bench/settings_study.md).
STALLED = [("o0012-129x73-r200", "0.5"), ("o0012-129x73-r200", "0.8"),
           ("o0012-129x65-r100", "0.8"), ("o0012-513x97-r50", "0.8"),
           ("o2412-257x81-r50", "0.5"), ("o2412-257x81-r50", "0.8"),
           ("c0012-257+49x81-r50", "0.5"), ("c0012-257+49x81-r50", "0.8"),
           ("c2412-193+41x65-r100", "0.5"), ("c2412-193+41x65-r100", "0.8")]
# Candidates of the settings study (keys changed from the bundled kestran.conf).
CANDIDATES = {
    "bundled": {},
    "pc07": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.7"},
    "pc06": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.6"},
    "pc05": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.5"},
    "c050-pc07": {"SOLVER.CFL_SCALE": "0.5", "SOLVER.MULTIGRID.PROLONG_CFL": "0.7"},
    "c050-pc075": {"SOLVER.CFL_SCALE": "0.5", "SOLVER.MULTIGRID.PROLONG_CFL": "0.75"},
    "c055-pc07": {"SOLVER.CFL_SCALE": "0.55", "SOLVER.MULTIGRID.PROLONG_CFL": "0.7"},
    "pc07-p05": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.7", "SOLVER.MULTIGRID.PROLONG_MAX": "0.5",
                 "SOLVER.MULTIGRID.PROLONG_MIN": "0.5"},
    "s3-c070-pc07": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.7",
                     "SOLVER.MULTIGRID.PROLONG_CFL": "0.7"},
    "s3-c070-pc06": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.7",
                     "SOLVER.MULTIGRID.PROLONG_CFL": "0.6"},
}
ONE_LEVEL = {"SOLVER.MULTIGRID.NUM_LEVELS": "1"}
# Cases that converge with the bundled settings, for the price of a candidate (study cost).
CONVERGING = [("o0012-129x49-r20", "0.5"), ("o0012-129x49-r20", "0.8"), ("o0012-257x97-r20", "0.5"),
              ("c0012-129+33x49-r20", "0.5"), ("o0012-129x65-r100", "0.5")]
COST_CANDIDATES = ("bundled", "c050-pc07", "c050-pc075")


def make_grid(name, cache, build):
    """The grid file of a family grid or of a variant, made once into `cache`."""
    if name in VARIANTS:
        ni, nj, far, h = VARIANTS[name]
        grid_family.FAMILY.setdefault(name, ("O", "0012", ni, 0, nj, far, h))
    path = os.path.join(cache, name + ".mxg")
    with GRID_LOCK:
        if not os.path.exists(path):
            grid_family.make(name, cache, os.path.join(build, "bin", "tarvel"))
    return path


def run(build, work, grid_path, tag, mach, cycles, keys, restart=None):
    """One kestranprep + kestran run of `cycles` cycles in folder `work/tag` (the tolerance out of
    reach); `restart`: a run folder whose last dump the run starts from. Returns the folder, the
    exit status of kestran and the run-log history of settings_study.read_history."""
    folder = os.path.join(work, tag)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(grid_path, os.path.join(folder, "naca0012.mxg"))
    keys = dict(keys)
    keys.update({"FLOW.MACH": mach, "SOLVER.MAX_CYCLES": str(cycles), "SOLVER.MIN_CYCLES": str(cycles),
                 "SOLVER.RESID_TOLERANCE": "1.0E-30", "OUTPUT.VERBOSE": "NO"})
    keys.setdefault("OUTPUT.STEADY.SOLN_FREQ", "1000000")
    if restart:
        shutil.copytree(os.path.join(restart, "SOLUTION"), os.path.join(folder, "RESTART"))
        last = sorted(os.listdir(os.path.join(folder, "RESTART")))[-1].split("_")[3]
        keys.update({"SIM.RESTART": "YES", "SIM.RESTART_PATH": "./RESTART",
                     "SIM.RESTART_OUTPUT_NUM": str(int(last))})
    text = open(os.path.join(ROOT, "examples", "naca0012", "kestran.conf")).read()
    with open(os.path.join(folder, "kestran.conf"), "w") as f:
        f.write(settings_study.control_with(text, keys))
    status = settings_study.run_program(os.path.join(build, "bin", "kestranprep"), folder, "",
                                        "kestranprep.console")
    if status == 0:
        status = settings_study.run_program(os.path.join(build, "bin", "kestran"), folder, "",
                                            "kestran.console", threads=1)
    return folder, status, settings_study.read_history(os.path.join(folder, "kestran.log"))


def dump(folder, number=None):
    """Block 1 of a solution dump (the last one, or dump `number`): (I, J, rows of rho, rho u,
    rho v, rho w, rho E), cell (i, j) at row (j - 1) I + i - 1."""
    blocks = grid_family.read_grid(os.path.join(folder, "naca0012.mxg"))
    ni, nj = blocks[0][0], blocks[0][1]
    names = sorted(n for n in os.listdir(os.path.join(folder, "SOLUTION"))
                   if n.startswith("block_out_0001_") and n.endswith("_1"))
    name = names[-1] if number is None else f"block_out_0001_{number:04d}_1"
    rows = [[float(v) for v in line.split()] for line in open(os.path.join(folder, "SOLUTION", name))
            if line.strip()]
    return ni - 1, nj - 1, rows


def entropy_error(row):
    rho, ru, rv, rw, re = row
    p = (GAMMA - 1.0) * (re - 0.5 * (ru * ru + rv * rv + rw * rw) / rho)
    return GAMMA * p / rho ** GAMMA - 1.0


def wall_cells(grid_path):
    """The first cell h, the largest and median aspect ratio (surface cell length over h) of the
    wall row of block 1 (an O-mesh), and the smallest and largest outward stretching ratio
    there (second cell over first)."""
    ni, nj, pts, _ = grid_family.read_grid(grid_path)[0]
    aspect, ratio, first = [], [], []
    for i in range(ni - 1):
        p0, p1, q0 = pts[i], pts[i + 1], pts[ni + i]
        q1 = pts[2 * ni + i]
        h = math.dist(p0, q0)
        aspect.append(math.dist(p0, p1) / h)
        ratio.append(math.dist(q0, q1) / h)
        first.append(h)
    aspect.sort()
    return min(first), aspect[-1], aspect[len(aspect) // 2], min(ratio), max(ratio)


def summary(status, history):
    if not history:
        return "no log"
    tail = history[-500:]
    swing = max(r[2] for r in tail) - min(r[2] for r in tail)
    text = f"{history[-1][1]:.2f} / {min(r[1] for r in history):.2f} / {swing:.1e}"
    return text if status == 0 else f"d{history[-1][0]} ({text})"


def study_spacing(args, pool):
    jobs = {}
    for grid in SPACING_GRIDS:
        path = make_grid(grid, args.cache, args.build)
        for mode, keys in (("mg", {}), ("one", ONE_LEVEL)):
            tag = f"spacing-{grid}-{mode}"
            jobs[(grid, mode)] = pool.submit(run, args.build, args.work, path, tag, args.mach,
                                             args.cycles, keys)
    print(f"Mach {args.mach}, {args.cycles} cycles. Outcome: last / lowest log10 residual / swing of CL over"
          " the last 500 cycles (d<n>: diverged at cycle n); entropy: the largest entropy error of the"
          " final flow.\n")
    print("| grid | far field | first cell | ratio | wall aspect ratio max / median |"
          " multigrid (bundled) | entropy | one level | entropy |")
    print("|---|---|---|---|---|---|---|---|---|")
    for grid in SPACING_GRIDS:
        path = os.path.join(args.cache, grid + ".mxg")
        h, amax, amed, rmin, rmax = wall_cells(path)
        far = grid_family.FAMILY[grid][5]
        cells = []
        for mode in ("mg", "one"):
            folder, status, history = jobs[(grid, mode)].result()
            ent = "-"
            if status == 0:
                ent = f"{max(entropy_error(r) for r in dump(folder)[2]):.3f}"
            cells += [summary(status, history), ent]
            if not args.keep:
                shutil.rmtree(folder, ignore_errors=True)
        print(f"| {grid} | {far:g} | {h:.1e} | {rmin:.3f} | {amax:.0f} / {amed:.0f} | " + " | ".join(cells) + " |")


def period(values):
    """The lag (2 .. len/4) of the largest autocorrelation of a series."""
    n = len(values)
    mean = sum(values) / n
    v = [x - mean for x in values]
    best, lag = -2.0, 0
    for k in range(2, n // 4):
        num = sum(v[t] * v[t + k] for t in range(n - k))
        den = math.sqrt(sum(x * x for x in v[:n - k]) * sum(x * x for x in v[k:])) or 1.0
        if num / den > best:
            best, lag = num / den, k
    return lag, best


def study_cycle(args, pool):
    grid = "o0012-129x73-r200"
    path = make_grid(grid, args.cache, args.build)
    for mode, keys in (("one level", ONE_LEVEL), ("multigrid", {})):
        folder, status, history = run(args.build, args.work, path, "cycle-" + mode.replace(" ", ""),
                                      "0.5", args.cycles, keys)
        more, status2, h2 = run(args.build, args.work, path, "cycle-more-" + mode.replace(" ", ""),
                                "0.5", 40, dict(keys, **{"OUTPUT.STEADY.SOLN_FREQ": "1"}), restart=folder)
        lag, corr = period([r[2] for r in history[-1000:]])
        print(f"\n{grid}, Mach 0.5, {mode}: {args.cycles} cycles, last log10 residual "
              f"{history[-1][1]:.2f}; the lift over the last 1000 cycles repeats best after {lag} "
              f"cycles (autocorrelation {corr:.2f}).")
        I, J, first = dump(more, 1)
        states = [first] + [dump(more, n)[2] for n in range(2, 41)]
        where = []
        for a, b in zip(states, states[1:]):
            d = [(abs(y[0] - x[0]), k) for k, (x, y) in enumerate(zip(a, b))]
            k = max(d)[1]
            where.append((k % I + 1, k // I + 1))
        rows = [w[1] for w in where]
        print("largest one-cycle density change, cells (i, j) of cycles 1..39 after the restart: "
              + " ".join(f"({i},{j})" for i, j in where))
        print(f"row j of the largest change: " + ", ".join(f"{j}: {rows.count(j)}" for j in sorted(set(rows))))
        column = max(set(w[0] for w in where), key=lambda i: sum(1 for w in where if w[0] == i))
        print(f"density change per cycle in column i = {column}, rows j = 1..8 (cycles 1..16):")
        for n, (a, b) in enumerate(zip(states[:17], states[1:17]), start=1):
            print(f"  {n:2d} " + " ".join(f"{b[(j - 1) * I + column - 1][0] - a[(j - 1) * I + column - 1][0]:+.3f}"
                                          for j in range(1, 9)))
        ent = [entropy_error(r) for r in states[-1]]
        k = max(range(len(ent)), key=lambda n: ent[n])
        print(f"largest entropy error {ent[k]:.3f} at cell ({k % I + 1}, {k // I + 1}); by row j = 1..12, the"
              " largest: " + " ".join(f"{max(ent[(j - 1) * I:j * I]):.2f}" for j in range(1, 13)))
        if not args.keep:
            for f in (folder, more):
                shutil.rmtree(f, ignore_errors=True)


def settled(history):
    """The first cycle from which the lift stays within 1e-4 of its last value."""
    last = history[-1][2]
    return 1 + max([r[0] for r in history if abs(r[2] - last) > 1e-4] or [0])


def candidate_table(args, pool, cases, names, prefix, cell):
    """A table of `cases` (grid, Mach number) against the candidates `names`, `args.cycles`
    cycles each; `cell(status, history)` is the entry of a run."""
    jobs = {}
    for grid, mach in cases:
        path = make_grid(grid, args.cache, args.build)
        for name in names:
            jobs[(grid, mach, name)] = pool.submit(run, args.build, args.work, path,
                                                   f"{prefix}-{grid}-{mach}-{name}", mach,
                                                   args.cycles, CANDIDATES[name])
    print("| grid | M | " + " | ".join(names) + " |")
    print("|---|---|" + "---|" * len(names))
    for grid, mach in cases:
        cells = []
        for name in names:
            folder, status, history = jobs[(grid, mach, name)].result()
            cells.append(cell(status, history))
            if not args.keep:
                shutil.rmtree(folder, ignore_errors=True)
        print(f"| {grid} | {mach} | " + " | ".join(cells) + " |")


def study_cost(args, pool):
    print(f"{args.cycles} cycles. Last log10 residual, and the cycle from which the lift stays within"
          " 1e-4 of its last value.\n")
    candidate_table(args, pool, CONVERGING, COST_CANDIDATES, "cost",
                    lambda status, history: f"{history[-1][1]:.2f}, {settled(history)}"
                    if status == 0 and history else summary(status, history))


def study_settings(args, pool):
    print(f"{args.cycles} cycles. Last / lowest log10 residual / swing of CL over the last 500 cycles;"
          " d<n>: diverged at cycle n.\n")
    candidate_table(args, pool, STALLED, list(CANDIDATES), "settings", summary)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--study", required=True, choices=("spacing", "cycle", "settings", "cost"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--cycles", type=int, default=3000)
    ap.add_argument("--mach", default="0.5", help="the Mach number of the spacing study")
    ap.add_argument("--work", default=None)
    ap.add_argument("--keep", action="store_true", help="keep the run folders")
    return run_study(ap.parse_args(), "kes-thin-",
                     {"spacing": study_spacing, "cycle": study_cycle, "settings": study_settings,
                      "cost": study_cost})


def run_study(args, prefix, studies):
    """Runs studies[args.study](args, pool) with the build and work folders of `args` made
    absolute (a fresh temporary folder named `prefix`... when --work is not given), the grid cache
    args.cache in the work folder, and a pool of at most five workers."""
    args.build = os.path.abspath(args.build)
    args.work = args.work or tempfile.mkdtemp(prefix=prefix)
    args.cache = os.path.join(args.work, "grids")
    os.makedirs(args.cache, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(args.jobs, 5)) as pool:
        studies[args.study](args, pool)
    return 0


if __name__ == "__main__":
    sys.exit(main())
