// Tests of dsvdc's first phase (ReduceToBidiagonal): for every shape the
// reduction meets and every job code, U^T X V reproduces the bidiagonal matrix
// and U, V have orthonormal columns; job codes only choose what is built;
// nothing outside the documented elements is written; and the special cases
// (zero columns, zero pivots, sign convention, the shapes with p > n) hand over
// what the second phase expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "dsvd/blas.h"
#include "dsvd/dsvdc_internal.h"
#include "tests/dsvdc_test_util.h"

namespace {

using testing_support::Bidiag;
using testing_support::kSentinel;
using testing_support::Matrix;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Everything one reduction produced.
struct Reduction {
  Matrix x, u, v;
  std::vector<double> s, e;
  dsvdc_detail::Bidiagonal b;
};

// Runs the reduction on a copy of x with the given job. u and v are allocated
// with a larger leading dimension; their blocks start as NaN (they must not be
// read), the rest as sentinels; s and e are filled with sentinels.
Reduction Reduce(const Matrix& x, int job) {
  const int n = x.rows;
  const int p = x.cols;
  Reduction r;
  r.x = x;
  r.u = Matrix(n, n, n + 2, kNaN);
  r.v = Matrix(p, p, p + 1, kNaN);
  r.s.assign(std::max(n + 1, p) + 2, kSentinel);
  r.e.assign(p + 2, kSentinel);
  std::vector<double> work(n + 2, kSentinel);
  r.b = dsvdc_detail::ReduceToBidiagonal(r.x.data(), r.x.ld, n, p, r.s.data(), r.e.data(),
                                         r.u.data(), r.u.ld, r.v.data(), r.v.ld, work.data(), job);
  return r;
}

// The n x p matrix with s(k) at (k, k) and e(k) at (k, k+1), k < mb.
Matrix BidiagonalOf(const Reduction& r, int n, int p) {
  const int mb = r.b.mb;
  std::vector<double> d(r.s.begin(), r.s.begin() + mb);
  std::vector<double> f(r.e.begin(), r.e.begin() + std::max(0, mb - 1));
  return Bidiag(n, p, d, f);
}

bool AllNaN(const Matrix& m) {
  for (int j = 0; j < m.cols; ++j)
    for (int i = 0; i < m.rows; ++i)
      if (!std::isnan(m(i, j))) return false;
  return true;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b, size_t count) {
  return std::equal(a.begin(), a.begin() + count, b.begin(),
                    [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; });
}

bool SameBlock(const Matrix& a, const Matrix& b, int rows, int cols) {
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      if (std::memcmp(&a.a[static_cast<size_t>(j) * a.ld + i],
                      &b.a[static_cast<size_t>(j) * b.ld + i], sizeof(double)) != 0)
        return false;
  return true;
}

// Rounding allowances: a few units of rounding times the norm for U^T X V
// (about one is seen), and for the orthonormality of a factor of order m a
// few units growing with sqrt(m) (about sqrt(m)/2 is seen).
double Allowance(const Matrix& x) {
  return 4.0 * DBL_EPSILON * std::max(1.0, testing_support::FrobeniusNorm(x));
}
double OrthoAllowance(int order) {
  return (2.0 + 2.0 * std::sqrt(static_cast<double>(order))) * DBL_EPSILON;
}

struct Shape {
  int n, p;
};

const Shape kShapes[] = {
    {1, 1}, {1, 2}, {1, 3}, {1, 7}, {2, 1},  {6, 1},   {2, 2},   {5, 5},   {9, 4},
    {4, 9}, {4, 5}, {7, 8}, {4, 6}, {3, 11}, {40, 33}, {33, 40}, {60, 60}, {20, 21},
};

TEST(ReduceToBidiagonal, ReproducesTheMatrixForEveryShape) {
  uint64_t seed = 1;
  for (const Shape& sh : kShapes) {
    std::ostringstream name;
    name << sh.n << "x" << sh.p;
    SCOPED_TRACE(name.str());
    const Matrix x = testing_support::RandomMatrix(sh.n, sh.p, seed++, sh.n + 3);
    const Reduction r = Reduce(x, 11);

    EXPECT_EQ(r.b.mb, std::min(sh.p, sh.n + 1));
    EXPECT_TRUE(r.b.makeu);
    EXPECT_TRUE(r.b.makev);
    const Matrix& u = r.u;
    const Matrix& v = r.v;
    const Matrix utxv = testing_support::Multiply(testing_support::Multiply(testing_support::Transpose(u), x), v);
    EXPECT_LE(testing_support::MaxDiff(utxv, BidiagonalOf(r, sh.n, sh.p)), Allowance(x));
    EXPECT_LE(testing_support::OrthonormalityError(u), OrthoAllowance(sh.n));
    EXPECT_LE(testing_support::OrthonormalityError(v), OrthoAllowance(sh.p));

    // e(mb) = 0; s(n+1) = 0 when it exists; nothing beyond s(mb) or e(p).
    EXPECT_EQ(r.e[r.b.mb - 1], 0.0);
    if (sh.p > sh.n) {
      EXPECT_EQ(r.s[sh.n], 0.0);
    }
    for (size_t k = r.b.mb; k < r.s.size(); ++k)
      EXPECT_EQ(r.s[k], kSentinel) << "s(" << k + 1 << ")";
    for (size_t k = sh.p; k < r.e.size(); ++k) EXPECT_EQ(r.e[k], kSentinel) << "e(" << k + 1 << ")";
    EXPECT_TRUE(testing_support::SentinelsIntact(r.x));
    EXPECT_TRUE(testing_support::SentinelsIntact(r.u));
    EXPECT_TRUE(testing_support::SentinelsIntact(r.v));

    // p >= n+2: e(n+2..p) keep the rest of the last row reflection, a
    // normalised vector.
    if (sh.p >= sh.n + 2) {
      for (int k = sh.n + 1; k < sh.p; ++k)
        EXPECT_LE(std::fabs(r.e[k]), 1.0) << "e(" << k + 1 << ")";
    }
  }
}

// The job code only chooses what is built: s and e are the same bits for
// every job, and each factor, when built, is the same bits as under job 11.
TEST(ReduceToBidiagonal, JobCodesChooseTheFactors) {
  struct JobCase {
    int job;
    bool makeu;
    bool all_u;  // nvecu = n (else min(n, p))
    bool makev;
  };
  const JobCase kJobs[] = {
      {0, false, true, false},  {1, false, true, true},   {10, true, true, false},
      {11, true, true, true},   {20, true, false, false}, {21, true, false, true},
      {111, true, true, true},  {30, true, false, false}, {-11, true, true, true},
      {1011, true, true, true}, {92, true, false, true},
  };
  const Shape kJobShapes[] = {{7, 4}, {4, 7}, {5, 5}, {1, 3}, {6, 1}};
  uint64_t seed = 100;
  for (const Shape& sh : kJobShapes) {
    const Matrix x = testing_support::RandomMatrix(sh.n, sh.p, seed++);
    const Reduction full = Reduce(x, 11);
    const int mb = full.b.mb;
    for (const JobCase& c : kJobs) {
      std::ostringstream name;
      name << sh.n << "x" << sh.p << " job " << c.job;
      SCOPED_TRACE(name.str());
      const Reduction r = Reduce(x, c.job);
      EXPECT_EQ(r.b.makeu, c.makeu);
      EXPECT_EQ(r.b.makev, c.makev);
      EXPECT_EQ(r.b.mb, mb);
      EXPECT_TRUE(SameBits(r.s, full.s, r.s.size()));
      EXPECT_TRUE(SameBits(r.e, full.e, sh.p));
      const int nvecu = c.all_u ? sh.n : std::min(sh.n, sh.p);
      if (c.makeu) {
        EXPECT_TRUE(SameBlock(r.u, full.u, sh.n, nvecu));
        // Columns beyond nvecu are neither read nor written.
        for (int j = nvecu; j < sh.n; ++j)
          for (int i = 0; i < sh.n; ++i) EXPECT_TRUE(std::isnan(r.u(i, j)));
      } else {
        EXPECT_TRUE(AllNaN(r.u));
      }
      if (c.makev) {
        EXPECT_TRUE(SameBlock(r.v, full.v, sh.p, sh.p));
      } else {
        EXPECT_TRUE(AllNaN(r.v));
      }
      EXPECT_TRUE(testing_support::SentinelsIntact(r.u));
      EXPECT_TRUE(testing_support::SentinelsIntact(r.v));
    }
  }
}

// Job 21 builds min(n, p) columns of U; with V they reduce X just as well.
TEST(ReduceToBidiagonal, ThinLeftFactorReducesTheMatrix) {
  const Shape kThin[] = {{9, 4}, {40, 33}, {6, 1}};
  uint64_t seed = 200;
  for (const Shape& sh : kThin) {
    SCOPED_TRACE(std::to_string(sh.n) + "x" + std::to_string(sh.p));
    const Matrix x = testing_support::RandomMatrix(sh.n, sh.p, seed++);
    const Reduction r = Reduce(x, 21);
    const Matrix u = testing_support::LeadingColumns(r.u, sh.p);
    const Matrix utxv =
        testing_support::Multiply(testing_support::Multiply(testing_support::Transpose(u), x), r.v);
    EXPECT_LE(testing_support::MaxDiff(utxv, BidiagonalOf(r, sh.p, sh.p)), Allowance(x));
    EXPECT_LE(testing_support::OrthonormalityError(u), OrthoAllowance(sh.n));
  }
}

// The small shapes hand over exactly the entries of X.
TEST(ReduceToBidiagonal, SmallShapesTakeTheEntriesAsTheyAre) {
  {
    SCOPED_TRACE("1x1");
    Matrix x(1, 1);
    x(0, 0) = -2.5;
    const Reduction r = Reduce(x, 11);
    EXPECT_EQ(r.b.mb, 1);
    EXPECT_EQ(r.s[0], -2.5);
    EXPECT_EQ(r.e[0], 0.0);
    EXPECT_EQ(r.u(0, 0), 1.0);
    EXPECT_EQ(r.v(0, 0), 1.0);
  }
  {
    SCOPED_TRACE("1x2");
    Matrix x(1, 2);
    x(0, 0) = 3.0;
    x(0, 1) = -4.0;
    const Reduction r = Reduce(x, 11);
    EXPECT_EQ(r.b.mb, 2);
    EXPECT_EQ(r.s[0], 3.0);
    EXPECT_EQ(r.s[1], 0.0);
    EXPECT_EQ(r.e[0], -4.0);
    EXPECT_EQ(r.e[1], 0.0);
    EXPECT_EQ(r.u(0, 0), 1.0);
    EXPECT_TRUE(testing_support::MaxDiff(r.v, testing_support::Identity(2)) == 0.0);
  }
  {
    SCOPED_TRACE("3x1");
    Matrix x(3, 1);
    x(0, 0) = 0.0;
    x(1, 0) = 3.0;
    x(2, 0) = 4.0;
    const Reduction r = Reduce(x, 11);
    EXPECT_EQ(r.b.mb, 1);
    EXPECT_DOUBLE_EQ(r.s[0], -5.0);  // zero pivot: minus the norm
    EXPECT_EQ(r.e[0], 0.0);
    EXPECT_EQ(r.v(0, 0), 1.0);
  }
}

// s(l) has the sign opposite to the pivot, and is minus the norm for a zero
// pivot (negative zero included); a column that is zero from the diagonal down
// gives s(l) = -0 and the identity column in U.
TEST(ReduceToBidiagonal, SignConventionAndZeroColumns) {
  struct PivotCase {
    const char* name;
    double pivot;
    double below;  // the other entries of column 1
    double expect_s1;
    bool expect_negative_zero;
  };
  const PivotCase kCases[] = {
      {"positive pivot", 3.0, 0.0, -3.0, false},
      {"negative pivot", -3.0, 0.0, 3.0, false},
      {"zero pivot", 0.0, 2.0, -std::sqrt(12.0), false},
      {"negative zero pivot", -0.0, 2.0, -std::sqrt(12.0), false},
      {"zero column", 0.0, 0.0, 0.0, true},
      {"negative zeros", -0.0, -0.0, 0.0, true},
  };
  for (const PivotCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Matrix x = testing_support::RandomMatrix(4, 3, 7);
    x(0, 0) = c.pivot;
    for (int i = 1; i < 4; ++i) x(i, 0) = c.below;
    const Reduction r = Reduce(x, 11);
    EXPECT_DOUBLE_EQ(r.s[0], c.expect_s1);
    if (c.expect_negative_zero) {
      EXPECT_TRUE(std::signbit(r.s[0]));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(r.u(i, 0), i == 0 ? 1.0 : 0.0);
    }
    const Matrix utxv =
        testing_support::Multiply(testing_support::Multiply(testing_support::Transpose(r.u), x), r.v);
    EXPECT_LE(testing_support::MaxDiff(utxv, BidiagonalOf(r, 4, 3)), Allowance(x));
    EXPECT_LE(testing_support::OrthonormalityError(r.u), OrthoAllowance(4));
  }

  // A zero column in the middle and a zero row remainder: identity columns,
  // and the factors still reduce X.
  Matrix x = testing_support::RandomMatrix(6, 5, 9);
  for (int i = 0; i < 6; ++i) x(i, 2) = 0.0;
  for (int j = 0; j < 5; ++j) x(5, j) = 0.0;
  const Reduction r = Reduce(x, 11);
  const Matrix utxv =
      testing_support::Multiply(testing_support::Multiply(testing_support::Transpose(r.u), x), r.v);
  EXPECT_LE(testing_support::MaxDiff(utxv, BidiagonalOf(r, 6, 5)), Allowance(x));
  EXPECT_LE(testing_support::OrthonormalityError(r.u), OrthoAllowance(6));
  EXPECT_LE(testing_support::OrthonormalityError(r.v), OrthoAllowance(5));

  // A matrix that is zero: every reflection is skipped.
  const Reduction z = Reduce(Matrix(3, 4), 11);
  for (int k = 0; k < z.b.mb; ++k) EXPECT_EQ(z.s[k], 0.0);
  EXPECT_TRUE(testing_support::MaxDiff(z.u, testing_support::Identity(3)) == 0.0);
  EXPECT_TRUE(testing_support::MaxDiff(z.v, testing_support::Identity(4)) == 0.0);
}

// A column, or a row remainder, whose norm lies below 2^-1024 in an ordinary
// matrix: the reciprocal of the norm overflows, and the former reduction made
// the vector infinite and NaN. It is scaled up by a power of two for its
// reflection: everything stays finite, s(1) (or e(1)) is minus the signed
// norm as dnrm2 gives it, and U and V reduce X as for any matrix.
TEST(ReduceToBidiagonal, NormsWhoseReciprocalsOverflow) {
  struct Case {
    const char* name;
    std::vector<double> tiny;  // column 1, or row 1 from column 2 on
    bool row;
  };
  const double kDenormMin = std::numeric_limits<double>::denorm_min();
  const Case kCases[] = {
      {"one entry 1e-309 below the pivot", {0, 0, 1e-309, 0, 0}, false},
      {"the pivot 1e-309", {-1e-309, 0, 0, 0, 0}, false},
      {"the smallest subnormal", {0, kDenormMin, 0, 0, 0}, false},
      {"several subnormal entries", {1e-310, -3e-311, 2e-312, kDenormMin, -7e-320}, false},
      {"a norm just below 2^-1024", {0x1.fffffp-1025, 0, 0, 0, 0}, false},
      {"a row remainder of subnormal entries", {-2e-310, 5e-311, 1e-323}, true},
      {"a row remainder 1e-309", {0, 1e-309, 0}, true},
  };
  const int one = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Matrix x = testing_support::RandomMatrix(5, 4, 11);
    const int len = static_cast<int>(c.tiny.size());
    for (int k = 0; k < len; ++k) {
      if (c.row) {
        x(0, k + 1) = c.tiny[k];
      } else {
        x(k, 0) = c.tiny[k];
      }
    }
    // A row: column 1 is (1, 0, ..., 0), whose reflection only negates row 1.
    if (c.row)
      for (int i = 0; i < 5; ++i) x(i, 0) = i == 0 ? 1.0 : 0.0;
    const double nrm = dnrm2_(&len, c.tiny.data(), &one);
    ASSERT_GT(nrm, 0.0);
    ASSERT_TRUE(std::isinf(1.0 / nrm));
    const Reduction r = Reduce(x, 11);
    const double first = c.row ? -c.tiny[0] : c.tiny[0];  // row 1 is negated
    const double expect = -(first != 0.0 ? std::copysign(nrm, first) : nrm);
    EXPECT_EQ(c.row ? r.e[0] : r.s[0], expect);
    for (int k = 0; k < r.b.mb; ++k) {
      EXPECT_TRUE(std::isfinite(r.s[k])) << "s(" << k + 1 << ")";
      EXPECT_TRUE(std::isfinite(r.e[k])) << "e(" << k + 1 << ")";
    }
    const Matrix utxv = testing_support::Multiply(
        testing_support::Multiply(testing_support::Transpose(r.u), x), r.v);
    EXPECT_LE(testing_support::MaxDiff(utxv, BidiagonalOf(r, 5, 4)), Allowance(x));
    EXPECT_LE(testing_support::OrthonormalityError(r.u), OrthoAllowance(5));
    EXPECT_LE(testing_support::OrthonormalityError(r.v), OrthoAllowance(4));
  }
}

}  // namespace
