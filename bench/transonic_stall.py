#!/usr/bin/env python3
"""Why transonic Euler runs stall on grids with thin wall cells (Mach 0.8, 1.25 degrees).

Runs the real programs (tarvel, kestranprep, kestran) on grids of bench/grid_family.py, through the
helpers of bench/thin_cells.py, and reads the run logs and the solution dumps. Studies:

  levels  the stalled cases (and two that converge) with the bundled settings, with one level
          alone (NUM_LEVELS 1, --long cycles), and with every local build given by --variant; per
          run the last / lowest log10 residual and the swing of the lift over the last 500 cycles.
  cycle   the limit cycle of o0012-129x65-r100 (or --grid): the period of the drag (the spacing of
          its maxima over the second half of the run), then --dumps more cycles from the run's
          end with a solution dump after every cycle: the cells where the density oscillates
          most, the path of the largest one-cycle density change, and the pressure sensor of the
          i faces at the shock foot (rows 1 to 3) against the 1/120 at which their fourth
          difference gives way.
  wall    the flow behind the upper-surface shock of the final dump of each build (the bundled
          release and every --variant): Mach number and entropy error p/rho^gamma against the free
          stream's, by row, at stations behind the shock.

A variant is NAME=DIR, DIR a build folder holding bin/ (a local build of the solver with one rule
changed); its runs use the bundled settings as they stand.

Usage: bench/transonic_stall.py --study levels|cycle|wall [--build build/release] [--jobs 5]
       [--cycles 3000] [--long 30000] [--variant NAME=DIR ...] [--grid NAME] [--work DIR] [--keep]
"""
import argparse
import math
import os
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import grid_family  # noqa: E402
import thin_cells  # noqa: E402

GAMMA = 1.4
MACH = "0.8"
# The cases that stall at Mach 0.8 with the bundled settings, and two that converge.
STALLED = ["o0012-129x65-r100", "o0012-129x73-r200", "o0012-513x97-r50", "o2412-257x81-r50",
           "c2412-193+41x65-r100"]
CONVERGING = ["o0012-129x49-r20", "o0012-257x97-r20"]
ONE_LEVEL = {"SOLVER.MULTIGRID.NUM_LEVELS": "1"}


def variants(args):
    out = []
    for text in args.variant or []:
        name, folder = text.split("=", 1)
        out.append((name, os.path.abspath(folder)))
    return out


def pressure(row):
    rho, ru, rv, rw, re = row
    return (GAMMA - 1.0) * (re - 0.5 * (ru * ru + rv * rv + rw * rw) / rho)


def mach_number(row):
    rho, ru, rv, rw = row[:4]
    return math.sqrt(ru * ru + rv * rv + rw * rw) / rho / math.sqrt(GAMMA * pressure(row) / rho)


def cell_centres(folder):
    """The centre of cell (i, j) of block 1 of a run folder's grid: centre(i, j) -> [x, y, z]."""
    blocks = grid_family.read_grid(os.path.join(folder, "naca0012.mxg"))
    ni, pts = blocks[0][0], blocks[0][2]

    def centre(i, j):
        a = [pts[(j - 1) * ni + i - 1], pts[(j - 1) * ni + i], pts[j * ni + i - 1], pts[j * ni + i]]
        return [sum(q[k] for q in a) / 4 for k in range(3)]
    return centre


def study_levels(args, pool):
    columns = [("bundled", args.build, {}, args.cycles), ("one level", args.build, ONE_LEVEL, args.long)]
    columns += [(name, folder, {}, args.cycles) for name, folder in variants(args)]
    jobs = {}
    for grid in STALLED + CONVERGING:
        path = thin_cells.make_grid(grid, args.cache, args.build)
        for name, folder, keys, cycles in columns:
            tag = f"levels-{grid}-{name.replace(' ', '')}"
            jobs[(grid, name)] = pool.submit(thin_cells.run, folder, args.work, path, tag, MACH,
                                             cycles, keys)
    print(f"Mach {MACH}. Last / lowest log10 residual / swing of CL over the last 500 cycles, and the"
          " last CL; " + ", ".join(f"{n}: {c} cycles" for n, _, _, c in columns) + ".\n")
    print("| grid | levels | " + " | ".join(n for n, _, _, _ in columns) + " |")
    print("|---|---|" + "---|" * len(columns))
    for grid in STALLED + CONVERGING:
        cells, levels = [], "-"
        for name, _, _, _ in columns:
            folder, status, history = jobs[(grid, name)].result()
            text = thin_cells.summary(status, history)
            cells.append(text + (f", {history[-1][2]:.4f}" if history else ""))
            if name == "bundled":
                for line in open(os.path.join(folder, "kestran.log")):
                    if "NMESH" in line:
                        levels = line.split("=")[1].strip()
            if not args.keep:
                shutil.rmtree(folder, ignore_errors=True)
        print(f"| {grid} | {levels} | " + " | ".join(cells) + " |")


