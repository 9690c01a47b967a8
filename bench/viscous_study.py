#!/usr/bin/env python3
"""Cycles to settled loads for candidate solver settings of viscous runs.

The viscous twin of bench/settings_study.py, with its run-log reader, control-file editor and
program runner. Every run goes through the real programs: tarvel (the laminar example's C-mesh),
bench/grid_family.py (O-meshes redistributed to a first cell h) or this script (the flat plates)
make the grid, kestranprep splits it (and writes the wall points), kestran runs a fixed number
of cycles with the tolerance out of reach. The case files are the examples' own kestran.conf
(examples/naca0012-laminar for the laminar cases, examples/naca0012-turbulent for the turbulent
ones); a candidate changes some of their keys.

Per run: the outcome (diverged: an error exit or non-finite loads; converged: lift within 1e-4 and
drag within 1e-5 of the reference from some cycle on to the end, with at least a fifth of the run
after it; stalled: otherwise), those cycles, for turbulent runs the cycle from which the drag
stays at or below where the former settings ('former') end, the drift of CL and CD and the swing of CD
over the last 1,000 cycles, the last log10 residual, the solver's wall time and its cost per cell
and cycle. The reference of a case is the last loads of its run in REFERENCE_RUNS or else of its
run with the smallest load drift over the last 1,000 cycles, among the runs of the same
discretisation (convective scheme, wall faces of the upwind schemes, wall pressure: the settings
that change the steady solution); a run of a discretisation of its own is measured against its
own last loads ("own" in the table). A run that the study stopped (a signal) keeps the cycles it
ran ("cut").

Usage:
  bench/viscous_study.py --study NAME [--jobs 5] [--threads 1] [--only TEXT] [--case TEXT]
                         [--save FILE.jsonl] [--load FILE.jsonl[,FILE.jsonl...]] [--label WORD]
--save appends each run's result as one JSON line as soon as it ends (a study cut short keeps what
it ran); --load analyses saved lines (several files, comma-separated); --label saves a word with
each run (the build, say "before" and "after") that the table prints before the candidate, so that
runs of two builds share one table and one reference. Studies:
  laminar       the laminar candidates on the C- and O-mesh, 3,000 cycles;
  height        the laminar C-mesh with first cells of 4e-3 to 2.5e-4, 6,000 cycles: the cycles
                against the wall cells' aspect ratio (the example's settings, the CFL scales 0.7
                to 2.5, and 2.0 with PROLONG_CFL 0.8);
  oheight       the laminar O-mesh with first cells of 1e-3, 5e-4 and 2.5e-4, 6,000 cycles (the
                same candidates);
  plates        the laminar plate (20,000 cycles) and the turbulent plate (15,000 cycles);
  turb-screen   the turbulent candidates on the 129 x 65 O-mesh at 10 degrees (--cycles 4000);
  turb-screen0  the same at 0 degrees;
  turb-height   the 129 x 65 O-mesh with first cells of 6e-6 and 2e-5, 10 degrees, 6,000 cycles;
  turb-confirm  the 257 x 129 O-mesh at 10 and 0 degrees, 10,000 cycles;
  turb-example  the turbulent example's C-mesh at 0 and 10 degrees, 10,000 cycles.
--only names the candidates (without their L: or T: prefix), --case picks cases by a part of
their name.
"""
import argparse
import concurrent.futures
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import grid_family
import settings_study as study

ROOT = study.ROOT
LAMINAR = os.path.join(ROOT, "examples", "naca0012-laminar")
TURBULENT = os.path.join(ROOT, "examples", "naca0012-turbulent")
LOCK = threading.Lock()


# ---------------------------------------------------------------------------------------------
# The flat plates: two blocks in the x-z plane, block 1 ahead of the plate (its floor a symmetry
# plane), block 2 over the plate (its floor a no-slip wall), far field elsewhere; the wall-normal
# nodes grow geometrically from the first cell height. The grids of the validation tests.

