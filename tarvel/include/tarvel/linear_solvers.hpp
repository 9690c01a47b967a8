#pragma once
// Linear-system utilities of the grid generator (not called by the main flow). Matrices are
// column-major n x n, a(i, j) = a[i + n*j].
#include <vector>

#include "common/console.hpp"
#include "common/sparse.hpp"

namespace kes::tarvel {

// Compressed-row copy of a dense matrix: entries with |a| > 1e-9 (single-precision threshold),
// through the compressed-row utilities that the flow solver shares (common/sparse.hpp).
using CompressedRows = kes::sparse::CompressedRows;
CompressedRows compress_rows(const std::vector<double>& a, int n);
void multiply(const CompressedRows& a, const std::vector<double>& x, std::vector<double>& y);

// Radial-basis-function fit with the Wendland C2 basis: points n x 3 (x, y, z columns),
// right-hand sides and solutions n x k. Every right-hand side starts from a zero vector.
void solve_rbf_wendland_cg(Console& console, int n, const std::vector<double>& points,
                           const std::vector<double>& rhs, std::vector<double>& solutions,
                           double support_radius, int k);

// Conjugate gradients on a dense matrix, from the start vector x. `iterations` is set only when
// the relative residual test is met.
void solve_dense_cg(const std::vector<double>& a, const std::vector<double>& b, int n, double tol,
                    double& largest_residual, int limit, std::vector<double>& x, int& iterations);

// Gaussian elimination without pivoting on a (n rows, k columns, column-major); the solution is
// left in column k. A zero pivot stops with a message.
void solve_gauss_no_pivot(Console& console, std::vector<double>& a, int n, int k);

// LU solve through LAPACK (dgetrf/dgetrs); returns max |A x - b|. A singular matrix stops with a
// message.
void lu_solve_with_residual(int n, const std::vector<double>& a, const std::vector<double>& b,
                            std::vector<double>& x, double& largest_residual);

}  // namespace kes::tarvel
