#!/usr/bin/env python3
"""Inviscid drag of the NACA 0012 at low Mach number against the spacing at the leading edge.

The exact inviscid drag of the subsonic section is zero, so the drag of an Euler run is the
scheme's own excess. This study runs the bundled case file (examples/naca0012) with the scheme,
Mach number and incidence given, on the O-meshes of bench/grid_family.py (tarvel's conformal
spacing round the section; --grids picks them), and prints per grid the surface spacing at the
leading edge (the mean of the two surface segments at the node of smallest x, in chords), the
cells round the section, CL, CD, CD times the Mach number, the last log10 residual and the drift of
CD over the last 1,000 of the --cycles cycles (the tolerance out of reach). With --central
(saved runs of the central scheme on the same grids) the excess is the drag less the central
scheme's, whose drag is the grid's and the far field's own (the far field without a circulation
correction gives a lifting section a drag of about CL^2 c / (4 pi R)); without it, the drag
itself. Then, for each drag of --targets, the spacing at which the excess reaches it: the power
law through the two grids that bracket it.

Usage:
  bench/lowmach_drag.py [--scheme ROE] [--mach 0.15] [--alpha 0,10] [--grids a,b,...]
                        [--targets 0.0010,0.0005] [--cycles 3000] [--jobs 2] [--save FILE.jsonl]
                        [--load FILE.jsonl] [--central FILE.jsonl]
"""
import argparse
import concurrent.futures
import json
import math
import os
import sys

import advice_study as advice
import grid_family

GRIDS = ["o0012-65x25-r20", "o0012-97x37-r20", "o0012-129x49-r20", "o0012-193x73-r20",
         "o0012-257x97-r20", "o0012-385x145-r20", "o0012-513x193-r20"]


def leading_edge_spacing(path):
    ni, nj, pts, _ = grid_family.read_grid(path)[0]
    ring = pts[:ni]
    k = min(range(ni), key=lambda i: ring[i][0])
    a, b = ring[(k - 1) % (ni - 1)], ring[(k + 1) % (ni - 1)]
    return 0.5 * (math.dist(a, ring[k]) + math.dist(ring[k], b)), ni - 1


def scheme_keys(scheme):
    if scheme == "JAMESON":
        return {}
    # The upwind schemes with their five stages; an Euler run keeps the linear wall faces.
    return {"SOLVER.CONVECTIVE_SCHEME": scheme, "SOLVER.STAGES": "5", "SOLVER.CFL_SCALE": "1.0"}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(advice.ROOT, "build", "release"))
    ap.add_argument("--work", default=os.path.join(advice.ROOT, "build", "advice-runs"))
    ap.add_argument("--scheme", default="ROE")
    ap.add_argument("--mach", default="0.15")
    ap.add_argument("--alpha", default="0,10")
    ap.add_argument("--grids", default=",".join(GRIDS))
    ap.add_argument("--targets", default="0.0010,0.0005")
    ap.add_argument("--cycles", type=int, default=3000)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--central", help="saved runs of the central scheme (--scheme JAMESON --save) on "
                    "the same grids: their drag, the grid's and the far field's own, is taken off")
    ap.add_argument("--save")
    ap.add_argument("--load")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    grids = a.grids.split(",")
    results = []
    if a.load:
        results = [json.loads(line) for f in a.load.split(",") for line in open(f)]
    else:
        jobs = []
        for alpha in a.alpha.split(","):
            for g in grids:
                keys = dict(scheme_keys(a.scheme))
                keys.update({"FLOW.MACH": a.mach, "FLOW.INCIDENCE": alpha})
                jobs.append((g, keys))
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            futures = [pool.submit(advice.one_run, a.build, a.work, g, os.path.join(advice.ROOT, "examples", "naca0012"),
                                   a.cycles, k, False, 1, None) for g, k in jobs]
            for f in concurrent.futures.as_completed(futures):
                r = f.result()
                print(advice.summary(r), flush=True)
                results.append(r)
                if a.save:
                    with open(a.save, "a") as out:
                        out.write(json.dumps(r) + "\n")
    central = {}
    if a.central:
        for f in a.central.split(","):
            for line in open(f):
                r = json.loads(line)
                if r["history"]:
                    central[(r["grid"], r["keys"]["FLOW.MACH"], r["keys"]["FLOW.INCIDENCE"])] = r["history"][-1][3]
    rows = {}
    for r in results:
        h = r["history"]
        if not h:
            continue
        last = h[-1]
        earlier = [row for row in h if row[0] <= last[0] - 1000]
        drift = last[3] - earlier[-1][3] if earlier else float("nan")
        path = advice.make_grid(a.build, a.work, r["grid"])
        ds, cells = leading_edge_spacing(path)
        key = (r["keys"].get("SOLVER.CONVECTIVE_SCHEME", "JAMESON"), r["keys"]["FLOW.MACH"],
               r["keys"]["FLOW.INCIDENCE"], grid_family.data(r["grid"])[5])
        own = central.get((r["grid"], key[1], key[2]))
        rows.setdefault(key, []).append((ds, cells, r["grid"], last, drift, own))
    for (scheme, mach, alpha, far), items in sorted(rows.items()):
        items.sort(key=lambda x: -x[0])
        print(f"\n{scheme}, Mach {mach}, incidence {alpha}, far field {far:g} chords:")
        print("| grid | cells round | LE spacing | CL | CD | CD x M | central CD | excess | log10 res | CD drift, last 1,000 |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        pts = []
        for ds, cells, g, last, drift, own in items:
            excess = last[3] - (own or 0.0)
            pts.append((ds, excess))
            print(f"| {g} | {cells} | {ds:.2e} | {last[2]:.4f} | {last[3]:.5f} | "
                  f"{last[3] * float(mach):.6f} | {'' if own is None else f'{own:.5f}'} | "
                  f"{excess:.5f} | {last[1]:.2f} | {drift:+.1e} |")
        # The spacing of each target drag: the power law through the two grids that bracket it.
        need = []
        for t in map(float, a.targets.split(",")):
            h = None
            for (h1, c1), (h2, c2) in zip(pts, pts[1:]):
                if c1 >= t >= c2 > 0.0:
                    p = math.log(c1 / c2) / math.log(h1 / h2)
                    h = h2 * (t / c2) ** (1.0 / p)
                    need.append(f"excess {t:g}: h {h:.2e} (order {p:.2f})")
            if h is None:
                need.append(f"excess {t:g}: not bracketed")
        print("; ".join(need))
    return 0


if __name__ == "__main__":
    sys.exit(main())
