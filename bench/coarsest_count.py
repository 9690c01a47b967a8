#!/usr/bin/env python3
"""The bundled case on grids whose coarsest-level sweep count the grid's lines set: grids that
allow two multigrid levels, and grids cut into linked blocks; how their runs end.

Each case runs through the real programs in a folder of its own: tarvel with the bundled example's
tarvel.conf (or tarvel-cmesh.conf) and the keys given, a cut of the grid with bench/split_grid.py
where the case has one, kestranprep, and kestran with the example's kestran.conf (its 10,000
cycles at most). Reported from the run log: how the run ended, its last cycle, the last CL and CD,
and the lift's and drag's range (largest less smallest) over the last 1,000 cycles.

Usage: bench/coarsest_count.py [CASE ...] [--build build/release] [--work DIR]
  CASE  omesh        the bundled O-mesh (129 x 49 nodes, four levels)
        omesh-cut-j17  the O-mesh cut across at j node 17 into two linked blocks (four levels)
        omesh-nj47   the O-mesh with GRID.NJ 47 (46 cells outward: two levels)
        cmesh-cut9   the C-mesh with its section block cut at node 9, 8 cells from the lower
                     trailing edge (two levels)
        cmesh-cut17  the C-mesh cut at node 17 (three levels)
        cmesh-nwake35  the C-mesh made with GRID.NWAKE 35 (34 wake cells: two levels, uncut)
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_study as study  # noqa: E402
import split_grid  # noqa: E402

ROOT = study.ROOT
CASES = {
    "omesh": ("tarvel.conf", "naca0012.mxg", {}, None),
    "omesh-cut-j17": ("tarvel.conf", "naca0012.mxg", {}, "1:j:17"),
    "omesh-nj47": ("tarvel.conf", "naca0012.mxg", {"GRID.NJ": "47"}, None),
    "cmesh-cut9": ("tarvel-cmesh.conf", "naca0012c.mxg", {}, "2:i:9"),
    "cmesh-cut17": ("tarvel-cmesh.conf", "naca0012c.mxg", {}, "2:i:17"),
    "cmesh-nwake35": ("tarvel-cmesh.conf", "naca0012c.mxg", {"GRID.NWAKE": "35"}, None),
}


def run_case(build, work, name):
    conf, grid, tarvel_keys, cut = CASES[name]
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    src = os.path.join(ROOT, "examples", "naca0012")
    shutil.copy(os.path.join(src, "naca0012.dat"), folder)
    with open(os.path.join(folder, "tarvel.conf"), "w") as f:
        f.write(study.control_with(open(os.path.join(src, conf)).read(), tarvel_keys))
    with open(os.path.join(folder, "kestran.conf"), "w") as f:
        f.write(study.control_with(open(os.path.join(src, "kestran.conf")).read(),
                                   {"SIM.MESH_FILENAME": grid}))
    study.run_program(os.path.join(build, "bin", "tarvel"), folder, "\n\n\n\n", "tarvel.console")
    if cut:
        whole = os.path.join(folder, "whole.mxg")
        os.replace(os.path.join(folder, grid), whole)
        subprocess.run([sys.executable, split_grid.__file__, whole, os.path.join(folder, grid),
                        "--cut", cut], check=True)
    for exe in ("kestranprep", "kestran"):
        if study.run_program(os.path.join(build, "bin", exe), folder, "", exe + ".console"):
            sys.exit(f"{folder}: {exe} failed (see {exe}.console)")
    rows = study.read_history(os.path.join(folder, "kestran.log"))
    console = open(os.path.join(folder, "kestran.console")).read()
    ended = "CONVERGED" if "SOLUTION CONVERGED" in console else "NOT CONVERGED"
    last = rows[-1]
    window = [r for r in rows if r[0] > last[0] - 1000]
    cl = [r[2] for r in window]
    cd = [r[3] for r in window]
    print(f"{name}: {ended} at cycle {last[0]}, CL {last[2]:.4f} CD {last[3]:.5f}; over the last "
          f"1,000 cycles CL {min(cl):.4f} .. {max(cl):.4f}, CD {min(cd):.5f} .. {max(cd):.5f}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("cases", nargs="*", default=list(CASES))
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--work", default=os.path.join("/tmp", "kes-coarsest-count"))
    a = p.parse_args()
    for name in a.cases:
        run_case(os.path.abspath(a.build), a.work, name)


if __name__ == "__main__":
    main()