# name: (cells ahead, along, across the plate, length ahead, plate length, first cell, growth
#        ratio, leading-edge clustering (0: uniform))
PLATES = {
    # The laminar plate of tests/solver/viscous/validation/flat_plate_test.cpp (Re_L 1e5).
    "plate-lam": (32, 128, 56, 0.25, 1.0, 1e-4, 1.12, 0.0),
    # The turbulent plate of the same file (Re 5e6 per unit length, plate 2 long, y+ about 1).
    "plate-turb": (16, 64, 64, 0.33, 2.0, 1e-5, 1.1637, 3.0),
}


def plate_grid(name, path):
    ahead, along, across, lead, length, first, ratio, beta = PLATES[name]
    z = [first * (ratio ** j - 1.0) / (ratio - 1.0) for j in range(across + 1)]
    if beta > 0.0:
        xp = [length * math.expm1(beta * i / along) / math.expm1(beta) for i in range(along + 1)]
        d0, lo, hi = xp[1], 1.0, 4.0
        for _ in range(100):
            r = 0.5 * (lo + hi)
            if d0 * (r ** ahead - 1.0) / (r - 1.0) > lead:
                hi = r
            else:
                lo = r
        xu = [-lead * (lo ** (ahead - i) - 1.0) / (lo ** ahead - 1.0) for i in range(ahead + 1)]
    else:
        xp = [length * i / along for i in range(along + 1)]
        xu = [-lead + lead * i / ahead for i in range(ahead + 1)]

    def block(xs):
        return [(x, 0.0, zz) for zz in z for x in xs]
    far, sym, wall = (1, 0, 0), (-2, 0, 0), (-1, 0, 0)
    blocks = [(ahead + 1, across + 1, block(xu), [far, (2, 2, 1), sym, far, far, far]),
              (along + 1, across + 1, block(xp), [(2, 1, 2), far, wall, far, far, far])]
    grid_family.write_grid(blocks, path)


# ---------------------------------------------------------------------------------------------
# The cases: the grid, the case file and the keys that make the case from it.

def laminar_keys(mesh):
    return {"SIM.MESH_FILENAME": mesh}


CASES = {
    # Laminar NACA 0012, Mach 0.5, Re 5000, 0 degrees: the example's C-mesh, its O-mesh twin.
    "lam-c": {"grid": ("tarvel", LAMINAR), "conf": LAMINAR, "keys": {}},
    "lam-o": {"grid": ("family", "o0012-129x49-r20-h1e-3"), "conf": LAMINAR,
              "keys": laminar_keys("grid.mxg")},
    # The laminar plate, Mach 0.2, Re 1e5 per plate length, at the validation test's CFL scale
    # (its leading-edge cells diverge at 1.0).
    "plate-lam": {"grid": ("plate", "plate-lam"), "conf": LAMINAR,
                  "keys": {"SIM.MESH_FILENAME": "grid.mxg", "FLOW.MACH": "0.2",
                           "FLOW.REYNOLDS_NUM": "1.0E5", "SOLVER.CFL_SCALE": "0.5",
                           "SOLVER.MULTIGRID.NUM_LEVELS": "3"}},
    # The turbulent plate, Mach 0.2, Re 5e6 per unit length (1e7 per plate of 2).
    "plate-turb": {"grid": ("plate", "plate-turb"), "conf": TURBULENT,
                   "keys": {"SIM.MESH_FILENAME": "grid.mxg", "FLOW.MACH": "0.2",
                            "FLOW.REYNOLDS_NUM": "1.0E7", "SOLVER.CHORD": "2.0",
                            "SOLVER.MOMENT_CENTRE.X": "0.0"}},
}
for _alpha in ("0", "10"):
    for _grid, _tag in (("o0012-129x65-r100-h2e-6", "o129"), ("o0012-257x129-r100-h2e-6", "o257")):
        CASES[f"turb-{_tag}-a{_alpha}"] = {"grid": ("family", _grid), "conf": TURBULENT,
                                           "keys": {"SIM.MESH_FILENAME": "grid.mxg",
                                                    "FLOW.INCIDENCE": _alpha + ".0"}}
