#!/usr/bin/env python3
"""A wing with a tip: does a wall that ends along the span take the trailing-edge layers?

Writes a three-dimensional grid of two blocks: a wing block of 32 x 8 x 8 cells, an O-mesh round
an elliptic section of thickness 0.12 (i closed on itself round the section, the wall at j-min,
j out to a circle of radius 5, k along the span y from 0 to 1, a symmetry plane at its k-min
face), and beyond its k-max face a tip block of the same cells (y from 1 to 2) whose j-min face,
the section shrinking to a sheet at the block's far end, is linked to itself with i reversed (its
two sides the continuations of the upper and the lower surface), far field on its other faces.
Runs it through kestranprep and kestran of each build given, with the bundled example's settings
at one level for a fixed number of cycles and a dump at the last, and compares every file the runs
leave, byte for byte (the run log's thread line left out).

Usage: bench/tip_grid.py BUILD [BUILD ...] [--cycles 40] [--work DIR]
"""
import argparse
import filecmp
import math
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_study as study  # noqa: E402

ROOT = study.ROOT
NI, NJ, NK = 32, 8, 8


def node(i, j, k, tip):
    """Node (i, j, k), 1-based, of the wing block or the tip block."""
    s = (i - 1) / NI
    theta = -2.0 * math.pi * s  # clockwise in the x-z plane: the solver's handedness
    thickness = 0.06 * (1.0 - 0.999 * (k - 1) / NK if tip else 1.0)
    inner = (math.cos(theta), thickness * math.sin(theta))
    outer = (5.0 * math.cos(theta), 5.0 * math.sin(theta))
    f = ((j - 1) / NJ) ** 1.5
    x = inner[0] + f * (outer[0] - inner[0])
    z = inner[1] + f * (outer[1] - inner[1])
    y = (k - 1) / NK + (1.0 if tip else 0.0)
    return x, y, z


def write_grid(path):
    wing_faces = [(2, 1, 2), (2, 1, 1), (-1, 0, 0), (1, 0, 0), (-2, 0, 0), (2, 2, 5)]
    tip_faces = [(1, 0, 0), (1, 0, 0), (2, 2, 3), (1, 0, 0), (2, 1, 6), (1, 0, 0)]
    with open(path, "w") as f:
        f.write(" 2 1 2.5\n")
        for tip, faces in ((False, wing_faces), (True, tip_faces)):
            f.write(f" {NI + 1} {NJ + 1} {NK + 1}\n")
            for k in range(1, NK + 2):
                for j in range(1, NJ + 2):
                    for i in range(1, NI + 2):
                        f.write("".join(f"{v:22.14E}" for v in node(i, j, k, tip)) + "\n")
            for c in faces:
                f.write(" {} {} {}\n".format(*c))


def run(build, folder, cycles):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    write_grid(os.path.join(folder, "tip.mxg"))
    conf = open(os.path.join(ROOT, "examples", "naca0012", "kestran.conf")).read()
    keys = {"SIM.MESH_FILENAME": "tip.mxg", "SOLVER.MULTIGRID.NUM_LEVELS": "1",
            "SOLVER.CFL_SCALE": "0.7", "SOLVER.RESID_TOLERANCE": "1.0E-30",
            "SOLVER.MIN_CYCLES": str(cycles), "SOLVER.MAX_CYCLES": str(cycles),
            "OUTPUT.STEADY.SOLN_FREQ": str(cycles)}
    with open(os.path.join(folder, "kestran.conf"), "w") as f:
        f.write(study.control_with(conf, keys))
    for exe in ("kestranprep", "kestran"):
        if study.run_program(os.path.join(build, "bin", exe), folder, "", exe + ".console"):
            sys.exit(f"{folder}: {exe} failed (see {exe}.console)")


def same(a, b):
    if os.path.basename(a) == "kestran.log":
        def lines(p):
            with open(p, "rb") as f:
                return [l for l in f if not l.lstrip().startswith(b"THREADS:")]
        return lines(a) == lines(b)
    return filecmp.cmp(a, b, shallow=False)


def files_of(folder):
    out = {}
    for d, _, names in os.walk(folder):
        for n in names:
            out[os.path.relpath(os.path.join(d, n), folder)] = os.path.join(d, n)
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("builds", nargs="+")
    p.add_argument("--cycles", type=int, default=40)
    p.add_argument("--work", default=os.path.join("/tmp", "kes-tip-grid"))
    a = p.parse_args()
    folders = []
    for n, build in enumerate(a.builds):
        folder = os.path.join(a.work, f"run{n + 1}")
        run(os.path.abspath(build), folder, a.cycles)
        folders.append(folder)
        loads = open(os.path.join(folder, "finalloads.dat")).read().split()
        print(f"{build}: finalloads.dat {' '.join(loads[:3])}")
    first = files_of(folders[0])
    for folder, build in zip(folders[1:], a.builds[1:]):
        other = files_of(folder)
        differ = sorted(r for r in set(first) | set(other)
                        if r not in first or r not in other or not same(first[r], other[r]))
        print(f"{a.builds[0]} against {build}: {len(set(first) & set(other))} files, "
              f"{len(differ)} differ" + (": " + ", ".join(differ) if differ else ""))


if __name__ == "__main__":
    main()
