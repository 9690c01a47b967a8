#!/usr/bin/env python3
"""The trailing-edge layers of the central dissipation on C-meshes: the runs and measures of
bench/wall_end_study.md (the cycles to settled loads on transonic C-meshes, the lift of a refined
NACA 2412 C-mesh) and of bench/trailing_edge_study.md, "The faces beside the edge" (the `edge-`
cases: the wall pressure of the faces beside the trailing edge on other grids, flows and Mach
numbers), and cases not yet run (the lift of the NACA 2412 O- and C-mesh series).

Each run goes through the real programs in a folder of its own (tarvel with an example's control
file, or bench/grid_family.py; kestranprep; kestran on one thread), with the example's
kestran.conf and the case's keys changed. A build other than this tree's (--build) gives the
before/after pairs: the build before the layers, or a throw-away build whose form of the layers the
environment sets (ENV of a case, passed to kestran).

Usage:
  bench/wall_end_study.py run NAME [NAME ...] [--build build/release] [--work DIR] [--jobs 4]
                              [--tag TAG] [--env KEY=VALUE ...] [--key KEY=VALUE ...]
                              [--suffix=SUFFIX]
      runs the cases (CASES below; a name may end in '*' to take every case it begins) into
      WORK/TAG/NAME and writes the measures of each into WORK/TAG/NAME/measures.json;
  bench/wall_end_study.py remeasure FOLDER [FOLDER ...]
      the measures of finished run folders again, into their measures.json;
  bench/wall_end_study.py show FOLDER [FOLDER ...]
      the measures of finished run folders;
  bench/wall_end_study.py table WORK TAG [TAG ...] [--only TEXT]
      one line per case and tag: the loads, the cycles to settled loads and the edge figures;
  bench/wall_end_study.py richardson WORK TAG SERIES
      the lift of a grid series (SERIES below) and its Richardson extrapolation.

Measures (measures.json): end (the last cycle), CL CD (finalloads.dat), CDp (the pressure drag of
the last kestran.out line), cl_last cd_last (the last run-log line), cl_settled / cd_settled (the
first cycle from which the lift stays within 1e-4 and the drag within 1e-5 of their last values),
cl_settled5 / cd_settled6 (within 1e-5 and 1e-6), cl_range / cd_range (their range over the last
500 cycles), res (the last log10 residual), seconds; on a C-mesh of tarvel's (three blocks, the
section the second): te_d2 (the largest second difference of the wall Cp from face to face aft of
x/c 0.85, the face beside the edge left out, bench/trailing_edge.py; te_d2_90 the same aft of
x/c 0.9, past the shock of the NACA 2412 at Mach 0.8), the Cp of the last four faces
of each surface towards the edge (lower, upper), edge_step (the Cp of the face beside the edge less
the line through the two faces before it, at its x; per surface), and from the last dump the Cp of
the wall cell beside the edge and of the first three wake cells along the cut (per side);
node_cp_lower / node_cp_upper the Cp of kestranpost's wall nodes (flowfield.plt of the last dump,
which `measure` writes with this tree's kestranpost where it is missing or older than the dump:
the four section nodes ending at the edge's node, towards the edge).
"""
import argparse
import concurrent.futures
import glob
import json
import math
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_figures  # noqa: E402
import grid_family  # noqa: E402
import trailing_edge  # noqa: E402

ROOT = doc_figures.ROOT
EXAMPLES = doc_figures.EXAMPLES
GAMMA = 1.4
GRID_LOCK = threading.Lock()
# tarvel of this tree makes every grid, whichever build runs the flow, so that the builds compared
# run the same grid (tarvel's readers changed since the build before the layers).
TARVEL = os.path.join(ROOT, "build", "release", "bin", "tarvel")

