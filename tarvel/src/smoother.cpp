// Volume smoothing of C- and nozzle meshes: transfinite fill, the outward row march with its
// shape-driven filter counts, and the quality iteration that moves points where the grid lines
// are unevenly spaced or turn sharply.
#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "tarvel/volume.hpp"

namespace kes::tarvel {

namespace {

double dist(const Vec3& a, const Vec3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Called where a zero distance would become a divisor. The callers test !(d > 0.0), which also
// catches a NaN distance.
[[noreturn]] void coincident(int i, int j) {
  fatal("ERROR: tarvel: coincident neighbouring grid points at i = " + std::to_string(i) +
        ", j = " + std::to_string(j) + " during smoothing");
}

// A count of filter sweeps from a real demand; demands beyond any sweep count are capped, so
// that a very flat cell cannot overflow the integer.
int demand_count(double v) {
  // The cap alone would not stop a NaN: std::min(v, 1.0e6) returns v when the comparison fails,
  // and casting NaN to int is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::min(v, 1.0e6));
}

// Continues row j in a straight line by one equal step past each end. The two neighbours of an end
// point then average to the point itself, so the row filter leaves the ends in place up to
// rounding. Must be run again whenever the row has moved.
void ghost_columns(WorkMesh& w, int im, int j) {
  const Vec3 a0 = w.get(0, j), a1 = w.get(1, j), b0 = w.get(im, j), b1 = w.get(im - 1, j);
  w.set(-1, j, {2.0 * a0.x - a1.x, 2.0 * a0.y - a1.y, 2.0 * a0.z - a1.z});
  w.set(im + 1, j, {2.0 * b0.x - b1.x, 2.0 * b0.y - b1.y, 2.0 * b0.z - b1.z});
}

}  // namespace

// Grade 0 up to r = 0.5, then five per unit of r, truncated: r = 0.75 gives 1, r = 1.5 gives 5.
int row_filter_grade(double r) { return demand_count(5.0 * (std::max(r, 0.5) - 0.5)); }

// Averages this row's demand with the limit of the row below, so the sweep count changes gradually
// from row to row. With nn = 1, grade 2, j = 10, start_row 4 and limit_below 5 the demand is 12
// and the limit (12 + 5) / 2 = 8. With grade 0 the limit halves at each row.
int row_filter_limit(double nn, int grade, int j, int start_row, int limit_below) {
  const int demand = demand_count(nn * (static_cast<double>(grade) * (j - start_row)));
  return static_cast<int>((static_cast<long long>(demand) + limit_below) / 2);
}

void smooth_volume_mesh(Mesh& mesh, const TfiLineData& tfi, int im, int jm, bool closed) {
  (void)closed;  // both paths pass an open curve: end ghost points are extrapolated
  // Step 1: transfinite fill.
  for (int i = 0; i <= im; ++i) {
    const Vec3 s{tfi.inner_edge.x[i], tfi.inner_edge.y[i], tfi.inner_edge.z[i]};
    const Vec3 o{tfi.outer_edge.x[i], tfi.outer_edge.y[i], tfi.outer_edge.z[i]};
    const Vec3 c1{tfi.inner_control.x[i], tfi.inner_control.y[i], tfi.inner_control.z[i]};
    const Vec3 c2{tfi.outer_control.x[i], tfi.outer_control.y[i], tfi.outer_control.z[i]};
    for (int j = 0; j <= jm; ++j) {
      const Vec3 p = evaluate_tfi_line_point(s, o, static_cast<double>(j) / jm,
                                             tfi.line_stretching[i], 2, c1, c2);
      mesh.X(i, j) = p.x;
      mesh.Y(i, j) = p.y;
      mesh.Z(i, j) = p.z;
    }
  }
  WorkMesh w(im, jm);
  // Kept apart from w, which the march overwrites: each row's shift is measured against these
  // unsmoothed points.
  std::vector<Vec3> tfi_mesh(Mesh::size(im, jm));
  for (int j = 0; j <= jm; ++j)
    for (int i = 0; i <= im; ++i) {
      const Vec3 p{mesh.X(i, j), mesh.Y(i, j), mesh.Z(i, j)};
      tfi_mesh[mesh.at(i, j)] = p;
      w.set(i, j, p);
    }

  // Step 2: row march outward.
  if (jm >= 1) {
    const double nn = static_cast<double>(jm) / 50.0;
    std::vector<Vec3> shift(im + 1), fresh(im + 1);
    std::vector<int> limits(Mesh::size(im, jm), 0), start(im + 1, 0), lim(im + 1, 0);
    // The single-precision value of 0.1. The weights 1, 8, 1 times q therefore add up to very
    // slightly more than 1.
    const double q = 0.10000000149011612;
    for (int j = 1; j <= jm; ++j) {
      const double span = dist(w.get(0, jm), w.get(0, 0));
      if (!(span > 0.0)) coincident(0, jm);
      // Relative distance of row j from row 0, taken on column 0 and used for the whole row. At d
      // = 0.5 the shift of the row below is carried on at 0.75 of its size; at j = jm, d is 1 and
      // fade 0, so the outer row lands on its transfinite points.
      const double d = dist(w.get(0, j), w.get(0, 0)) / span;
      const double fade = 1.0 - d * d;
      for (int i = 0; i <= im; ++i) {
        const Vec3& t = tfi_mesh[mesh.at(i, j)];
        w.set(i, j, {t.x + fade * shift[i].x, t.y + fade * shift[i].y, t.z + fade * shift[i].z});
      }
      // The outer row is a fixed boundary and is not filtered.
      if (j < jm) {
        for (int k = 1; k <= 200; ++k) {
          ghost_columns(w, im, j);
          for (int i = 0; i <= im; ++i) {
            const Vec3 p = w.get(i, j);
            const double lo = std::min(dist(w.get(i - 1, j), p), dist(w.get(i + 1, j), p));
            if (!(lo > 0.0)) coincident(i, j);
            // Height of the cell below over the smaller neighbouring spacing: cells tall for their
            // width call for more filtering.
            const double r = dist(p, w.get(i, j - 1)) / lo;
            const int g = row_filter_grade(r);
            // Starting from the row beneath makes j - start equal to 1 here, so this row already
            // has a demand.
            if (g > 0 && start[i] == 0) start[i] = j - 1;
            lim[i] = row_filter_limit(nn, g, j, start[i], limits[mesh.at(i, j - 1)]);
          }
          for (int i = 0; i <= im; ++i) {
            // The limits are worked out afresh in each sweep from the current shape, so a point
            // can stop or resume filtering as the row smooths. No point gets more than 200 sweeps.
            if (k <= lim[i]) {
              const Vec3 a = w.get(i - 1, j), b = w.get(i, j), c = w.get(i + 1, j);
              fresh[i] = {(a.x + 8.0 * b.x + c.x) * q, (a.y + 8.0 * b.y + c.y) * q,
                          (a.z + 8.0 * b.z + c.z) * q};
            } else {
              fresh[i] = w.get(i, j);
            }
          }
          // Written back only once the whole row is computed, so that no point is filtered with an
          // already filtered neighbour.
          for (int i = 0; i <= im; ++i) {
            w.set(i, j, fresh[i]);
            limits[mesh.at(i, j)] = lim[i];
          }
        }
      }
      for (int i = 0; i <= im; ++i) shift[i] = sub(w.get(i, j), tfi_mesh[mesh.at(i, j)]);
    }
  }
  for (int j = 0; j <= jm; ++j)
    for (int i = 0; i <= im; ++i) {
      const Vec3 p = w.get(i, j);
      mesh.X(i, j) = p.x;
      mesh.Y(i, j) = p.y;
      mesh.Z(i, j) = p.z;
    }

  // Step 3: quality iteration, with the row-march result as its fixed reference.
  iterate_mesh_quality(w, mesh, im, jm, (im - 1) * (jm - 1));
}

// Each pass measures the mesh, compares the mean turning measure with the previous pass, then
// either stops or moves the flagged points. Rows 0 and jm are never moved. mesh keeps its entry
// state until the return, so it serves as the fixed reference while w changes.
void iterate_mesh_quality(WorkMesh& w, Mesh& mesh, int im, int jm, int mean_divisor) {
  // Measure fields over i = -1..im+1, j = 0..jm.
  const std::size_t cols = static_cast<std::size_t>(im + 3);
  const std::size_t total = cols * static_cast<std::size_t>(jm + 1);
  // Shifts i by one to make room for the ghost column: at(-1, 0) is 0 and at(im + 1, 0) is im + 2.
  auto at = [cols](int i, int j) { return static_cast<std::size_t>(i + 1) + cols * j; };
  std::vector<double> aspect(total, 0.0), qr(total, 0.0), ql(total, 0.0), tr(total, 0.0),
      tl(total, 0.0), rr(total, 0.0), rl(total, 0.0), sr(total, 0.0), sl(total, 0.0);
  std::vector<Vec3> fresh(im + 1);
  auto v = [&](int i, int j) { return Vec3{mesh.X(i, j), mesh.Y(i, j), mesh.Z(i, j)}; };

  double prev = 1.0e6;
  int n = 0;
  for (;;) {
    ++n;
    for (int j = 0; j <= jm; ++j) ghost_columns(w, im, j);
    for (int j = 1; j <= jm - 1; ++j) {
      for (int i = 0; i <= im; ++i) {
        const Vec3 p = w.get(i, j), pl = w.get(i - 1, j), pr = w.get(i + 1, j),
                   pd = w.get(i, j - 1), pu = w.get(i, j + 1);
        const double lm = dist(p, pl), lp = dist(pr, p), hm = dist(p, pd), hp = dist(pu, p);
        // Spacings across the rows come from the reference mesh, not from w, so ql is the same in
        // every pass.
        const double gm = dist(v(i, j), v(i, j - 1)), gp = dist(v(i, j + 1), v(i, j));
        if (!(lm > 0.0 && lp > 0.0 && hm > 0.0 && hp > 0.0 && gm > 0.0 && gp > 0.0))
          coincident(i, j);
        const std::size_t k = at(i, j);
        aspect[k] = hm / std::min(lm, lp);
        qr[k] = std::max(lm, lp) / std::min(lm, lp);
        ql[k] = std::max(gm, gp) / std::min(gm, gp);
        // One minus the cosine of the turn: 0 for a straight line, 1 for a right angle, 2 for a
        // full reversal.
        tr[k] = 1.0 - dot(sub(p, pl), sub(pr, p)) / (lm * lp);
        tl[k] = 1.0 - dot(sub(p, pd), sub(pu, p)) / (hm * hp);
      }
      // Linear extrapolation makes the second differences along the row vanish at both ends, so
      // end points are flagged only by the measures across the rows.
      qr[at(-1, j)] = 2.0 * qr[at(0, j)] - qr[at(1, j)];
      qr[at(im + 1, j)] = 2.0 * qr[at(im, j)] - qr[at(im - 1, j)];
      tr[at(-1, j)] = 2.0 * tr[at(0, j)] - tr[at(1, j)];
      tr[at(im + 1, j)] = 2.0 * tr[at(im, j)] - tr[at(im - 1, j)];
    }
    if (jm >= 2) {
      for (int i = 0; i <= im; ++i) {
        ql[at(i, 0)] = ql[at(i, 1)];
        tl[at(i, 0)] = tl[at(i, 1)];
        ql[at(i, jm)] = ql[at(i, jm - 1)];
        tl[at(i, jm)] = tl[at(i, jm - 1)];
      }
    }
    double sum = 0.0;
    for (int j = 1; j <= jm - 1; ++j) {
      for (int i = 0; i <= im; ++i) {
        const std::size_t k = at(i, j);
        rr[k] = 100.0 * std::fabs(qr[at(i - 1, j)] - 2.0 * qr[k] + qr[at(i + 1, j)]);
        rl[k] = 100.0 * std::fabs(ql[at(i, j - 1)] - 2.0 * ql[k] + ql[at(i, j + 1)]);
        sr[k] = 100.0 * std::fabs(tr[at(i - 1, j)] - 2.0 * tr[k] + tr[at(i + 1, j)]);
        sl[k] = 100.0 * std::fabs(tl[at(i, j - 1)] - 2.0 * tl[k] + tl[at(i, j + 1)]);
        // Only the turning measures decide when to stop; the spacing measures just help to flag
        // points.
        sum += sl[k] + sr[k];
      }
    }
    // With no interior row there is nothing to average.
    const double mean = mean_divisor > 0 ? sum / static_cast<double>(mean_divisor) : 0.0;
    // Tested after measuring and before moving, so a last move that raised the mean is kept. The
    // pass limit is 2 * jm.
    if (mean >= prev || n >= 2 * jm) {
      for (int j = 0; j <= jm; ++j)
        for (int i = 0; i <= im; ++i) {
          const Vec3 p = w.get(i, j);
          mesh.X(i, j) = p.x;
          mesh.Y(i, j) = p.y;
          mesh.Z(i, j) = p.z;
        }
      return;
    }
    prev = mean;
    for (int j = 1; j <= jm - 1; ++j) {
      for (int i = 0; i <= im; ++i) {
        const std::size_t k = at(i, j);
        // on counts the directions that need work, 0 to 2, and scales the pull of the neighbours.
        const int on = ((rr[k] > 10.0 || sr[k] > 1.0) ? 1 : 0) + ((rl[k] > 10.0 || sl[k] > 1.0) ? 1 : 0);
        const Vec3 p = w.get(i, j);
        if (on == 0) { fresh[i] = p; continue; }
        const double a = aspect[k], b = 1.0 / a, kk = on;
        const Vec3 pl = w.get(i - 1, j), pr = w.get(i + 1, j), pd = w.get(i, j - 1),
                   pu = w.get(i, j + 1);
        // The weights add up to div, and the centre keeps more than half. With a = 1 and kk = 1
        // the centre has 10/14 and each neighbour 1/14. A tall cell (a > 1) is pulled more along
        // the row, a flat one more across it.
        const double centre = 6.0 + 2.0 * kk * (a + b);
        const double div = 6.0 + 4.0 * kk * (a + b);
        auto one = [&](double l, double r, double d, double u, double c) {
          return (kk * a * (l + r) + kk * b * (d + u) + centre * c) / div;
        };
        fresh[i] = {one(pl.x, pr.x, pd.x, pu.x, p.x), one(pl.y, pr.y, pd.y, pu.y, p.y),
                    one(pl.z, pr.z, pd.z, pu.z, p.z)};
      }
      // Row j + 1 then sees the moved row j beneath it, while points within one row use each
      // other's old positions.
      for (int i = 0; i <= im; ++i) w.set(i, j, fresh[i]);
    }
  }
}

// Runs the quality iteration alone on a mesh that is already filled, with that mesh as the
// reference. The divisor differs from the one in smooth_volume_mesh, so the means of the two are
// not comparable.
void correct_mesh_quality(Mesh& mesh, int im, int jm, bool closed) {
  (void)closed;
  WorkMesh w(im, jm);
  for (int j = 0; j <= jm; ++j)
    for (int i = 0; i <= im; ++i) w.set(i, j, {mesh.X(i, j), mesh.Y(i, j), mesh.Z(i, j)});
  iterate_mesh_quality(w, mesh, im, jm, im * (jm - 1));
}

}  // namespace kes::tarvel
