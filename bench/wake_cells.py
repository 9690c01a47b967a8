#!/usr/bin/env python3
"""The near-wake cells of a three-block C-mesh of tarvel's layout (lower wake, section, upper
wake) chosen along the flow: the wake blocks' nodes redistributed along each grid line of
constant j, the section block left alone.

The new nodes of the wake cut (j = 1) lie at the arc lengths of a distribution from the trailing
edge to the outflow face; every other line of constant j takes its nodes at the same fractional
node index of the source grid as the cut does, so the lines of constant i stay as smooth as the
source's and the cut gets the distribution exactly. The source should be fine enough along the
wake for its polylines to be straight between nodes where the new nodes go (tarvel's grid with
GRID.NWAKE 129, say).

Usage:
  bench/wake_cells.py IN.mxg OUT.mxg --cells N --first H [--ratio R] [--until D]
      N cells along each wake block (a multiple of the coarsening that the run needs); cells of
      length H growing by R (1 for equal cells) until the distance D from the trailing edge, then
      cells growing by the one ratio that reaches the outflow face with the cells left;
  bench/wake_cells.py IN.mxg OUT.mxg --omesh --first H [--ratio R] [--until D] [--lines K]
      a single-block O-mesh (i round the section, the trailing edge at i = 1 and i = N) given
      C-mesh-like cells along its wake: the outward line from the trailing edge (i = 1 and N)
      takes the distribution above (its cells along the wake), the K lines on each side of it a
      blend of that and their own, fading out with the distance in i;
  bench/wake_cells.py IN.mxg OUT.mxg --across H --blend L
      a C-mesh's wake blocks given cells of first height H across the wake cut (a geometric
      distribution to the far field on every line of constant i), blended smoothly from the
      source's own distribution at the trailing edge to H at the distance L from it; the section
      block and the lines at the trailing edge stay as they are, so the wall cells keep their
      height;
  bench/wake_cells.py IN.mxg --show [--count 16]
      the wake cut's first cells of a grid: their lengths, ratios, and the cells within 0.3 and
      0.5 chords of the trailing edge.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import grid_family  # noqa: E402


def distribution(n, first, ratio, until, length, cap=None):
    """Node distances 0..length of n cells: first, first*ratio, ... (no longer than cap) up to
    `until`, then one geometric ratio (from the last cell of the first part) to the end."""
    cells = []
    s = 0.0
    while s < until - 1e-12 and len(cells) < n - 1:
        c = first * ratio ** len(cells)
        if cap:
            c = min(c, cap)
        cells.append(c)
        s += c
    left, rest = n - len(cells), length - s
    if left < 1 or rest <= 0.0:
        sys.exit(f"{n} cells cannot hold the first part ({len(cells)} cells, {s:.4f} chords)")
    last = cells[-1] if cells else first

    def total(r):
        return sum(last * r ** (k + 1) for k in range(left))
    lo, hi = 0.5, 3.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if total(mid) < rest else (lo, mid)
    r2 = 0.5 * (lo + hi)
    cells += [last * r2 ** (k + 1) for k in range(left)]
    scale = rest / sum(cells[len(cells) - left:])
    cells[len(cells) - left:] = [c * scale for c in cells[len(cells) - left:]]
    out = [0.0]
    for c in cells:
        out.append(out[-1] + c)
    return out, r2


def fractional_index(xs, target):
    """The fractional node index at which the polyline of cumulative distances xs reaches target."""
    for k in range(len(xs) - 1):
        if xs[k + 1] >= target:
            span = xs[k + 1] - xs[k]
            return k + (0.0 if span == 0.0 else (target - xs[k]) / span)
    return len(xs) - 1.0


def point_at(line, t):
    k = min(int(math.floor(t)), len(line) - 2)
    w = t - k
    a, b = line[k], line[k + 1]
    return tuple(a[c] + w * (b[c] - a[c]) for c in range(3))


def redistribute_wake(blocks, n, first, ratio, until, cap=None):
    (n1, m1, p1, f1), sec, (n3, m3, p3, f3) = blocks
    if n1 != n3 or m1 != m3:
        sys.exit("not a three-block C-mesh of tarvel's layout")
    # The upper wake runs from the trailing edge (i = 1) downstream; the lower one the other way.
    def lines(pts, ni, nj, reverse):
        out = []
        for j in range(nj):
            row = pts[j * ni:(j + 1) * ni]
            out.append(row[::-1] if reverse else row)
        return out
    up, low = lines(p3, n3, m3, False), lines(p1, n1, m1, True)
    cut = up[0]
    s = [0.0]
    for a, b in zip(cut, cut[1:]):
        s.append(s[-1] + math.dist(a, b))
    target, r2 = distribution(n, first, ratio, until, s[-1], cap)
    ts = [fractional_index(s, t) for t in target]
    ts[0], ts[-1] = 0.0, n3 - 1.0

    def new_block(ls, reverse):
        pts = []
        for line in ls:
            row = [point_at(line, t) for t in ts]
            pts += row[::-1] if reverse else row
        return pts
    return [(n + 1, m1, new_block(low, True), f1), sec, (n + 1, m3, new_block(up, False), f3)], r2


def omesh_wake(blocks, first, ratio, until, lines):
    (ni, nj, pts, faces), = blocks
    out = list(pts)
    wake = None
    for i in range(ni):
        m = min(i, ni - 1 - i)
        if m > lines:
            continue
        beta = 0.5 * (1.0 + math.cos(math.pi * m / (lines + 1)))
        line = [pts[j * ni + i] for j in range(nj)]
        s = [0.0]
        for a, b in zip(line, line[1:]):
            s.append(s[-1] + math.dist(a, b))
        w, r2 = distribution(nj - 1, first, ratio, until, s[-1])
        if m == 0:
            wake = r2
        for j in range(1, nj - 1):
            t = fractional_index(s, beta * w[j] + (1.0 - beta) * s[j])
            out[j * ni + i] = point_at(line, t)
    return [(ni, nj, out, faces)], wake


def across_wake(blocks, height, blend):
    out = []
    for b, (ni, nj, pts, faces) in enumerate(blocks):
        if b == 1:
            out.append((ni, nj, pts, faces))
            continue
        # The lower wake (block 1) ends at the trailing edge, the upper one (block 3) starts there.
        edge = pts[ni - 1] if b == 0 else pts[0]
        new = list(pts)
        for i in range(ni):
            t = min(1.0, math.dist(pts[i], edge) / blend)
            beta = t * t * (3.0 - 2.0 * t)
            if beta == 0.0:
                continue
            line = [pts[j * ni + i] for j in range(nj)]
            s = [0.0]
            for a, c in zip(line, line[1:]):
                s.append(s[-1] + math.dist(a, c))
            geo, _ = grid_family.geometric(height, nj - 1, s[-1])
            for j in range(1, nj - 1):
                new[j * ni + i] = point_at(line, fractional_index(s, (1.0 - beta) * s[j] + beta * geo[j]))
        out.append((ni, nj, new, faces))
    return out


def show_across(blocks):
    ni, _, p, _ = blocks[2]
    print("across the wake cut (x: first cell):", " ".join(
        f"{p[i][0]:.3f}: {math.dist(p[i], p[ni + i]):.4f}" for i in (0, 2, 4, 6, 8, 10)))


def show_omesh(blocks, count):
    ni, nj, pts, _ = blocks[0]
    line = [pts[j * ni] for j in range(nj)]
    cells = [math.dist(a, b) for a, b in zip(line, line[1:])]
    print("trailing-edge line, first cells:", " ".join(f"{c:.4f}" for c in cells[:count]))
    for i in (1, 2, 3, 4, 6, 8):
        print(f"line i = {i + 1}: first cells", " ".join(
            f"{math.dist(pts[j * ni + i], pts[(j + 1) * ni + i]):.4f}" for j in range(6)))


def show(blocks, count):
    ni, nj, pts, _ = blocks[2]
    x = [pts[i][0] for i in range(ni)]
    cells = [b - a for a, b in zip(x, x[1:])]
    print("first cells:", " ".join(f"{c:.4f}" for c in cells[:count]))
    print("ratios:     ", " ".join(f"{b / a:.3f}" for a, b in zip(cells, cells[1:count])))
    for d in (0.3, 0.5, 1.0):
        print(f"cells within {d} chords of the trailing edge: "
              f"{fractional_index([v - x[0] for v in x], d):.1f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("src")
    ap.add_argument("dst", nargs="?")
    ap.add_argument("--cells", type=int)
    ap.add_argument("--first", type=float)
    ap.add_argument("--ratio", type=float, default=1.0)
    ap.add_argument("--until", type=float, default=0.0)
    ap.add_argument("--cap", type=float, help="no cell of the first part longer than this")
    ap.add_argument("--across", type=float, help="first cell across the wake cut")
    ap.add_argument("--blend", type=float, default=0.05)
    ap.add_argument("--show", action="store_true")
    ap.add_argument("--omesh", action="store_true")
    ap.add_argument("--lines", type=int, default=6)
    ap.add_argument("--count", type=int, default=16)
    a = ap.parse_args()
    blocks = grid_family.read_grid(a.src)
    if a.show:
        (show_omesh if len(blocks) == 1 else show)(blocks, a.count)
        return
    if a.across:
        new = across_wake(blocks, a.across, a.blend)
        grid_family.write_grid(new, a.dst)
        show_across(new)
        return
    if a.omesh:
        new, r2 = omesh_wake(blocks, a.first, a.ratio, a.until, a.lines)
        grid_family.write_grid(new, a.dst)
        print(f"{a.dst}: the trailing-edge line's ratio {r2:.4f} beyond {a.until}")
        show_omesh(new, a.count)
        return
    if not a.dst or not a.cells or not a.first:
        sys.exit("give OUT.mxg, --cells and --first")
    new, r2 = redistribute_wake(blocks, a.cells, a.first, a.ratio, a.until, a.cap)
    grid_family.write_grid(new, a.dst)
    print(f"{a.dst}: {a.cells} cells along each wake block, ratio {r2:.4f} beyond {a.until}")
    show(new, a.count)


if __name__ == "__main__":
    main()
