#pragma once
// The Jameson-Schmidt-Turkel artificial dissipation of the central scheme, for every block of one
// multigrid level, in two and three dimensions.
//
// Second differences switched on by a pressure sensor near shocks, fourth differences elsewhere,
// both scaled by the convective spectral radii of the cells beside each face, taken by direction
// (direction_radii below) so that thin cells do not smear the flow along their short sides. The
// cells near the end of a wall (the trailing edge of a C-mesh) take the sum of all their face
// radii instead in the direction across the edge's face (wall_end_layers.hpp). The result is the
// classic dissipation operator with its sign reversed, so that the stage update adds it to the
// convective residual.
// No dissipative flux crosses a wall or symmetry face.
//
// One call runs in five steps, each a procedure of its own so that tests can drive them:
//   1. dissipation_first_pass: per block, by strips of rows of cells, the spectral radius, the
//      pressure difference and sum and the differences of the flow across the faces around a row
//      (into the strip's row buffers), then the row's direction radii (from the face radii; on the
//      finest level the whole radius sum in the radius along the axis of the cells of
//      wall_end_layers), pressure sensors and
//      undivided Laplacians (sign reversed);
//   2. fill_dissipation_ghosts: the first ghost layer of the Laplacians, the direction radii and
//      the sensor takes the adjacent interior value at every block face (zero gradient). This keeps
//      a far-field or boundary-data face open, and a uniform flow free of dissipation;
//   3. exchange_dissipation: linked and interface faces replace those ghost values by the
//      neighbour's, one ghost layer, through the interface staging files and the ghost-cell
//      import; the momentum Laplacians travel as a vector, turned across periodic links like
//      the flow, and a ghost cell takes the neighbour's direction radius across the shared face
//      in the entry of its own face's direction (block links may turn the directions);
//   4. dissipation_second_pass: per block, by strips of rows again, the face coefficients (from
//      the face sensor and scale) and the face differences of the flow (formed again: the flow is
//      the one the first pass read) around a row, then the row's balance of every variable.
// No face value outlives its strip: the faces above a row are those below the next row of the
// strip, the k faces above a row those below the same row of the next plane, carried along in
// the row buffers.
//
// Constants: 2D  eps2 = 1.5 s L, eps4 = 0.5625 max(0, 0.0125 - 1.5 s) L;
//            3D  eps2 = 0.5 s L, eps4 = 0.25 max(0, 0.025 - 0.5 s) L,
// with s the mean of the two cells' sensors and L = R_lo R_hi / (R_lo + R_hi) formed directly
// from the two cells' direction radii of the face's direction (a face of zero area or two cells
// with zero radii get L = 0 instead of 0/0). The fourth-difference term vanishes for s >= 1/120
// (2D), s >= 0.05 (3D).
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "common/control.hpp"
#include "solver/boundary/flow_exchange.hpp"
#include "solver/central/face_states.hpp"
#include "solver/central/residual_arrays.hpp"
#include "solver/central/central_settings.hpp"
#include "solver/central/wall_end_layers.hpp"
#include "solver/core/blocks.hpp"
#include "solver/core/fields.hpp"
#include "solver/core/strips.hpp"

namespace kes::solver::central {

// The work arrays of one call, kept by the caller for the whole run. The flat arrays span every
// block and level and carry what the exchange between the passes hands to the neighbours; the
// row buffers of the strips hold face values only while a strip works on them. Every entry a call
// reads is written earlier in the same call.
struct DissipationWorkspace : StripBuffers {
  // Flat arrays. Variables: 2D rho, rho_u, rho_w, rho_e; 3D rho, rho_u, rho_v, rho_w, rho_e.
  std::array<FlatArray, 5> laplacian;  // per cell, sign reversed
  // Per cell and grid direction d (i, j, k), the radius that scales the cell's faces of that
  // direction: R_d + sum over the other directions e of sqrt(R_d R_e), R_d the sum of the
  // spectral radii of the cell's two faces of direction d (direction_radii).
  std::array<FlatArray, 3> direction_radius;
  FlatArray pressure_sensor;  // per cell
  int dims = 0;
  Index flat_entries = 0;

  // Sizes the flat arrays for `dims` (2 or 3) dimensions, nijknb + 1 entries each.
  void allocate(const BlockTable& blocks, Index nijknb, int dims);
  // Grows the flat arrays where they are too small (first use, or a larger table).
  void reserve(int dims, Index flat_entries);
};

// What the exchange of the work arrays needs besides the block table: the periodic sectors,
// the rotation axis and the interface settings of the flow-variable exchange.
using HaloSettings = boundary::ExchangeSettings;

// The whole dissipation of `level`: writes the interior cells of every block of the level into
// `out` (2D rho, rho_u, rho_w, rho_e; 3D all five) when the scheme is "JAM"; any other scheme
// returns at once and leaves `out` as it was. The flow's ghost cells must be current.
void artificial_dissipation_2d(SchemeKey scheme, const BlockTable& blocks, int level,
                               const FlowState& flow, const CellMetrics& metrics,
                               const CentralSettings& settings, const HaloSettings& halo,
                               DissipationArrays& out, DissipationWorkspace& ws);
void artificial_dissipation_3d(SchemeKey scheme, const BlockTable& blocks, int level,
                               const FlowState& flow, const CellMetrics& metrics,
                               const CentralSettings& settings, const HaloSettings& halo,
                               DissipationArrays& out, DissipationWorkspace& ws);

// The dissipation of `level` up to its second pass (steps 1 to 3), for a caller that has the
// second pass made a row at a time by the pass that reads its result (DissipationRows2d), when
// the scheme is "JAM"; any other scheme returns at once.
void artificial_dissipation_by_rows_2d(SchemeKey scheme, const BlockTable& blocks, int level,
                                       const FlowState& flow, const CellMetrics& metrics,
                                       const CentralSettings& settings, const HaloSettings& halo,
                                       DissipationWorkspace& ws);

// The second pass of the two-dimensional dissipation over block b on `level`, a row of cells at a
// time, for a pass that walks the block's rows by strips and reads each row's dissipation right
// after it is formed (the central flux): the values dissipation_second_pass_2d writes into `out`.
// The caller sizes the buffers for its strips (reserve_strips), calls strip_ends once for each
// strip (the faces below its first row and above its last, formed from the flow as it stands),
// then row() for the rows of the strip in order. A row reads the flow of its own cells only (the
// faces below it are formed before, by the row below or strip_ends): the caller may change the
// flow of a row once its dissipation is formed.
class DissipationRows2d {
 public:
  DissipationRows2d(const BlockTable& blocks, int b, int level, const FlowState& flow,
                    DissipationWorkspace& ws, DissipationArrays& out);
  ~DissipationRows2d();
  void reserve_strips(int strips);
  void strip_ends(int strip, int first, int last) const;
  void row(int strip, int j, int last) const;
  const DissipationArrays& output() const { return out_; }

