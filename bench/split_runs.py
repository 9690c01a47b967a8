#!/usr/bin/env python3
"""Runs an example's grid and the same grid cut into more blocks, and compares the flows cell by
cell: a block boundary must not change the flow.

The grid comes from the example's tarvel.conf (tarvel), or from a grid file given with --grid
(a two-dimensional one may be extruded with --extrude CELLS WIDTH, through gridextrude); the cut
grid from bench/split_grid.py with the cuts given. Both run through kestranprep and kestran with
the example's kestran.conf and the keys given, for a fixed number of cycles (the tolerance out of
reach, a dump at the last cycle), and the last dumps are paired by the cells' corner nodes.

Usage:
  bench/split_runs.py --example naca0012-laminar --cut 2:i:17 [--cut ...] [--cycles 50]
                      [--levels 1] [--key KEY=VALUE ...] [--grid FILE] [--extrude CELLS WIDTH]
                      [--build build/release] [--work DIR]
Prints the largest difference of each conserved variable (relative to the free stream: density
1, momentum and energy per the free-stream speed) and the cell where the largest one lies.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_study as study  # noqa: E402
import split_grid  # noqa: E402

ROOT = study.ROOT
NAMES = ("rho", "rho_u", "rho_v", "rho_w", "rho_E")


def read_dump(path):
    rows = []
    for line in open(path):
        v = line.split()
        if len(v) >= 5:
            rows.append([float(x) for x in v[:5]])
    return rows


def cells_by_corners(grid_path, solution, dump):
    """{sorted corner nodes: the five conserved values} of every cell of the last dump."""
    _, _, blocks = split_grid.read_grid(grid_path)
    out = {}
    for b, blk in enumerate(blocks, 1):
        rows = read_dump(os.path.join(solution, f"block_out_{b:04d}_{dump:04d}_1"))
        ni, nj, nk = (blk.cells(a) for a in range(3))
        three_d = blk.dims[2] > 1
        n = 0
        for k in range(1, nk + 1):
            for j in range(1, nj + 1):
                for i in range(1, ni + 1):
                    ks = (k, k + 1) if three_d else (1,)
                    key = tuple(sorted(blk.node(a, c, e) for e in ks for c in (j, j + 1)
                                       for a in (i, i + 1)))
                    out[key] = (b, (i, j, k), rows[n])
                    n += 1
    return out


def last_dump(solution):
    numbers = [int(f.split("_")[3]) for f in os.listdir(solution)
               if f.startswith("block_out_0001_") and f.endswith("_1")]
    return max(numbers)


def run(folder, build, keys, cycles, levels):
    bin_dir = os.path.join(build, "bin")
    conf = os.path.join(folder, "kestran.conf")
    k = {"SOLVER.RESID_TOLERANCE": "1.0E-30", "SOLVER.MAX_CYCLES": str(cycles),
         "SOLVER.MIN_CYCLES": str(cycles), "OUTPUT.STEADY.SOLN_FREQ": str(cycles),
         "SOLVER.MULTIGRID.NUM_LEVELS": str(levels)}
    k.update(keys)
    text = study.control_with(open(conf).read(), k)
    with open(conf, "w") as f:
        f.write(text)
    for exe in ("kestranprep", "kestran"):
        if study.run_program(os.path.join(bin_dir, exe), folder, "", exe + ".console"):
            sys.exit(f"{folder}: {exe} failed (see {exe}.console)")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--example", default="naca0012-laminar")
    p.add_argument("--cut", action="append", required=True)
    p.add_argument("--cycles", type=int, default=50)
    p.add_argument("--levels", type=int, default=1)
    p.add_argument("--key", action="append", default=[])
    p.add_argument("--grid")
    p.add_argument("--extrude", nargs=2)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--work")
    a = p.parse_args()
    build = os.path.abspath(a.build)
    keys = dict(kv.split("=", 1) for kv in a.key)
    work = a.work or tempfile.mkdtemp(prefix="kes-split-")
    src = os.path.join(ROOT, "examples", a.example)
    whole, cut = os.path.join(work, "whole"), os.path.join(work, "cut")
    for folder in (whole, cut):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for f in os.listdir(src):
            if f.endswith((".conf", ".dat")):
                shutil.copy(os.path.join(src, f), folder)
    conf_text = open(os.path.join(whole, "kestran.conf")).read()
    grid = study.read_key(conf_text, "SIM.MESH_FILENAME")
    if a.grid:
        shutil.copy(a.grid, os.path.join(whole, grid))
    else:
        study.run_program(os.path.join(build, "bin", "tarvel"), whole, "\n\n\n\n", "tarvel.console")
    if a.extrude:
        flat = os.path.join(whole, "flat.mxg")
        os.replace(os.path.join(whole, grid), flat)
        subprocess.run([os.path.join(build, "bin", "gridextrude"), flat, a.extrude[0],
                        a.extrude[1], os.path.join(whole, grid)], check=True,
                       stdout=subprocess.DEVNULL)
        keys.setdefault("SOLVER.SPAN", a.extrude[1])
    cut_args = [x for c in a.cut for x in ("--cut", c)]
    subprocess.run([sys.executable, split_grid.__file__, os.path.join(whole, grid),
                    os.path.join(cut, grid)] + cut_args, check=True)
    for folder in (whole, cut):
        run(folder, build, keys, a.cycles, a.levels)
    mach = float(keys.get("FLOW.MACH") or study.read_key(conf_text, "FLOW.MACH"))
    scale = [1.0, mach, mach, mach, 1.0 / (1.4 * 0.4) + 0.5 * mach * mach]
    one = cells_by_corners(os.path.join(whole, grid), os.path.join(whole, "SOLUTION"),
                           last_dump(os.path.join(whole, "SOLUTION")))
    two = cells_by_corners(os.path.join(cut, grid), os.path.join(cut, "SOLUTION"),
                           last_dump(os.path.join(cut, "SOLUTION")))
    if one.keys() != two.keys():
        sys.exit("the two grids do not have the same cells")
    worst = [0.0] * 5
    where = None
    for key, (b, c, v) in one.items():
        w = two[key][2]
        for q in range(5):
            d = abs(v[q] - w[q]) / scale[q]
            if d > worst[q]:
                worst[q] = d
                if d >= max(worst):
                    where = (q, b, c, two[key][0], two[key][1])
    print(f"{len(one)} cells, {a.cycles} cycles, {a.levels} level(s), cuts {' '.join(a.cut)}")
    print("largest difference / free stream: " +
          ", ".join(f"{n} {x:.1e}" for n, x in zip(NAMES, worst)))
    if where and max(worst) > 0:
        q, b, c, b2, c2 = where
        print(f"largest in {NAMES[q]} at cell {c} of block {b} (cell {c2} of cut block {b2})")
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if max(worst) == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
