/*
 * Builds and compares dense column-major test matrices for the singular value tests. Each Matrix
 * keeps a leading dimension of at least its row count. Its whole buffer starts as the sentinel,
 * and only the rows x cols block is then filled, so SentinelsIntact can detect writes outside the
 * block. Products and norms accumulate in long double before rounding to double. Random entries
 * come from a seeded 64-bit generator whose state the caller passes in and which is advanced on
 * each call.
 */
#include "tests/dsvdc_test_util.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

// ld is at least the row count and at least 1. The buffer holds max(c, 1) columns, so even a 0 x 0
// matrix has storage.
Matrix::Matrix(int r, int c, int lead, double fill) : rows(r), cols(c), ld(std::max({lead, r, 1})) {
  a.assign(static_cast<size_t>(ld) * std::max(c, 1), kSentinel);
  for (int j = 0; j < c; ++j)
    for (int i = 0; i < r; ++i) (*this)(i, j) = fill;
}

uint64_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Matrix RandomMatrix(int rows, int cols, uint64_t seed, int lead) {
  Matrix m(rows, cols, lead);
  uint64_t state = seed;
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      m(i, j) = static_cast<double>(NextRandom(state) >> 11) * 0x1.0p-52 - 1.0;
  return m;
}

Matrix Identity(int order) {
  Matrix m(order, order);
  for (int i = 0; i < order; ++i) m(i, i) = 1.0;
  return m;
}

Matrix Transpose(const Matrix& m) {
  Matrix t(m.cols, m.rows);
  for (int j = 0; j < m.cols; ++j)
    for (int i = 0; i < m.rows; ++i) t(j, i) = m(i, j);
  return t;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix c(a.rows, b.cols);
  // Accumulates each result column in long double across all k, then rounds once per element.
  std::vector<long double> acc(a.rows);
  for (int j = 0; j < b.cols; ++j) {
    std::fill(acc.begin(), acc.end(), 0.0L);
    for (int k = 0; k < a.cols; ++k) {
      const long double bkj = b(k, j);
      for (int i = 0; i < a.rows; ++i) acc[i] += static_cast<long double>(a(i, k)) * bkj;
    }
    for (int i = 0; i < a.rows; ++i) c(i, j) = static_cast<double>(acc[i]);
  }
  return c;
}

Matrix LeadingColumns(const Matrix& m, int cols) {
  Matrix c(m.rows, cols);
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < m.rows; ++i) c(i, j) = m(i, j);
  return c;
}

Matrix Bidiag(int rows, int cols, const std::vector<double>& d, const std::vector<double>& f) {
  Matrix b(rows, cols);
  // Values that fall outside the rows x cols shape are dropped, so longer vectors are accepted.
  for (int k = 0; k < static_cast<int>(d.size()); ++k)
    if (k < rows && k < cols) b(k, k) = d[k];
  for (int k = 0; k < static_cast<int>(f.size()); ++k)
    if (k < rows && k + 1 < cols) b(k, k + 1) = f[k];
  return b;
}

double MaxDiff(const Matrix& a, const Matrix& b) {
  double m = 0.0;
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i) m = std::max(m, std::fabs(a(i, j) - b(i, j)));
  return m;
}

double OrthonormalityError(const Matrix& m) {
  // Compares m^T m against the identity of order m.cols, so only the columns need to be
  // orthonormal.
  return MaxDiff(Multiply(Transpose(m), m), Identity(m.cols));
}

double FrobeniusNorm(const Matrix& m) {
  long double sum = 0.0L;
  for (int j = 0; j < m.cols; ++j)
    for (int i = 0; i < m.rows; ++i) sum += static_cast<long double>(m(i, j)) * m(i, j);
  return static_cast<double>(std::sqrt(sum));
}

bool SentinelsIntact(const Matrix& m) {
  for (size_t k = 0; k < m.a.size(); ++k) {
    // Recovers the row and column from the flat index: with ld = 5, k = 12 is row 2 of column 2.
    const int i = static_cast<int>(k % m.ld);
    const int j = static_cast<int>(k / m.ld);
    if ((i >= m.rows || j >= m.cols) && m.a[k] != kSentinel) return false;
  }
  return true;
}

}  // namespace testing_support
