#!/usr/bin/env python3
"""Cycles to settled loads for candidate solver settings of the bundled NACA 0012 case.

Every run goes through the real programs, as a user runs them: tarvel makes the O-mesh (the
bundled 129 x 49 grid or a refinement), gridextrude optionally extrudes it into 3D,
kestranprep splits it and kestran runs a fixed number of cycles (the tolerance is set out of
reach, so that every run shows its whole history). From the run log the script reports, per run:

  settled  the first cycle from which CL and CD stay within 1e-4 of the converged values to the
           end of the run (the converged values: the last loads of the run of the same case that
           reached the lowest residual);
  stop     the cycle at which the monitor's own test would have ended the run with the
           candidate's tolerance (the smaller of the residual and the scatter measures of the
           run-log line below the tolerance, after MIN_CYCLES), and the lift error there;
  res      the last and the highest log10 residual over the second half of the run (a run that
           stays converged keeps both low; one that turns unstable shows it here), and the exit
           status of kestran.

Usage:
  bench/settings_study.py [--build build/release] [--jobs 6] [--study NAME] [--only TEXT]
                          [--grid 129x49] [--span N] [--save FILE] [--load FILE]
The studies: 'cycles' (2D, both grids, Mach 0.5 and 0.8, every candidate), 'long' (10,000 cycles
of a candidate on both grids in 2D and on the bundled grid's extrusion), '3d' (the prolongation
and CFL settings of 3D runs, 2,000 cycles), 'long3d' (10,000 cycles of the 3D choice); over the
grid family of bench/grid_family.py: 'family' and 'family2' (the candidates), 'window' (the sample
windows of the chosen set), 'family3' (the bundled set at Mach 0.3 over the whole family, the split
and extruded grids at Mach 0.5 and 0.8 too, and the split grids' loads and flow against the single
block's); with the mean face states of the 2D central scheme: 'mean' (the bundled set over every 2D
grid at Mach 0.3, 0.5 and 0.8, beside the outcome of the earlier tables), 'mean-long' (its slow and
stalled cases, 6,000 cycles), 'mean-candidates' (two candidates over the same runs; --load with the
'mean' runs gives the matrix beside the bundled set); with the dissipation scaled by direction:
'direction' (the bundled set over every 2D grid of the family and the bundled grid at Mach 0.3,
0.5 and 0.8, 6,000 cycles, with the stop rules) and 'direction3d' (the wing example's settings on
the extruded grids, 3,000 cycles). --load takes several files, comma-separated.
At most six runs go at a time, one thread each.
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

GRID_LOCK = threading.Lock()

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CASE = os.path.join(ROOT, "examples", "naca0012")

# The settings the candidates change from the bundled case (kestran.conf keys).
BASE = {"SOLVER.WALL_PRESSURE_TYPE": "3RD"}
CANDIDATES = {
    # The bundled case before this study: prolongation 0.6/0.3, window 20.
    "old": {"SOLVER.WALL_PRESSURE_TYPE": "3RD", "SOLVER.MULTIGRID.PROLONG_MAX": "0.6",
            "SOLVER.MULTIGRID.PROLONG_MIN": "0.3", "SOLVER.NUM_SAMPLES": "20"},
    # The bundled case before this study, wall pressure included.
    "old-1st": {"SOLVER.WALL_PRESSURE_TYPE": "1ST", "SOLVER.MULTIGRID.PROLONG_MAX": "0.6",
                "SOLVER.MULTIGRID.PROLONG_MIN": "0.3", "SOLVER.NUM_SAMPLES": "20"},
    "p065-065-w50": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.65", "SOLVER.MULTIGRID.PROLONG_MIN": "0.65",
                     "SOLVER.NUM_SAMPLES": "50"},
    "p06-06-w100": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6", "SOLVER.MULTIGRID.PROLONG_MIN": "0.6",
                    "SOLVER.NUM_SAMPLES": "100"},
    "p06-06-w20": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6", "SOLVER.MULTIGRID.PROLONG_MIN": "0.6",
                   "SOLVER.NUM_SAMPLES": "20"},
    "p06-03-w200": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6", "SOLVER.MULTIGRID.PROLONG_MIN": "0.3",
                    "SOLVER.NUM_SAMPLES": "200"},
    "p06-06-w50": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6", "SOLVER.MULTIGRID.PROLONG_MIN": "0.6",
                   "SOLVER.NUM_SAMPLES": "50"},
    "p07-07-w50": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.7", "SOLVER.MULTIGRID.PROLONG_MIN": "0.7",
                   "SOLVER.NUM_SAMPLES": "50"},
    "p05-05-w50": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.5", "SOLVER.MULTIGRID.PROLONG_MIN": "0.5",
                   "SOLVER.NUM_SAMPLES": "50"},
    "p06-06-w50-pcfl08": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6",
                          "SOLVER.MULTIGRID.PROLONG_MIN": "0.6", "SOLVER.NUM_SAMPLES": "50",
                          "SOLVER.MULTIGRID.PROLONG_CFL": "0.8"},
    "p06-06-w50-s5": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6", "SOLVER.MULTIGRID.PROLONG_MIN": "0.6",
                      "SOLVER.NUM_SAMPLES": "50", "SOLVER.STAGES": "5"},
    "p06-06-w50-cfl08": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6",
                         "SOLVER.MULTIGRID.PROLONG_MIN": "0.6", "SOLVER.NUM_SAMPLES": "50",
                         "SOLVER.CFL_SCALE": "0.8"},
    "p06-06-w50-start10": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.6",
                           "SOLVER.MULTIGRID.PROLONG_MIN": "0.6", "SOLVER.NUM_SAMPLES": "50",
                           "SOLVER.MULTIGRID.START": "10"},
}

# (name, nodes i, nodes j, span cells (0: 2D), Mach, cycles)
GRIDS = {"129x49": (129, 49), "257x97": (257, 97)}


# The candidates run on the refined grid: those that converged on the bundled one.
FINE_CANDIDATES = ("old", "old-1st", "p06-06-w20", "p06-06-w50", "p065-065-w50", "p05-05-w50",
                   "p06-03-w200")


def study_cycles(candidate):
    runs = []
    for grid, cycles, names in (("129x49", 5000, list(CANDIDATES)), ("257x97", 1500, FINE_CANDIDATES)):
        for mach in ("0.5", "0.8"):
            for name in names:
                runs.append((name, grid, 0, mach, cycles, {}))
    return runs


def study_long(candidate):
    """10,000 cycles of one candidate (default: the bundled case as it stands) on the bundled grid
    and its refinement in 2D at both Mach numbers, and on the bundled grid's extrusion into 3D
    (eight cells of a quarter chord along the span: the cell shapes of the end-to-end test's
    16-cell extrusion, and enough cells for four multigrid levels) at two CFL scales."""
    runs = []
    for cfl in ("0.5", "0.6"):
        runs.append((candidate, "129x49", 8, "0.5", 10000, {"SOLVER.CFL_SCALE": cfl}))
    for grid in ("257x97", "129x49"):
        for mach in ("0.5", "0.8"):
            runs.append((candidate, grid, 0, mach, 10000, {}))
    return runs


def study_3d(candidate):
    """The bundled grid's extrusion (eight span cells) at the prolongation and CFL settings that
    the 3D runs can take, 2,000 cycles each."""
    runs = []
    for pmax, pmin, cfl in (("0.6", "0.3", "0.7"), ("0.45", "0.45", "0.7"), ("0.3", "0.3", "0.7"),
                            ("0.45", "0.45", "0.5")):
        runs.append(("p06-06-w50", "129x49", 8, "0.5", 2000,
                     {"SOLVER.MULTIGRID.PROLONG_MAX": pmax, "SOLVER.MULTIGRID.PROLONG_MIN": pmin,
                      "SOLVER.CFL_SCALE": cfl}))
    return runs


def study_long3d(candidate):
    """10,000 cycles on the bundled grid's extrusion (eight span cells) with the prolongation
    factor 0.45 that the 3D runs take, at CFL scales 0.7 and 1."""
    runs = []
    for cfl in ("0.7", "1.0"):
        runs.append(("p06-06-w50", "129x49", 8, "0.5", 10000,
                     {"SOLVER.MULTIGRID.PROLONG_MAX": "0.45", "SOLVER.MULTIGRID.PROLONG_MIN": "0.45",
                      "SOLVER.CFL_SCALE": cfl}))
    return runs


# Candidates of the family study (kestran.conf keys changed from the bundled case).
FAMILY_CANDIDATES = {
    "bundled": {},
    "s4-c065-p06": {"SOLVER.CFL_SCALE": "0.65"},
    "s4-c065-p04": {"SOLVER.CFL_SCALE": "0.65", "SOLVER.MULTIGRID.PROLONG_MAX": "0.4",
                    "SOLVER.MULTIGRID.PROLONG_MIN": "0.4"},
    "s4-c065-p06-03": {"SOLVER.CFL_SCALE": "0.65", "SOLVER.MULTIGRID.PROLONG_MIN": "0.3"},
    "s4-c065-p06-1st": {"SOLVER.CFL_SCALE": "0.65", "SOLVER.WALL_PRESSURE_TYPE": "1ST"},
    "s3-c075-p06": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.75"},
    "s3-c070-p06": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.7"},
    "s3-c075-p06-pcfl08": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.75",
                           "SOLVER.MULTIGRID.PROLONG_CFL": "0.8"},
    "s3-c075-p06-start5": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.75",
                           "SOLVER.MULTIGRID.START": "5"},
    "s5-c040-p06": {"SOLVER.STAGES": "5", "SOLVER.CFL_SCALE": "0.4"},
}
# The second round: the coarse levels at a lower CFL number (PROLONG_CFL), which the first round
# found to decide the grids of large far-field cells and the C-meshes.
FAMILY_CANDIDATES.update({
    "s4-c065-pc08": {"SOLVER.CFL_SCALE": "0.65", "SOLVER.MULTIGRID.PROLONG_CFL": "0.8"},
    "s4-c065-pc07": {"SOLVER.CFL_SCALE": "0.65", "SOLVER.MULTIGRID.PROLONG_CFL": "0.7"},
    "s4-c060-pc08": {"SOLVER.CFL_SCALE": "0.6", "SOLVER.MULTIGRID.PROLONG_CFL": "0.8"},
    "s4-c065-pc08-p05": {"SOLVER.CFL_SCALE": "0.65", "SOLVER.MULTIGRID.PROLONG_CFL": "0.8",
                         "SOLVER.MULTIGRID.PROLONG_MAX": "0.5", "SOLVER.MULTIGRID.PROLONG_MIN": "0.5"},
    "s3-c070-pc08": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.7",
                     "SOLVER.MULTIGRID.PROLONG_CFL": "0.8"},
    "s3-c070-pc07": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.7",
                     "SOLVER.MULTIGRID.PROLONG_CFL": "0.7"},
    "s3-c075-pc07": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.75",
                     "SOLVER.MULTIGRID.PROLONG_CFL": "0.7"},
    "s3-c075-pc08-p05": {"SOLVER.STAGES": "3", "SOLVER.CFL_SCALE": "0.75",
                         "SOLVER.MULTIGRID.PROLONG_CFL": "0.8", "SOLVER.MULTIGRID.PROLONG_MAX": "0.5",
                         "SOLVER.MULTIGRID.PROLONG_MIN": "0.5"},
})
ROUND2 = ("s4-c065-pc08", "s4-c065-pc07", "s4-c060-pc08", "s4-c065-pc08-p05", "s3-c070-pc08",
          "s3-c070-pc07", "s3-c075-pc07", "s3-c075-pc08-p05")
CANDIDATES.update(FAMILY_CANDIDATES)


def study_family(candidate):
    """Every family grid at Mach 0.5 and 0.8, every family candidate, 3,000 cycles."""
    return [(name, grid, 0, mach, 3000, {}) for grid in grid_family.FAMILY
            for mach in ("0.5", "0.8") for name in FAMILY_CANDIDATES]


def study_family2(candidate):
    """The second round of candidates over the whole family, 3,000 cycles."""
    return [(name, grid, 0, mach, 3000, {}) for grid in grid_family.FAMILY
            for mach in ("0.5", "0.8") for name in ROUND2]


def study_window(candidate):
    """The chosen candidate (default s4-c065-pc08) over the family and the bundled grid with
    sample windows of 50, 100 and 200 cycles, 3,000 cycles: the scatter columns of the run log
    depend on the window, the stop at each tolerance is then read from them."""
    name = candidate if candidate in FAMILY_CANDIDATES else "s4-c065-pc08"
    return [(name, grid, 0, mach, 3000, {"SOLVER.NUM_SAMPLES": w})
            for grid in list(grid_family.FAMILY) + ["129x49"] for mach in ("0.5", "0.8")
            for w in ("50", "100", "200")]


# The candidate that family3 adds where the bundled set fails: the extruded grid diverges with it
# at every Mach number; the three-dimensional prolongation factor of docs/settings.md, 0.45, the
# rest of the bundled set kept.
FAMILY3_CANDIDATES = {"s4-c065-pc08-p045": {"SOLVER.MULTIGRID.PROLONG_MAX": "0.45",
                                             "SOLVER.MULTIGRID.PROLONG_MIN": "0.45"}}
CANDIDATES.update(FAMILY3_CANDIDATES)


def study_family3(candidate):
    """The bundled kestran.conf as it stands at Mach 0.3 over every grid of the family, split and
    extruded grids included, and at Mach 0.5 and 0.8 on the grids made from another one and on
    those they are made from (the split grids' runs are compared with their single block's),
    3,000 cycles."""
    made = [g for g in grid_family.VARIANTS]
    sources = [g for g in grid_family.FAMILY if any(grid_family.source(v) == g for v in made)]
    runs = [("bundled", grid, 0, "0.3", 3000, {}) for grid in list(grid_family.FAMILY) + made]
    runs += [("bundled", grid, 0, mach, 3000, {}) for grid in sources + made for mach in ("0.5", "0.8")]
    extruded = [g for g in made if grid_family.span(g)[0]]
    runs += [(name, grid, 0, mach, 3000, {}) for name in FAMILY3_CANDIDATES for grid in extruded
             for mach in ("0.3", "0.5", "0.8")]
    return runs


def study_mean(candidate):
    """The bundled kestran.conf as it stands over every two-dimensional grid of the family (the
    split grids included) at Mach 0.3, 0.5 and 0.8 and on the bundled grid at 0.5 and 0.8, 3,000
    cycles: the outcome with the mean face states of the two-dimensional central scheme, against
    the distance-weighted ones of the earlier tables (OLD_OUTCOME)."""
    grids = [g for g in grid_family.names() if not grid_family.span(g)[0]]
    runs = [("bundled", grid, 0, mach, 3000, {}) for grid in grids for mach in ("0.3", "0.5", "0.8")]
    return runs + [("bundled", "129x49", 0, mach, 3000, {}) for mach in ("0.5", "0.8")]


# The thin-celled cases of `mean` whose lift settles only near the end of 3,000 cycles or that
# stall: the bundled set for 6,000 cycles.
MEAN_LONG = {"o0012-129x73-r200": ("0.3", "0.5", "0.8"), "o2412-257x81-r50": ("0.3", "0.5", "0.8"),
             "c2412-193+41x65-r100": ("0.3", "0.5", "0.8"), "o0012-129x65-r100": ("0.8",),
             "o0012-513x97-r50": ("0.8",)}


def study_mean_long(candidate):
    return [("bundled", grid, 0, mach, 6000, {}) for grid, machs in MEAN_LONG.items()
            for mach in machs]


# Candidates that the mean face states may allow: the coarse levels at the finest level's CFL
# number, and a higher CFL number (still below the frozen-dissipation bound of 0.68).
MEAN_CANDIDATES = {"s4-c065-pc10": {"SOLVER.MULTIGRID.PROLONG_CFL": "1.0"},
                   "s4-c070-pc08": {"SOLVER.CFL_SCALE": "0.7"}}
CANDIDATES.update(MEAN_CANDIDATES)


def study_mean_candidates(candidate):
    """Each candidate of MEAN_CANDIDATES over the grids of study_mean, 3,000 cycles."""
    return [(name,) + run[1:] for name in MEAN_CANDIDATES for run in study_mean(candidate)]


# With the dissipation scaled by direction: the bundled set over every two-dimensional grid of
# the family and the bundled grid at Mach 0.3, 0.5 and 0.8, 6,000 cycles (the slow thin-celled
# runs need more than 3,000 to settle, and the stop is evaluated beyond the bundled MAX_CYCLES);
# and the three-dimensional settings of the wing example (examples/naca0012-wing) on the
# family's extruded grid and on the bundled grid extruded over eight cells of a quarter chord,
# 3,000 cycles.
WING = {"SOLVER.CFL_SCALE": "0.7", "SOLVER.MULTIGRID.PROLONG_MIN": "0.45",
        "SOLVER.MULTIGRID.PROLONG_MAX": "0.45", "SOLVER.MULTIGRID.PROLONG_CFL": "1.0"}
CANDIDATES["wing"] = WING


def study_direction(candidate):
    grids = [g for g in grid_family.names() if not grid_family.span(g)[0]] + ["129x49"]
    return [("bundled", grid, 0, mach, 6000, {}) for grid in grids for mach in ("0.3", "0.5", "0.8")]


def study_direction3d(candidate):
    extruded = [g for g in grid_family.VARIANTS if grid_family.span(g)[0]]
    extruded += list(grid_family.VARIANTS_3D)
    runs = [("wing", grid, 0, mach, 3000, {}) for grid in extruded for mach in ("0.3", "0.5", "0.8")]
    return runs + [("wing", "129x49", 8, mach, 3000, {}) for mach in ("0.3", "0.5", "0.8")]


# With symmetry planes that act as mirrors (the sensor's pressure sum, the face pressure and the
# coarse-level correction's edges and corners beyond a plane): the three-dimensional extrusions at
# Mach 0.5 and 0.8, 3,000 cycles, with the wing example's former settings ("wing": CFL scale 0.7,
# PROLONG_CFL 1.0), the CFL scales 0.7, 0.6 and 0.5 with PROLONG_CFL 0.5, and 0.5 with 1.0. The
# factor on the corrections stays 0.45. "wing3d" (0.6 with 0.5) is the example's set now.
WING3D = dict(WING, **{"SOLVER.CFL_SCALE": "0.6", "SOLVER.MULTIGRID.PROLONG_CFL": "0.5"})
CANDIDATES["wing3d"] = WING3D
CANDIDATES["wing3d-cfl0.7"] = dict(WING3D, **{"SOLVER.CFL_SCALE": "0.7"})
CANDIDATES["wing3d-cfl0.5"] = dict(WING3D, **{"SOLVER.CFL_SCALE": "0.5"})
CANDIDATES["wing-cfl0.5"] = dict(WING, **{"SOLVER.CFL_SCALE": "0.5"})


def study_direction3d_planes(candidate):
    extruded = [(g, 0) for g in grid_family.VARIANTS if grid_family.span(g)[0]]
    extruded += [(g, 0) for g in grid_family.VARIANTS_3D] + [("129x49", 8)]
    return [(name, grid, span, mach, 3000, {}) for grid, span in extruded for mach in ("0.5", "0.8")
            for name in ("wing", "wing3d-cfl0.7", "wing3d", "wing3d-cfl0.5", "wing-cfl0.5")]


# The bundled set with the distance-weighted face states (the earlier tables of
# bench/settings_study.md: the chosen set's at Mach 0.5 and 0.8, family3's at Mach 0.3 and on the
# split grids): (outcome, cycles to a lift within 1e-4, last log10 residual, self-stop at 1e-8).
OLD_OUTCOME = {
    ("129x49", "0.5"): ("c", 281, -13.21, 508),
    ("129x49", "0.8"): ("c", 440, -7.34, 2161),
    ("o0012-129x49-r20", "0.3"): ("c", 629, -8.15, 659),
    ("o0012-129x49-r20", "0.5"): ("c", 479, -11.19, 571),
    ("o0012-129x49-r20", "0.8"): ("c", 535, -6.98, None),
    ("o0012-257x97-r20", "0.3"): ("c", 1259, -8.70, 638),
    ("o0012-257x97-r20", "0.5"): ("c", 797, -10.59, 643),
    ("o0012-257x97-r20", "0.8"): ("c", 1111, -6.23, 1967),
    ("o0012-65x41-r10", "0.3"): ("c", 330, -6.28, 403),
    ("o0012-65x41-r10", "0.5"): ("c", 253, -7.20, 427),
    ("o0012-65x41-r10", "0.8"): ("c", 308, -8.99, 1326),
    ("o0012-129x65-r100", "0.3"): ("c", 2856, -5.08, 2833),
    ("o0012-129x65-r100", "0.5"): ("c", 2491, -5.79, 2881),
    ("o0012-129x65-r100", "0.8"): ("s", None, -2.60, None),
    ("o0012-129x73-r200", "0.3"): ("s", None, -0.39, None),
    ("o0012-129x73-r200", "0.5"): ("s", None, -0.58, None),
    ("o0012-129x73-r200", "0.8"): ("s", None, -1.01, None),
    ("o0012-513x97-r50", "0.3"): ("c", 2129, -7.21, 1330),
    ("o0012-513x97-r50", "0.5"): ("c", 1230, -6.87, None),
    ("o0012-513x97-r50", "0.8"): ("s", None, -3.89, None),
    ("o2412-129x49-r20", "0.3"): ("c", 819, -7.59, 572),
    ("o2412-129x49-r20", "0.5"): ("c", 572, -11.29, 610),
    ("o2412-129x49-r20", "0.8"): ("s", None, -3.69, None),
    ("o2412-257x81-r50", "0.3"): ("d1156", None, -0.86, None),
    ("o2412-257x81-r50", "0.5"): ("s", None, -0.82, None),
    ("o2412-257x81-r50", "0.8"): ("s", None, -1.23, None),
    ("c0012-129+33x49-r20", "0.3"): ("c", 1312, -5.48, 2293),
    ("c0012-129+33x49-r20", "0.5"): ("c", 853, -6.16, 1960),
    ("c0012-129+33x49-r20", "0.8"): ("c", 1243, -6.45, 2689),
    ("c0012-257+49x81-r50", "0.3"): ("s", None, -1.60, None),
    ("c0012-257+49x81-r50", "0.5"): ("s", None, -4.97, None),
    ("c0012-257+49x81-r50", "0.8"): ("s", None, -2.04, None),
    ("c2412-129+33x49-r20", "0.3"): ("c", 1675, -5.58, 2037),
    ("c2412-129+33x49-r20", "0.5"): ("c", 1558, -6.04, 2323),
    ("c2412-129+33x49-r20", "0.8"): ("c", 1810, -6.32, None),
    ("c2412-193+41x65-r100", "0.3"): ("s", None, -0.78, None),
    ("c2412-193+41x65-r100", "0.5"): ("s", None, -0.94, None),
    ("c2412-193+41x65-r100", "0.8"): ("s", None, -1.20, None),
    ("o0012-129x49-r20-2b", "0.3"): ("c", 629, -8.15, 659),
    ("o0012-129x49-r20-2b", "0.5"): ("c", 478, -11.19, 571),
    ("o0012-129x49-r20-2b", "0.8"): ("c", 535, -6.98, None),
    ("o0012-129x49-r20-4b", "0.3"): ("c", 743, -8.25, 647),
    ("o0012-129x49-r20-4b", "0.5"): ("c", 503, -9.98, 760),
    ("o0012-129x49-r20-4b", "0.8"): ("c", 510, -6.61, None),
}


def lift_swing(history, cycles=500):
    """The range of the lift over the last `cycles` lines of a history."""
    tail = [row[2] for row in history[-cycles:] if math.isfinite(row[2])]
    return max(tail) - min(tail) if tail else float("nan")


def analyse_mean_matrix(results, tolerances):
    """One line per grid and Mach number, one column per candidate (the bundled set first): c<n>
    converged, the lift within 1e-4 of the case's reference (the last lift of its best-converged
    run) from cycle n on, s stalled, d<n> diverged at cycle n; after the colon the last log10
    residual."""
    reference = case_references(results, first_finite=1)
    names = sorted({r["spec"][0] for r in results}, key=lambda n: (n != "bundled", n))
    print("| grid | M | " + " | ".join(names) + " |")
    print("|" + "---|" * (2 + len(names)))
    tally = {n: {"c": 0, "s": 0, "d": 0} for n in names}
    for grid in grid_family.FAMILY:
        for mach in ("0.3", "0.5", "0.8"):
            cells = []
            for name in names:
                rr = [r for r in results if tuple(r["spec"][:2]) == (name, grid) and r["spec"][3] == mach]
                if not rr:
                    cells.append("")
                    continue
                r = rr[0]
                ref = reference.get(r["case"])
                o = outcome(r, ref)
                tally[name][o[0]] += 1
                h = r["history"]
                n = settled_one(h, 2, ref[1], 1e-4) if o == "converged" else None
                tag = {"converged": f"c{n}", "stalled": "s", "diverged": f"d{h[-1][0] if h else 0}"}[o]
                cells.append(f"{tag}:{h[-1][1] if h else float('nan'):.1f}")
            if any(cells):
                print(f"| {grid} | {mach} | " + " | ".join(cells) + " |")
    print("\nconverged/stalled/diverged: " + ", ".join(
        f"{n} {t['c']}/{t['s']}/{t['d']}" for n, t in tally.items()))


def analyse_mean(results, tolerances):
    """The outcome of each run of a study over the family (the mean face states) beside the old
    outcome of OLD_OUTCOME (c<n>: converged, the lift within 1e-4 of the run's last value from
    cycle n on; s stalled; d<n> diverged at cycle n; its last log10 residual and self-stop), a
    line per grid and Mach number: outcome, cycles to a lift within 1e-4 and a drag within 1e-5 of
    the run's last values, last log10 residual, the self-stop at the first tolerance with the
    window means' lift and drag errors there, the last loads and the lift's range over the last
    500 cycles; then the counts converged/stalled/diverged before and after."""
    names = sorted({r["spec"][0] for r in results})
    for name in names:
        runs = sorted((r for r in results if r["spec"][0] == name),
                      key=lambda x: (grid_order(x["spec"][1]), x["spec"][3]))
        # Each run against its own last loads.
        reference = case_references(runs, first_finite=1)
        print(f"\n### {name}, {runs[0]['spec'][4]} cycles\n")
        print(f"| grid | M | before | res before | stop before | after | CL 1e-4 | CD 1e-5 | res end |"
              f" stop {tolerances[0]:.0e} | dCL | dCD | CL | CD | CL swing |")
        print("|" + "---|" * 15)
        before = {"c": 0, "s": 0, "d": 0}
        after = {"c": 0, "s": 0, "d": 0}
        for r in runs:
            grid, mach = r["spec"][1], r["spec"][3]
            h, ref = r["history"], reference.get(r["case"])
            o = outcome(r, ref)
            cl_n = settled_one(h, 2, ref[1], 1e-4) if o == "converged" else None
            cd_n = settled_one(h, 3, ref[2], 1e-5) if o == "converged" else None
            new = o if o != "diverged" else f"diverged (cycle {h[-1][0] if h else 0})"
            after[o[0]] += 1
            old = OLD_OUTCOME.get((grid, mach)) if name == "bundled" else None
            if old:
                before[old[0][0]] += 1
            old_text = ("-", "-", "-") if not old else (
                old[0] + (str(old[1]) if old[1] else ""), f"{old[2]:.2f}", str(old[3] or "-"))
            stop = stop_at(r, ref, tolerances[0]) if (o != "diverged" and ref) else None
            stop_text = f"{stop[0]} | {stop[1]:+.1e} | {stop[2]:+.1e}" if stop else "- | |"
            loads = f"{h[-1][2]:.5f} | {h[-1][3]:.6f}" if o != "diverged" else "- | -"
            print(f"| {grid} | {mach} | {old_text[0]} | {old_text[1]} | {old_text[2]} | {new} |"
                  f" {cl_n or '-'} | {cd_n or '-'} | {h[-1][1] if h else float('nan'):.2f} |"
                  f" {stop_text} | {loads} | {lift_swing(h):.1e} |")
        if name == "bundled":
            print(f"\nbefore {before['c']}/{before['s']}/{before['d']},"
                  f" after {after['c']}/{after['s']}/{after['d']} (converged/stalled/diverged)")
        else:
            print(f"\n{after['c']}/{after['s']}/{after['d']} (converged/stalled/diverged)")


def analyse_direction(results, tolerances):
    """A line per run of the direction studies: outcome (each run against its own last loads),
    cycles to a lift within 1e-4 and a drag within 1e-5, the last log10 residual, for each
    tolerance the self-stop cycle and the lift error of the window means there (what
    finalloads.dat holds; '-' no stop within the run), the last loads and the lift's range over
    the last 500 cycles; then the counts and the stop rules of every candidate."""
    names = sorted({r["spec"][0] for r in results})
    for name in names:
        runs = sorted((r for r in results if r["spec"][0] == name),
                      key=lambda x: (grid_order(x["spec"][1]), x["spec"][2], x["spec"][3]))
        reference = case_references(runs, first_finite=1)
        print(f"\n### {name}, {runs[0]['spec'][4]} cycles\n")
        head = "| grid | M | outcome | CL 1e-4 | CD 1e-5 | res end |"
        head += "".join(f" stop {t:.0e} | dCL |" for t in tolerances) + " CL | CD | CL swing |"
        print(head)
        print("|" + "---|" * (9 + 2 * len(tolerances)))
        tally = {"c": 0, "s": 0, "d": 0}
        for r in runs:
            grid = r["spec"][1] + (f"x{r['spec'][2]}" if r["spec"][2] else "")
            h, ref = r["history"], reference.get(r["case"])
            o = outcome(r, ref)
            tally[o[0]] += 1
            cl_n = settled_one(h, 2, ref[1], 1e-4) if o == "converged" else None
            cd_n = settled_one(h, 3, ref[2], 1e-5) if o == "converged" else None
            line = (f"| {grid} | {r['spec'][3]} | {o if o != 'diverged' else 'd' + str(h[-1][0] if h else 0)} |"
                    f" {cl_n or '-'} | {cd_n or '-'} | {h[-1][1] if h else float('nan'):.2f} |")
            for t in tolerances:
                stop = stop_at(r, ref, t) if (o != "diverged" and ref) else None
                line += f" {stop[0]} | {stop[1]:+.1e} |" if stop else " - | |"
            loads = f"{h[-1][2]:.5f} | {h[-1][3]:.6f}" if o != "diverged" else "- | -"
            print(line + f" {loads} | {lift_swing(h):.1e} |")
        print(f"\n{tally['c']}/{tally['s']}/{tally['d']} (converged/stalled/diverged)\n")
        stop_rules(runs, name)


def grid_cells(grid):
    if grid in GRIDS:
        return GRIDS[grid][0] * GRIDS[grid][1]
    return grid_family.cells(grid)


def grid_order(grid):
    names = grid_family.names()
    return names.index(grid) if grid in names else -1


def outcome(r, ref):
    """diverged (the run ended with an error or non-finite loads), stalled (the last residual
    above 10^-5 or the lift still 1e-4 off the reference), converged."""
    h = r["history"]
    if r["status"] != 0 or not h or not all(math.isfinite(x) for x in h[-1][1:4]):
        return "diverged"
    if ref is None or h[-1][1] > -5.0 or abs(h[-1][2] - ref[1]) > 1e-4:
        return "stalled"
    return "converged"


def settled_one(history, col, value, within):
    last_bad = 0
    for row in history:
        if abs(row[col] - value) > within:
            last_bad = row[0]
    return last_bad + 1 if last_bad < history[-1][0] else None


def analyse_family(results, tolerances, cd_within=1e-4, groups=None):
    """A markdown table per candidate: outcome per grid and Mach number, cycles to a lift within
    1e-4 (and a drag within `cd_within`) of the reference, and for each tolerance the self-stop
    cycle and the lift and drag errors of the window means there (what finalloads.dat holds).
    `groups`: (title, test of a run) pairs, a table for each, instead of one of every run."""
    reference = case_references(results, first_finite=1)
    names = [n for n in list(FAMILY_CANDIDATES) + list(FAMILY3_CANDIDATES)
             if any(r["spec"][0] == n for r in results)]
    for name, (title, member) in ((n, g) for n in names for g in (groups or (("", None),))):
        keys = ", ".join(f"{k.split('.')[-1]} {v}" for k, v in CANDIDATES[name].items())
        print(f"\n### {name} ({keys or 'the bundled kestran.conf'}){title}\n")
        head = f"| grid | M | outcome | CL 1e-4 | CD {cd_within:.0e} | res end |"
        for t in tolerances:
            head += f" stop {t:.0e} | dCL | dCD |"
        print(head)
        print("|" + "---|" * (6 + 3 * len(tolerances)))
        tally = {"diverged": 0, "stalled": 0, "converged": 0}
        worst = 0
        for r in sorted((x for x in results if x["spec"][0] == name and (member is None or member(x))),
                        key=lambda x: (grid_order(x["spec"][1]), x["spec"][3])):
            h, ref = r["history"], reference.get(r["case"])
            o = outcome(r, ref)
            tally[o] += 1
            cl_n = settled_one(h, 2, ref[1], 1e-4) if (o == "converged") else None
            cd_n = settled_one(h, 3, ref[2], cd_within) if (o == "converged") else None
            if cl_n:
                worst = max(worst, cl_n)
            res_end = f"{h[-1][1]:.2f}" if h else "-"
            line = f"| {r['spec'][1]} | {r['spec'][3]} | {o} | {cl_n or '-'} | {cd_n or '-'} | {res_end} |"
            for t in tolerances:
                stop = stop_at(r, ref, t) if (o != "diverged" and ref) else None
                if stop:
                    line += f" {stop[0]} | {stop[1]:+.1e} | {stop[2]:+.1e} |"
                else:
                    line += " - | | |"
            print(line)
        print(f"\n{tally['converged']} converged, {tally['stalled']} stalled, {tally['diverged']} diverged;"
              f" the slowest lift within 1e-4 after {worst} cycles.")


def analyse_family3(results, tolerances):
    """The bundled set's tables of family3 (the Mach 0.3 runs, then the split and extruded grids at
    Mach 0.5 and 0.8, the drag within 1e-5) and the split grids against their single block."""
    groups = ((", Mach 0.3", lambda r: r["spec"][3] == "0.3"),
              (", the split and extruded grids and their source, Mach 0.5 and 0.8",
               lambda r: r["spec"][3] != "0.3"))
    analyse_family(results, tolerances, cd_within=1e-5, groups=groups)
    compare_split(results)


def compare_split(results):
    """Each run of a split grid against the run of its single block (same candidate and Mach
    number): the lines of the run log (CL, CD and the log10 residual as printed, 7 and 2
    decimals), and the final flow of every cell (the solution dumps, 14 decimals) relative to
    the largest magnitude of each variable."""
    print("\n| grid | M | log lines | lines differing | max dCL | max dCD | max d(log res) |"
          " flow max rel. diff | end dCL | end dCD |")
    print("|" + "---|" * 10)
    for r in sorted(results, key=lambda x: (x["spec"][3], grid_order(x["spec"][1]))):
        grid = r["spec"][1]
        if grid_family.blocks_along_i(grid) < 2 or grid_family.span(grid)[0]:
            continue
        single = [x for x in results if x["spec"][1] == grid_family.source(grid) and
                  x["spec"][0] == r["spec"][0] and x["spec"][3] == r["spec"][3] and
                  x["spec"][5] == r["spec"][5]]
        if not single:
            continue
        a, b = single[0]["history"], r["history"]
        differ = sum(1 for x, y in zip(a, b) if x[:4] != y[:4]) + abs(len(a) - len(b))
        dcl = max((abs(x[2] - y[2]) for x, y in zip(a, b)), default=float("nan"))
        dcd = max((abs(x[3] - y[3]) for x, y in zip(a, b)), default=float("nan"))
        dres = max((abs(x[1] - y[1]) for x, y in zip(a, b)), default=float("nan"))
        fa, fb = single[0].get("solution"), r.get("solution")
        flow = "-"
        if fa and fb and len(fa) == len(fb):
            worst = 0.0
            for v in range(len(fa[0])):
                scale = max(abs(c[v]) for c in fa) or 1.0
                worst = max(worst, max(abs(x[v] - y[v]) for x, y in zip(fa, fb)) / scale)
            flow = f"{worst:.1e}"
        print(f"| {grid} | {r['spec'][3]} | {len(b)} | {differ} | {dcl:.1e} | {dcd:.1e} | {dres:.2f} |"
              f" {flow} | {b[-1][2] - a[-1][2]:+.1e} | {b[-1][3] - a[-1][3]:+.1e} |")


def read_solution(folder, grid):
    """The last solution dump of a two-dimensional run on a family grid, one tuple of values per
    cell in the order of the single block the grid is made from (a grid split along i: the rows
    of its parts joined), or None."""
    parts = grid_family.blocks_along_i(grid)
    dims = [(b[0] - 1, b[1] - 1) for b in grid_family.read_grid(os.path.join(folder, "naca0012.mxg"))]
    dumps = []
    for nb in range(len(dims)):
        prefix = f"block_out_{nb + 1:04d}_"
        try:
            names = sorted(n for n in os.listdir(os.path.join(folder, "SOLUTION"))
                           if n.startswith(prefix) and n.endswith("_1"))
            lines = open(os.path.join(folder, "SOLUTION", names[-1])).read().split("\n")
        except (OSError, IndexError):
            return None
        dumps.append([tuple(float(v) for v in line.split()) for line in lines if line.strip()])
    cells = []
    for first in range(0, len(dims), parts):
        for j in range(dims[first][1]):
            for q in range(parts):
                ni = dims[first + q][0]
                cells += dumps[first + q][j * ni:(j + 1) * ni]
    return cells


def family_reference(results):
    reference = {}
    for r in results:
        r["case"] = tuple(r["case"][:3]) + (wall_pressure(r),)
        h = r["history"]
        if not h or r["status"] != 0 or not all(math.isfinite(x) for x in h[-1][1:4]):
            continue
        best = reference.get(r["case"])
        if best is None or h[-1][1] < best[0]:
            reference[r["case"]] = (h[-1][1], h[-1][2], h[-1][3])
    return reference


def analyse_matrix(results):
    """One line per grid and Mach number, one column per candidate: c<n> converged with the lift
    within 1e-4 of the reference from cycle n on, s stalled, d diverged, and the last log10
    residual after the colon."""
    reference = family_reference(results)
    names = [n for n in FAMILY_CANDIDATES if any(r["spec"][0] == n for r in results)]
    print("| grid | M | ref. res | " + " | ".join(names) + " |")
    print("|" + "---|" * (3 + len(names)))
    for grid in grid_family.FAMILY:
        for mach in ("0.5", "0.8"):
            cells = []
            ref = reference.get((grid, 0, mach, "3RD"))
            for name in names:
                rr = [r for r in results if r["spec"][0] == name and r["spec"][1] == grid and
                      r["spec"][3] == mach and not r["spec"][5]]
                if not rr:
                    cells.append("")
                    continue
                r = rr[0]
                o = outcome(r, reference.get(r["case"]))
                n = settled_one(r["history"], 2, reference[r["case"]][1], 1e-4) if o == "converged" else None
                last = r["history"][-1][1] if r["history"] else float("nan")
                cells.append(f"{o[0]}{n or ''}:{last:.0f}")
            print(f"| {grid} | {mach} | {ref[0]:.1f} | " + " | ".join(cells) + " |" if ref else
                  f"| {grid} | {mach} | - | " + " | ".join(cells) + " |")


def stop_rules(results, name, tolerances=(1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10)):
    """For the converged runs of one candidate: where three stop rules end the run at each
    tolerance, counted as good (lift and drag of the window means within 1e-5), loose (lift
    within 1e-4 only), early (lift further off) or never (within the run): the monitor's rule
    (residual, load and flow scatter), the residual and load scatter only, the load scatter
    only. The scatter columns of the log are those of the run's own window."""
    reference = family_reference(results)
    rules = (("monitor (residual, loads, flow sums)", (1, 4, 5)),
             ("residual and loads", (1, 4)), ("loads only", (4,)))
    print("| rule | window | " + " | ".join(f"{t:.0e}" for t in tolerances) + " |")
    print("|" + "---|" * (2 + len(tolerances)))
    windows = sorted({int(r["spec"][5].get("SOLVER.NUM_SAMPLES", 50)) for r in results
                      if r["spec"][0] == name})
    for label, cols in rules:
        for m in windows:
            cells = []
            for t in tolerances:
                tally = {"good": 0, "loose": 0, "early": 0, "never": 0}
                for r in results:
                    if r["spec"][0] != name or int(r["spec"][5].get("SOLVER.NUM_SAMPLES", 50)) != m:
                        continue
                    ref = reference.get(r["case"])
                    if outcome(r, ref) != "converged":
                        continue
                    h, limit, stop = r["history"], math.log10(t), None
                    for idx, row in enumerate(h):
                        if row[0] > r["min_cycles"] and row[0] > 2 * m and min(row[c] for c in cols) < limit:
                            lo = max(0, idx - m + 1)
                            cl = sum(x[2] for x in h[lo:idx + 1]) / (idx + 1 - lo) - ref[1]
                            cd = sum(x[3] for x in h[lo:idx + 1]) / (idx + 1 - lo) - ref[2]
                            stop = (cl, cd)
                            break
                    if stop is None:
                        tally["never"] += 1
                    elif abs(stop[0]) > 1e-4:
                        tally["early"] += 1
                    elif abs(stop[0]) > 1e-5 or abs(stop[1]) > 1e-5:
                        tally["loose"] += 1
                    else:
                        tally["good"] += 1
                cells.append("{good}/{loose}/{early}/{never}".format(**tally))
            print(f"| {label} | {m} | " + " | ".join(cells) + " |")


