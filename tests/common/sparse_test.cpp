// Compressed-row utilities shared by the flow solver and the grid generator.
#include "common/sparse.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kes::sparse {
namespace {

// Column-major from rows written out.
std::vector<double> dense(const std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.size();
  std::vector<double> a(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) a[i + n * j] = rows[i][j];
  return a;
}

TEST(Sparse, ThresholdsOfTheSolverAndTheGridGenerator) {
  const std::vector<double> a = dense({{1e-9, 0}, {1.0000001e-9, -2.0}});
  EXPECT_EQ(count_matrix_nonzeros(a, 2), 2);
  EXPECT_EQ(count_matrix_nonzeros(a, 2, kGridThreshold), 3);
  EXPECT_EQ(kGridThreshold, 9.999999717180685e-10);
  EXPECT_EQ(count_matrix_nonzeros(a, 0), 0);
}

TEST(Sparse, CompressMultiplyExpandRoundTrip) {
  const std::vector<double> a = dense({{4, 0, 1}, {0, 0, 0}, {2, 1e-12, 3}});
  const int nnz = count_matrix_nonzeros(a, 3);
  ASSERT_EQ(nnz, 4);
  const CompressedRows c = compress_matrix_rows(a, 3, nnz);
  EXPECT_EQ(c.row_start, (std::vector<int>{1, 3, 3, 5}));
  EXPECT_EQ(c.columns, (std::vector<int>{1, 3, 1, 3}));
  EXPECT_EQ(c.values, (std::vector<double>{4, 1, 2, 3}));
  std::vector<double> y{9, 9, 9};
  multiply_compressed_rows(c, 3, {1, 2, 3}, y);
  EXPECT_EQ(y, (std::vector<double>{7, 0, 11}));
  std::vector<double> back(9, -1.0);
  expand_compressed_rows(back, 3, c);
  EXPECT_EQ(back[0], 4.0);
  EXPECT_EQ(back[1], -1.0);            // (1, 0) not stored: kept
  EXPECT_EQ(back[2 + 3 * 1], -1.0);    // the dropped 1e-12 is not written
  EXPECT_EQ(back[2 + 3 * 2], 3.0);
}

TEST(Sparse, ConjugateGradientsSolveASymmetricPositiveDefiniteSystem) {
  const std::vector<double> a = dense({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}});
  const std::vector<double> b{1, 2, 3};
  std::vector<double> x{0, 0, 0};
  int it = -7;
  double res = 1.0;
  solve_conjugate_gradient_compressed(a, b, 3, 1e-14, res, 50, x, it);
  EXPECT_GE(it, 1);
  EXPECT_LE(it, 4);
  EXPECT_LT(std::abs(res), 1e-13);
  EXPECT_NEAR(4 * x[0] + x[1], 1.0, 1e-13);
  EXPECT_NEAR(x[1] + 2 * x[2], 3.0, 1e-13);
}

TEST(Sparse, ConjugateGradientEdgeCases) {
  const std::vector<double> a = dense({{2, 0}, {0, 5}});
  // Already solved: one pass, x unchanged.
  std::vector<double> x{0.5, 0.2};
  int it = -1;
  double res = 9;
  solve_conjugate_gradient_compressed(a, {1, 1}, 2, 1e-12, res, 10, x, it);
  EXPECT_EQ(it, 1);
  EXPECT_EQ(x, (std::vector<double>{0.5, 0.2}));
  EXPECT_EQ(res, 0.0);
  // No pass: x and the count unchanged, the residual still formed (first of a tie wins).
  x = {0, 0};
  it = -1;
  solve_conjugate_gradient_compressed(a, {-3, 3}, 2, 1e-12, res, 0, x, it);
  EXPECT_EQ(it, -1);
  EXPECT_EQ(res, -3.0);
  // Dropped entries enter the initial residual only.
  const std::vector<double> tiny = dense({{1, 5e-10}, {5e-10, 1}});
  x = {1, 1};
  it = -1;
  solve_conjugate_gradient_compressed(tiny, {1, 1}, 2, 0.0, res, 1, x, it);
  // The compressed identity solves the dense residual's system in one pass; the final residual
  // is measured with the compressed form, not with the dropped entries.
  EXPECT_EQ(it, 1);
  EXPECT_EQ(x[0], 1.0 + (1.0 - (1.0 + 5e-10)));
  EXPECT_EQ(res, 1.0 - x[0]);
}

}  // namespace
}  // namespace kes::sparse
