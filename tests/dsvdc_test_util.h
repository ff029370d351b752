// Helpers for the dsvdc tests: column-major matrices with a leading dimension,
// products accumulated in long double, and the distances that the tests bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// A rows x cols column-major matrix stored with leading dimension ld >= rows;
// the rows between rows and ld hold a sentinel so that writes outside the
// block can be seen.
struct Matrix {
  Matrix() = default;
  Matrix(int r, int c, int lead = 0, double fill = 0.0);
  double& operator()(int i, int j) { return a[static_cast<std::size_t>(j) * ld + i]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(j) * ld + i]; }
  double* data() { return a.data(); }
  int rows = 0;
  int cols = 0;
  int ld = 1;
  std::vector<double> a;
};

constexpr double kSentinel = -12345.678;

// Uniform entries in [-1, 1) from a fixed generator (same on every machine).
Matrix RandomMatrix(int rows, int cols, uint64_t seed, int lead = 0);
Matrix Identity(int order);
Matrix Transpose(const Matrix& m);
Matrix Multiply(const Matrix& a, const Matrix& b);
// The first `cols` columns of m.
Matrix LeadingColumns(const Matrix& m, int cols);
// The rows x cols matrix with d on the diagonal and f on the superdiagonal
// (d[k] at (k, k), f[k] at (k, k+1)), as far as they fit.
Matrix Bidiag(int rows, int cols, const std::vector<double>& d, const std::vector<double>& f);
// Largest absolute difference between two matrices of the same shape.
double MaxDiff(const Matrix& a, const Matrix& b);
// Largest absolute deviation of m^T m from the identity.
double OrthonormalityError(const Matrix& m);
double FrobeniusNorm(const Matrix& m);
// True when every element outside the rows x cols block of m is the sentinel.
bool SentinelsIntact(const Matrix& m);

// Next value of a simple 64-bit generator (splitmix64).
uint64_t NextRandom(uint64_t& state);

}  // namespace testing_support