# The refined members of the NACA 2412 pair of the transonic runs (o2412-257x81-r50 and
# c2412-193+41x65-r100 of bench/grid_family.py): twice and four times the cells each way, the first
# cell halved with each step, so that the stretching stays about the same (the family's
# redistribution then sets the ratio the node count needs). The O-meshes of the same far field as
# the C-mesh (100 chords) give the two meshes one grid-converged lift (no far-field circulation
# correction: the far field's distance moves the lift).
REFINED = {
    "o2412-513x161-r50-h5e-5": ("O", "2412", 513, 0, 161, 50.0, 5e-5),
    "o2412-1025x321-r50-h2.5e-5": ("O", "2412", 1025, 0, 321, 50.0, 2.5e-5),
    "o2412-257x81-r100-h1e-4": ("O", "2412", 257, 0, 81, 100.0, 1e-4),
    "o2412-513x161-r100-h5e-5": ("O", "2412", 513, 0, 161, 100.0, 5e-5),
    "o2412-1025x321-r100-h2.5e-5": ("O", "2412", 1025, 0, 321, 100.0, 2.5e-5),
    "c2412-385+81x129-r100-h1e-4": ("C", "2412", 385, 81, 129, 100.0, 1e-4),
    "c2412-769+161x257-r100-h5e-5": ("C", "2412", 769, 161, 257, 100.0, 5e-5),
}
for _name, _data in REFINED.items():
    grid_family.VISCOUS.setdefault(_name, _data)

# The grid series of the Richardson extrapolation, coarse to fine, each step halving the cells.
SERIES = {
    "o-r50": ["o2412-257x81-r50", "o2412-513x161-r50-h5e-5", "o2412-1025x321-r50-h2.5e-5"],
    "o-r100": ["o2412-257x81-r100-h1e-4", "o2412-513x161-r100-h5e-5",
               "o2412-1025x321-r100-h2.5e-5"],
    "c-r100": ["c2412-193+41x65-r100", "c2412-385+81x129-r100-h1e-4",
               "c2412-769+161x257-r100-h5e-5"],
    "c-tarvel": ["c2412-tarvel-x1", "c2412-tarvel-x2", "c2412-tarvel-x4"],
}

# The bundled settings at Mach 0.8 (the transonic runs of the settings page), the run to its stop
# or MAX_CYCLES.
M08 = {"FLOW.MACH": "0.8", "SOLVER.MAX_CYCLES": "12000"}
EULER_TURB = {"SOLVER.METHOD": "EULER", "SOLVER.CFL_SCALE": "0.325"}
# The Roe scheme on the turbulent example's grid, as its README gives it.
ROE_TURB = {"SOLVER.CONVECTIVE_SCHEME": "ROE", "SOLVER.STAGES": "5", "SOLVER.CFL_SCALE": "1.5",
            "SOLVER.WALL_FACE_TYPE": "UPWIND"}


def _series_cases():
    out = {}
    for series, grids in SERIES.items():
        for level, g in enumerate(grids):
            # One more multigrid level with each refinement (the same coarsest grid), and more
            # cycles for the larger grids.
            keys = dict(M08, **{"SOLVER.MULTIGRID.NUM_LEVELS": str(4 + level),
                                "SOLVER.MAX_CYCLES": str(12000 + 6000 * level)})
            if g.startswith("o"):
                # The O-meshes stall at Mach 0.8 with the bundled factors (the lift swinging by
                # 7e-4 on the 257 x 81 mesh of 100 chords, by 0.07 on the 513 x 161 ones); with
                # 0.5 they settle (docs/settings.md, "If the residual stops falling").
                keys.update({"SOLVER.MULTIGRID.PROLONG_MIN": "0.5",
                             "SOLVER.MULTIGRID.PROLONG_MAX": "0.5"})
            out[f"lift-{g}"] = {"example": "naca0012", "family": g, "keys": keys}
    return out