# The coarse turbulent O-mesh with thicker wall cells, at 10 degrees.
for _h in ("6e-6", "2e-5"):
    CASES[f"turb-o129-h{_h}-a10"] = {"grid": ("family", f"o0012-129x65-r100-h{_h}"), "conf": TURBULENT,
                                     "keys": {"SIM.MESH_FILENAME": "grid.mxg", "FLOW.INCIDENCE": "10.0"}}
# The turbulent example as it is (its C-mesh, 20 chords, first cell 4e-6), and at 10 degrees.
for _alpha in ("0", "10"):
    CASES[f"turb-c-a{_alpha}"] = {"grid": ("tarvel", TURBULENT), "conf": TURBULENT,
                                  "keys": {"FLOW.INCIDENCE": _alpha + ".0"}}
# The laminar C-mesh with other first cells (tarvel's SURFACE.FIRSTCELLHEIGHT at the leading edge,
# twice that at the trailing edge): the wall cells' aspect ratio against the cycles.
HEIGHTS = ("4.0E-3", "2.0E-3", "1.0E-3", "5.0E-4", "2.5E-4")
# The laminar O-mesh with thinner first cells (the symmetric grid keeps the lift at zero).
O_HEIGHTS = ("5e-4", "2.5e-4")
for _h in O_HEIGHTS:
    CASES[f"lam-o-h{_h}"] = {"grid": ("family", f"o0012-129x49-r20-h{_h}"), "conf": LAMINAR,
                            "keys": laminar_keys("grid.mxg")}
for _h in HEIGHTS:
    CASES[f"lam-c-h{_h}"] = {"grid": ("tarvel", LAMINAR, {"SURFACE.FIRSTCELLHEIGHT": _h}),
                            "conf": LAMINAR, "keys": {}}


# ---------------------------------------------------------------------------------------------
# The candidates: keys changed from the case file. The reader halves SOLVER.CFL_SCALE of viscous
# runs: the file's 1.0 runs at 0.5.

def keys(**kw):
    names = {"cfl": "SOLVER.CFL_SCALE", "stages": "SOLVER.STAGES", "pcfl": "SOLVER.MULTIGRID.PROLONG_CFL",
             "pmin": "SOLVER.MULTIGRID.PROLONG_MIN", "pmax": "SOLVER.MULTIGRID.PROLONG_MAX",
             "tmin": "SOLVER.MULTIGRID.PROLONG_MIN_TURBMODEL",
             "tmax": "SOLVER.MULTIGRID.PROLONG_MAX_TURBMODEL", "start": "SOLVER.MULTIGRID.START",
             "levels": "SOLVER.MULTIGRID.NUM_LEVELS", "wall": "SOLVER.WALL_FACE_TYPE",
             "wp": "SOLVER.WALL_PRESSURE_TYPE", "scheme": "SOLVER.CONVECTIVE_SCHEME"}
    return {names[k]: str(v) for k, v in kw.items()}


