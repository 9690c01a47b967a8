#!/usr/bin/env python3
"""When did a run's drag settle, and where would each tolerance and MIN_CYCLES have stopped it?

Reads the convergence table of a run log (kestran.log: one line per cycle, CD with 7 decimals,
the log10 residual and the Load and Flow scatters with 2), and prints:

- the settled drag: by default the run's last CD, and beside it an estimate of where the drag is
  still going (the drifts of the means of blocks of --block cycles over the second half of the
  run, fitted by a geometric series and continued), so that a run that was not long enough
  shows it;
- the cycle from which CD stays within --within (1e-5) of the settled value to the end;
- for every tolerance of --tolerances and every MIN_CYCLES of --min-cycles: the cycle at which
  the monitor's test would have ended the run (the first cycle n > MIN_CYCLES at which the
  smallest of the residual and, after the start-up ramp of 2 NUM_SAMPLES cycles, the Load and
  Flow scatters falls below the tolerance), the window mean of CD there (what finalloads.dat
  holds) and its distance from the settled value; "ok" when the stop comes at or after the
  settled cycle and the mean is within --within.

The test is replayed from the log's own columns, so it holds for the run's own window
(SOLVER.NUM_SAMPLES, read from the kestran.conf next to the log or given by --window): another
window needs a run with that window (the scatters are formed over it, and the start-up ramp is
two windows long). The printed logarithms have two decimals: a tolerance whose logarithm equals
a printed value to the last digit may fall either way.

Usage:
  bench/cd_settle.py RUN/kestran.log [--window 200] [--within 1e-5] [--reference CD]
                     [--tolerances 1e-8,1e-9,1e-10] [--min-cycles 10000,15000,20000] [--block 2000]
"""
import argparse
import math
import os
import sys


def read_key(path, key):
    try:
        for line in open(path):
            s = line.split("#", 1)[0].strip()
            if s and s.split("=")[0].strip().upper() == key:
                return s.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def read_log(path):
    """(cycle, log10 residual, CL, CD, Load, Flow) of each convergence line; the turbulent
    line (102 columns) has the turbulence residual after the flow's and three scatters."""
    rows = []
    for line in open(path):
        line = line.rstrip("\n")
        if len(line) < 93 or not line[:6].strip().isdigit():
            continue
        try:
            if len(line) >= 102:
                rows.append((int(line[0:6]), float(line[15:22]), float(line[29:40]),
                             float(line[40:51]), float(line[81:88]), float(line[88:95])))
            else:
                rows.append((int(line[0:6]), float(line[16:24]), float(line[25:36]),
                             float(line[36:47]), float(line[77:85]), float(line[85:93])))
        except ValueError:
            continue
    # The extra line of a run that reached MAX_CYCLES repeats the last loads: drop it.
    if len(rows) > 1 and rows[-1][0] == rows[-2][0] + 1 and rows[-1][2:4] == rows[-2][2:4]:
        rows.pop()
    return rows


