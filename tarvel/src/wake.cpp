// C-mesh wake adjustment: the fine spacing across the wake cut at the trailing edge is relaxed
// more and more downstream. Each station across the wake is smoothed, inherits the movement of
// the station upstream, and the movement is faded in from the trailing edge and spread across
// the wake so that the cut moves fully and the outer boundary not at all.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/error.hpp"
#include "tarvel/volume.hpp"

namespace kes::tarvel {

// From jm = 24 to 100 the centre weight falls from 10 to 2 (to 4 for nw above 65) and the fade
// exponent from 1 to 0.5, meeting the fixed values used beyond 100. For nw = 60 and jm = 62, ey =
// 0.5 gives weight 6, exponent 0.75 and pass factor 3.
WakeSettings wake_adjust_settings(int nw, int jm) {
  const double ey = static_cast<double>(jm - 24) / 76.0;
  int nf = 1;
  double lw = 10.0, wexp = 1.0;
  if (jm <= 24) {
    nf = 1; lw = 10.0; wexp = 1.0;
  } else if (nw <= 65) {
    if (jm <= 100) {
      nf = jm < nw ? 2 : (jm <= (3 * nw) / 2 ? 3 : 4);
      lw = 10.0 - 8.0 * ey;
      wexp = 1.0 - 0.5 * ey;
    } else {
      nf = 3; lw = 2.0; wexp = 0.5;
    }
  } else {
    if (jm <= 100) {
      nf = jm < nw ? 1 : 2;
      lw = 10.0 - 6.0 * ey;
      wexp = 1.0 - 0.5 * ey;
    } else {
      nf = 2; lw = 4.0; wexp = 0.5;
    }
  }
  return {nf, lw, wexp};
}

// Station s counts downstream from the trailing edge (i = nw and i = im - nw), while m crosses the
// wake from one outer boundary at 0 over the cut at jm to the other at 2 * jm. Smoothing starts at
// station nw / 10.
void adjust_c_mesh_wake(Mesh& mesh, int im, int nw, int jm) {
  if (nw < 1 || jm < 1) return;
  const int s0 = nw / 10;
  const WakeSettings ws = wake_adjust_settings(nw, jm);
  const int nf = ws.pass_factor;
  const double lw = ws.centre_weight, wexp = ws.fade_exponent;

  const int mm = 2 * jm;
  const std::size_t rows = static_cast<std::size_t>(mm + 1);
  auto at = [rows](int s, int m) { return static_cast<std::size_t>(s) * rows + m; };
  const std::size_t total = static_cast<std::size_t>(nw + 1) * rows;
  std::vector<double> bx(total), by(total), dx(total, 0.0), dy(total, 0.0);
  for (int s = 0; s <= nw; ++s) {
    for (int m = 0; m <= mm; ++m) {
      const int i = m <= jm ? nw - s : im - nw + s;
      const int j = m <= jm ? jm - m : m - jm;
      bx[at(s, m)] = mesh.X(i, j);
      by[at(s, m)] = mesh.Y(i, j);
    }
  }
  const std::vector<double> b0x = bx, b0y = by;

  // Relative position of every station along the wake cut, from the cut as it came in.
  std::vector<double> t(nw + 1, 0.0);
  const double extent = b0x[at(nw, jm)] - b0x[at(0, jm)];
  for (int s = 0; s <= nw; ++s) {
    t[s] = (b0x[at(s, jm)] - b0x[at(0, jm)]) / extent;
    // A negative position would turn the later powers and roots into NaN; a zero extent shows up
    // here as a non-finite t.
    if (!std::isfinite(t[s]) || t[s] < 0.0)
      fatal("ERROR: tarvel: the C-mesh wake cut does not run downstream from the trailing edge;"
            " the wake cannot be adjusted: the far field is too close to the aerofoil for the wake; make grid.farfield"
            " (tarvel.conf) larger");
  }

  std::vector<double> jx(rows), jy(rows);
  for (int s = s0; s <= nw; ++s) {
    const int k = s - s0;
    // The upstream dx already includes what that station inherited, so the movement builds up
    // downstream.
    if (s > s0) {
      for (int m = 1; m <= mm - 1; ++m) {
        bx[at(s, m)] += dx[at(s - 1, m)];
        by[at(s, m)] += dy[at(s - 1, m)];
      }
    }
    // Passes grow by nf per station: with nf = 3, station s0 + 4 gets 15.
    for (int pass = 0; pass < (k + 1) * nf; ++pass) {
      for (int m = 1; m <= mm - 1; ++m) {
        jx[m] = (bx[at(s, m - 1)] + bx[at(s, m + 1)] + lw * bx[at(s, m)]) / (2.0 + lw);
        jy[m] = (by[at(s, m - 1)] + by[at(s, m + 1)] + lw * by[at(s, m)]) / (2.0 + lw);
      }
      for (int m = 1; m <= mm - 1; ++m) {
        bx[at(s, m)] = jx[m];
        by[at(s, m)] = jy[m];
      }
    }
    for (int m = 1; m <= mm - 1; ++m) {
      dx[at(s, m)] = bx[at(s, m)] - b0x[at(s, m)];
      dy[at(s, m)] = by[at(s, m)] - b0y[at(s, m)];
    }
  }
  // Faded only after the sweep, since each station has to inherit the full movement of its
  // neighbour.
  for (int s = s0; s <= nw; ++s) {
    const double fade = std::pow(t[s], wexp);
    for (int m = 1; m <= mm - 1; ++m) {
      dx[at(s, m)] *= fade;
      dy[at(s, m)] *= fade;
    }
  }
  for (int s = s0; s <= nw; ++s) {
    // The exponent falls from 2 at t = 0 to 0.25 at t = 1, so the movement reaches further out
    // downstream: halfway to the boundary, c rises from 0.25 to 0.84.
    const double e = 2.0 - 1.75 * std::sqrt(t[s]);
    for (int m = 1; m <= mm - 1; ++m) {
      const double c = m <= jm ? std::pow(static_cast<double>(m) / jm, e)
                               : std::pow(1.0 - static_cast<double>(m - jm) / jm, e);
      bx[at(s, m)] = b0x[at(s, m)] + c * dx[at(s, m)];
      by[at(s, m)] = b0y[at(s, m)] + c * dy[at(s, m)];
    }
  }
  for (int s = 0; s <= nw; ++s) {
    for (int m = 0; m <= jm; ++m) {
      mesh.X(nw - s, jm - m) = bx[at(s, m)];
      mesh.Y(nw - s, jm - m) = by[at(s, m)];
    }
    // Starts at jm again so that both copies of the cut get the same coordinates.
    for (int m = jm; m <= mm; ++m) {
      mesh.X(im - nw + s, m - jm) = bx[at(s, m)];
      mesh.Y(im - nw + s, m - jm) = by[at(s, m)];
    }
  }
}

// With jm = 40, t = 0.25 gives a window of 20, and from t = 0.5625 on the cap of 30 holds. No t
// may be negative. The averaging rounds down and leaves the two end stations as they are.
std::vector<int> wake_line_windows(const std::vector<double>& t, int jm) {
  const int n = static_cast<int>(t.size());
  const int cap = (3 * jm) / 4;
  std::vector<int> w(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    w[i] = std::min(cap, static_cast<int>(std::floor(jm * std::sqrt(t[i]))));
  // Neighbouring stations get neighbouring windows: ten integer passes of (1, 4, 1)/6.
  std::vector<int> next = w;
  for (int pass = 0; pass < 10; ++pass) {
    for (int i = 1; i < n - 1; ++i) next[i] = (w[i - 1] + 4 * w[i] + w[i + 1]) / 6;
    w = next;
  }
  return w;
}

// Grows with the square of the distance from station ic: for ic = 40 and jm = 60, i = 20 gives 1 +
// 60 * 400 / 1600 = 16 passes and i = 0 gives 61. The products are 64-bit to avoid overflow.
int wake_line_passes(int i, int ic, int jm) {
  if (ic < 1) return 1;
  const long long d = ic - i, c = ic;
  return 1 + static_cast<int>((jm * d * d) / (c * c));
}

// Unlike adjust_c_mesh_wake, this hands no movement from one station to the next. Here i = 0 is
// the downstream end, and the ic / 10 stations nearest the trailing edge are left alone.
void smooth_c_mesh_wake_lines(Mesh& mesh, int im, int ic, int jm) {
  if (ic < 1 || jm < 1) return;
  // Relative x position of every station along the cut, 0 at the trailing edge.
  std::vector<double> t(static_cast<std::size_t>(ic + 1), 0.0);
  const double extent = mesh.X(0, 0) - mesh.X(ic, 0);
  for (int i = 0; i <= ic; ++i) {
    t[i] = (mesh.X(i, 0) - mesh.X(ic, 0)) / extent;
    if (!std::isfinite(t[i]) || t[i] < 0.0)
      fatal("ERROR: tarvel: the C-mesh wake cut does not run downstream from the trailing edge;"
            " the wake lines cannot be smoothed: the far field is too close to the aerofoil for the wake; make grid.farfield"
            " (tarvel.conf) larger");
    t[i] = std::min(t[i], 1.0);
  }
  const std::vector<int> window = wake_line_windows(t, jm);

  const int mm = 2 * jm;
  std::vector<double> lx(mm + 1), ly(mm + 1), nx(mm + 1), ny(mm + 1);
  for (int i = ic - ic / 10; i >= 0; --i) {
    const int w = window[i];
    if (w < 1) continue;
    // The joined line: the lower station outward-in, then the upper station inward-out.
    for (int m = 0; m <= jm; ++m) {
      lx[m] = mesh.X(i, jm - m);
      ly[m] = mesh.Y(i, jm - m);
    }
    for (int m = jm + 1; m <= mm; ++m) {
      lx[m] = mesh.X(im - i, m - jm);
      ly[m] = mesh.Y(im - i, m - jm);
    }
    // The nodes at jm - w and jm + w stay fixed and anchor the line. As w is at most three
    // quarters of jm, the neighbours read below lie inside the arrays.
    const int lo = jm - w + 1, hi = jm + w - 1;
    for (int pass = wake_line_passes(i, ic, jm); pass > 0; --pass) {
      for (int m = lo; m <= hi; ++m) {
        nx[m] = (lx[m - 1] + lx[m + 1] + 6.0 * lx[m]) / 8.0;
        ny[m] = (ly[m - 1] + ly[m + 1] + 6.0 * ly[m]) / 8.0;
      }
      for (int m = lo; m <= hi; ++m) {
        lx[m] = nx[m];
        ly[m] = ny[m];
      }
    }
    for (int m = 0; m <= jm; ++m) {
      mesh.X(i, jm - m) = lx[m];
      mesh.Y(i, jm - m) = ly[m];
    }
    for (int m = jm; m <= mm; ++m) {
      mesh.X(im - i, m - jm) = lx[m];
      mesh.Y(im - i, m - jm) = ly[m];
    }
  }
}

}  // namespace kes::tarvel