# A case: the example whose control files it copies, and what it changes:
#   tarvel_conf  another tarvel file of the example as tarvel.conf; tarvel: its keys changed
#   section      "2412": the NACA 2412 of bench/grid_family.py in place of the example's section
#   family       a grid of bench/grid_family.py (or REFINED) in place of tarvel's grid
#   keys         kestran.conf keys to change
#   cycles       a fixed number of cycles (the tolerance out of reach); else the run stops as the
#                example's settings stop it
CASES = {
    # Transonic C-meshes: the cycles to settled loads.
    "cycles-c0012-tarvel": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                            "keys": dict(M08, **{"SIM.MESH_FILENAME": "naca0012c.mxg"})},
    "cycles-c2412-tarvel": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                            "section": "2412", "keys": dict(M08, **{"SIM.MESH_FILENAME": "naca0012c.mxg"})},
    "cycles-c2412-193": {"example": "naca0012", "family": "c2412-193+41x65-r100", "keys": M08},
    "cycles-c0012-257": {"example": "naca0012", "family": "c0012-257+49x81-r50", "keys": M08},
    "cycles-c0012-129": {"example": "naca0012", "family": "c0012-129+33x49-r20", "keys": M08},
    "cycles-c2412-129": {"example": "naca0012", "family": "c2412-129+33x49-r20", "keys": M08},
    # The grid series of the lift (the same settings).
    **_series_cases(),
    # tarvel's C-mesh of the NACA 2412 (the bundled C-mesh's tarvel-cmesh.conf, 20 chords) and
    # its refinements twice and four times each way (the first cell halved with each step): the
    # grid on which the layers move the lift most.
    **{f"lift-c2412-tarvel-x{n}": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                                   "section": "2412",
                                   "tarvel": {"SURFACE.NI": str(128 * n + 1),
                                              "GRID.NWAKE": str(32 * n + 1),
                                              "GRID.NJ": str(48 * n + 1),
                                              "SURFACE.FIRSTCELLHEIGHT": f"{0.003 / n:.6f}"},
                                   "keys": dict(M08, **{"SIM.MESH_FILENAME": "naca0012c.mxg",
                                                        "SOLVER.MULTIGRID.NUM_LEVELS": str(3 + n.bit_length()),
                                                        "SOLVER.MAX_CYCLES": "8000"})}
       for n in (1, 2, 4)},
    # The faces beside the edge: the turbulent example at cycle 6,000, its grid inviscid, the
    # laminar example, the bundled Euler C-mesh, and C-meshes with smaller cells at the edge.
    "edge-turbulent": {"example": "naca0012-turbulent", "cycles": 6000},
    # ... and at cycle 1,000, as the test of its wall pressure runs it (te_d2 below 0.08).
    "edge-turbulent-1000": {"example": "naca0012-turbulent", "cycles": 1000},
    "edge-turbulent-euler": {"example": "naca0012-turbulent", "keys": EULER_TURB, "cycles": 6000},
    "edge-laminar": {"example": "naca0012-laminar"},
    "edge-cmesh": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                   "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"}},
    # The bundled C-mesh with twice and four times the points along the section and the wake
    # (the edge cells half and a quarter as long, the first cell as bundled).
    "edge-cmesh-ni257": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                         "tarvel": {"SURFACE.NI": "257", "GRID.NWAKE": "65"},
                         "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"}},
    "edge-cmesh-ni513": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                         "tarvel": {"SURFACE.NI": "513", "GRID.NWAKE": "129"},
                         "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"}},
    # ... and with thinner first cells (the edge cells' height a tenth, a hundredth, a thousandth).
    **{f"edge-cmesh-h{h}": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                            "tarvel": {"SURFACE.FIRSTCELLHEIGHT": h},
                            "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"}, "cycles": 6000}
       for h in ("3.0E-4", "3.0E-5", "3.0E-6")},
    # The Mach number: the bundled C-mesh, the same with first cells of 3e-6 chords, and the
    # turbulent example's grid inviscid, at Mach 0.15 and 0.5, zero incidence.
    **{f"edge-{g}-m{m}": dict(spec, keys=dict(spec.get("keys", {}), **{"FLOW.MACH": m,
                                                                     "FLOW.INCIDENCE": "0.0"}))
       for m in ("0.15", "0.5")
       for g, spec in (("cmesh", {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                                  "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"}, "cycles": 6000}),
                       ("cmesh-h3.0E-6", {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                                          "tarvel": {"SURFACE.FIRSTCELLHEIGHT": "3.0E-6"},
                                          "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"},
                                          "cycles": 6000}),
                       ("turbulent-euler", {"example": "naca0012-turbulent", "keys": EULER_TURB,
                                            "cycles": 6000}))},
    # ... at Mach 0.3, and with the Roe scheme (five stages) at Mach 0.15.
    **{f"edge-{g}-m0.3": dict(spec, keys=dict(spec.get("keys", {}), **{"FLOW.MACH": "0.3",
                                                                    "FLOW.INCIDENCE": "0.0"}))
       for g, spec in (("cmesh", {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                                  "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"}, "cycles": 6000}),
                       ("turbulent-euler", {"example": "naca0012-turbulent", "keys": EULER_TURB,
                                            "cycles": 6000}))},
    **{f"edge-{g}-roe-m0.15": dict(spec, keys=dict(spec.get("keys", {}), **{
        "FLOW.MACH": "0.15", "FLOW.INCIDENCE": "0.0", "SOLVER.CONVECTIVE_SCHEME": "ROE",
        "SOLVER.STAGES": "5"}))
       for g, spec in (("cmesh", {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                                  "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"}, "cycles": 6000}),
                       ("turbulent-euler", {"example": "naca0012-turbulent", "keys": EULER_TURB,
                                            "cycles": 6000}))},
    # The bundled C-mesh refined twice and four times each way (the first cell halved with each
    # step), at Mach 0.15, zero incidence: the edge cells a half and a quarter of the bundled ones.
    **{f"edge-cmesh-x{n}-m0.15": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                                  "tarvel": {"SURFACE.NI": str(128 * n + 1),
                                             "GRID.NWAKE": str(32 * n + 1),
                                             "GRID.NJ": str(48 * n + 1),
                                             "SURFACE.FIRSTCELLHEIGHT": f"{0.003 / n:.6f}"},
                                  "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg", "FLOW.MACH": "0.15",
                                           "FLOW.INCIDENCE": "0.0",
                                           "SOLVER.MULTIGRID.NUM_LEVELS": str(3 + n.bit_length())},
                                  "cycles": 6000}
       for n in (2, 4)},
    # O-meshes, whose trailing edge is a wall on both sides: the bundled grid and the family's
    # 257 x 129 O-mesh with wall cells of 1e-6 chords (prolongation factors 0.5), inviscid at
    # Mach 0.15 and zero incidence.
    "edge-o-bundled-m0.15": {"example": "naca0012", "keys": {"FLOW.MACH": "0.15", "FLOW.INCIDENCE": "0.0"},
                             "cycles": 6000},
    "edge-o6-euler-m0.15": {"example": "naca0012-turbulent", "family": "o0012-257x129-r20-h1e-6",
                            "keys": dict(EULER_TURB, **{"SOLVER.MULTIGRID.PROLONG_MIN": "0.5",
                                                        "SOLVER.MULTIGRID.PROLONG_MAX": "0.5"}),
                            "cycles": 6000},
    # The turbulent example's grid with twice the points along the section and the wake.
    "edge-turbulent-ni257": {"example": "naca0012-turbulent",
                             "tarvel": {"SURFACE.NI": "257", "GRID.NWAKE": "65"}, "cycles": 6000},
    "edge-turbulent-euler-ni257": {"example": "naca0012-turbulent",
                                   "tarvel": {"SURFACE.NI": "257", "GRID.NWAKE": "65"},
                                   "keys": EULER_TURB, "cycles": 6000},
    # The faces beside the edge as a new user meets them: the turbulent example's first look
    # (MIN_CYCLES 20000: the run stops at cycle 20,001) and the same at 3,000 cycles; its grid
    # with the edge cells half and a quarter as long (SURFACE.NI 257 and 513, GRID.NWAKE 65 and
    # 129), turbulent and inviscid (inviscid they diverge at the CFL scale of EULER_TURB: run them
    # with --key SOLVER.CFL_SCALE=0.2 and prolongation factors 0.5, bench/trailing_edge_study.md);
    # the Roe scheme (five stages, CFL scale 1.5, upwind wall faces); the wall pressure of the
    # first cell's own pressure (1ST).
    "edge-turbulent-first-look": {"example": "naca0012-turbulent",
                                  "keys": {"SOLVER.MIN_CYCLES": "20000"}},
    "edge-turbulent-3000": {"example": "naca0012-turbulent", "cycles": 3000},
    "edge-turbulent-euler-3000": {"example": "naca0012-turbulent", "keys": EULER_TURB,
                                  "cycles": 3000},
    **{f"edge-turbulent{m}-ni{ni}": {"example": "naca0012-turbulent",
                                     "tarvel": {"SURFACE.NI": str(ni), "GRID.NWAKE": str(nw)},
                                     "keys": keys, "cycles": 3000}
       for ni, nw in ((257, 65), (513, 129))
       for m, keys in (("-3000", {}), ("-euler-3000", EULER_TURB))},
    **{f"edge-turbulent-10000-ni{ni}": {"example": "naca0012-turbulent",
                                        "tarvel": {"SURFACE.NI": str(ni), "GRID.NWAKE": str(nw)},
                                        "cycles": 10000}
       for ni, nw in ((257, 65), (513, 129))},
    "edge-turbulent-roe-3000": {"example": "naca0012-turbulent", "keys": ROE_TURB, "cycles": 3000},
    "edge-turbulent-1st-3000": {"example": "naca0012-turbulent",
                                "keys": {"SOLVER.WALL_PRESSURE_TYPE": "1ST"}, "cycles": 3000},
    # The bundled Euler C-mesh with the Roe scheme (five stages).
    "edge-cmesh-roe": {"example": "naca0012", "tarvel_conf": "tarvel-cmesh.conf",
                       "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg",
                                "SOLVER.CONVECTIVE_SCHEME": "ROE", "SOLVER.STAGES": "5"}},
}