STUDIES = {"family": study_family, "family2": study_family2, "window": study_window,
           "family3": study_family3, "mean": study_mean, "mean-long": study_mean_long,
           "mean-candidates": study_mean_candidates, "direction": study_direction,
           "direction3d": study_direction3d, "direction3d-planes": study_direction3d_planes,
           "cycles": study_cycles, "long": study_long, "3d": study_3d, "long3d": study_long3d}


def control_with(text, keys):
    out, done = [], set()
    for line in text.splitlines():
        word = line.strip().split("=")[0].strip().upper() if line.strip() and not line.strip().startswith("#") else ""
        if word in keys:
            out.append(f"{word} = {keys[word]}")
            done.add(word)
        else:
            out.append(line)
    for k, v in keys.items():
        if k not in done:
            out.append(f"{k} = {v}")
    return "\n".join(out) + "\n"


def read_key(text, key):
    for line in text.splitlines():
        s = line.strip()
        if s and not s.startswith("#") and s.split("=")[0].strip().upper() == key:
            return s.split("=", 1)[1].strip()
    return None


def run_program(exe, folder, answers, log, threads=None):
    # The runs go side by side, one thread each (unless OMP_NUM_THREADS or `threads` says
    # otherwise): the cycle counts do not depend on the thread count.
    env = dict(os.environ)
    env.setdefault("OMP_NUM_THREADS", "1")
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    with open(os.path.join(folder, log), "w") as out:
        p = subprocess.run([exe], cwd=folder, input=answers, text=True, stdout=out,
                           stderr=subprocess.STDOUT, env=env)
    return p.returncode