 private:
  struct Pass;
  std::unique_ptr<Pass> pass_;
  DissipationWorkspace& ws_;
  DissipationArrays& out_;
};

// The steps of one call (see the top of this header).
void dissipation_first_pass_2d(const BlockTable& blocks, int level, const FlowState& flow,
                               const CellMetrics& metrics, const CentralSettings& settings,
                               DissipationWorkspace& ws);
void dissipation_first_pass_3d(const BlockTable& blocks, int level, const FlowState& flow,
                               const CellMetrics& metrics, const CentralSettings& settings,
                               DissipationWorkspace& ws);
void fill_dissipation_ghosts_2d(const BlockTable& blocks, int level, DissipationWorkspace& ws);
void fill_dissipation_ghosts_3d(const BlockTable& blocks, int level, DissipationWorkspace& ws);
void exchange_dissipation_2d(const BlockTable& blocks, int level, const HaloSettings& halo,
                             DissipationWorkspace& ws);
void exchange_dissipation_3d(const BlockTable& blocks, int level, const HaloSettings& halo,
                             DissipationWorkspace& ws);
void dissipation_second_pass_2d(const BlockTable& blocks, int level, const FlowState& flow,
                                DissipationWorkspace& ws, DissipationArrays& out);
void dissipation_second_pass_3d(const BlockTable& blocks, int level, const FlowState& flow,
                                DissipationWorkspace& ws, DissipationArrays& out);


// The blend constants: eps2 = k2 s L, eps4 = k_scale max(0, k4 - k2 s) L.
struct JstConstants {
  double k2, k4, k_scale;
};
inline constexpr JstConstants kJst2d{1.5, 0.0125, 0.5625};
inline constexpr JstConstants kJst3d{0.5, 0.025, 0.25};

struct JstCoefficients {
  double eps2, eps4;
};
// The second- and fourth-difference coefficients of a face with sensor s and scale L.
inline JstCoefficients jst_coefficients(const JstConstants& k, double s, double scale) {
  const double m = k.k4 - k.k2 * s;
  return {scale * (k.k2 * s), (m < 0.0 ? 0.0 : m) * (k.k_scale * scale)};
}

// A cell's direction radii from the sums r[d] of the spectral radii of its two faces of each
// direction d: out[d] = r[d] + sum over e != d of sqrt(r[d] r[e]), that is r[d] (1 + sum of
// (r[e] / r[d])^(1/2)). A square cell gets the sum of all its face radii in every direction; a
// thin wall cell keeps nearly its whole radius on its long faces and about sqrt(aspect ratio)
// times their radius on its short ones, where the sum of all four would put half the aspect
// ratio. (The sum alone on every face gives the short faces across a shock foot so much
// second-difference dissipation that the wall rows behind it lose total pressure as in a
// boundary layer.)
template <int D>
inline void direction_radii(const double* r, double* out) {
  if constexpr (D == 2) {
    const double ij = std::sqrt(r[0] * r[1]);
    out[0] = r[0] + ij;
    out[1] = r[1] + ij;
  } else {
    const double ij = std::sqrt(r[0] * r[1]);
    const double ik = std::sqrt(r[0] * r[2]);
    const double jk = std::sqrt(r[1] * r[2]);
    out[0] = r[0] + ij + ik;
    out[1] = r[1] + ij + jk;
    out[2] = r[2] + ik + jk;
  }
}

// The face scale L of two cells' direction radii: a b / (a + b), and 0 when a + b is 0.
// (The row kernels form the quotient and the choice in two loops of their own, with the same
// result: the compiler does not vectorise a loop whose division feeds only one side of a choice.)
inline double dissipation_face_scale(double a, double b) {
  const double sum = a + b;
  const double scale = a * b / sum;
  return sum != 0.0 ? scale : 0.0;
}

// The pressure sensor |num| / den of a cell; a cell closed on every side has den = 0 and gets 0.
// (The row kernels form it in two loops too, as dissipation_face_scale.)
inline double dissipation_sensor(double num, double den) {
  const double sensor = (num < 0.0 ? -num : num) / den;
  return den != 0.0 ? sensor : 0.0;
}

}  // namespace kes::solver::central
