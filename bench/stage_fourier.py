#!/usr/bin/env python3
"""One-dimensional Fourier analysis of the multistage pseudo-time scheme of the central scheme.

Model: linear advection u_t + a u_x = 0 on a uniform grid, central flux, fourth-difference
dissipation of the two-dimensional Jameson-Schmidt-Turkel blend in smooth flow (the second
difference is off there). With the face scale L = ab/(a + b) of two equal spectral-radius sums
the fourth-difference coefficient is k_scale k4 L; per unit of the radius in the direction of the
wave that is

    e4 = 0.5625 * 0.0125 * c,

c = 1 on a cell whose radius sum is dominated by two faces (the stretched cells near a wall or at
a far field of large cells, where the one-dimensional picture holds) and c = 2 on a square cell.
The step is the local step of the solver, dt = CFL V / (sum of the face radii / 2), which makes
the one-dimensional Courant number equal to the CFL number (factor x CFL_SCALE).

With z_c = -i nu sin(theta) (central) and z_d = -nu e4 16 sin^4(theta / 2) (dissipation), the
stages of a sweep are

    g_0 = 1,  g_k = 1 + alpha_k (z_c g_{k-1} + z_d h_{k-1}),

h = 1 (dissipation frozen at the sweep's start: computed in the first stage and reused, as the
solver does) or h = g (dissipation re-evaluated in every stage). The amplification of the sweep
is g_S; the scheme is stable at nu when max over theta of |g_S| <= 1.

Usage: bench/stage_fourier.py  prints, for each stage count, the largest stable Courant number
with frozen and with re-evaluated dissipation, for both values of c, and the CFL_SCALE that
limit means with the solver's CFL factor of the central scheme.
"""
import cmath
import math

COEFFS = {
    3: ([0.25, 0.5, 1.0], 1.5),
    4: ([0.11, 0.2766, 0.5, 1.0], 1.9),
    5: ([0.059, 0.14, 0.273, 0.5, 1.0], 2.4),
    6: ([0.037, 0.0851, 0.1521, 0.2562, 0.4512, 1.0], 2.9),
}
K2D = 0.5625 * 0.0125


def amplification(alphas, nu, theta, e4, frozen):
    zc = -1j * nu * math.sin(theta)
    zd = -nu * e4 * 16.0 * math.sin(0.5 * theta) ** 4
    g = 1.0 + 0j
    for a in alphas:
        g = 1.0 + a * (zc * g + zd * (1.0 if frozen else g))
    return abs(g)


def max_amplification(alphas, nu, e4, frozen, n=720):
    return max(amplification(alphas, nu, math.pi * k / n, e4, frozen) for k in range(1, n + 1))


def stability_limit(alphas, e4, frozen):
    """The largest Courant number up to which every smaller one is stable (scanned in 0.005)."""
    nu = 0.0
    while nu < 6.0:
        if max_amplification(alphas, nu + 0.005, e4, frozen) > 1.0 + 1e-12:
            return nu
        nu += 0.005
    return nu


def main():
    print("stages  factor  c   limit(frozen)  CFL_SCALE  limit(re-evaluated)  CFL_SCALE")
    for s, (alphas, factor) in COEFFS.items():
        for c in (1.0, 2.0):
            e4 = K2D * c
            lf = stability_limit(alphas, e4, True)
            le = stability_limit(alphas, e4, False)
            print(f"{s:6d}  {factor:6.1f}  {c:.0f}   {lf:13.3f}  {lf / factor:9.3f}  "
                  f"{le:19.3f}  {le / factor:9.3f}")
    alphas, factor = COEFFS[4]
    print("\nfour stages, c = 1: max |g| over the wave numbers at the CFL of each CFL_SCALE")
    for scale in (0.5, 0.6, 0.65, 0.7, 0.75, 0.8, 0.9, 1.0):
        nu = factor * scale
        print(f"  CFL_SCALE {scale:4.2f} (CFL {nu:5.3f}): frozen {max_amplification(alphas, nu, K2D, True):.4f}"
              f"  re-evaluated {max_amplification(alphas, nu, K2D, False):.4f}")


if __name__ == "__main__":
    main()