# Laminar (the example: central scheme, 4 stages, CFL scale 1.0, prolongation 0.6/0.6,
# PROLONG_CFL 1.0, one start sweep, linear wall faces, third-order wall pressure).
LAMINAR_CANDIDATES = {
    "case": {},
    "c13": keys(cfl=1.3),
    "pc08": keys(pcfl=0.8),
    "c13-pc08": keys(cfl=1.3, pcfl=0.8),
    "c15-pc08": keys(cfl=1.5, pcfl=0.8),
    "s3-c15-pc08": keys(stages=3, cfl=1.5, pcfl=0.8),
    "c13-pc08-p07": keys(cfl=1.3, pcfl=0.8, pmin=0.7, pmax=0.7),
    "c13-pc08-p05": keys(cfl=1.3, pcfl=0.8, pmin=0.5, pmax=0.5),
    "c13-pc08-start2": keys(cfl=1.3, pcfl=0.8, start=2),
    "s5-c08": keys(stages=5, cfl=0.8),
    "1lev": keys(levels=1),
    "wf-3rd": keys(wall="3RD"),
    "wf-comb": keys(wall="COMBINED"),
    "wp-1st": keys(wp="1ST"),
    "roe-s5-up": keys(scheme="ROE", stages=5, wall="UPWIND"),
    "vl-s5-up": keys(scheme="VANLEER", stages=5, wall="UPWIND"),
    # The height study's second scale, for the thinnest wall cells.
    "c07": keys(cfl=0.7),
    # Larger scales, for the step with the viscous radii.
    "c15": keys(cfl=1.5),
    "c20": keys(cfl=2.0),
    "c25": keys(cfl=2.5),
    "c30": keys(cfl=3.0),
    # The example's settings before the viscous radius entered the local step (scale 1.0), and
    # the scale 2.0 with the coarse levels' CFL number lowered, for the thinnest wall cells.
    "c10": keys(cfl=1.0),
    "c20-pc08": keys(cfl=2.0, pcfl=0.8),
}

# Turbulent (the example: Roe, 5 stages, upwind wall faces, the turbulence variable's 0.1 to 0.9,
# PROLONG_CFL 1.0, one start sweep; this study changed its CFL scale 1.0 and prolongation 0.6/0.6
# to 1.5 and 0.8, the candidate 'c15-p08'). 'former' is the example before the study, the base of
# the other candidates; 'case' is the example file as it stands.
TURBULENT_CANDIDATES = {
    "former": keys(cfl=1.0, pmin=0.6, pmax=0.6),
    "case": {},
    "c15": keys(cfl=1.5),
    "c20": keys(cfl=2.0),
    "pc08": keys(pcfl=0.8),
    "c15-pc08": keys(cfl=1.5, pcfl=0.8),
    "s4": keys(stages=4),
    "s3-c08": keys(stages=3, cfl=0.8),
    "s6-c12": keys(stages=6, cfl=1.2),
    "p07": keys(pmin=0.7, pmax=0.7),
    "p05": keys(pmin=0.5, pmax=0.5),
    "p05-10": keys(pmin=0.5, pmax=1.0),
    "t06": keys(tmin=0.6, tmax=0.6),
    "t09": keys(tmin=0.9, tmax=0.9),
    "start2": keys(start=2),
    "1lev": keys(levels=1),
    "vl": keys(scheme="VANLEER"),
    "wf-lin": keys(wall="LINEAR"),
    "wp-1st": keys(wp="1ST"),
    # The second round: larger CFL scales and prolongation factors, the best of the first.
    "c25": keys(cfl=2.5),
    "c30": keys(cfl=3.0),
    "c20-p07": keys(cfl=2.0, pmin=0.7, pmax=0.7),
    "c20-p08": keys(cfl=2.0, pmin=0.8, pmax=0.8),
    "c20-p07-t09": keys(cfl=2.0, pmin=0.7, pmax=0.7, tmin=0.9, tmax=0.9),
    "s6-c16": keys(stages=6, cfl=1.6),
    "c20-p07-start2": keys(cfl=2.0, pmin=0.7, pmax=0.7, start=2),
    # The third round: the prolongation factor further up, and with the larger scale.
    "c20-p09": keys(cfl=2.0, pmin=0.9, pmax=0.9),
    "c20-p10": keys(cfl=2.0, pmin=1.0, pmax=1.0),
    "c25-p08": keys(cfl=2.5, pmin=0.8, pmax=0.8),
    "c20-p08-t09": keys(cfl=2.0, pmin=0.8, pmax=0.8, tmin=0.9, tmax=0.9),
    # The fourth round, for the fine grid, whose loads swing at the scale 2.0.
    "p08": keys(pmin=0.8, pmax=0.8),
    "c15-p08": keys(cfl=1.5, pmin=0.8, pmax=0.8),
    "c15-p10": keys(cfl=1.5, pmin=1.0, pmax=1.0),
}
CANDIDATES = {}
CANDIDATES.update({"L:" + k: v for k, v in LAMINAR_CANDIDATES.items()})
# Every turbulent candidate but 'case' starts from the former example's CFL scale and prolongation.
CANDIDATES.update({"T:" + k: v if k == "case" else {**TURBULENT_CANDIDATES["former"], **v}
                   for k, v in TURBULENT_CANDIDATES.items()})


