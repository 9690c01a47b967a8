#!/usr/bin/env python3
"""How far the numbers of two builds' runs move: for a change meant to move only the last bits.

Reads the run folders that scripts/compare-builds keeps (--keep DIR: DIR/a and DIR/b), pairs
them as it does (by name and control files) and, for each pair, reports the largest relative
difference of
  loads     the numbers of finalloads.dat, of the load files under LOADS/ and of the force history
            of aeroelastic runs (AEROELAST/force.plt), each against its own magnitude; a number
            below 1e-6 of the largest in its file (a component that cancels to round-off, as the
            spanwise force of a two-dimensional run) against that largest instead; they are
            printed to 7 to 8 decimals (force.plt more), so that a smaller difference does not show;
  solution  the numbers of the solution dumps under SOLUTION/ (14 decimals), each against the
            largest magnitude in its file: the flow the loads are summed from.
Usage: bench/compare_loads.py DIR [--limit 1e-10]
Exits with status 1 when a relative difference of the loads exceeds --limit.
"""
import argparse
import importlib.machinery
import importlib.util
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eEdD][-+]?\d+)?")


def compare_builds():
    path = os.path.join(ROOT, "scripts", "compare-builds")
    loader = importlib.machinery.SourceFileLoader("compare_builds", path)
    spec = importlib.util.spec_from_loader("compare_builds", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def numbers(path):
    with open(path, errors="replace") as f:
        return [float(x.replace("d", "e").replace("D", "e")) for x in NUMBER.findall(f.read())]


def largest_relative(a, b, scale_by_file):
    """The largest relative difference of two lists of numbers (None if their lengths differ)."""
    if len(a) != len(b):
        return None
    scale = max((abs(x) for x in a + b), default=0.0)
    worst = 0.0
    for x, y in zip(a, b):
        if x == y:
            continue
        own = max(abs(x), abs(y))
        ref = scale if scale_by_file or own < 1e-6 * scale else own
        worst = max(worst, abs(x - y) / ref if ref > 0 else float("inf"))
    return worst


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("root")
    ap.add_argument("--limit", type=float, default=1e-10)
    args = ap.parse_args()
    cb = compare_builds()
    a, b = cb.run_folders(os.path.join(args.root, "a")), cb.run_folders(os.path.join(args.root, "b"))
    worst_loads = 0.0
    print(f"{'run folder':70s} {'loads':>9s} {'solution':>9s}")
    for key in sorted(set(a) & set(b)):
        unmatched = list(b[key])
        for x in a[key]:
            y = next((f for f in unmatched if cb.signature(f) == cb.signature(x)), None)
            if y is None:
                continue
            unmatched.remove(y)
            fx, fy = cb.files_of(x), cb.files_of(y)
            loads, solution = 0.0, 0.0
            for rel in sorted(set(fx) & set(fy)):
                is_loads = rel in ("finalloads.dat", os.path.join("AEROELAST", "force.plt")) or \
                    rel.startswith("LOADS" + os.sep)
                is_solution = rel.startswith("SOLUTION" + os.sep)
                if not (is_loads or is_solution):
                    continue
                d = largest_relative(numbers(fx[rel]), numbers(fy[rel]), is_solution)
                d = float("inf") if d is None else d
                if is_loads:
                    loads = max(loads, d)
                else:
                    solution = max(solution, d)
            worst_loads = max(worst_loads, loads)
            print(f"{key[:70]:70s} {loads:9.1e} {solution:9.1e}")
    print(f"largest relative difference of the loads: {worst_loads:.1e} (limit {args.limit:.0e})")
    return 1 if worst_loads > args.limit else 0


if __name__ == "__main__":
    sys.exit(main())