def read_history(path):
    """(cycle, log10 residual, CL, CD, load scatter, flow scatter) of each run-log line."""
    rows = []
    try:
        lines = open(path).read().splitlines()
    except OSError:
        return rows
    for line in lines:
        if len(line) < 47 or not line[:6].strip().isdigit():
            continue
        try:
            if len(line) >= 102:
                # A turbulent run's line: the turbulence residual after the flow's, its scatter
                # at the end (I6, F9.2, 2F7.2, 2F11.7, 3F10.6, 3F7.2).
                rows.append((int(line[0:6]), float(line[15:22]), float(line[29:40]),
                             float(line[40:51]), float(line[81:88]), float(line[88:95])))
            else:
                rows.append((int(line[0:6]), float(line[16:24]), float(line[25:36]),
                             float(line[36:47]), float(line[77:85]), float(line[85:93])))
        except ValueError:
            continue
    return rows


def one_run(build, work, spec, natural=False, threads=None):
    """One run of the chain. `natural`: the run keeps the candidate's own tolerance and stops
    where the monitor ends it (at most `cycles`), and the solver's wall time is measured."""
    name, grid, span, mach, cycles, extra = spec
    ni, nj = GRIDS.get(grid, (0, 0))
    label = f"{name} {grid}{'x' + str(span) if span else ''} M{mach}" + \
        "".join(f" {k.split('.')[-1]}={v}" for k, v in extra.items())
    folder = tempfile.mkdtemp(prefix="kes-study-", dir=work)
    family = grid in grid_family.names()
    if family:
        # A grid of the family, made once per study and copied into the run folder.
        cache = os.path.join(work, "kes-study-grids")
        path = os.path.join(cache, grid + ".mxg")
        with GRID_LOCK:
            if not os.path.exists(path):
                grid_family.make(grid, cache, os.path.join(build, "bin", "tarvel"))
        shutil.copy(path, os.path.join(folder, "naca0012.mxg"))
    else:
        shutil.copy(os.path.join(CASE, "naca0012.dat"), folder)
        with open(os.path.join(folder, "tarvel.conf"), "w") as f:
            f.write(f"GRID.TYPE = O\nSURFACE.NI = {ni}\nGRID.NJ = {nj}\nGRID.FARFIELD = 20.0\n"
                    "INPUT.SURFACEFILE = naca0012.dat\nOUTPUT.GRIDFILE = naca0012\n")
    keys = dict(BASE)
    keys.update(CANDIDATES.get(name, {}))
    keys.update(extra)
    case_text = open(os.path.join(CASE, "kestran.conf")).read()
    tolerance = float(keys.get("SOLVER.RESID_TOLERANCE", read_key(case_text, "SOLVER.RESID_TOLERANCE")))
    min_cycles = int(keys.get("SOLVER.MIN_CYCLES", read_key(case_text, "SOLVER.MIN_CYCLES")))
    keys.update({"FLOW.MACH": mach, "SOLVER.MAX_CYCLES": str(cycles),
                 "OUTPUT.STEADY.SOLN_FREQ": "1000000", "OUTPUT.STEADY.VORT_FREQ": "1000000",
                 "OUTPUT.STEADY.STATE_FREQ": "1000000", "OUTPUT.VERBOSE": "NO"})
    if not natural:
        keys.update({"SOLVER.RESID_TOLERANCE": "1.0E-30", "SOLVER.MIN_CYCLES": str(cycles)})
    if span:
        keys["SOLVER.SPAN"] = str(0.25 * span)
    if family and grid_family.span(grid)[0]:
        keys["SOLVER.SPAN"] = str(grid_family.span(grid)[1])
    with open(os.path.join(folder, "kestran.conf"), "w") as f:
        f.write(control_with(case_text, keys))
    bin_dir = os.path.join(build, "bin")
    status = 0 if family else run_program(os.path.join(bin_dir, "tarvel"), folder, "\n\n\n\n",
                                          "tarvel.console")
    if status == 0 and span:
        grid = os.path.join(folder, "naca0012.mxg")
        status = subprocess.run([os.path.join(bin_dir, "gridextrude"), grid, str(span),
                                 str(0.25 * span), grid + ".3d"]).returncode
        if status == 0:
            os.replace(grid + ".3d", grid)
    if status == 0:
        status = run_program(os.path.join(bin_dir, "kestranprep"), folder, "", "kestranprep.console")
    solver_status, seconds = None, None
    if status == 0:
        start = time.monotonic()
        solver_status = run_program(os.path.join(bin_dir, "kestran"), folder, "", "kestran.console",
                                    threads)
        seconds = time.monotonic() - start
    history = read_history(os.path.join(folder, "kestran.log"))
    window = int(keys.get("SOLVER.NUM_SAMPLES", read_key(case_text, "SOLVER.NUM_SAMPLES")))
    tail = ""
    try:
        tail = open(os.path.join(folder, "kestran.console")).read().splitlines()[-3:]
    except OSError:
        pass
    # The final flow of the runs that the split check compares (split grids and their sources).
    solution = None
    if family and not grid_family.span(grid)[0] and solver_status == 0 and \
            any(grid_family.source(v) == grid_family.source(grid) and grid_family.blocks_along_i(v) > 1
                for v in grid_family.VARIANTS):
        solution = read_solution(folder, grid)
    if not os.environ.get("KES_STUDY_KEEP"):
        shutil.rmtree(folder, ignore_errors=True)
    return {"spec": spec, "label": label, "case": (grid, span, mach), "history": history,
            "status": solver_status, "tolerance": tolerance, "min_cycles": min_cycles,
            "window": window, "tail": tail, "seconds": seconds, "solution": solution}


