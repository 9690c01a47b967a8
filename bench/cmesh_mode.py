#!/usr/bin/env python3
"""The antisymmetric lift mode of the laminar example's C-mesh: the grids, runs and measures of
bench/cmesh_mode_study.md.

Every run goes through the real programs in a folder of its own: kestranprep and kestran (one
thread) with the laminar example's kestran.conf and the keys given changed.

Usage:
  bench/cmesh_mode.py mirror IN.mxg OUT.mxg
      a mirror-symmetric copy of one of tarvel's three-block C-meshes (lower wake, section, upper
      wake): the upper wake and the section's upper half mirrored in z = 0 onto the lower ones,
      the wake cut and the leading-edge line put on z = 0;
  bench/cmesh_mode.py reindex IN.mxg OUT.mxg
      the same grid with the lower wake block turned round (i and j reversed): the wake cut becomes
      a j-max to j-min link that keeps the direction of i, the trailing-edge link an i-min to
      i-min link that reverses j. Same geometry, other links;
  bench/cmesh_mode.py run [--build build/release] FOLDER GRID.mxg [KEY=VALUE ...]
      kestranprep and kestran in FOLDER (made anew);
  bench/cmesh_mode.py lift FOLDER [--window 500]
      the lift's range over each window of cycles of FOLDER/kestran.log, with the last CL and CD;
  bench/cmesh_mode.py osc FOLDER [--window 10000] [--step DT]
      per window of cycles: the lift's oscillation about its linear trend (half its range) and
      its period (from the trend's crossings), in cycles and, given the step DT of a run in
      physical time, in time units;
  bench/cmesh_mode.py anti FOLDER DUMP [DUMP2]
      on a mirror-symmetric grid of tarvel's layout: the antisymmetric part of rho w in dump DUMP
      (or in the change from DUMP to DUMP2): its largest value per block, along the upper wake's
      first row and over the section's last cells.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grid_family  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAMINAR = os.path.join(ROOT, "examples", "naca0012-laminar", "kestran.conf")


def flip(p):
    return (p[0], p[1], -p[2])


def mirror(src, dst):
    (n1, m1, p1, f1), (n2, m2, p2, f2), (n3, m3, p3, f3) = grid_family.read_grid(src)
    if n1 != n3 or not m1 == m2 == m3:
        sys.exit(f"{src}: not a three-block C-mesh of tarvel's layout")
    nj = m1
    up = list(p3)
    for i in range(n3):
        up[i] = (up[i][0], up[i][1], 0.0)
    low = [flip(up[j * n3 + (n3 - 1 - i)]) for j in range(nj) for i in range(n1)]
    # The section runs from the lower trailing edge round the nose to the upper one.
    half = n2 // 2
    sec = list(p2)
    for j in range(nj):
        for i in range(half):
            sec[j * n2 + i] = flip(p2[j * n2 + n2 - 1 - i])
        x, y, _ = sec[j * n2 + half]
        sec[j * n2 + half] = (x, y, 0.0)
        sec[j * n2] = low[j * n1 + n1 - 1]
        sec[j * n2 + n2 - 1] = up[j * n3]
    grid_family.write_grid([(n1, m1, low, f1), (n2, m2, sec, f2), (n3, m3, up, f3)], dst)


def reindex(src, dst):
    (n1, m1, p1, f1), (n2, m2, p2, f2), (n3, m3, p3, f3) = grid_family.read_grid(src)
    turned = [p1[(m1 - 1 - j) * n1 + (n1 - 1 - i)] for j in range(m1) for i in range(n1)]
    faces1 = [(2, 2, 1), (1, 0, 0), (1, 0, 0), (2, 3, 3), f1[4], f1[5]]
    f2 = list(f2)
    f2[0] = (2, 1, 1)
    f3 = list(f3)
    f3[2] = (2, 1, 4)
    grid_family.write_grid([(n1, m1, turned, faces1), (n2, m2, p2, f2), (n3, m3, p3, f3)], dst)


def run(folder, grid, build, keys):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    conf = open(LAMINAR).read()
    keys = dict(keys)
    keys.setdefault("SIM.MESH_FILENAME", "grid.mxg")
    for k, v in keys.items():
        pat = re.compile(r"^" + re.escape(k) + r"\s*=.*$", re.M)
        conf = pat.sub(f"{k} = {v}", conf) if pat.search(conf) else conf + f"\n{k} = {v}\n"
    open(os.path.join(folder, "kestran.conf"), "w").write(conf)
    shutil.copy(grid, os.path.join(folder, "grid.mxg"))
    env = dict(os.environ, OMP_NUM_THREADS="1")
    bindir = os.path.join(os.path.abspath(build), "bin")
    for prog, log in (("kestranprep", "prep.log"), ("kestran", "run.log")):
        with open(os.path.join(folder, log), "w") as out:
            subprocess.run([os.path.join(bindir, prog)], cwd=folder, stdout=out,
                           stderr=subprocess.STDOUT, env=env)


def history(folder):
    rows = {}
    for line in open(os.path.join(folder, "kestran.log")):
        p = line.split()
        if len(p) >= 6 and p[0].isdigit():
            try:
                rows[int(p[0])] = (float(p[3]), float(p[4]))
            except ValueError:
                pass
    return sorted((n, cl, cd) for n, (cl, cd) in rows.items())


def lift(folder, window):
    rows = history(folder)
    for s in range(0, len(rows), window):
        part = rows[s:s + window]
        cl = [r[1] for r in part]
        print(f"{part[0][0]:6d}-{part[-1][0]:6d}: CL range {max(cl) - min(cl):.3g}, "
              f"CL {cl[-1]:.7f}, CD {part[-1][2]:.7f}")


def osc(folder, window, step):
    rows = history(folder)
    for s in range(0, len(rows), window):
        part = rows[s:s + window]
        if len(part) < window // 2:
            break
        n = [r[0] for r in part]
        cl = [r[1] for r in part]
        mn, my = sum(n) / len(n), sum(cl) / len(cl)
        k = sum((a - mn) * (b - my) for a, b in zip(n, cl)) / sum((a - mn) ** 2 for a in n)
        res = [b - (my + k * (a - mn)) for a, b in zip(n, cl)]
        cross = [q for q in range(len(res) - 1) if (res[q] > 0) != (res[q + 1] > 0)]
        period = (2 * (n[cross[-1]] - n[cross[0]]) / (len(cross) - 1)) if len(cross) > 2 else float("nan")
        when = f" = {period * step:.2f} time units" if step else ""
        print(f"{n[0]:7d}-{n[-1]:7d}: oscillation {0.5 * (max(res) - min(res)):.3g}, period "
              f"{period:.0f} cycles{when}, CL {cl[-1]:.7f}, CD {part[-1][2]:.7f}")


def dump(folder, block, number, ni, nj):
    name = os.path.join(folder, "SOLUTION", f"block_out_{block:04d}_{number:04d}_1")
    vals = [[float(v) for v in line.split()] for line in open(name) if line.strip()]
    if len(vals) != ni * nj:
        sys.exit(f"{name}: {len(vals)} cells, not {ni} x {nj}")
    return vals


def anti(folder, first, second):
    grid = grid_family.read_grid(os.path.join(folder, "grid.mxg"))
    dims = [(ni - 1, nj - 1) for ni, nj, _, _ in grid]

    def load(n):
        return [dump(folder, b + 1, n, *dims[b]) for b in range(3)]
    s = load(first)
    if second is not None:
        t = load(second)
        s = [[[y - x for x, y in zip(a, b)] for a, b in zip(sa, sb)] for sa, sb in zip(s, t)]
    # rho w of a cell and of its mirror image: cell i of the lower wake is cell n + 1 - i of the
    # upper one, cell i of the section cell n + 1 - i, rows the same.
    def w(b, i, j):
        return s[b][j * dims[b][0] + i][3]
    mate = {0: 2, 1: 1, 2: 0}
    part = []
    for b in range(3):
        ni, nj = dims[b]
        part.append([[0.5 * (w(b, i, j) + w(mate[b], ni - 1 - i, j)) for i in range(ni)]
                     for j in range(nj)])
    for b in range(3):
        print(f"block {b + 1}: largest |antisymmetric rho w| {max(abs(v) for r in part[b] for v in r):.3g}")
    print("upper wake, row 1, from the trailing edge (1e-4):",
          " ".join(f"{v * 1e4:+.0f}" for v in part[2][0]))
    print("upper wake, largest over the rows per column:",
          " ".join(f"{max(abs(part[2][j][i]) for j in range(dims[2][1])):.2g}" for i in range(dims[2][0])))
    print("upper wake, largest over the columns per row:",
          " ".join(f"{max(abs(v) for v in part[2][j]):.2g}" for j in range(dims[2][1])))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="what", required=True)
    for name in ("mirror", "reindex"):
        p = sub.add_parser(name)
        p.add_argument("src")
        p.add_argument("dst")
    p = sub.add_parser("run")
    p.add_argument("folder")
    p.add_argument("grid")
    p.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("keys", nargs="*")
    p = sub.add_parser("lift")
    p.add_argument("folder")
    p.add_argument("--window", type=int, default=500)
    p = sub.add_parser("osc")
    p.add_argument("folder")
    p.add_argument("--window", type=int, default=10000)
    p.add_argument("--step", type=float, default=0.0)
    p = sub.add_parser("anti")
    p.add_argument("folder")
    p.add_argument("first", type=int)
    p.add_argument("second", type=int, nargs="?")
    a = ap.parse_args()
    if a.what == "mirror":
        mirror(a.src, a.dst)
    elif a.what == "reindex":
        reindex(a.src, a.dst)
    elif a.what == "run":
        bad = [k for k in a.keys if "=" not in k]
        if bad:
            sys.exit(f"not KEY=VALUE: {' '.join(bad)}")
        run(a.folder, a.grid, a.build, [k.split("=", 1) for k in a.keys])
    elif a.what == "lift":
        lift(a.folder, a.window)
    elif a.what == "osc":
        osc(a.folder, a.window, a.step)
    else:
        anti(a.folder, a.first, a.second)


if __name__ == "__main__":
    main()
