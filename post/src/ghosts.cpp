/*
 * Fills the ghost layer round each block so that gradients and node averages can read past its
 * faces. Connectivity records choose, cell by cell, between repeating the interior value,
 * extrapolating it and taking a neighbour's cell. The order counts: flow ghosts come before the
 * vortex measures, the ghosts of those measures can be filled only once every linked block has
 * them, and fill_edge_corner_ghosts works on face ghosts already in place.
 */
#include "post/ghosts.hpp"

#include <cmath>
#include <cstdlib>

#include "post/grid_rotation.hpp"

namespace kes::post {

namespace {

struct Ijk { int i, j, k; };

// Per face: the ghost cell, the first and second interior cells, and the node plane of the
// boundary for face cell (a, c).
struct FaceCells { Ijk ghost, q1, q2; };

// Interior cells run from 1 to imax - 1, so the ghosts sit at 0 and imax: with imax = 5, face 2
// has ghost 5 and interior cells 4 and 3. In a block one cell thick q2 is itself a ghost cell,
// hence the cells_across test before it is used.
FaceCells face_cells(int f, int a, int c, const BlockDims& d) {
  switch (f) {
    case 1: return {{0, a, c}, {1, a, c}, {2, a, c}};
    case 2: return {{d.imax, a, c}, {d.imax - 1, a, c}, {d.imax - 2, a, c}};
    case 3: return {{a, 0, c}, {a, 1, c}, {a, 2, c}};
    case 4: return {{a, d.jmax, c}, {a, d.jmax - 1, c}, {a, d.jmax - 2, c}};
    case 5: return {{a, c, 0}, {a, c, 1}, {a, c, 2}};
    default: return {{a, c, d.kmax}, {a, c, d.kmax - 1}, {a, c, d.kmax - 2}};
  }
}

// Interior cells across face f.
int cells_across(int f, const BlockDims& d) {
  if (f <= 2) return d.imax - 1;
  if (f <= 4) return d.jmax - 1;
  return d.kmax - 1;
}

struct Point { double x, y, z; };

Point cell_centre(const BlockNodes& n, const Ijk& q) {
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (int dk = -1; dk <= 0; ++dk)
    for (int dj = -1; dj <= 0; ++dj)
      for (int di = -1; di <= 0; ++di) {
        sx += n.x(q.i + di, q.j + dj, q.k + dk);
        sy += n.y(q.i + di, q.j + dj, q.k + dk);
        sz += n.z(q.i + di, q.j + dj, q.k + dk);
      }
  return {0.125 * sx, 0.125 * sy, 0.125 * sz};
}

// Centre of the boundary face of cell q1 on face f.
Point boundary_face_centre(const BlockNodes& n, int f, const Ijk& q) {
  Ijk c[4];
  switch (f) {
    case 1: case 2: {
      // Cell i lies between node planes i - 1 and i, so the low face takes i - 1 and the high face
      // i.
      const int I = f == 1 ? q.i - 1 : q.i;
      c[0] = {I, q.j - 1, q.k - 1}; c[1] = {I, q.j, q.k - 1}; c[2] = {I, q.j, q.k}; c[3] = {I, q.j - 1, q.k};
      break;
    }
    case 3: case 4: {
      const int J = f == 3 ? q.j - 1 : q.j;
      c[0] = {q.i - 1, J, q.k - 1}; c[1] = {q.i, J, q.k - 1}; c[2] = {q.i, J, q.k}; c[3] = {q.i - 1, J, q.k};
      break;
    }
    default: {
      const int K = f == 5 ? q.k - 1 : q.k;
      c[0] = {q.i - 1, q.j - 1, K}; c[1] = {q.i, q.j - 1, K}; c[2] = {q.i, q.j, K}; c[3] = {q.i - 1, q.j, K};
      break;
    }
  }
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (const Ijk& p : c) {
    sx += n.x(p.i, p.j, p.k);
    sy += n.y(p.i, p.j, p.k);
    sz += n.z(p.i, p.j, p.k);
  }
  return {0.25 * sx, 0.25 * sy, 0.25 * sz};
}

double distance(const Point& a, const Point& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// n must be 0 to 6; the momentum components are 1 to 3. The pressure is filled as a value of its
// own, not recomputed from the other ghost values.
BlockArray* flow_array(BlockCells& q, int n) {
  BlockArray* arrays[7] = {&q.rho, &q.mx, &q.my, &q.mz, &q.e, &q.p, &q.mut};
  return arrays[n];
}

}  // namespace

// One sector of the full circle: nsym = 36 gives 10 degrees. A periodic turn needs nsym of at
// least 1; validate_post_grid refuses periodic link codes below that.
SectorTurn sector_turn(int nsym, int axis) {
  const double theta = 6.283185307179586 / static_cast<double>(nsym);
  return SectorTurn{std::sin(theta), std::cos(theta), axis};
}

void fill_flow_ghost_cells(int b, const std::vector<BlockDims>& dims, const BlockNodes& nodes,
                           const ConnectivityTags& tags, const SectorTurn& turn,
                           std::vector<BlockCells>& cells) {
  const BlockDims& d = dims[static_cast<std::size_t>(b - 1)];
  BlockCells& own = cells[static_cast<std::size_t>(b - 1)];
  for (int f = 1; f <= 6; ++f) {
    const FaceTags& ft = tags[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(f - 1)];
    const bool thick = cells_across(f, d) >= 2;
    // Each patch is looked up over the whole face, so where two patches write the same ghost cell
    // the later one stays.
    for (int p = 1; p <= ft.np; ++p) {
      const int rot = ft.turn[static_cast<std::size_t>(p - 1)];
      for (int c = 1; c <= ft.nc; ++c)
        for (int a = 1; a <= ft.na; ++a) {
          const TagRecord& t = ft.at(p, a, c);
          const FaceCells fc = face_cells(f, a, c, d);
          const Ijk g = fc.ghost, q1 = fc.q1, q2 = fc.q2;
          const int mag = std::abs(t.code);
          auto copy_own = [&] {
            for (int n = 0; n < 7; ++n) {
              BlockArray& A = *flow_array(own, n);
              A(g.i, g.j, g.k) = A(q1.i, q1.j, q1.k);
            }
          };
          auto extrapolate = [&] {
            // A block one cell thick across the face has no second cell: repeat the first.
            if (!thick) return copy_own();
            const Point c1 = cell_centre(nodes, q1), c2 = cell_centre(nodes, q2);
            const Point fcen = boundary_face_centre(nodes, f, q1);
            const double df = distance(c1, fcen), dc = distance(c1, c2);
            // Coinciding cell centres would divide by zero, so the first cell is repeated.
            if (!(dc > 0.0)) return copy_own();
            for (int n = 0; n < 7; ++n) {
              BlockArray& A = *flow_array(own, n);
              const double v1 = A(q1.i, q1.j, q1.k), v2 = A(q2.i, q2.j, q2.k);
              // The ghost centre is taken to lie as far outside the face as c1 lies inside, 2 * df
              // from c1. On even spacing 2 * df = dc, so v1 = 3 and v2 = 2 give 4.
              A(g.i, g.j, g.k) = v1 + ((v1 - v2) * (2.0 * df)) / dc;
            }
          };
          // Every link code takes the partner cell; the momentum is turned when the face it
          // comes from is periodic (the receiving face's own code plays no part, as in the
          // solver's exchange).
          auto link = [&] {
            BlockCells& src = cells[static_cast<std::size_t>(t.block - 1)];
            for (int n = 0; n < 7; ++n) {
              BlockArray& A = *flow_array(own, n);
              A(g.i, g.j, g.k) = (*flow_array(src, n))(t.i, t.j, t.k);
            }
            // Density, energy, pressure and eddy viscosity are scalars and stay as copied; only
            // the momentum turns.
            if (rot == 0) return;
            // Turning the other way changes the sign of the sine and leaves the cosine.
            const double s = rot > 0 ? turn.s : -turn.s;
            const double mx = src.mx(t.i, t.j, t.k), my = src.my(t.i, t.j, t.k),
                         mz = src.mz(t.i, t.j, t.k);
            own.mx(g.i, g.j, g.k) = rotate_point_x(turn.axis, mx, my, mz, s, turn.c);
            own.my(g.i, g.j, g.k) = rotate_point_y(turn.axis, mx, my, mz, s, turn.c);
            own.mz(g.i, g.j, g.k) = rotate_point_z(turn.axis, mx, my, mz, s, turn.c);
          };
          // Codes from -98 to 1 repeat the cell, -100 and below or 100 and above extrapolate, and
          // link codes take the partner. Other values, such as -99 or 5, leave the ghost cell as
          // it was.
          if (t.code < 2) {
            if (mag < 99) copy_own();
            else if (mag > 99) extrapolate();
          } else if (mag <= 99) {
            if (is_link_code(t.code)) link();
          } else {
            extrapolate();
          }
        }
    }
  }
}

// Unlike the flow fill this never extrapolates, and it needs no turn because both measures are
// scalars.
void fill_derived_face_ghosts(int b, const std::vector<BlockDims>& dims,
                              const ConnectivityTags& tags, std::vector<BlockCells>& cells) {
  const BlockDims& d = dims[static_cast<std::size_t>(b - 1)];
  BlockCells& own = cells[static_cast<std::size_t>(b - 1)];
  for (int f = 1; f <= 6; ++f) {
    const FaceTags& ft = tags[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(f - 1)];
    for (int p = 1; p <= ft.np; ++p)
      for (int c = 1; c <= ft.nc; ++c)
        for (int a = 1; a <= ft.na; ++a) {
          const TagRecord& t = ft.at(p, a, c);
          const FaceCells fc = face_cells(f, a, c, d);
          const Ijk g = fc.ghost, q1 = fc.q1;
          // Physical boundaries and non-matching interfaces of either side take the own cell.
          if (t.code < 2 || t.code >= 100) {
            own.vort(g.i, g.j, g.k) = own.vort(q1.i, q1.j, q1.k);
            own.lambda2(g.i, g.j, g.k) = own.lambda2(q1.i, q1.j, q1.k);
          } else if (is_link_code(t.code)) {
            const BlockCells& src = cells[static_cast<std::size_t>(t.block - 1)];
            own.vort(g.i, g.j, g.k) = src.vort(t.i, t.j, t.k);
            own.lambda2(g.i, g.j, g.k) = src.lambda2(t.i, t.j, t.k);
          }
        }
  }
}

// Each edge ghost is the mean of the two face ghosts beside it: A(0, 0, k) with neighbours 2 and 4
// becomes 3. Each corner is then averaged from the three edges that meet there.
// average_cells_to_nodes reads these cells for the nodes on the block's edges and corners.
void fill_edge_corner_ghosts(const BlockDims& d, BlockArray& A) {
  const int I = d.imax, J = d.jmax, K = d.kmax;
  for (int k = 1; k <= K - 1; ++k) {
    A(0, 0, k) = 0.5 * (A(1, 0, k) + A(0, 1, k));
    A(0, J, k) = 0.5 * (A(1, J, k) + A(0, J - 1, k));
    A(I, J, k) = 0.5 * (A(I - 1, J, k) + A(I, J - 1, k));
    A(I, 0, k) = 0.5 * (A(I - 1, 0, k) + A(I, 1, k));
  }
  for (int j = 1; j <= J - 1; ++j) {
    A(0, j, 0) = 0.5 * (A(1, j, 0) + A(0, j, 1));
    A(0, j, K) = 0.5 * (A(1, j, K) + A(0, j, K - 1));
    A(I, j, K) = 0.5 * (A(I - 1, j, K) + A(I, j, K - 1));
    A(I, j, 0) = 0.5 * (A(I - 1, j, 0) + A(I, j, 1));
  }
  for (int i = 1; i <= I - 1; ++i) {
    A(i, 0, 0) = 0.5 * (A(i, 1, 0) + A(i, 0, 1));
    A(i, 0, K) = 0.5 * (A(i, 1, K) + A(i, 0, K - 1));
    A(i, J, K) = 0.5 * (A(i, J - 1, K) + A(i, J, K - 1));
    A(i, J, 0) = 0.5 * (A(i, J - 1, 0) + A(i, J, 1));
  }
  // Corners read the edge values just set, so this part must follow the three loops.
  constexpr double third = 0.3333333;
  A(0, 0, 0) = third * ((A(0, 0, 1) + A(0, 1, 0)) + A(1, 0, 0));
  A(0, J, 0) = third * ((A(0, J, 1) + A(0, J - 1, 0)) + A(1, J, 0));
  A(0, 0, K) = third * ((A(0, 0, K - 1) + A(0, 1, K)) + A(1, 0, K));
  A(0, J, K) = third * ((A(0, J, K - 1) + A(0, J - 1, K)) + A(1, J, K));
  A(I, 0, 0) = third * ((A(I, 0, 1) + A(I, 1, 0)) + A(I - 1, 0, 0));
  A(I, J, 0) = third * ((A(I, J, 1) + A(I, J - 1, 0)) + A(I - 1, J, 0));
  A(I, 0, K) = third * ((A(I, 0, K - 1) + A(I, 1, K)) + A(I - 1, 0, K));
  A(I, J, K) = third * ((A(I, J, K - 1) + A(I, J - 1, K)) + A(I - 1, J, K));
}

}  // namespace kes::post