def expand(names):
    out = []
    for n in names:
        if n.endswith("*"):
            out += [c for c in CASES if c.startswith(n[:-1])]
        elif n in CASES:
            out.append(n)
        else:
            sys.exit(f"unknown case {n}")
    return out


def cp_of(p, mach):
    return (p - 1.0 / GAMMA) / (0.5 * mach * mach)


def read_key(text, key):
    return trailing_edge.study.read_key(text, key)


def last_dump(folder, block):
    names = sorted(glob.glob(os.path.join(folder, "SOLUTION", f"block_out_{block:04d}_[0-9][0-9][0-9][0-9]_1")))
    return names[-1] if names else None


def dump_pressure(path, mach):
    """Cp of every cell of a two-dimensional dump file (rho, rho u, rho v, rho w, rho E a record)."""
    out = []
    for line in open(path):
        v = line.split()
        if len(v) < 5:
            continue
        r, mu, mv, mw, e = (float(x) for x in v[:5])
        out.append(cp_of((GAMMA - 1.0) * (e - 0.5 * (mu * mu + mv * mv + mw * mw) / r), mach))
    return out


def edge_measures(folder, mach):
    """The wall Cp of the faces beside the trailing edge of a C-mesh of tarvel's (three blocks:
    the lower wake, the section, the upper wake), and the Cp of the cells there."""
    out = {}
    try:
        x, cp = trailing_edge.wall_pressure(folder, mach)
    except (OSError, IndexError, ValueError):
        return out
    faces = len(cp)
    xc = [0.5 * (x[f] + x[f + 1]) for f in range(faces)]
    lower = [0, 1, 2, 3]            # from the edge
    upper = [faces - 1, faces - 2, faces - 3, faces - 4]
    out["edge_cp_lower"] = [round(cp[f], 4) for f in lower]
    out["edge_cp_upper"] = [round(cp[f], 4) for f in upper]
    out["edge_x"] = [round(xc[f], 4) for f in upper]
    out["edge_ds"] = round(math.dist((x[faces - 1], 0.0), (x[faces], 0.0)), 5)

    def step(f0, f1, f2):
        # the face beside the edge (f0) less the line through f1 and f2, at its x
        slope = (cp[f1] - cp[f2]) / (xc[f1] - xc[f2])
        return round(cp[f0] - (cp[f1] + slope * (xc[f0] - xc[f1])), 4)
    out["edge_step"] = [step(*lower[:3]), step(*upper[:3])]
    try:
        blocks = grid_family.read_grid(glob.glob(os.path.join(folder, "*.mxg"))[0])
        if len(blocks) != 3:
            return out
        ni = [b[0] - 1 for b in blocks]
        cells = {}
        for b in (1, 2, 3):
            path = last_dump(folder, b)
            if path:
                cells[b] = dump_pressure(path, mach)
        if len(cells) == 3:
            def cell(b, i, j):
                return cells[b][(j - 1) * ni[b - 1] + (i - 1)]
            out["cell_cp_lower"] = [round(cell(2, 1, 1), 4)] + \
                [round(cell(1, ni[0] + 1 - k, 1), 4) for k in (1, 2, 3)]
            out["cell_cp_upper"] = [round(cell(2, ni[1], 1), 4)] + \
                [round(cell(3, k, 1), 4) for k in (1, 2, 3)]
            # The first-cell height and length of the section's cells beside the edge.
            _, _, pts, _ = blocks[1]
            n = blocks[1][0]
            out["edge_h"] = round(math.dist(pts[n - 1], pts[2 * n - 1]), 8)
            out["edge_len"] = round(math.dist(pts[n - 1], pts[n - 2]), 6)
    except (OSError, IndexError, ValueError):
        pass
    return out