def extrapolate(rows, block):
    """(settled estimate, the last block's drift): the means of blocks of `block` cycles over the
    second half of the run; their successive drifts d_k, fitted by a geometric series
    (log |d_k| a straight line in k, when all drifts have one sign), continued to the end."""
    cd = [r[3] for r in rows]
    nblocks = len(cd) // block
    means = [sum(cd[len(cd) - (nblocks - k) * block:len(cd) - (nblocks - k - 1) * block]) / block
             for k in range(nblocks)]
    means = means[nblocks // 2:]
    if len(means) < 3:
        return None, None
    d = [b - a for a, b in zip(means, means[1:])]
    if any(x == 0.0 for x in d) or any((x > 0) != (d[0] > 0) for x in d):
        return None, d[-1]
    ks = list(range(len(d)))
    ys = [math.log(abs(x)) for x in d]
    mk, my = sum(ks) / len(ks), sum(ys) / len(ys)
    slope = sum((k - mk) * (y - my) for k, y in zip(ks, ys)) / max(1e-300, sum((k - mk) ** 2 for k in ks))
    q = math.exp(slope)
    if q >= 1.0:
        return None, d[-1]
    # The drift the fitted line gives for the last block, continued as q + q^2 + ...; the last
    # block's mean lies half a block behind the last cycle, which the first term nearly covers.
    last = math.copysign(math.exp(my + slope * (ks[-1] - mk)), d[-1])
    return means[-1] + last * q / (1.0 - q), d[-1]


def settled_cycle(rows, value, within):
    last_bad = 0
    for r in rows:
        if abs(r[3] - value) > within:
            last_bad = r[0]
    return last_bad + 1 if last_bad < rows[-1][0] else None


def stop(rows, window, tolerance, min_cycles):
    """The monitor's stop, replayed: (cycle, window mean of CD) or None."""
    limit = math.log10(tolerance)
    for idx, r in enumerate(rows):
        n = r[0]
        measure = r[1] if n <= 2 * window else min(r[1], r[4], r[5])
        if n > min_cycles and measure < limit:
            lo = max(0, idx - window + 1)
            return n, sum(x[3] for x in rows[lo:idx + 1]) / (idx + 1 - lo)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("log")
    ap.add_argument("--window", type=int)
    ap.add_argument("--within", type=float, default=1e-5)
    ap.add_argument("--reference", type=float)
    ap.add_argument("--tolerances", default="1e-6,1e-7,1e-8,1e-9,1e-10,1e-11")
    ap.add_argument("--min-cycles", default="0,5000,10000,15000,20000,25000,30000")
    ap.add_argument("--block", type=int, default=2000)
    a = ap.parse_args()
    rows = read_log(a.log)
    if not rows:
        sys.exit(f"{a.log}: no convergence lines")
    window = a.window or int(read_key(os.path.join(os.path.dirname(a.log) or ".", "kestran.conf"),
                                      "SOLVER.NUM_SAMPLES") or 0)
    if window < 2:
        sys.exit("give --window (SOLVER.NUM_SAMPLES of the run): no kestran.conf next to the log")
    last = rows[-1]
    estimate, drift = extrapolate(rows, a.block)
    reference = a.reference if a.reference is not None else last[3]
    print(f"{a.log}: {len(rows)} cycles, window {window}; last CD {last[3]:.7f} at cycle {last[0]}"
          f", log10 residual {last[1]:.2f}")
    if drift is not None:
        print(f"  drift of the last {a.block}-cycle block means: {drift:+.2e} "
              f"({drift / a.block * 1000:+.2e} per 1,000 cycles)")
    if estimate is not None:
        print(f"  the drift continued as a geometric series ends at CD {estimate:.7f} "
              f"({estimate - last[3]:+.1e} from the last)")
    print(f"  settled value used: {reference:.7f}")
    n_settled = settled_cycle(rows, reference, a.within)
    print(f"  CD within {a.within:g} of it from cycle {n_settled} on" if n_settled else
          f"  CD not yet within {a.within:g} of it to stay")
    # Milestones of the stop measure.
    marks = []
    for r in rows:
        if r[0] % max(1, len(rows) // 10) == 0:
            marks.append(f"{r[0]}: {min(r[1], r[4], r[5]) if r[0] > 2 * window else r[1]:.2f}")
    print("  log10 of the monitor's measure (smallest of residual, Load, Flow): " + ", ".join(marks))
    tolerances = [float(t) for t in a.tolerances.split(",")]
    mins = [int(m) for m in a.min_cycles.split(",")]
    print("  stop per setting: cycle / window-mean CD minus the settled value (ok: the stop comes "
          "after the settled cycle and the mean is within)")
    print("    MIN_CYCLES " + "".join(f"{t:>24g}" for t in tolerances))
    for m in mins:
        cells = []
        for t in tolerances:
            s = stop(rows, window, t, m)
            if s is None:
                cells.append(f"{'no stop':>24s}")
                continue
            err = s[1] - reference
            ok = n_settled is not None and s[0] >= n_settled and abs(err) <= a.within
            cells.append(f"{s[0]:>7d} {err:+9.1e} {'ok' if ok else '--':>4s} ")
        print(f"    {m:10d} " + "".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
