#!/usr/bin/env python3
"""The wall pressure near the trailing edge of the turbulent example: the runs and the measures of
bench/trailing_edge_study.md.

Each run goes through the real programs in a folder of its own: tarvel with the example's
tarvel.conf (or bench/grid_family.py for the O-mesh), kestranprep, kestran with the example's
kestran.conf and the run's keys changed, the tolerance out of reach.

Usage:
  bench/trailing_edge.py run NAME [NAME ...] [--build build/release] [--threads 4] [--work DIR]
      the named runs (RUNS below); prints per run the measures of `measure` and the loads (CL and
      CD of finalloads.dat, the pressure drag of the last kestran.out line, the friction drag the
      difference);
  bench/trailing_edge.py measure FOLDER [--mach 0.15] [--from 0.85]
      a finished run folder of a C-mesh of tarvel's (three blocks, the section block 2): the wall
      Cp of the faces aft of x/c FROM on both surfaces (LOADS/loads_001.dat and the latest
      LOADS/loads_001_NNNN) and the largest second difference of Cp from face to face there, the
      faces beside the trailing edge left out (the pressure jumps there in every scheme); the
      first-cell height of the section's last nodes before the trailing edge (block 2 of the split
      grid).
Runs are kept in WORK/<name>.
"""
import argparse
import glob
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grid_family  # noqa: E402
import settings_study as study  # noqa: E402

ROOT = study.ROOT
TURBULENT = os.path.join(ROOT, "examples", "naca0012-turbulent")
GAMMA = 1.4

ROE = {"SOLVER.CONVECTIVE_SCHEME": "ROE", "SOLVER.STAGES": "5", "SOLVER.CFL_SCALE": "1.5",
       "SOLVER.WALL_FACE_TYPE": "UPWIND"}
EULER = {"SOLVER.METHOD": "EULER", "SOLVER.CFL_SCALE": "0.325"}
O6 = "o0012-257x129-r20-h1e-6"
HALF = {"SOLVER.MULTIGRID.PROLONG_MIN": "0.5", "SOLVER.MULTIGRID.PROLONG_MAX": "0.5"}

# name: (grid: "example" or a grid of bench/grid_family.py, keys, cycles)
RUNS = {
    # The example as it stands, and the same with the Roe scheme and inviscid.
    "example": ("example", {}, 6000),
    "example-roe": ("example", ROE, 6000),
    "example-euler": ("example", EULER, 2000),
    # The 1e-6 O-mesh of the settings page (prolongation factors 0.5) at 0 and 10 degrees.
    "o6-a0": (O6, dict(HALF, **{"FLOW.INCIDENCE": "0.0"}), 5000),
    "o6-a10": (O6, dict(HALF, **{"FLOW.INCIDENCE": "10.0"}), 5000),
}


def cp_of(p, mach):
    return (p - 1.0 / GAMMA) / (0.5 * mach * mach)


def wall_pressure(folder, mach):
    """x of the section's nodes and Cp of its faces, from the lower trailing edge round."""
    words = open(os.path.join(folder, "LOADS", "loads_001.dat")).read().split()
    n1 = int(words[2])
    x = [float(words[4 + 3 * k]) for k in range(n1)]
    latest = sorted(glob.glob(os.path.join(folder, "LOADS", "loads_001_[0-9][0-9][0-9][0-9]")))[-1]
    p = [float(v) for v in open(latest).read().split()[1:]]
    return x, [cp_of(v, mach) for v in p[:n1 - 1]]