def history_measures(log_text):
    rows = doc_figures.history(log_text)
    if not rows:
        return {}
    tail = [r for r in rows if r[0] > rows[-1][0] - 500]
    return {"end": rows[-1][0], "res": rows[-1][1], "cl_last": rows[-1][2], "cd_last": rows[-1][3],
            "cl_settled": doc_figures.settled(rows, 2, 1e-4),
            "cd_settled": doc_figures.settled(rows, 3, 1e-5),
            "cl_settled5": doc_figures.settled(rows, 2, 1e-5),
            "cd_settled6": doc_figures.settled(rows, 3, 1e-6),
            "cl_range": max(r[2] for r in tail) - min(r[2] for r in tail),
            "cd_range": max(r[3] for r in tail) - min(r[3] for r in tail)}


def measure(folder):
    conf = open(os.path.join(folder, "kestran.conf")).read()
    mach = float(read_key(conf, "FLOW.MACH"))
    out = {}
    try:
        out.update(history_measures(open(os.path.join(folder, "kestran.log")).read()))
    except OSError:
        pass
    out.update({k: v for k, v in trailing_edge.loads(folder).items()})
    if len(glob.glob(os.path.join(folder, "*.mxg.000[0-9]"))) == 3:
        try:
            out["te_d2"] = round(trailing_edge.measure(folder, mach, 0.85, quiet=True), 4)
            # The same aft of x/c 0.9: past the upper surface's shock of the NACA 2412 at Mach
            # 0.8 (at x/c 0.87 to 0.88), whose second difference te_d2 takes there.
            out["te_d2_90"] = round(trailing_edge.measure(folder, mach, 0.90, quiet=True), 4)
        except (OSError, IndexError, ValueError):
            pass
    out.update(edge_measures(folder, mach))
    out.update(node_measures(folder))
    return out