def settled_cycle(history, cl, cd, within=1e-4):
    """The first cycle from which CL and CD stay within `within` of (cl, cd) to the end of the
    history; None if the last line is still outside."""
    last_bad = 0
    for row in history:
        if not (abs(row[2] - cl) <= within and abs(row[3] - cd) <= within):
            last_bad = row[0]
    return last_bad + 1 if last_bad < history[-1][0] else None


def stop_at(r, ref, tolerance):
    """The cycle at which the monitor's test ends the run with this tolerance (the smaller of the
    residual and the scatter measures of the run-log line below it, after MIN_CYCLES and the
    start-up ramp of 2 NUM_SAMPLES cycles), and the errors of the window means of CL and CD there
    (what finalloads.dat would hold)."""
    h, m = r["history"], r["window"]
    limit = math.log10(tolerance)
    for idx, row in enumerate(h):
        n = row[0]
        if n > r["min_cycles"] and n > 2 * m and min(row[1], row[4], row[5]) < limit:
            lo = max(0, idx - m + 1)
            mean_cl = sum(x[2] for x in h[lo:idx + 1]) / (idx + 1 - lo)
            mean_cd = sum(x[3] for x in h[lo:idx + 1]) / (idx + 1 - lo)
            return n, mean_cl - ref[1], mean_cd - ref[2]
    return None