def lam(names, case, cycles):
    return [("L:" + n, case, cycles) for n in names]


def study_laminar(_):
    runs = []
    for case in ("lam-c", "lam-o"):
        runs += lam(LAMINAR_CANDIDATES, case, 3000)
    return runs


def study_height(_):
    return [("L:" + n, f"lam-c-h{h}", 6000) for h in HEIGHTS
            for n in ("case", "c10", "c07", "c13", "c15", "c20", "c25", "c20-pc08")]


def study_oheight(_):
    return [("L:" + n, case, 6000) for case in ["lam-o"] + [f"lam-o-h{h}" for h in O_HEIGHTS]
            for n in ("case", "c10", "c13", "c15", "c20", "c25", "c20-pc08")]


def study_plates(_):
    return [("L:" + n, "plate-lam", 20000) for n in LAMINAR_CANDIDATES] + \
        [("T:" + n, "plate-turb", 15000) for n in TURBULENT_CANDIDATES]


def study_turb_screen(_):
    return [("T:" + n, "turb-o129-a10", 3000) for n in TURBULENT_CANDIDATES]


def study_turb_screen0(_):
    return [("T:" + n, "turb-o129-a0", 3000) for n in TURBULENT_CANDIDATES]


def study_turb_example(_):
    return [("T:" + n, f"turb-c-a{a}", 10000) for a in ("0", "10") for n in TURBULENT_CANDIDATES]


def study_turb_height(_):
    return [("T:" + n, f"turb-o129-h{h}-a10", 6000) for h in ("6e-6", "2e-5")
            for n in TURBULENT_CANDIDATES]


def study_turb_confirm(_):
    return [("T:" + n, f"turb-o257-a{a}", 10000) for a in ("10", "0") for n in TURBULENT_CANDIDATES]


STUDIES = {"laminar": study_laminar, "height": study_height, "oheight": study_oheight, "plates": study_plates,
           "turb-screen": study_turb_screen, "turb-screen0": study_turb_screen0,
           "turb-confirm": study_turb_confirm, "turb-example": study_turb_example,
           "turb-height": study_turb_height}


# ---------------------------------------------------------------------------------------------
# One run.

def make_grid(build, work, case, folder):
    """The case's grid in the run folder (made once per study and copied); returns the number of
    finest-level cells and the grid's file name."""
    how = CASES[case]["grid"]
    tarvel = os.path.join(build, "bin", "tarvel")
    cache = os.path.join(work, "kes-viscous-grids")
    if how[0] == "tarvel":
        text = open(os.path.join(how[1], "tarvel.conf")).read()
        text = study.control_with(text, how[2] if len(how) > 2 else {})
        tag = case
        mesh = study.read_key(text, "OUTPUT.GRIDFILE") + ".mxg"
        path = os.path.join(cache, tag, mesh)
        with LOCK:
            if not os.path.exists(path):
                os.makedirs(os.path.dirname(path), exist_ok=True)
                shutil.copy(os.path.join(how[1], "naca0012.dat"), os.path.dirname(path))
                with open(os.path.join(os.path.dirname(path), "tarvel.conf"), "w") as f:
                    f.write(text)
                study.run_program(tarvel, os.path.dirname(path), "\n\n\n\n", "tarvel.console")
    else:
        mesh = "grid.mxg"
        path = os.path.join(cache, how[1] + ".mxg")
        with LOCK:
            if not os.path.exists(path):
                if how[0] == "family":
                    grid_family.make(how[1], cache, tarvel)
                else:
                    os.makedirs(cache, exist_ok=True)
                    plate_grid(how[1], path)
    shutil.copy(path, os.path.join(folder, mesh))
    cells = sum((b[0] - 1) * (b[1] - 1) for b in grid_family.read_grid(path))
    return cells