def node_measures(folder):
    """kestranpost's wall nodes at the trailing edge of a C-mesh of tarvel's: the Cp of the four
    section nodes ending at the edge's node (towards the edge), per surface, from flowfield.plt of
    the last dump (kestranpost of this tree run once in the folder)."""
    dumps = sorted(glob.glob(os.path.join(folder, "SOLUTION",
                                          "block_out_0002_[0-9][0-9][0-9][0-9]_1")))
    if not dumps or len(glob.glob(os.path.join(folder, "*.mxg.000[0-9]"))) != 3:
        return {}
    number = int(os.path.basename(dumps[-1]).split("_")[3])
    plt = os.path.join(folder, "flowfield.plt")
    if not os.path.exists(plt) or os.path.getmtime(plt) < os.path.getmtime(dumps[-1]):
        post = os.path.join(os.path.dirname(TARVEL), "kestranpost")
        with open(os.path.join(folder, "kestranpost.console"), "w") as log:
            subprocess.run([post], cwd=folder, input=f"{number}\n", text=True, stdout=log,
                           stderr=subprocess.STDOUT)
    try:
        zones, rows = [], None
        for line in open(plt):
            if line.startswith("ZONE"):
                ni = int(line.split("I=")[1].split()[0])
                rows = []
                zones.append((ni, rows))
            elif rows is not None and len(rows) < zones[-1][0]:
                rows.append(float(line.split()[7]))
        ni, cp = zones[1]
    except (OSError, IndexError, ValueError):
        return {}
    return {"node_cp_lower": [round(v, 4) for v in cp[3::-1]],
            "node_cp_upper": [round(v, 4) for v in cp[ni - 4:]]}


