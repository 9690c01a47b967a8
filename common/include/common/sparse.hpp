#pragma once
// Compressed-row utilities for square matrices, shared by the flow solver and the grid generator:
// count the significant entries of a dense matrix, compress it row by row, multiply the
// compressed form with a vector, expand it back, and conjugate gradients built on them.
//
// Dense matrices are n x n, column-major: entry (i, j) at a[i + n*j] (0-based). An entry is
// significant, and stored, when its magnitude exceeds the threshold: 1e-9 in the flow solver;
// the grid generator compares with the single-precision value of 1e-9 (kGridThreshold), so an
// entry of magnitude exactly 1e-9 is dropped by the one and kept by the other.
#include <vector>

namespace kes::sparse {

inline constexpr double kSolverThreshold = 1e-9;
inline constexpr double kGridThreshold = static_cast<double>(1e-9f);

struct CompressedRows {
  std::vector<double> values;  // stored entries, row by row, columns increasing
  std::vector<int> columns;    // 1-based column of each stored entry
  std::vector<int> row_start;  // n + 1 entries: 1-based position of each row's first entry;
                               // row_start[n] = nnz + 1
};

int count_matrix_nonzeros(const std::vector<double>& a, int n, double threshold = kSolverThreshold);

// The compressed form; row_start[n] is set to nnz + 1 from the argument, as the caller sized it.
CompressedRows compress_matrix_rows(const std::vector<double>& a, int n, int nnz,
                                    double threshold = kSolverThreshold);

// y = A x (y resized to n; rows without entries give 0).
void multiply_compressed_rows(const CompressedRows& c, int n, const std::vector<double>& x,
                              std::vector<double>& y);

// Writes every stored entry into the dense table a (n x n); other entries keep their values.
void expand_compressed_rows(std::vector<double>& a, int n, const CompressedRows& c);

// Conjugate gradients for a symmetric positive definite A from the start vector x. The initial
// residual uses the dense table (every entry); later products use the compressed form. Stops when
// r.r <= tolerance^2 r0.r0 (writing the pass count to `iterations`) or after `limit` passes
// (leaving `iterations` as it was). `largest_residual` gets the entry of b - A x of largest
// magnitude, with its sign (the first one on a tie; 0 when n < 1).
void solve_conjugate_gradient_compressed(const std::vector<double>& a, const std::vector<double>& b,
                                         int n, double tolerance, double& largest_residual,
                                         int limit, std::vector<double>& x, int& iterations,
                                         double threshold = kSolverThreshold);

}  // namespace kes::sparse
