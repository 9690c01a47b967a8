#!/usr/bin/env python3
"""A one-dimensional model of the wall-normal direction of thin, stretched wall cells.

Linear acoustics (density and sound speed 1, fluid at rest: p_t + v_y = 0, v_t + p_y = 0) on
cells of heights h_j = h1 r^(j - 1) above a wall, each of length dx along the wall, treated as the
two-dimensional central scheme treats the j direction of a grid whose flow does not vary along
the wall:

  - face states q_R - (q_R - q_L) w, with the distance weight w = h_R / (h_L + h_R) of the 2D face
    states (dlo(R) r(R) on a straight line of cells), or the plain mean w = 1/2 for comparison;
  - the wall face carries the first cell's pressure and no normal velocity; the outer face takes
    the mean with a ghost of 0 (the free stream);
  - the fourth difference of the 2D dissipation, 0.5625 x 0.0125 times the face scale
    a b / (a + b) of the two cells' radius sums, a radius sum being 2 dx + 2 h_j: its two long
    faces and its two short ones (so the wall cells' aspect ratio dx / h enters); no wall flux, a
    one-sided Laplacian in the wall cell;
  - the local step CFL V / (radius sum / 2) and the four-stage sweep with the dissipation of its
    first stage (stage_fourier.py's coefficients).

From random starting values the script runs the sweep and prints the growth of the norm per
sweep over the second half of the run: above 1 a mode grows, below 1 every mode decays.

Usage: bench/stretched_faces.py [--sweeps 3000]
"""
import argparse
import math
import random

import stage_fourier

K4 = 0.5625 * 0.0125


def face_weights(h, mean):
    return [None] + [0.5 if mean else h[f] / (h[f - 1] + h[f]) for f in range(1, len(h))]


def convective(p, v, w, dx):
    """The flux balance of every cell (pressure and velocity equations), per cell."""
    n = len(p)
    fp, fv = [0.0] * (n + 1), [0.0] * (n + 1)
    fv[0] = p[0]
    for f in range(1, n):
        fp[f] = v[f] - (v[f] - v[f - 1]) * w[f]
        fv[f] = p[f] - (p[f] - p[f - 1]) * w[f]
    fp[n], fv[n] = 0.5 * v[n - 1], 0.5 * p[n - 1]
    return ([(fp[j + 1] - fp[j]) * dx for j in range(n)],
            [(fv[j + 1] - fv[j]) * dx for j in range(n)])


def dissipation(q, radius):
    """The fourth-difference balance of one variable (as the 2D dissipation forms it)."""
    n = len(q)
    q = q + [0.0]
    diff = [0.0] + [q[f - 1] - q[f] for f in range(1, n + 1)]
    lap = [diff[j + 1] - diff[j] for j in range(n)] + [0.0]
    rs = radius + [radius[-1]]
    d = [0.0] * (n + 1)
    for f in range(1, n + 1):
        d[f] = K4 * rs[f - 1] * rs[f] / (rs[f - 1] + rs[f]) * (lap[f - 1] - lap[f])
    return [d[j + 1] - d[j] for j in range(n)]


def growth(h1, r, dx, cells, mean, cfl, sweeps, seed=1):
    h = [h1 * r ** j for j in range(cells)]
    w = face_weights(h, mean)
    radius = [2.0 * dx + 2.0 * hj for hj in h]
    vol = [dx * hj for hj in h]
    step = [cfl * vol[j] / (radius[j] / 2.0) / vol[j] for j in range(cells)]
    rng = random.Random(seed)
    p = [rng.uniform(-1, 1) for _ in range(cells)]
    v = [rng.uniform(-1, 1) for _ in range(cells)]
    norms = []
    alphas = stage_fourier.COEFFS[4][0]
    for _ in range(sweeps):
        p0, v0 = p[:], v[:]
        dp, dv = dissipation(p, radius), dissipation(v, radius)
        for a in alphas:
            rp, rv = convective(p, v, w, dx)
            p = [p0[j] - a * step[j] * (rp[j] + dp[j]) for j in range(cells)]
            v = [v0[j] - a * step[j] * (rv[j] + dv[j]) for j in range(cells)]
        norms.append(math.sqrt(sum(x * x for x in p) + sum(x * x for x in v)))
        if not 1e-250 < norms[-1] < 1e250:
            break
    first, last = len(norms) // 2, len(norms) - 1
    return (norms[last] / norms[first]) ** (1.0 / (last - first))


def cells_to(h1, r, height=2.0, most=70):
    """The cells of ratio r from a first cell h1 up to `height` chords (at most `most`)."""
    return min(most, int(math.log(1.0 + height * (r - 1.0) / h1) / math.log(r)) + 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sweeps", type=int, default=3000)
    args = ap.parse_args()
    alphas, factor = stage_fourier.COEFFS[4]
    cfl = factor * 0.65
    dx = 0.017
    print(f"growth per sweep, CFL {cfl:.3f} (four stages, CFL_SCALE 0.65), wall cell length {dx}:"
          " distance-weighted face states / plain mean\n")
    print("| first cell | aspect ratio | " + " | ".join(f"r = {r}" for r in (1.05, 1.1, 1.15, 1.2)) + " |")
    print("|---|---|---|---|---|---|")
    for h1 in (2e-3, 5e-4, 1e-4):
        row = []
        for r in (1.05, 1.1, 1.15, 1.2):
            n = cells_to(h1, r)
            row.append(f"{growth(h1, r, dx, n, False, cfl, args.sweeps):.4f} / "
                       f"{growth(h1, r, dx, n, True, cfl, args.sweeps):.4f}")
        print(f"| {h1:.0e} | {dx / h1:.0f} | " + " | ".join(row) + " |")
    h1, r = 1e-4, 1.2
    n = cells_to(h1, r)
    print(f"\nfirst cell {h1:.0e}, r = {r}: the growth per unit of CFL number, log(g) / CFL")
    for scale in (0.65, 0.3, 0.15):
        c = factor * scale
        g = growth(h1, r, dx, n, False, c, int(args.sweeps * 0.65 / scale))
        print(f"  CFL_SCALE {scale:4.2f}: g = {g:.5f}, log(g) / CFL = {math.log(g) / c:.4f}")
    print(f"\nfirst cell {h1:.0e}, r = {r}: the growth per sweep against the wall cells' length")
    for length in (0.017, 0.0043, 0.001):
        print(f"  aspect ratio {length / h1:4.0f}: {growth(h1, r, length, n, False, cfl, args.sweeps):.4f}")


if __name__ == "__main__":
    main()