def prepare(name, folder, build, more=None):
    spec = CASES[name]
    doc_figures.copy_example(spec, folder)
    if spec.get("section") == "2412":
        grid_family.write_section("2412", os.path.join(folder, "naca0012.dat"))
    keys = dict(spec.get("keys", {}))
    keys.update(more or {})
    if spec.get("family"):
        cache = os.path.join(os.path.dirname(os.path.dirname(folder)), "grids")
        path = os.path.join(cache, spec["family"] + ".mxg")
        with GRID_LOCK:
            if not os.path.exists(path):
                grid_family.make(spec["family"], cache, TARVEL)
        shutil.copy(path, os.path.join(folder, "family.mxg"))
        keys["SIM.MESH_FILENAME"] = "family.mxg"
    else:
        status = trailing_edge.study.run_program(TARVEL, folder,
                                                 "\n\n\n\n", "tarvel.console")
        if status:
            return None
    conf = os.path.join(folder, "kestran.conf")
    text = open(conf).read()
    cycles = spec.get("cycles")
    if cycles:
        keys.update({"SOLVER.RESID_TOLERANCE": "1.0E-30", "SOLVER.MIN_CYCLES": str(cycles),
                     "SOLVER.MAX_CYCLES": str(cycles)})
    top = int(keys.get("SOLVER.MAX_CYCLES") or read_key(text, "SOLVER.MAX_CYCLES"))
    # One dump, at the end (a run that reaches MAX_CYCLES unconverged writes no final dump).
    keys.update({"OUTPUT.STEADY.SOLN_FREQ": str(top), "OUTPUT.VERBOSE": "NO"})
    open(conf, "w").write(doc_figures.control_text(text, keys))
    return keys


def one_run(name, build, work, tag, env, more=None, suffix=""):
    folder = os.path.join(work, tag, name + suffix)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    bin_dir = os.path.join(build, "bin")
    result = {"case": name + suffix, "tag": tag, "build": build, "env": env, "keys": more or {}}
    if prepare(name, folder, build, more) is None:
        result["error"] = "tarvel failed"
    else:
        status = trailing_edge.study.run_program(os.path.join(bin_dir, "kestranprep"), folder, "",
                                                 "kestranprep.console")
        if status:
            result["error"] = "kestranprep failed"
        else:
            start = time.monotonic()
            run_env = dict(os.environ, OMP_NUM_THREADS="1", OMP_WAIT_POLICY="PASSIVE", **env)
            with open(os.path.join(folder, "kestran.console"), "w") as out:
                p = subprocess.run([os.path.join(bin_dir, "kestran")], cwd=folder, input="",
                                   text=True, stdout=out, stderr=subprocess.STDOUT, env=run_env)
            result["status"] = p.returncode
            result["seconds"] = round(time.monotonic() - start, 1)
            result.update(measure(folder))
    json.dump(result, open(os.path.join(folder, "measures.json"), "w"), indent=1)
    return result