def face_sensor(p, I, J, i, j):
    """The pressure sensor of cell (i, j) of a dump's pressures p, the wall face (j = 1) left out
    as the dissipation leaves it out."""
    c = p[(j - 1) * I + i - 1]
    num = p[(j - 1) * I + i] - 2 * c + p[(j - 1) * I + i - 2]
    den = p[(j - 1) * I + i] + 2 * c + p[(j - 1) * I + i - 2]
    for jj in (j - 1, j + 1):
        if 1 <= jj <= J:
            num += p[(jj - 1) * I + i - 1] - c
            den += p[(jj - 1) * I + i - 1] + c
    return abs(num) / den


def study_cycle(args, pool):
    grid = args.grid or "o0012-129x65-r100"
    path = thin_cells.make_grid(grid, args.cache, args.build)
    folder, status, history = thin_cells.run(args.build, args.work, path, "cycle", MACH, args.cycles, {})
    half = history[len(history) // 2:-1]
    peaks = [b[0] for a, b, c in zip(half, half[1:], half[2:]) if b[3] > a[3] and b[3] >= c[3]]
    spacing = [b - a for a, b in zip(peaks, peaks[1:])]
    tail = history[-500:-1]
    print(f"{grid}, Mach {MACH}, {args.cycles} cycles: last log10 residual {history[-2][1]:.2f}; CL "
          f"{min(r[2] for r in tail):.5f} .. {max(r[2] for r in tail):.5f}, CD {min(r[3] for r in tail):.6f}"
          f" .. {max(r[3] for r in tail):.6f} over the last 500 cycles; {len(peaks)} maxima of CD in the"
          f" second half, {min(spacing or [0])} to {max(spacing or [0])} cycles apart"
          f" (mean {sum(spacing) / max(1, len(spacing)):.1f}).")
    more, status, _ = thin_cells.run(args.build, args.work, path, "cycle-more", MACH, args.dumps,
                                     {"OUTPUT.STEADY.SOLN_FREQ": "1"}, restart=folder)
    I, J, _ = thin_cells.dump(more, 1)
    states = [thin_cells.dump(more, n)[2] for n in range(1, args.dumps + 1)]
    centre = cell_centres(more)

    n = len(states)
    rms = []
    for k in range(I * J):
        v = [s[k][0] for s in states]
        m = sum(v) / n
        rms.append(math.sqrt(sum((x - m) ** 2 for x in v) / n))
    print(f"\nDensity oscillation over {n} cycles (rms), the largest cell of each row j = 1 .. 30:")
    for j in range(1, min(J, 30) + 1):
        row = rms[(j - 1) * I:j * I]
        i = max(range(I), key=lambda q: row[q]) + 1
        x, _, z = centre(i, j)
        print(f"  j {j:2d}: {row[i - 1]:.2e} at i {i} (x {x:.3f}, z {z:.4f})")
    path_cells = []
    for a, b in zip(states, states[1:]):
        k = max(range(I * J), key=lambda q: abs(b[q][0] - a[q][0]))
        path_cells.append((k % I + 1, k // I + 1))
    print("\nThe cell of the largest one-cycle density change, cycle by cycle: "
          + " ".join(f"({i},{j})" for i, j in path_cells))
    # The shock foot: the column of the largest pressure rise along the wall row, upper surface.
    p0 = [pressure(r) for r in states[-1]]
    upper = [i for i in range(2, I) if centre(i, 1)[2] > 0 and 0.2 < centre(i, 1)[0] < 0.95]
    foot = max(upper, key=lambda i: p0[i] - p0[i - 2])
    cols = range(foot - 4, foot + 5)
    pressures = [[pressure(r) for r in s] for s in states]
    print(f"\nShock foot at i = {foot} (x {centre(foot, 1)[0]:.3f}). Face sensor of i faces"
          f" {cols[0]} .. {cols[-1]} (mean of the two cells, x 1000; 1/120 = 8.33), rows 1 to 3, its"
          " range over the cycles, and the faces whose sensor crosses 1/120 from one cycle to the next:")
    for j in (1, 2, 3):
        values = [[0.5 * (face_sensor(p, I, J, i - 1, j) + face_sensor(p, I, J, i, j)) for i in cols]
                  for p in pressures]
        ranges = " ".join(f"{1000 * min(v[q] for v in values):.2f}-{1000 * max(v[q] for v in values):.2f}"
                          for q in range(len(cols)))
        crossings = sum(1 for a, b in zip(values, values[1:]) for q in range(len(cols))
                        if (a[q] - 1 / 120) * (b[q] - 1 / 120) < 0)
        print(f"  j {j}: {ranges}; crossings {crossings}")
    if not args.keep:
        for f in (folder, more):
            shutil.rmtree(f, ignore_errors=True)


def study_wall(args, pool):
    builds = [("bundled", args.build)] + variants(args)
    grids = [args.grid] if args.grid else ["o0012-129x49-r20", "o0012-129x65-r100", "o0012-129x73-r200"]
    jobs = {}
    for grid in grids:
        path = thin_cells.make_grid(grid, args.cache, args.build)
        for name, folder in builds:
            jobs[(grid, name)] = pool.submit(thin_cells.run, folder, args.work, path,
                                             f"wall-{grid}-{name}", MACH, args.cycles, {})
    for grid in grids:
        for name, _ in builds:
            folder, status, history = jobs[(grid, name)].result()
            I, J, st = thin_cells.dump(folder)
            centre = cell_centres(folder)

            p = [pressure(r) for r in st]
            upper = [i for i in range(2, I) if centre(i, 1)[2] > 0 and 0.2 < centre(i, 1)[0] < 0.95]
            foot = max(upper, key=lambda i: p[i] - p[i - 2])
            stations = [i for i in upper if centre(i, 1)[0] >= centre(foot, 1)[0] + 0.08][::3][:5]
            print(f"\n{grid}, {name}, {args.cycles} cycles: last log10 residual {history[-1][1]:.2f}, CL"
                  f" {history[-1][2]:.5f}, CD {history[-1][3]:.6f}; shock foot at x {centre(foot, 1)[0]:.3f}."
                  " Mach number / entropy error by row behind it:")
            print("| j | height | " + " | ".join(f"x = {centre(i, 1)[0]:.3f}" for i in stations) + " |")
            print("|---|---|" + "---|" * len(stations))
            for j in (1, 2, 3, 4, 6, 8, 10, 12, 14, 16, 20):
                if j > J:
                    continue
                # Height of the cell centre over the wall: from cell 1's centre, plus its own
                # height (half the distance to cell 2's centre is near enough on these grids).
                h = math.dist(centre(stations[0], j), centre(stations[0], 1)) + 0.5 * math.dist(
                    centre(stations[0], 2), centre(stations[0], 1)) / 1.1
                cells = [st[(j - 1) * I + i - 1] for i in stations]
                print(f"| {j} | {h:.1e} | " + " | ".join(
                    f"{mach_number(c):.3f} / {thin_cells.entropy_error(c):.3f}" for c in cells) + " |")
            if not args.keep:
                shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--study", required=True, choices=("levels", "cycle", "wall"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--variant", action="append", help="NAME=DIR: a local build to compare")
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--cycles", type=int, default=3000)
    ap.add_argument("--long", type=int, default=30000, help="cycles of the one-level runs")
    ap.add_argument("--dumps", type=int, default=80, help="cycles with a dump each (study cycle)")
    ap.add_argument("--grid", default=None)
    ap.add_argument("--work", default=None)
    ap.add_argument("--keep", action="store_true", help="keep the run folders")
    return thin_cells.run_study(ap.parse_args(), "kes-transonic-",
                                {"levels": study_levels, "cycle": study_cycle, "wall": study_wall})


if __name__ == "__main__":
    sys.exit(main())
