// The central flux handing each row's balance straight to the stage update (a RowSink), and
// forming each row's dissipation just before it (DissipationRows2d), against the separate steps
// (the whole dissipation, the flux into residual arrays, the update of the whole block): the same
// bits in every array, for every thread count, with walls, symmetry planes and links at the
// block faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "cases.hpp"
#include "solver/central/central_flux.hpp"
#include "solver/central/dissipation.hpp"
#include "solver/core/parallel.hpp"
#include "solver/multigrid/stage.hpp"

namespace {

using namespace kes::solver;
using namespace kes::solver::central;
using namespace kes::solver::central::testing;

bool same_bits(const FlatArray& a, const FlatArray& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Two and three dimensions: the flux with each row updated at once by the stage update, against
// the flux into residual arrays and then the update of the block.
TEST(FluxWithRowUpdate, GivesTheBitsOfTheFluxThenTheUpdate) {
#ifdef _OPENMP
  const int saved_threads = omp_get_max_threads();
#endif
  for (const bool two_d : {true, false})
    for (int d = 0; d < (two_d ? 2 : 3); ++d) {
      // Two linked blocks (split along d) and the same grid in one block: walls and symmetry
      // planes across the split direction, far field at its ends.
      SplitCases cases = split_block_cases(two_d, d);
      for (Case* c : {&cases.one, &cases.two}) {
        // A state that differs from cell to cell, a start state of the sweep beside it, and a
        // forcing and dissipation of their own.
        for (Index n = 0; n <= c->nijknb; ++n) {
          c->flow.rho[n] *= 1.0 + 0.05 * std::sin(0.37 * double(n));
          c->flow.rho_e[n] *= 1.0 + 0.03 * std::cos(0.23 * double(n));
        }
        ConservedArrays saved, forcing;
        saved.allocate(c->nijknb);
        forcing.allocate(c->nijknb);
        for (Index n = 0; n <= c->nijknb; ++n) {
          saved.rho[n] = c->flow.rho[n] * (1.0 + 1e-3 * std::sin(double(n)));
          saved.rho_u[n] = c->flow.rho_u[n] + 1e-3 * std::cos(double(n));
          saved.rho_v[n] = c->flow.rho_v[n] + 1e-3 * std::cos(0.7 * double(n));
          saved.rho_w[n] = c->flow.rho_w[n] - 1e-3 * std::sin(0.5 * double(n));
          saved.rho_e[n] = c->flow.rho_e[n] * (1.0 - 1e-3 * std::cos(double(n)));
          forcing.rho[n] = 1e-2 * std::sin(0.11 * double(n));
          forcing.rho_u[n] = -1e-2 * std::cos(0.13 * double(n));
          forcing.rho_v[n] = 1e-2 * std::cos(0.15 * double(n));
          forcing.rho_w[n] = 1e-2 * std::sin(0.17 * double(n));
          forcing.rho_e[n] = -1e-2 * std::cos(0.19 * double(n));
        }
        FlatArray step(static_cast<std::size_t>(c->nijknb + 1)), volume = step;
        for (Index n = 0; n <= c->nijknb; ++n) {
          step[n] = 0.01 * (1.0 + 0.2 * std::sin(0.3 * double(n)));
          volume[n] = 0.01 * (1.0 + 0.1 * std::cos(0.7 * double(n)));
        }
        for (int wall_type : {0, 3})
          for (int level = 1; level <= 2; ++level) {
            const CentralSettings s{c->gamma, wall_type};
            DissipationArrays dissipation;
            dissipation.allocate(c->nijknb);
            DissipationWorkspace dws;
            dissipation_with_links(*c, level, s, 0, 0, dissipation, dws);
            // The finest level's constant zero forcing and a coarse level's forcing arrays; the
            // step scaled in the pass, or not.
            for (const bool zero_forcing : {level == 1, false})
              for (const bool scale : {true, false}) {
                StageUpdateOptions o;
                o.scale_step = scale;
                o.a = 0.2766;
                o.b = 0.11;
                o.zero_forcing = zero_forcing;
                const ConservedArrays none;
                // The flux and the update apart, on one thread.
#ifdef _OPENMP
                omp_set_num_threads(1);
#endif
                FlowState apart = c->flow;
                FlatArray step_apart = step;
                {
                  FlowResidual r;
                  r.allocate(c->nijknb);
                  CentralFluxWorkspace ws;
                  ws.allocate(c->blocks);
                  for (int b : c->blocks.block_order) {
                    if (two_d) {
                      central_flux_2d(c->blocks, b, level, apart, c->metrics, s, r, ws,
                                      &dissipation);
                      update_cells_2d(c->blocks, level, b, c->gamma, 0.9, step_apart, volume,
                                      saved, r, none, forcing, none, apart, o);
                    } else {
                      central_flux_3d(c->blocks, b, level, apart, c->metrics, s, r, ws,
                                      &dissipation);
                      update_cells_3d(c->blocks, level, b, c->gamma, 1.0, step_apart, volume,
                                      saved, r, forcing, apart, o);
                    }
                  }
                }
                // Eight threads split the 3D blocks' planes among strips too.
                for (int threads : {1, 2, 3, 5, 8}) {
                  SCOPED_TRACE(::testing::Message()
                               << "2D " << two_d << " split " << d << " blocks "
                               << c->blocks.nblock << " wall type " << wall_type << " level "
                               << level << " zero forcing " << zero_forcing << " scale " << scale
                               << " threads " << threads);
#ifdef _OPENMP
                  omp_set_num_threads(threads);
#endif
                  parallel::set_cells_per_thread(1);
                  FlowState fused = c->flow;
                  FlatArray step_fused = step;
                  FlowResidual r;
                  r.allocate(c->nijknb);
                  for (Index n = 0; n <= c->nijknb; ++n) r.rho[n] = r.rho_e[n] = 7.0;
                  const FlowResidual untouched = r;
                  CentralFluxWorkspace ws;
                  ws.allocate(c->blocks);
                  for (int b : c->blocks.block_order) {
                    if (two_d) {
                      const StageRowUpdate2d update(c->gamma, 0.9, step_fused, volume, saved,
                                                    forcing, fused, o);
                      const RowSink sink = update.sink();
                      central_flux_2d(c->blocks, b, level, fused, c->metrics, s, r, ws,
                                      &dissipation, &sink);
                    } else {
                      const StageRowUpdate3d update(c->gamma, 1.0, step_fused, volume, saved,
                                                    forcing, fused, o);
                      const RowSink sink = update.sink();
                      central_flux_3d(c->blocks, b, level, fused, c->metrics, s, r, ws,
                                      &dissipation, &sink);
                    }
                  }
                  parallel::set_cells_per_thread(parallel::kCellsPerThread);
                  EXPECT_TRUE(same_bits(apart.rho, fused.rho));
                  EXPECT_TRUE(same_bits(apart.rho_u, fused.rho_u));
                  EXPECT_TRUE(same_bits(apart.rho_v, fused.rho_v));
                  EXPECT_TRUE(same_bits(apart.rho_w, fused.rho_w));
                  EXPECT_TRUE(same_bits(apart.rho_e, fused.rho_e));
                  EXPECT_TRUE(same_bits(apart.p, fused.p));
                  EXPECT_TRUE(same_bits(step_apart, step_fused));
                  // The residual arrays are not the sink's business.
                  EXPECT_TRUE(same_bits(r.rho, untouched.rho));
                  EXPECT_TRUE(same_bits(r.rho_e, untouched.rho_e));
                }
                // The update changed the state (the comparison is not of two copies of the
                // start).
                EXPECT_FALSE(same_bits(apart.rho, c->flow.rho));
              }
          }
      }
    }
#ifdef _OPENMP
  omp_set_num_threads(saved_threads);
#endif
}

// The second pass of the dissipation made row by row inside the flux (DissipationRows2d), with
// the residual stored or each row updated at once: the dissipation, the residual and the updated
// state of the second pass followed by the flux, bit for bit, for every thread count.
TEST(FluxWithRowUpdate, DissipationRowsGiveTheSecondPassThenTheFlux) {
#ifdef _OPENMP
  const int saved_threads = omp_get_max_threads();
#endif
  const boundary::ExchangeSettings halo{};
  for (int d = 0; d < 2; ++d) {
    SplitCases cases = split_block_cases(true, d);
    for (Case* c : {&cases.one, &cases.two}) {
      for (Index n = 0; n <= c->nijknb; ++n) {
        c->flow.rho[n] *= 1.0 + 0.05 * std::sin(0.41 * double(n));
        c->flow.rho_u[n] += 0.02 * std::cos(0.29 * double(n));
      }
      ConservedArrays saved = ConservedArrays(), forcing;
      saved.allocate(c->nijknb);
      forcing.allocate(c->nijknb);
      for (Index n = 0; n <= c->nijknb; ++n) {
        saved.rho[n] = c->flow.rho[n];
        saved.rho_u[n] = c->flow.rho_u[n];
        saved.rho_w[n] = c->flow.rho_w[n];
        saved.rho_e[n] = c->flow.rho_e[n];
      }
      FlatArray step(static_cast<std::size_t>(c->nijknb + 1), 0.01), volume = step;
      for (int wall_type : {0, 3})
        for (int level = 1; level <= 2; ++level) {
          const CentralSettings s{c->gamma, wall_type};
          StageUpdateOptions o;
          o.zero_forcing = level == 1;
#ifdef _OPENMP
          omp_set_num_threads(1);
#endif
          // Apart: the whole dissipation, then the flux into the residual, or the flux with the
          // update of each row.
          DissipationArrays d_apart;
          d_apart.allocate(c->nijknb);
          DissipationWorkspace dws;
          dissipation_with_links(*c, level, s, 0, 0, d_apart, dws);
          FlowResidual r_apart;
          r_apart.allocate(c->nijknb);
          FlowState w_apart = c->flow;
          {
            CentralFluxWorkspace ws;
            ws.allocate(c->blocks);
            for (int b : c->blocks.block_order)
              central_flux_2d(c->blocks, b, level, c->flow, c->metrics, s, r_apart, ws, &d_apart);
            FlowResidual unused;
            unused.allocate(c->nijknb);
            for (int b : c->blocks.block_order) {
              const StageRowUpdate2d update(c->gamma, 1.0, step, volume, saved, forcing, w_apart,
                                            o);
              const RowSink sink = update.sink();
              central_flux_2d(c->blocks, b, level, w_apart, c->metrics, s, unused, ws, &d_apart,
                              &sink);
            }
          }
          for (int threads : {1, 2, 3, 5}) {
            SCOPED_TRACE(::testing::Message() << "split " << d << " blocks " << c->blocks.nblock
                                              << " wall type " << wall_type << " level " << level
                                              << " threads " << threads);
#ifdef _OPENMP
            omp_set_num_threads(threads);
#endif
            parallel::set_cells_per_thread(1);
            for (const bool update_rows : {false, true}) {
              DissipationArrays d_rows;
              d_rows.allocate(c->nijknb);
              DissipationWorkspace rws;
              artificial_dissipation_by_rows_2d(kes::SchemeKey::JAM, c->blocks, level, c->flow,
                                                c->metrics, s, halo, rws);
              FlowResidual r;
              r.allocate(c->nijknb);
              FlowState w = c->flow;
              CentralFluxWorkspace ws;
              ws.allocate(c->blocks);
              for (int b : c->blocks.block_order) {
                DissipationRows2d rows(c->blocks, b, level, w, rws, d_rows);
                const StageRowUpdate2d update(c->gamma, 1.0, step, volume, saved, forcing, w, o);
                const RowSink sink = update.sink();
                central_flux_2d(c->blocks, b, level, w, c->metrics, s, r, ws, nullptr,
                                update_rows ? &sink : nullptr, &rows);
              }
              SCOPED_TRACE(update_rows ? "rows updated" : "residual stored");
              EXPECT_TRUE(same_bits(d_rows.rho, d_apart.rho));
              EXPECT_TRUE(same_bits(d_rows.rho_u, d_apart.rho_u));
              EXPECT_TRUE(same_bits(d_rows.rho_w, d_apart.rho_w));
              EXPECT_TRUE(same_bits(d_rows.rho_e, d_apart.rho_e));
              if (update_rows) {
                EXPECT_TRUE(same_bits(w.rho, w_apart.rho));
                EXPECT_TRUE(same_bits(w.rho_u, w_apart.rho_u));
                EXPECT_TRUE(same_bits(w.rho_w, w_apart.rho_w));
                EXPECT_TRUE(same_bits(w.rho_e, w_apart.rho_e));
                EXPECT_TRUE(same_bits(w.p, w_apart.p));
              } else {
                EXPECT_TRUE(same_bits(r.rho, r_apart.rho));
                EXPECT_TRUE(same_bits(r.rho_u, r_apart.rho_u));
                EXPECT_TRUE(same_bits(r.rho_w, r_apart.rho_w));
                EXPECT_TRUE(same_bits(r.rho_e, r_apart.rho_e));
              }
            }
            parallel::set_cells_per_thread(parallel::kCellsPerThread);
          }
        }
    }
  }
#ifdef _OPENMP
  omp_set_num_threads(saved_threads);
#endif
}

}  // namespace
