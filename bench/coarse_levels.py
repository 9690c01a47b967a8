#!/usr/bin/env python3
"""Why multigrid runs blow up on their coarse levels on some grids of the family.

A coarse level of a grid is the grid with every other node dropped, level by level: the same
first-cell height summed over 2, 4, 8 fine cells, and a wall-normal stretching ratio r that
becomes r^2, r^4, r^8. This script compares, for a few O-meshes of bench/grid_family.py and
variants of them, the multigrid run of the grid (every level the grid allows, the bundled
settings with PROLONG_CFL 1.0 and 0.8) with single-level runs of its coarsened grids, each run
as a fine grid of its own at the bundled CFL_SCALE 0.65 and lower: the coarse levels of a grid
blow up exactly where its coarsened grids do alone.

Usage: bench/coarse_levels.py [--build build/release] [--cycles 150]
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import grid_family  # noqa: E402

# name: (surface nodes, outward nodes, far field, first cell); family grids and variants that
# keep the far field and change the first cell, or the other way round.
GRIDS = {
    "o0012-129x73-r200": (129, 73, 200.0, 1e-4),   # family: blows up on its coarse levels
    "o0012-129x73-r200-h2e-3": (129, 73, 200.0, 2e-3),   # same far field, thicker wall cells
    "o0012-129x145-r200": (129, 145, 200.0, 1e-4),  # same first cell, gentler stretching
    "o0012-129x49-r20": (129, 49, 20.0, 2e-3),     # family: the 20-chord O-mesh
    "o0012-129x49-r20-h1e-4": (129, 49, 20.0, 1e-4),   # 20 chords, thin wall cells
}


def coarsen(blocks):
    return [((ni + 1) // 2, (nj + 1) // 2,
             [pts[(2 * j) * ni + 2 * i] for j in range((nj + 1) // 2) for i in range((ni + 1) // 2)],
             faces) for ni, nj, pts, faces in blocks]


def run(build, grid_path, keys, cycles):
    folder = tempfile.mkdtemp(prefix="kes-coarse-")
    try:
        shutil.copy(grid_path, os.path.join(folder, "naca0012.mxg"))
        text = open(os.path.join(ROOT, "examples", "naca0012", "kestran.conf")).read()
        keys = dict(keys, **{"SOLVER.MAX_CYCLES": str(cycles), "SOLVER.MIN_CYCLES": str(cycles),
                             "SOLVER.RESID_TOLERANCE": "1.0E-30"})
        out = []
        for line in text.splitlines():
            k = line.split("=")[0].strip()
            out.append(f"{k} = {keys.pop(k)}" if not line.startswith("#") and k in keys else line)
        out += [f"{k} = {v}" for k, v in keys.items()]
        open(os.path.join(folder, "kestran.conf"), "w").write("\n".join(out) + "\n")
        env = dict(os.environ, OMP_NUM_THREADS="1")
        for exe in ("kestranprep", "kestran"):
            with open(os.path.join(folder, exe + ".console"), "w") as f:
                subprocess.run([os.path.join(build, "bin", exe)], cwd=folder, input="", text=True,
                               stdout=f, stderr=subprocess.STDOUT, env=env)
        console = open(os.path.join(folder, "kestran.console")).read()
        levels = re.search(r"NMESH\s*=\s*(\d+)", console)
        m = re.search(r"DIVERGED AT CYCLE (\d+)", console)
        if m or "DIVERGED" in console:
            lines = [l for l in console.splitlines() if re.match(r"^\s+\d+\s", l)]
            cycle = m.group(1) if m else (lines[-1].split()[0] if lines else "1")
            return f"d{cycle}", levels.group(1) if levels else "?"
        rows = [l for l in console.splitlines() if re.match(r"^\s+\d+\s+-?\d", l)]
        return (f"ok:{float(rows[-1].split()[1]):.1f}" if rows else "?"), \
            levels.group(1) if levels else "?"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--cycles", type=int, default=150)
    ap.add_argument("--jobs", type=int, default=8)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kes-coarse-grids-")
    tarvel = os.path.join(os.path.abspath(args.build), "bin", "tarvel")
    jobs, rows = [], []
    for name, (ni, nj, far, h) in GRIDS.items():
        grid_family.FAMILY[name] = ("O", "0012", ni, 0, nj, far, h)
        rmin, _ = grid_family.make(name, work, tarvel)
        blocks = grid_family.read_grid(os.path.join(work, name + ".mxg"))
        paths = [os.path.join(work, name + ".mxg")]
        for level in (2, 3, 4):
            blocks = coarsen(blocks)
            paths.append(os.path.join(work, f"{name}-L{level}.mxg"))
            grid_family.write_grid(blocks, paths[-1])
        rows.append((name, rmin, paths))
    build = os.path.abspath(args.build)
    single = {"SOLVER.MULTIGRID.NUM_LEVELS": "1"}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, rmin, paths in rows:
            for pc in ("1.0", "0.8"):
                jobs.append(((name, "mg", pc), pool.submit(
                    run, build, paths[0], {"SOLVER.MULTIGRID.PROLONG_CFL": pc}, args.cycles)))
            for level, path in enumerate(paths[1:], start=2):
                for scale in ("0.65", "0.5", "0.3"):
                    jobs.append(((name, level, scale), pool.submit(
                        run, build, path, dict(single, **{"SOLVER.CFL_SCALE": scale}),
                        args.cycles)))
        res = {key: f.result() for key, f in jobs}
    print(f"{args.cycles} cycles; d<n>: diverged at cycle n, ok:<x>: ran, last log10 residual x.\n")
    print("| grid | ratio | levels | multigrid, PROLONG_CFL 1.0 | 0.8 |"
          " level 2 alone, scale 0.65 / 0.5 / 0.3 | level 3 alone | level 4 alone |")
    print("|---|---|---|---|---|---|---|---|")
    for name, rmin, paths in rows:
        cells = []
        for level in (2, 3, 4):
            cells.append(" / ".join(res[(name, level, s)][0] for s in ("0.65", "0.5", "0.3")))
        print(f"| {name} | {rmin:.3f} | {res[(name, 'mg', '1.0')][1]} | "
              f"{res[(name, 'mg', '1.0')][0]} | {res[(name, 'mg', '0.8')][0]} | " +
              " | ".join(cells) + " |")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