def wall_pressure(r):
    keys = dict(BASE)
    keys.update(CANDIDATES.get(r["spec"][0], {}))
    keys.update(r["spec"][5])
    return keys.get("SOLVER.WALL_PRESSURE_TYPE", "case")


def case_references(results, first_finite):
    """Tags each run with its case and returns the converged values per case: the last
    (residual, CL, CD) of the run with the lowest last residual, among the runs that ended well
    with finite last values from column `first_finite` (1: the residual on, 2: the loads) of the
    history row. Runs of different wall-pressure orders converge to different loads: separate
    cases."""
    for r in results:
        r["case"] = tuple(r["case"][:3]) + (wall_pressure(r),)
    reference = {}
    for r in results:
        h = r["history"]
        if not h or r["status"] != 0 or not all(math.isfinite(x) for x in h[-1][first_finite:4]):
            continue
        best = reference.get(r["case"])
        if best is None or h[-1][1] < best[0]:
            reference[r["case"]] = (h[-1][1], h[-1][2], h[-1][3])
    return reference


def analyse(results, tolerances):
    reference = case_references(results, first_finite=2)
    head = f"{'run':44s} {'settled':>7s}"
    for t in tolerances:
        head += f" {'stop@' + format(t, '.0e'):>9s} {'dCL':>8s} {'dCD':>8s}"
    head += f" {'res end':>7s} {'res max2':>8s} {'CL end':>9s} {'CD end':>9s} exit"
    print(head)
    for r in results:
        h = r["history"]
        ref = reference.get(r["case"])
        line = f"{r['label'][:44]:44s}"
        settled = "-"
        if h and ref:
            n = settled_cycle(h, ref[1], ref[2])
            settled = str(n) if n else "never"
        line += f" {settled:>7s}"
        for t in tolerances:
            stop = stop_at(r, ref, t) if h and ref else None
            if stop:
                line += f" {stop[0]:9d} {stop[1]:+8.1e} {stop[2]:+8.1e}"
            else:
                line += f" {'-':>9s} {'-':>8s} {'-':>8s}"
        res_end = f"{h[-1][1]:.2f}" if h else "-"
        res_max = f"{max(x[1] for x in h[len(h) // 2:]):.2f}" if h else "-"
        cl = f"{h[-1][2]:.6f}" if h else "-"
        cd = f"{h[-1][3]:.6f}" if h else "-"
        line += f" {res_end:>7s} {res_max:>8s} {cl:>9s} {cd:>9s} {r['status']}"
        print(line)
        if r["status"] != 0:
            for text in r["tail"][-1:]:
                print("      " + text.strip()[:150])
    for case, ref in sorted(reference.items()):
        print(f"converged {case}: CL {ref[1]:.7f} CD {ref[2]:.7f} (log10 residual {ref[0]:.2f})")


