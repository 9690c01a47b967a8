#!/usr/bin/env python3
"""The wall pressure near a C-mesh's trailing edge in two dimensions and on the same section
extruded into three (gridextrude between symmetry planes): an extruded section must give the
flow of its section, the pressure beside the edge included.

Each run goes through the real programs in a folder of its own: tarvel with an example's
tarvel.conf, gridextrude for the three-dimensional run, kestranprep, kestran with the example's
kestran.conf and the keys given, a fixed number of cycles, a dump at the last. Measured from the
last dump: the pressure coefficient of the section's wall cells (block 2 of tarvel's C-mesh, the
first row; in three dimensions the span's first cell), and its largest second difference from
cell to cell aft of x/c FROM on each surface, the cell beside the edge left out.

Usage:
  bench/extruded_edge.py [--example naca0012-turbulent] [--cycles 2000] [--span 2 0.2]
                         [--key KEY=VALUE ...] [--tarvel KEY=VALUE ...] [--build build/release]
                         [--work DIR] [--from 0.85]
The keys default to an inviscid run of the example (SOLVER.METHOD EULER, SOLVER.CFL_SCALE 0.325,
as bench/trailing_edge.py runs it); --tarvel changes keys of the example's tarvel.conf.
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_study as study  # noqa: E402
import split_grid  # noqa: E402
import split_runs  # noqa: E402

ROOT = study.ROOT
GAMMA = 1.4


def wall_cells(folder, grid):
    """x/c of the wall faces' centres and the wall cells' pressure, from the lower edge round."""
    _, _, blocks = split_grid.read_grid(os.path.join(folder, grid))
    section = blocks[1]
    dump = split_runs.last_dump(os.path.join(folder, "SOLUTION"))
    rows = split_runs.read_dump(os.path.join(folder, "SOLUTION", f"block_out_0002_{dump:04d}_1"))
    ni = section.cells(0)
    x, p = [], []
    for i in range(1, ni + 1):
        x.append(0.5 * (float(section.node(i, 1, 1)[0]) + float(section.node(i + 1, 1, 1)[0])))
        rho, ru, rv, rw, re = rows[i - 1]
        p.append((GAMMA - 1.0) * (re - 0.5 * (ru * ru + rv * rv + rw * rw) / rho))
    return x, p


def measure(x, p, mach, x_from):
    cp = [(v - 1.0 / GAMMA) / (0.5 * mach * mach) for v in p]
    n = len(cp)
    out = []
    for cells in (range(1, n // 2), range(n // 2, n - 1)):  # lower, upper; edge cells left out
        run = [cp[c] for c in cells if x[c] > x_from]
        out.append(max((abs(run[k + 1] - 2 * run[k] + run[k - 1]) for k in range(1, len(run) - 1)),
                       default=0.0))
    return out, cp


def one(build, example, work, name, keys, span, cycles, tarvel_keys):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    src = os.path.join(ROOT, "examples", example)
    for f in os.listdir(src):
        if f.endswith((".conf", ".dat")):
            shutil.copy(os.path.join(src, f), folder)
    bin_dir = os.path.join(build, "bin")
    if tarvel_keys:
        path = os.path.join(folder, "tarvel.conf")
        with open(path) as f:
            text = study.control_with(f.read(), tarvel_keys)
        with open(path, "w") as f:
            f.write(text)
    study.run_program(os.path.join(bin_dir, "tarvel"), folder, "\n\n\n\n", "tarvel.console")
    text = open(os.path.join(folder, "kestran.conf")).read()
    grid = study.read_key(text, "SIM.MESH_FILENAME")
    k = dict(keys)
    if span:
        subprocess.run([os.path.join(bin_dir, "gridextrude"), grid, str(span[0]), str(span[1]),
                        "extruded.mxg"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
        k.update({"SIM.MESH_FILENAME": "extruded.mxg", "SOLVER.SPAN": str(span[1])})
        grid = "extruded.mxg"
    split_runs.run(folder, build, k, cycles, int(study.read_key(text, "SOLVER.MULTIGRID.NUM_LEVELS")))
    return wall_cells(folder, grid), float(k.get("FLOW.MACH") or study.read_key(text, "FLOW.MACH"))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--example", default="naca0012-turbulent")
    p.add_argument("--cycles", type=int, default=2000)
    p.add_argument("--span", nargs=2, default=["2", "0.2"])
    p.add_argument("--key", action="append", default=None)
    p.add_argument("--tarvel", action="append", default=[])
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--work", default=None)
    p.add_argument("--from", dest="x_from", type=float, default=0.85)
    a = p.parse_args()
    keys = (dict(kv.split("=", 1) for kv in a.key) if a.key is not None
            else {"SOLVER.METHOD": "EULER", "SOLVER.CFL_SCALE": "0.325"})
    work = a.work or os.path.join("/tmp", "kes-extruded-edge")
    build = os.path.abspath(a.build)
    results = {}
    for name, span in (("2d", None), ("3d", (int(a.span[0]), float(a.span[1])))):
        (x, pr), mach = one(build, a.example, work, name, keys, span, a.cycles,
                            dict(kv.split("=", 1) for kv in a.tarvel))
        d2, cp = measure(x, pr, mach, a.x_from)
        results[name] = (x, cp)
        print(f"{name}: largest second difference of the wall cells' Cp aft of x/c {a.x_from}: "
              f"lower {d2[0]:.4f}, upper {d2[1]:.4f}")
    x, cp2 = results["2d"]
    cp3 = results["3d"][1]
    print("largest difference of the wall cells' Cp, 3D less 2D: "
          f"{max(abs(u - v) for u, v in zip(cp2, cp3)):.2e}; aft of x/c {a.x_from}: "
          f"{max(abs(u - v) for u, v, xx in zip(cp2, cp3, x) if xx > a.x_from):.2e}")
    print("the last cells of the lower surface, edge first (2D / 3D): " +
          " ".join(f"{u:.3f}/{v:.3f}" for u, v in list(zip(cp2, cp3))[:6]))


if __name__ == "__main__":
    main()