def surfaces_aft(x, cp, x_from):
    """Per surface (lower, upper) the faces aft of x_from, the face beside the edge left out."""
    faces = len(cp)
    out = []
    for first, last in ((1, faces // 2 - 1), (faces // 2, faces - 2)):
        out.append([f for f in range(first, last + 1) if 0.5 * (x[f] + x[f + 1]) > x_from])
    return out


def largest_second_difference(cp, faces):
    run = [cp[f] for f in sorted(faces)]
    return max((abs(run[k + 1] - 2.0 * run[k] + run[k - 1]) for k in range(1, len(run) - 1)),
               default=0.0)


def first_cells(folder, last=6):
    """First-cell heights (chords) of the last nodes of the section before each trailing edge."""
    names = sorted(glob.glob(os.path.join(folder, "*.mxg.0002")))
    if not names:
        return None
    rows = open(names[0]).read().split("\n")
    ni, nj = (int(v) for v in rows[0].split()[:2])
    pts = [tuple(float(v) for v in r.split()) for r in rows[1:1 + 2 * ni]]
    h = [math.dist(pts[i], pts[ni + i]) for i in range(ni)]
    return h[:last], h[ni - last:]


def measure(folder, mach=0.15, x_from=0.85, quiet=False):
    x, cp = wall_pressure(folder, mach)
    lines, worst = [], 0.0
    for name, faces in zip(("lower", "upper"), surfaces_aft(x, cp, x_from)):
        d2 = largest_second_difference(cp, faces)
        worst = max(worst, d2)
        order = faces if name == "upper" else list(reversed(faces))
        lines.append(f"  {name}: largest second difference {d2:.4f}; Cp from x/c {x_from} to the"
                     " edge (the face beside it in brackets): "
                     + " ".join(f"{cp[f]:.3f}" for f in order)
                     + f" [{cp[len(cp) - 1 if name == 'upper' else 0]:.3f}]")
    cells = first_cells(folder)
    if cells:
        lower, upper = cells
        lines.append("  first cells at the lower edge, nodes 1 on (1e-6 chords): "
                     + " ".join(f"{v * 1e6:.2f}" for v in lower)
                     + "; at the upper edge, up to its last node: "
                     + " ".join(f"{v * 1e6:.2f}" for v in upper))
    if not quiet:
        print("\n".join(lines))
    return worst


def loads(folder):
    out = {}
    try:
        v = open(os.path.join(folder, "finalloads.dat")).read().split()
        out["CL"], out["CD"] = float(v[0]), float(v[1])
    except (OSError, IndexError, ValueError):
        pass
    try:
        rows = [t.split() for t in open(os.path.join(folder, "kestran.out")) if t.strip()]
        rows = [r for r in rows if len(r) >= 6 and r[0].isdigit()]
        out["CDp"] = float(rows[-1][4])
    except (OSError, IndexError, ValueError):
        pass
    return out


def one_run(name, build, work, threads):
    grid, keys, cycles = RUNS[name]
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    bin_dir = os.path.join(build, "bin")
    for f in ("naca0012.dat", "tarvel.conf", "kestran.conf"):
        shutil.copy(os.path.join(TURBULENT, f), folder)
    k = {"SOLVER.RESID_TOLERANCE": "1.0E-30", "SOLVER.MAX_CYCLES": str(cycles),
         "SOLVER.MIN_CYCLES": str(cycles), "OUTPUT.STEADY.SOLN_FREQ": str(cycles)}
    if grid == "example":
        study.run_program(os.path.join(bin_dir, "tarvel"), folder, "\n\n\n\n", "tarvel.console")
    else:
        grid_family.make(grid, folder, os.path.join(bin_dir, "tarvel"))
        k["SIM.MESH_FILENAME"] = grid + ".mxg"
    k.update(keys)
    conf = os.path.join(folder, "kestran.conf")
    text = study.control_with(open(conf).read(), k)
    with open(conf, "w") as f:
        f.write(text)
    os.environ["OMP_WAIT_POLICY"] = "PASSIVE"
    status = study.run_program(os.path.join(bin_dir, "kestranprep"), folder, "",
                               "kestranprep.console")
    if status == 0:
        status = study.run_program(os.path.join(bin_dir, "kestran"), folder, "",
                                   "kestran.console", threads)
    print(f"{name}: {cycles} cycles, exit status {status}", flush=True)
    if status == 0:
        got = loads(folder)
        if "CD" in got and "CDp" in got:
            print(f"  CL {got['CL']:.5f}, CD {got['CD']:.6f} = pressure {got['CDp']:.5f}"
                  f" + friction {got['CD'] - got['CDp']:.5f}")
        if grid == "example":
            measure(folder)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    sub = p.add_subparsers(dest="what", required=True)
    r = sub.add_parser("run")
    r.add_argument("names", nargs="+", choices=sorted(RUNS))
    r.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    r.add_argument("--threads", type=int, default=4)
    r.add_argument("--work", default="trailing-edge-runs")
    m = sub.add_parser("measure")
    m.add_argument("folder")
    m.add_argument("--mach", type=float, default=0.15)
    m.add_argument("--from", dest="x_from", type=float, default=0.85)
    a = p.parse_args()
    if a.what == "measure":
        measure(a.folder, a.mach, a.x_from)
        return
    work = os.path.abspath(a.work)
    for n in a.names:
        one_run(n, os.path.abspath(a.build), work, a.threads)


if __name__ == "__main__":
    main()