def discretisation(keys_):
    return (keys_.get("SOLVER.CONVECTIVE_SCHEME"), keys_.get("SOLVER.WALL_FACE_TYPE"),
            keys_.get("SOLVER.WALL_PRESSURE_TYPE"))


def disc(r):
    """The settings that change a run's steady solution; the wall-face type only counts for the
    upwind schemes (central runs with the three types agree in every printed digit)."""
    scheme, face, pressure = r["disc"]
    return (scheme, face if scheme != "JAMESON" else "-", pressure)


def one_run(build, work, spec, threads):
    name, case, cycles = spec
    folder = tempfile.mkdtemp(prefix="kes-viscous-", dir=work)
    cells = make_grid(build, work, case, folder)
    text = open(os.path.join(CASES[case]["conf"], "kestran.conf")).read()
    k = dict(CASES[case]["keys"])
    k.update(CANDIDATES[name])
    k.update({"SOLVER.MAX_CYCLES": str(cycles), "SOLVER.MIN_CYCLES": str(cycles),
              "SOLVER.RESID_TOLERANCE": "1.0E-30", "OUTPUT.STEADY.SOLN_FREQ": "100000000",
              "OUTPUT.STEADY.VORT_FREQ": "100000000", "OUTPUT.STEADY.STATE_FREQ": "100000000",
              "OUTPUT.VERBOSE": "NO"})
    text = study.control_with(text, k)
    with open(os.path.join(folder, "kestran.conf"), "w") as f:
        f.write(text)
    bin_dir = os.path.join(build, "bin")
    status = study.run_program(os.path.join(bin_dir, "kestranprep"), folder, "", "kestranprep.console")
    solver_status, seconds = None, None
    if status == 0:
        start = time.monotonic()
        solver_status = study.run_program(os.path.join(bin_dir, "kestran"), folder, "",
                                          "kestran.console", threads)
        seconds = time.monotonic() - start
    history = study.read_history(os.path.join(folder, "kestran.log"))
    tail = []
    try:
        log = "kestran.console" if status == 0 else "kestranprep.console"
        tail = [t for t in open(os.path.join(folder, log)).read().splitlines() if t.strip()][-2:]
    except OSError:
        pass
    levels = None
    try:
        for line in open(os.path.join(folder, "kestran.console")):
            if "LEVEL" in line.upper() and levels is None and any(c.isdigit() for c in line):
                levels = line.strip()[:100]
    except OSError:
        pass
    if not os.environ.get("KES_STUDY_KEEP"):
        shutil.rmtree(folder, ignore_errors=True)
    keys_all = {kk: study.read_key(text, kk) for kk in ("SOLVER.CONVECTIVE_SCHEME",
                "SOLVER.WALL_FACE_TYPE", "SOLVER.WALL_PRESSURE_TYPE")}
    return {"spec": list(spec), "case": case, "history": history, "status": solver_status,
            "seconds": seconds, "threads": threads, "cells": cells, "tail": tail,
            "disc": list(discretisation(keys_all)), "levels": levels}


# ---------------------------------------------------------------------------------------------
# Analysis.

def drift(h, col, span=1000):
    """Change of column `col` over the last `span` cycles of the history."""
    if not h or h[-1][0] <= span:
        return float("nan")
    for row in h:
        if row[0] >= h[-1][0] - span:
            return h[-1][col] - row[col]
    return float("nan")


def swing(h, col, span=1000):
    """Largest less smallest value of column `col` over the last `span` cycles."""
    tail = [row[col] for row in h if row[0] > h[-1][0] - span] if h else []
    return max(tail) - min(tail) if tail else float("nan")


def finite(r):
    """A run that ended well, or that the study stopped early (a signal: the cycles it ran stand,
    "cut" in the table)."""
    h = r["history"]
    return (r["status"] == 0 or cut(r)) and h and all(math.isfinite(x) for x in h[-1][1:4])