SHOW = ("status", "end", "CL", "CD", "CDp", "cl_settled", "cd_settled", "cl_settled5",
        "cd_settled6", "cl_range", "cd_range", "res", "seconds", "te_d2", "te_d2_90", "edge_cp_lower",
        "edge_cp_upper", "edge_step", "node_cp_lower", "node_cp_upper", "cell_cp_lower",
        "cell_cp_upper", "edge_h", "edge_len")


def line_of(r):
    def fmt(v):
        if isinstance(v, float):
            return f"{v:.6g}"
        if isinstance(v, list):
            return "[" + " ".join(f"{x:.3f}" for x in v) + "]"
        return str(v)
    return ", ".join(f"{k} {fmt(r[k])}" for k in SHOW if k in r)


def richardson(values):
    """Order and limit of three values on grids each halving the cells of the one before."""
    f1, f2, f3 = values
    if (f2 - f3) == 0 or (f1 - f2) / (f2 - f3) <= 0:
        return None, None
    p = math.log((f1 - f2) / (f2 - f3)) / math.log(2.0)
    return p, f3 + (f3 - f2) / (2.0 ** p - 1.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="what", required=True)
    r = sub.add_parser("run")
    r.add_argument("names", nargs="+")
    r.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    r.add_argument("--work", default="wall-end-runs")
    r.add_argument("--tag", default="main")
    r.add_argument("--jobs", type=int, default=4)
    r.add_argument("--env", action="append", default=[],
                   help="KEY=VALUE for kestran's environment (a throw-away build's form)")
    r.add_argument("--key", action="append", default=[],
                   help="KEY=VALUE: a kestran.conf key changed besides the case's")
    r.add_argument("--suffix", default="", help="appended to the run folders' names")
    m = sub.add_parser("remeasure")
    m.add_argument("folders", nargs="+")
    s = sub.add_parser("show")
    s.add_argument("folders", nargs="+")
    t = sub.add_parser("table")
    t.add_argument("work")
    t.add_argument("tags", nargs="+")
    t.add_argument("--only", default="")
    ri = sub.add_parser("richardson")
    ri.add_argument("work")
    ri.add_argument("tag")
    ri.add_argument("series", choices=sorted(SERIES))
    a = ap.parse_args()
    if a.what == "run":
        env = dict(e.split("=", 1) for e in a.env)
        more = dict(e.split("=", 1) for e in a.key)
        work = os.path.abspath(a.work)
        names = expand(a.names)
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            futures = [pool.submit(one_run, n, os.path.abspath(a.build), work, a.tag, env, more,
                                   a.suffix) for n in names]
            for f in concurrent.futures.as_completed(futures):
                res = f.result()
                print(f"{res['tag']} {res['case']}: {line_of(res)}", flush=True)
    elif a.what == "remeasure":
        for folder in a.folders:
            path = os.path.join(folder, "measures.json")
            res = json.load(open(path))
            res.update(measure(folder))
            json.dump(res, open(path, "w"), indent=1)
    elif a.what == "show":
        for folder in a.folders:
            print(f"{folder}: {line_of(measure(folder))}")
    elif a.what == "table":
        for name in CASES:
            if a.only and a.only not in name:
                continue
            for tag in a.tags:
                path = os.path.join(a.work, tag, name, "measures.json")
                if os.path.exists(path):
                    print(f"{name:34s} {tag:10s} {line_of(json.load(open(path)))}")
    else:
        cl = []
        for g in SERIES[a.series]:
            path = os.path.join(a.work, a.tag, f"lift-{g}", "measures.json")
            v = json.load(open(path)) if os.path.exists(path) else {}
            cl.append(v.get("CL"))
            print(f"{g:32s} CL {v.get('CL')}  CD {v.get('CD')}  cl_settled {v.get('cl_settled')}"
                  f"  cl_range {v.get('cl_range')}  end {v.get('end')}")
        if None not in cl:
            p, limit = richardson(cl)
            print(f"order {p}, extrapolated CL {limit}")


if __name__ == "__main__":
    main()
