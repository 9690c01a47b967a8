#!/usr/bin/env python3
"""The central scheme on grids with thin wall cells: the runs of bench/lowmach_study.md.

Each run goes through the real programs: bench/grid_family.py (the O- and C-meshes of 20 chords
with first cells of 1e-6 to 1e-4), tarvel (the turbulent example's own C-mesh) or
bench/viscous_study.py (the turbulent flat plate) make the grid, kestranprep splits it, kestran
runs a fixed number of cycles with the tolerance out of reach. The case file is the turbulent
example's kestran.conf with the run's keys changed.

Usage:
  bench/lowmach_study.py run NAME [NAME ...] [--threads 2] [--work DIR] [--keep]
      runs the named runs (see RUNS; a name ending in * takes every run it starts), prints per run
      the outcome (the cycle of a divergence, or the last log10 residual), the last CL and CD, and
      the drag's pressure and friction parts at the end (kestran.out holds the pressure loads,
      finalloads.dat the window means with friction);
  bench/lowmach_study.py locate FOLDER NI NJ FIRST [LAST]
      the cells that change most between successive solution dumps FIRST .. LAST of a kept run of
      one block (NI x NJ cells): where a growing disturbance lives, by variable, row and column.
Runs are kept (--keep) in WORK/<name>; OMP_WAIT_POLICY=PASSIVE is set, which keeps the threads
of runs side by side on a shared machine from spinning.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grid_family  # noqa: E402
import settings_study as study  # noqa: E402
import viscous_study  # noqa: E402

ROOT = study.ROOT
TURBULENT = os.path.join(ROOT, "examples", "naca0012-turbulent")

O6 = ("family", "o0012-257x129-r20-h1e-6")
O5 = ("family", "o0012-257x129-r20-h1e-5")
O4 = ("family", "o0012-257x129-r20-h1e-4")
C6 = ("family", "c0012-257+49x129-r20-h1e-6")
EXAMPLE = ("tarvel", TURBULENT)
PLATE = ("plate", "plate-turb")

# The central scheme as it first blew up: the turbulent example with four stages at CFL scale
# 0.65 (0.325 after the viscous halving; the inviscid runs take 0.325 directly).
JAM = {"SOLVER.CONVECTIVE_SCHEME": "JAMESON", "SOLVER.STAGES": "4", "SOLVER.CFL_SCALE": "0.65"}
EULER = dict(JAM, **{"SOLVER.METHOD": "EULER", "SOLVER.CFL_SCALE": "0.325"})
LAMINAR = dict(JAM, **{"SOLVER.METHOD": "LAMINAR"})
A10 = {"FLOW.INCIDENCE": "10.0"}
A0 = {"FLOW.INCIDENCE": "0.0"}
PLATE_KEYS = {"FLOW.MACH": "0.2", "FLOW.REYNOLDS_NUM": "1.0E7", "SOLVER.CHORD": "2.0",
              "SOLVER.MOMENT_CENTRE.X": "0.0"}


def factor(f):
    return {"SOLVER.MULTIGRID.PROLONG_MIN": str(f), "SOLVER.MULTIGRID.PROLONG_MAX": str(f)}


def merge(*parts):
    out = {}
    for p in parts:
        out.update(p)
    return out


# name: (grid, keys, cycles)
RUNS = {
    # The blow-up and what it does not depend on (10 degrees, the 1e-6 O-mesh).
    "o6-turb": (O6, merge(A10, JAM), 1500),
    "o6-lam": (O6, merge(A10, LAMINAR), 1500),
    "o6-euler": (O6, merge(A10, EULER), 1500),
    "o6-turb-1lev": (O6, merge(A10, JAM, {"SOLVER.MULTIGRID.NUM_LEVELS": "1"}), 2000),
    "o6-roe-s4": (O6, merge(A10, {"SOLVER.STAGES": "4", "SOLVER.CFL_SCALE": "0.65"}), 2000),
    # Inviscid, against the wall cells' height.
    "o5-euler": (O5, merge(A10, EULER), 3000),
    "o4-euler": (O4, merge(A10, EULER), 3000),
    "c6-euler": (C6, merge(A10, EULER), 3000),
    # Inviscid at zero incidence (symmetric: the lift must stay zero): the quickest failure, and
    # the settings against it.
    "o6-euler-a0": (O6, merge(A0, EULER), 1500),
    "o6-euler-a0-c01": (O6, merge(A0, EULER, {"SOLVER.CFL_SCALE": "0.1"}), 3000),
    "o6-euler-a0-s3": (O6, merge(A0, EULER, {"SOLVER.STAGES": "3"}), 1500),
    "o6-euler-a0-s5": (O6, merge(A0, EULER, {"SOLVER.STAGES": "5"}), 1500),
    "o6-euler-a0-wp1": (O6, merge(A0, EULER, {"SOLVER.WALL_PRESSURE_TYPE": "1ST"}), 1500),
    "o6-euler-a0-1lev": (O6, merge(A0, EULER, {"SOLVER.MULTIGRID.NUM_LEVELS": "1"}), 1500),
    "o6-euler-a0-p05": (O6, merge(A0, EULER, factor(0.5)), 1500),
    "o6-euler-a0-p06": (O6, merge(A0, EULER, factor(0.6)), 1500),
    "o6-euler-a0-p07": (O6, merge(A0, EULER, factor(0.7)), 1500),
    "o6-euler-a0-p075": (O6, merge(A0, EULER, factor(0.75)), 1500),
    "o6-euler-p05": (O6, merge(A10, EULER, factor(0.5)), 3000),
    "o6-euler-pc05": (O6, merge(A10, EULER, {"SOLVER.MULTIGRID.PROLONG_CFL": "0.5"}), 3000),
    # The turbulent case with smaller coarse-level corrections.
    "o6-turb-p05": (O6, merge(A10, JAM, factor(0.5)), 12000),
    "o6-turb-p03": (O6, merge(A10, JAM, factor(0.3)), 12000),
    # The references: the turbulent example's own settings (Roe) on the same grid.
    "o6-roe": (O6, A10, 12000),
    # The turbulent example's C-mesh, and the turbulent plate, with the central scheme.
    "ex-jam-a10": (EXAMPLE, merge(A10, JAM), 4000),
    "ex-jam-a0": (EXAMPLE, merge(A0, JAM), 8000),
    "ex-jam-a0-p05": (EXAMPLE, merge(A0, JAM, factor(0.5)), 8000),
    "ex-jam-a10-p05": (EXAMPLE, merge(A10, JAM, factor(0.5)), 8000),
    "plate-jam": (PLATE, merge(PLATE_KEYS, JAM), 4000),
}


def make_grid(how, tarvel, cache, folder):
    """The run's grid in its folder; returns the grid file's name."""
    if how[0] == "tarvel":
        text = open(os.path.join(how[1], "tarvel.conf")).read()
        mesh = study.read_key(text, "OUTPUT.GRIDFILE") + ".mxg"
        path = os.path.join(cache, "example", mesh)
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.join(how[1], "naca0012.dat"), os.path.dirname(path))
            shutil.copy(os.path.join(how[1], "tarvel.conf"), os.path.dirname(path))
            study.run_program(tarvel, os.path.dirname(path), "\n\n\n\n", "tarvel.console")
    else:
        mesh = how[1] + ".mxg"
        path = os.path.join(cache, mesh)
        if not os.path.exists(path):
            os.makedirs(cache, exist_ok=True)
            if how[0] == "family":
                grid_family.make(how[1], cache, tarvel)
            else:
                viscous_study.plate_grid(how[1], path)
    shutil.copy(path, os.path.join(folder, mesh))
    return mesh


def pressure_drag(folder):
    """The last drag of kestran.out (pressure loads only), or None."""
    try:
        rows = [t.split() for t in open(os.path.join(folder, "kestran.out")) if t.strip()]
    except OSError:
        return None
    rows = [r for r in rows if len(r) >= 6 and r[0].isdigit()]
    return float(rows[-1][4]) if rows else None


def final_drag(folder):
    try:
        return float(open(os.path.join(folder, "finalloads.dat")).read().split()[1])
    except (OSError, IndexError, ValueError):
        return None


def one_run(name, build, work, threads, keep):
    how, keys, cycles = RUNS[name]
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    mesh = make_grid(how, os.path.join(build, "bin", "tarvel"), os.path.join(work, "grids"),
                     folder)
    k = {"SIM.MESH_FILENAME": mesh, "SOLVER.RESID_TOLERANCE": "1.0E-30",
         "SOLVER.MAX_CYCLES": str(cycles), "SOLVER.MIN_CYCLES": str(cycles),
         "OUTPUT.STEADY.SOLN_FREQ": str(cycles), "OUTPUT.VERBOSE": "NO"}
    if how[0] == "tarvel":
        del k["SIM.MESH_FILENAME"]
    k.update(keys)
    text = study.control_with(open(os.path.join(TURBULENT, "kestran.conf")).read(), k)
    with open(os.path.join(folder, "kestran.conf"), "w") as f:
        f.write(text)
    os.environ["OMP_WAIT_POLICY"] = "PASSIVE"
    bin_dir = os.path.join(build, "bin")
    status = study.run_program(os.path.join(bin_dir, "kestranprep"), folder, "",
                               "kestranprep.console")
    if status == 0:
        status = study.run_program(os.path.join(bin_dir, "kestran"), folder, "",
                                   "kestran.console", threads)
    h = study.read_history(os.path.join(folder, "kestran.log"))
    console = open(os.path.join(folder, "kestran.console")).read() if status is not None else ""
    diverged = "DIVERGED AT CYCLE" in console
    last = [r for r in h if all(x == x for x in r[1:4])]
    cd_p, cd = pressure_drag(folder), final_drag(folder)
    out = f"{name:18s} "
    if diverged:
        cycle = console.split("DIVERGED AT CYCLE")[1].split(":")[0].strip()
        out += f"diverged at cycle {cycle}"
    elif last:
        out += f"{last[-1][0]:6d} cycles, log10 residual {last[-1][1]:6.2f}"
    if last:
        out += f", last CL {last[-1][2]:.5f} CD {last[-1][3]:.6f}"
    if cd is not None and cd_p is not None and not diverged:
        out += f"; window CD {cd:.6f} = pressure {cd_p:.6f} + friction {cd - cd_p:.6f}"
    print(out, flush=True)
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)


def locate(folder, ni, nj, first, last):
    files = sorted(glob.glob(os.path.join(folder, "SOLUTION", "block_out_0001_*_1")))
    last = last or len(files)

    def load(path):
        return [[float(v) for i, v in enumerate(t.split()) if i in (0, 1, 3, 4)]
                for t in open(path)]
    prev = load(files[first - 1])
    for n in range(first, last):
        w = load(files[n])
        text = f"dump {n + 1}:"
        for q, var in enumerate(("rho", "rho u", "rho w", "rho E")):
            c = max(range(len(w)), key=lambda c: abs(w[c][q] - prev[c][q]))
            text += f" {var} {abs(w[c][q] - prev[c][q]):.2e} at ({c % ni + 1}, {c // ni + 1})"
        rows = [max(abs(w[j * ni + i][0] - prev[j * ni + i][0]) for i in range(ni))
                for j in range(nj)]
        top = sorted(range(nj), key=lambda j: -rows[j])[:3]
        print(text + "; rows of the largest density change " + ", ".join(str(j + 1) for j in top))
        prev = w


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    sub = p.add_subparsers(dest="what", required=True)
    r = sub.add_parser("run")
    r.add_argument("names", nargs="+")
    r.add_argument("--threads", type=int, default=2)
    r.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    r.add_argument("--work", default="lowmach-runs")
    r.add_argument("--keep", action="store_true")
    loc = sub.add_parser("locate")
    loc.add_argument("folder")
    loc.add_argument("ni", type=int)
    loc.add_argument("nj", type=int)
    loc.add_argument("first", type=int)
    loc.add_argument("last", type=int, nargs="?", default=0)
    a = p.parse_args()
    if a.what == "locate":
        locate(a.folder, a.ni, a.nj, a.first, a.last)
        return
    names = []
    for n in a.names:
        names += [k for k in RUNS if k.startswith(n[:-1])] if n.endswith("*") else [n]
    work = os.path.abspath(a.work)
    for n in names:
        one_run(n, os.path.abspath(a.build), work, a.threads, a.keep)


if __name__ == "__main__":
    main()