def cut(r):
    return r["status"] is not None and r["status"] < 0


# The runs taken as the reference where the drift rule below would pick a run that is merely slow:
# the slow mode of the turbulent cases changes the loads little per cycle but far in all, so the
# run furthest along it (the longest of the fastest set that does not swing) stands for the case.
REFERENCE_RUNS = {"turb-o129-a10": ("T:c20-p08", 16000), "turb-o257-a10": ("T:c15-p08", 10000),
                  "turb-c-a0": ("T:c15-p08", 10000), "turb-c-a10": ("T:c15-p08", 10000),
                  "plate-turb": ("T:c20-p08", 15000)}


def references(results):
    """Per (case, discretisation): the last (CL, CD) of the run of REFERENCE_RUNS, or else of the
    run with the smallest load drift over its last 1,000 cycles (drag drift weighted tenfold, the
    tolerances' ratio), and how many runs share it."""
    groups = {}
    for r in results:
        if finite(r):
            groups.setdefault((r["case"], disc(r)), []).append(r)
    ref = {}
    for key, runs in groups.items():
        def measure(x):
            if REFERENCE_RUNS.get(x["case"]) == (x["spec"][0], x["spec"][2]):
                return -1.0
            a, b = abs(drift(x["history"], 2)), 10 * abs(drift(x["history"], 3))
            return max(a, b) if math.isfinite(a) and math.isfinite(b) else 1e30
        best = min(runs, key=lambda x: (measure(x), -x["history"][-1][0]))
        ref[key] = (best["history"][-1][2], best["history"][-1][3], len(runs), best["spec"][0])
    return ref


def reach(r, results):
    """The first cycle from which the drag stays at or below the last drag of the former settings'
    ('former') run of at least as many cycles: how soon a candidate gets where the former
    settings end (the turbulent drag falls along the slow mode; the shortest such run). None where
    it never does."""
    if not finite(r):
        return None
    base = [x for x in results if x["case"] == r["case"] and x["spec"][0] == "T:former" and
            finite(x) and x["history"][-1][0] >= r["history"][-1][0] and disc(x) == disc(r)]
    if not base:
        return None
    target = min(base, key=lambda x: x["history"][-1][0])["history"][-1][3]
    last_above = 0
    for row in r["history"]:
        if row[3] > target:
            last_above = row[0]
    return last_above + 1 if last_above < r["history"][-1][0] else None


def judge(r, ref):
    """(outcome, cycles to the lift within 1e-4, to the drag within 1e-5 (None: not by the end, or
    later than four fifths of the run), reference label). A plate's lift is no load of the case
    (its wall pressure over the plate's length): the drag alone decides."""
    if not finite(r):
        return "diverged", None, None, ""
    key = (r["case"], disc(r))
    cl, cd, count, _ = ref[key]
    h = r["history"]
    end = 0.8 * h[-1][0]
    a = study.settled_one(h, 2, cl, 1e-4) if not r["case"].startswith("plate") else 1
    b = study.settled_one(h, 3, cd, 1e-5)
    a, b = (a if a and a <= end else None), (b if b and b <= end else None)
    label = "" if count > 1 else "own"
    return ("converged" if a and b else "stalled"), a, b, label