def analysis(study):
    if study == "family3":
        return analyse_family3
    if study in ("mean", "mean-long"):
        return analyse_mean
    if study == "mean-candidates":
        return analyse_mean_matrix
    if study.startswith("direction"):
        return analyse_direction
    return analyse_family if study.startswith("family") else analyse


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--study", default="cycles", choices=sorted(STUDIES))
    ap.add_argument("--candidate", default="case", help="the candidate of the long study")
    ap.add_argument("--only", default=None, help="candidates whose name contains this text")
    ap.add_argument("--span", type=int, default=None, help="only runs of this span (0: 2D)")
    ap.add_argument("--grid", default=None, help="only this grid, e.g. 129x49")
    ap.add_argument("--work", default=tempfile.gettempdir())
    ap.add_argument("--save", default=None, help="write the histories to this JSON file")
    ap.add_argument("--load", default=None,
                    help="analyse the histories of this JSON file (or files, comma-separated)")
    ap.add_argument("--tolerances", default=None,
                    help="tolerances at which the stop is evaluated (default 1e-6,1e-7,1e-8,1e-9;"
                    " family3: the bundled case's)")
    ap.add_argument("--matrix", action="store_true",
                    help="with --load: the outcome matrix of the family candidates")
    ap.add_argument("--stop-rules", default=None,
                    help="with --load: the stop rules evaluated on this candidate's runs")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    if args.tolerances is None:
        case_text = open(os.path.join(CASE, "kestran.conf")).read()
        args.tolerances = read_key(case_text, "SOLVER.RESID_TOLERANCE") if args.study in ("family3", "mean", "mean-long", "mean-candidates") \
            else "1e-8,1e-9,1e-10" if args.study.startswith("direction") else "1e-6,1e-7,1e-8,1e-9"
    tolerances = [float(t) for t in args.tolerances.split(",")]
    if args.load:
        results = [r for path in args.load.split(",") for r in json.load(open(path))]
        for r in results:
            r["case"] = tuple(r["case"])
        if args.matrix:
            analyse_matrix(results)
            return 0
        if args.stop_rules:
            stop_rules(results, args.stop_rules)
            return 0
        analysis(args.study)(results, tolerances)
        return 0
    runs = STUDIES[args.study](args.candidate)
    if args.only:
        runs = [r for r in runs if args.only in r[0]]
    if args.span is not None:
        runs = [r for r in runs if r[2] == args.span]
    if args.grid:
        runs = [r for r in runs if r[1] == args.grid]
    # The longest runs first, so that the pool ends together.
    runs.sort(key=lambda r: -grid_cells(r[1]) * max(1, r[2]) * r[4])
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(args.jobs, 6)) as pool:
        results = list(pool.map(lambda spec: one_run(args.build, args.work, spec), runs))
    results.sort(key=lambda r: (r["case"], r["spec"][0]))
    if args.save:
        json.dump(results, open(args.save, "w"))
    analysis(args.study)(results, tolerances)


if __name__ == "__main__":
    sys.exit(main())
