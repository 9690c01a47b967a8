#!/usr/bin/env python3
"""Runs the bundled Euler case at supersonic Mach numbers with the settings of the settings
study's section "Supersonic Euler runs", on the bundled O-mesh, the bundled C-mesh and a finer
O-mesh of tarvel, and prints how each run ended.

Each case goes through the real programs as bench/doc_figures.py runs them (tarvel, kestranprep,
kestran on one thread, in a fresh folder, the example's control files with the keys named
changed).

With --advice, each case that diverges is run again with the first change its divergence message
names (a PROLONG_MAX lowered takes PROLONG_MIN with it, as the message says), the changes adding
up, until a run does not diverge or --steps runs have been made.

Usage:
  python3 bench/supersonic_study.py [--build build/release] [--jobs 4] [--only TEXT]
                                    [--advice] [--steps 6]
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doc_figures  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The grids: the bundled O-mesh (129 x 49, far field 20 chords), the bundled C-mesh
# (tarvel-cmesh.conf) and tarvel's O-mesh with twice the points in each direction.
GRIDS = {
    "o129": {},
    "c129": {"tarvel_conf": "tarvel-cmesh.conf", "keys": {"SIM.MESH_FILENAME": "naca0012c.mxg"}},
    "o257": {"tarvel": {"SURFACE.NI": "257", "GRID.NJ": "97"}},
}

ROE1 = {"SOLVER.CONVECTIVE_SCHEME": "ROE", "SOLVER.STAGES": "5", "SOLVER.CFL_SCALE": "0.4",
        "SOLVER.MULTIGRID.NUM_LEVELS": "1"}
# The settings: the bundled ones, and the changes named.
SETTINGS = {
    "bundled": {},
    "roe5-0.4-1level": ROE1,
    "roe5-0.65-1level": dict(ROE1, **{"SOLVER.CFL_SCALE": "0.65"}),
    "roe5-0.4-4levels": dict(ROE1, **{"SOLVER.MULTIGRID.NUM_LEVELS": "4"}),
    "vanleer5-0.4-1level": dict(ROE1, **{"SOLVER.CONVECTIVE_SCHEME": "VANLEER"}),
    "jst4-0.65-1level": {"SOLVER.MULTIGRID.NUM_LEVELS": "1"},
    # The three changes the divergence message of the bundled settings at Mach 3 names, one after
    # the other, and the CFL scale alone.
    "jst-pcfl0.8": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.8"},
    "jst-pcfl0.8-p0.4": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.8", "SOLVER.MULTIGRID.PROLONG_MAX": "0.4",
                         "SOLVER.MULTIGRID.PROLONG_MIN": "0.4"},
    "jst-advice": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.8", "SOLVER.MULTIGRID.PROLONG_MAX": "0.4",
                   "SOLVER.MULTIGRID.PROLONG_MIN": "0.4", "SOLVER.CFL_SCALE": "0.4"},
    "jst-cfl0.4": {"SOLVER.CFL_SCALE": "0.4"},
    "jst-advice-cfl0.3-tol1e-8": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.8", "SOLVER.MULTIGRID.PROLONG_MAX": "0.4",
                                 "SOLVER.MULTIGRID.PROLONG_MIN": "0.4", "SOLVER.CFL_SCALE": "0.3",
                                 "SOLVER.RESID_TOLERANCE": "1.0E-8"},
    "jst-advice-cfl0.3": {"SOLVER.MULTIGRID.PROLONG_CFL": "0.8", "SOLVER.MULTIGRID.PROLONG_MAX": "0.4",
                          "SOLVER.MULTIGRID.PROLONG_MIN": "0.4", "SOLVER.CFL_SCALE": "0.3"},
}

MACHS = ("1.2", "1.3", "1.4", "1.45", "1.5", "1.55", "1.6", "1.7", "2.0", "3.0", "4.0", "5.0")


def cases(only):
    out = {}
    for g, gspec in GRIDS.items():
        for s, keys in SETTINGS.items():
            for m in MACHS:
                name = f"ss-{g}-{s}-m{m}"
                if only and not any(t in name for t in only.split(",")):
                    continue
                spec = {"example": "naca0012", "mode": "full"}
                spec.update({k: v for k, v in gspec.items() if k != "keys"})
                spec["keys"] = dict(gspec.get("keys", {}), **keys, **{"FLOW.MACH": m})
                out[name] = spec
    return out


# The first change a divergence message names: "LOWER KEY FROM a TO b", or "USE SOLVER.STAGES = n
# WITH SOLVER.CFL_SCALE = c".
def first_change(message):
    m = re.search(r"USE (SOLVER\.STAGES) = (\d+) WITH (SOLVER\.CFL_SCALE) = ([\d.]+)", message)
    if m:
        return {m.group(1): m.group(2), m.group(3): m.group(4)}
    m = re.search(r"(SOLVER\.[A-Z_.]+) FROM [\d.]+ TO ([\d.]+)", message)
    if not m:
        return None
    change = {m.group(1): m.group(2)}
    if m.group(1) == "SOLVER.MULTIGRID.PROLONG_MAX":
        change["SOLVER.MULTIGRID.PROLONG_MIN"] = m.group(2)
    return change


def follow_advice(name, build, work, steps):
    """The case, then the case with the changes its divergence messages name, one at a time."""
    spec = doc_figures.CASES[name]
    lines = []
    for step in range(steps):
        os.environ["KES_DOC_KEEP"] = "1"
        r = doc_figures.one_case(name, build, work)
        folder = r.pop("folder", None)
        message = ""
        if folder:
            text = open(os.path.join(folder, "kestran.console")).read()
            message = next((l for l in text.splitlines() if l.startswith("ERROR:")), "")
            shutil.rmtree(folder, ignore_errors=True)
        changed = {k: v for k, v in spec["keys"].items() if k != "FLOW.MACH"}
        lines.append(f"  step {step}: {changed}: {r.get('ended')} (end {r.get('end')}, CL "
                     f"{doc_figures.show(r.get('CL'))}, CD {doc_figures.show(r.get('CD'))})")
        change = first_change(message) if r.get("diverged") else None
        if not change:
            break
        spec = dict(spec, keys=dict(spec["keys"], **change))
        doc_figures.CASES[name] = spec
    return name + ":\n" + "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", default=None, help="only the cases whose name contains one of these comma-separated texts")
    ap.add_argument("--advice", action="store_true", help="follow the divergence messages' advice")
    ap.add_argument("--steps", type=int, default=6)
    args = ap.parse_args()
    todo = cases(args.only)
    doc_figures.CASES.update(todo)
    work = tempfile.mkdtemp(prefix="kes-supersonic-")
    if args.advice:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(follow_advice, n, args.build, work, args.steps) for n in todo]
            for f in concurrent.futures.as_completed(futures):
                print(f.result(), flush=True)
        return 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(doc_figures.one_case, n, args.build, work) for n in todo]
        for f in concurrent.futures.as_completed(futures):
            r = f.result()
            keys = ("ended", "end", "CL", "CD", "res", "res_min", "cl_settled", "cd_settled", "cl_swing", "cd_swing",
                    "diverged", "diverged_where", "seconds", "error")
            print(r["case"] + ": " + ", ".join(f"{k} {doc_figures.show(r[k])}" for k in keys if k in r),
                  flush=True)


if __name__ == "__main__":
    sys.exit(main())