def analyse(results):
    ref = references(results)
    cases = sorted({r["case"] for r in results}, key=lambda c: list(CASES).index(c))
    print("| case | candidate | outcome | CL 1e-4 | CD 1e-5 | CD at former's end | dCL/1000 | dCD/1000 |"
          " CD swing | res end | CL end | CD end | cycles | wall s | threads | us/cell/cycle |")
    print("|" + "---|" * 16)
    for case in cases:
        runs = [r for r in results if r["case"] == case]
        runs.sort(key=lambda x: list(CANDIDATES).index(x["spec"][0]) if x["spec"][0] in CANDIDATES else 99)
        for r in runs:
            o, a, b, label = judge(r, ref)
            h = r["history"]
            last = h[-1][0] if h else 0
            if o == "diverged":
                o = f"diverged (cycle {last})"
            elif cut(r):
                o += f" (cut at {last})"
            cost = "-"
            if r["seconds"] and last:
                cost = f"{1e6 * r['seconds'] * (r['threads'] or 1) / (last * r['cells']):.2f}"
            mark = f" ({label})" if label else ""
            label_ = r.get("label")
            fields = [case, (label_ + " " if label_ else "") + r["spec"][0][2:], o + mark, str(a) if a and not r["case"].startswith("plate") else "-",
                      str(b) if b else "-",
                      str(reach(r, results) or "-") if r["case"].startswith(("turb", "plate-turb")) else "",
                      f"{drift(h, 2):+.1e}" if finite(r) else "-",
                      f"{drift(h, 3):+.1e}" if finite(r) else "-",
                      f"{swing(h, 3):.1e}" if finite(r) else "-",
                      f"{h[-1][1]:.2f}" if h else "-",
                      f"{h[-1][2]:.5f}" if h else "-", f"{h[-1][3]:.6f}" if h else "-",
                      str(last), f"{r['seconds']:.0f}" if r["seconds"] else "-",
                      str(r["threads"] or 1), cost]
            print("| " + " | ".join(fields) + " |")
            if not finite(r):
                # The solver's last words (not the preprocessor's banner of a run that never
                # started).
                for t in r["tail"][-2:]:
                    if t.strip().strip("*") and "PREPROCESSOR" not in t:
                        print(f"|   | | {t.strip()[:140]} |" + " |" * 13)
    print()
    for (case, disc), (cl, cd, count, who) in sorted(ref.items()):
        print(f"reference {case} {'/'.join(str(d) for d in disc)}: CL {cl:.6f} CD {cd:.6f}"
              f" (from {who[2:]}, {count} run{'s' if count > 1 else ''})")


def load(paths):
    out = []
    for p in paths.split(","):
        with open(p) as f:
            out += [json.loads(line) for line in f if line.strip()]
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--jobs", type=int, default=5, help="runs at a time (at most 5)")
    ap.add_argument("--threads", type=int, default=1, help="threads per run")
    ap.add_argument("--study", default="laminar", choices=sorted(STUDIES))
    ap.add_argument("--only", default=None, help="candidates named in this comma-separated list")
    ap.add_argument("--case", default=None,
                    help="only cases whose name contains this text (--load: one of these, comma-separated)")
    ap.add_argument("--cycles", type=int, default=None, help="another cycle count")
    ap.add_argument("--work", default=tempfile.gettempdir())
    ap.add_argument("--save", default=None, help="append each result to this JSON-lines file")
    ap.add_argument("--load", default=None, help="analyse these JSON-lines files")
    ap.add_argument("--label", default=None,
                    help="a word saved with each run and printed before its candidate (the build)")
    args = ap.parse_args()
    if args.load:
        results = load(args.load)
        if args.case:
            results = [r for r in results if any(c in r["case"] for c in args.case.split(","))]
        analyse(results)
        return 0
    args.build = os.path.abspath(args.build)
    runs = STUDIES[args.study](args.only)
    if args.only:
        wanted = args.only.split(",")
        runs = [r for r in runs if r[0][2:] in wanted]
    if args.case:
        runs = [r for r in runs if args.case in r[1]]
    if args.cycles:
        runs = [(a, b, args.cycles) for a, b, _ in runs]
    jobs = max(1, min(args.jobs, 5 // max(1, args.threads)))

    def run_and_save(spec):
        r = one_run(args.build, args.work, spec, args.threads)
        if args.label:
            r["label"] = args.label
        if args.save:
            with LOCK, open(args.save, "a") as f:
                f.write(json.dumps(r) + "\n")
        last = r["history"][-1] if r["history"] else None
        print(f"done {spec[0]} {spec[1]} {spec[2]}: status {r['status']}, {r['seconds'] or 0:.0f} s,"
              f" last {last}", flush=True)
        return r
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(run_and_save, runs))
    analyse(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
