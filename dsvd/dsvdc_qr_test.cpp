// Tests of dsvdc as a whole and of its second phase (DiagonalizeBidiagonal):
// the decomposition of matrices of every kind, hard ones among them (values
// that need more than 30 QR steps); the corner cases of the QR iteration,
// driven with constructed bidiagonal matrices; when the iteration gives up,
// and that runs which converged under the former rule keep their bits;
// termination on NaN and on overflow; the sweep kernel against the reference
// drot; and which BLAS the run really uses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dsvd/blas.h"
#include "dsvd/dsvdc.h"
#include "dsvd/dsvdc_internal.h"
#include "tests/dsvdc_test_util.h"

namespace {

using testing_support::kSentinel;
using testing_support::Matrix;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Svd {
  std::vector<double> s, e;
  Matrix u, v;
  int info = -1;
};

// The outputs of dsvdc for an n x p matrix, u and v larger than needed and
// everything around the values filled with sentinels.
Svd OutputsWithSentinels(int n, int p) {
  Svd r;
  r.u = Matrix(n, n, n + 1, kNaN);
  r.v = Matrix(p, p, p + 2, kNaN);
  r.s.assign(std::max(n + 1, p) + 2, kSentinel);
  r.e.assign(p + 2, kSentinel);
  return r;
}

// dsvdc on a copy of x, with u and v larger than needed (sentinels around).
Svd RunDsvdc(const Matrix& x, int job = 11) {
  const int n = x.rows;
  const int p = x.cols;
  Matrix xc = x;
  Svd r = OutputsWithSentinels(n, p);
  std::vector<double> work(n + 2, kSentinel);
  dsvdc(xc.data(), &xc.ld, &n, &p, r.s.data(), r.e.data(), r.u.data(), &r.u.ld, r.v.data(), &r.v.ld,
        work.data(), &job, &r.info);
  return r;
}

// The two phases of dsvdc (job 11) on a copy of x, as RunDsvdc lays them out,
// with the given options of the QR iteration.
Svd RunPhases(const Matrix& x, dsvdc_detail::QrOptions options,
              dsvdc_detail::QrCounts* counts = nullptr) {
  options.counts = counts;
  const int n = x.rows;
  const int p = x.cols;
  Matrix xc = x;
  Svd r = OutputsWithSentinels(n, p);
  std::vector<double> work(n + 2, kSentinel);
  const dsvdc_detail::Bidiagonal b =
      dsvdc_detail::ReduceToBidiagonal(xc.data(), xc.ld, n, p, r.s.data(), r.e.data(), r.u.data(),
                                       r.u.ld, r.v.data(), r.v.ld, work.data(), 11);
  r.info = dsvdc_detail::DiagonalizeBidiagonal(n, p, r.s.data(), r.e.data(), r.u.data(), r.u.ld,
                                               r.v.data(), r.v.ld, b, options);
  return r;
}

// The former rule: give up after 30 QR steps without a convergence, whatever
// the values.
dsvdc_detail::QrOptions FormerRule() {
  dsvdc_detail::QrOptions options;
  options.former_give_up_rule = true;
  return options;
}

// The phase two alone on the bidiagonal matrix (d, f), with u (n x n) and v
// (p x p) starting as identities.
Svd RunPhaseTwo(int n, int p, const std::vector<double>& d, const std::vector<double>& f,
                bool makeu = true, bool makev = true, dsvdc_detail::QrOptions options = {},
                dsvdc_detail::QrCounts* counts = nullptr) {
  options.counts = counts;
  Svd r;
  r.s = d;
  r.e = f;
  r.e.resize(d.size(), 0.0);
  r.u = testing_support::Identity(n);
  r.v = testing_support::Identity(p);
  dsvdc_detail::Bidiagonal b;
  b.mb = static_cast<int>(d.size());
  b.makeu = makeu;
  b.makev = makev;
  r.info = dsvdc_detail::DiagonalizeBidiagonal(n, p, r.s.data(), r.e.data(), r.u.data(), r.u.ld,
                                               r.v.data(), r.v.ld, b, options);
  return r;
}

// U S V^T, with S the n x p matrix of the values s(1..min(n, p)).
Matrix Reconstruct(const Svd& r, int n, int p) {
  const int k = std::min(n, p);
  Matrix us(n, k);
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < n; ++i) us(i, j) = r.u(i, j) * r.s[j];
  return testing_support::Multiply(us, testing_support::Transpose(testing_support::LeadingColumns(r.v, k)));
}

// Checks that r is a singular value decomposition of x: info 0, values
// non-negative and non-increasing, e zero, U and V orthonormal, U S V^T = X.
void ExpectDecomposition(const Matrix& x, const Svd& r) {
  const int n = x.rows;
  const int p = x.cols;
  const int mb = std::min(p, n + 1);
  ASSERT_EQ(r.info, 0);
  for (int k = 0; k < mb; ++k) {
    EXPECT_GE(r.s[k], 0.0) << "s(" << k + 1 << ")";
    if (k > 0) {
      EXPECT_LE(r.s[k], r.s[k - 1]) << "s(" << k + 1 << ")";
    }
    EXPECT_EQ(r.e[k], 0.0) << "e(" << k + 1 << ")";
  }
  for (size_t k = mb; k < r.s.size(); ++k) EXPECT_EQ(r.s[k], kSentinel) << "s(" << k + 1 << ")";
  // U S V^T is seen within 3 units of rounding of the norm; each rotation
  // adds to the departure from orthonormality, which is seen up to about
  // max(n, p) units.
  const double norm = std::max(testing_support::FrobeniusNorm(x), DBL_MIN);
  const double size = std::max(n, p);
  EXPECT_LE(testing_support::MaxDiff(Reconstruct(r, n, p), x), 8.0 * DBL_EPSILON * norm);
  EXPECT_LE(testing_support::OrthonormalityError(r.u), (4.0 + 2.0 * size) * DBL_EPSILON);
  EXPECT_LE(testing_support::OrthonormalityError(r.v), (4.0 + 2.0 * size) * DBL_EPSILON);
  EXPECT_TRUE(testing_support::SentinelsIntact(r.u));
  EXPECT_TRUE(testing_support::SentinelsIntact(r.v));
}

// An orthogonal matrix: the product of the reflections that reduce a random
// matrix (taken from a decomposition of it).
Matrix RandomOrthogonal(int order, uint64_t seed) {
  return RunDsvdc(testing_support::RandomMatrix(order, order, seed)).u;
}

Matrix WithValues(int n, int p, const std::vector<double>& values, uint64_t seed) {
  Matrix d(n, p);
  for (size_t k = 0; k < values.size(); ++k) d(k, k) = values[k];
  return testing_support::Multiply(testing_support::Multiply(RandomOrthogonal(n, seed), d),
                              testing_support::Transpose(RandomOrthogonal(p, seed + 1)));
}

struct MatrixCase {
  const char* name;
  Matrix x;
};

// `count` values in [-1, 1) times 2^-k, the same for a seed whatever k. They
// are multiples of 2^-52 before the scaling, so they stay exact up to k = 1022.
std::vector<double> TinyValues(int count, uint64_t seed, int k) {
  const Matrix m = testing_support::RandomMatrix(count, 1, seed);
  std::vector<double> values(count);
  for (int i = 0; i < count; ++i) values[i] = std::ldexp(m(i, 0), -k);
  return values;
}

// x times 2^k (exact where the entries stay normal).
Matrix TimesPowerOfTwo(Matrix x, int k) {
  for (int j = 0; j < x.cols; ++j)
    for (int i = 0; i < x.rows; ++i) x(i, j) = std::ldexp(x(i, j), k);
  return x;
}

std::vector<MatrixCase> KindsOfMatrices() {
  std::vector<MatrixCase> cases;
  const int kShapes[][2] = {{1, 1},   {1, 2}, {1, 9}, {9, 1},   {2, 2}, {6, 6},  {30, 20},
                            {20, 30}, {5, 6}, {5, 8}, {80, 80}, {3, 2}, {64, 65}};
  uint64_t seed = 300;
  for (const auto& sh : kShapes)
    cases.push_back({"random", testing_support::RandomMatrix(sh[0], sh[1], seed++)});

  // Rank 3 in a 20 x 15 matrix.
  Matrix a = testing_support::RandomMatrix(20, 3, seed++);
  Matrix b = testing_support::RandomMatrix(3, 15, seed++);
  cases.push_back({"rank 3", testing_support::Multiply(a, b)});
  // Rows and columns graded from 1e-150 to 1e150.
  Matrix g = testing_support::RandomMatrix(12, 10, seed++);
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 12; ++i) g(i, j) *= std::pow(10.0, -150.0 + 300.0 * (i + j) / 20.0);
  cases.push_back({"graded", g});
  // Repeated values: 3, 3, 3, 1, 1 and a zero.
  cases.push_back({"repeated", WithValues(8, 6, {3, 3, 3, 1, 1, 0}, seed++)});
  // Values spread over many orders of magnitude.
  cases.push_back(
      {"ill-conditioned",
       WithValues(10, 10, {1, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15, 1e-18, 1e-21, 1e-24, 1e-27},
                  seed++)});
  // Zero matrix, zero column, zero row.
  cases.push_back({"zero", Matrix(4, 3)});
  Matrix zc = testing_support::RandomMatrix(7, 5, seed++);
  for (int i = 0; i < 7; ++i) zc(i, 0) = 0.0;
  cases.push_back({"zero first column", zc});
  Matrix zr = testing_support::RandomMatrix(5, 7, seed++);
  for (int j = 0; j < 7; ++j) zr(4, j) = 0.0;
  cases.push_back({"zero last row", zr});
  // Tiny and huge scales that stay finite.
  Matrix tiny = testing_support::RandomMatrix(6, 5, seed++);
  for (double& t : tiny.a)
    if (t != kSentinel) t *= 1e-300;
  cases.push_back({"tiny", tiny});
  Matrix huge = testing_support::RandomMatrix(6, 5, seed++);
  for (double& t : huge.a)
    if (t != kSentinel) t *= 1e300;
  cases.push_back({"huge", huge});
  // Already diagonal and already bidiagonal.
  cases.push_back({"diagonal", testing_support::Bidiag(5, 5, {1, -4, 2, -0.5, 3}, {})});
  cases.push_back({"bidiagonal", testing_support::Bidiag(6, 6, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1})});
  // Ordinary matrices with tiny parts: a column whose norm lies below 2^-1024
  // (its reciprocal overflowed, and the column became infinite and NaN); a
  // diagonal value below it; a 6 x 6 bidiagonal block of values near 1e-308
  // below a value 1, which splits off and whose QR steps stalled.
  Matrix tc = testing_support::RandomMatrix(30, 20, seed++);
  for (int i = 0; i < 30; ++i) tc(i, 0) = i == 4 ? 1e-309 : 0.0;
  cases.push_back({"one entry 1e-309 in the first column", tc});
  cases.push_back({"diag(1, 1e-310, 1)", testing_support::Bidiag(3, 3, {1, 1e-310, 1}, {})});
  std::vector<double> d = TinyValues(6, seed++, 1023), f = TinyValues(5, seed++, 1023);
  d.insert(d.begin(), 1.0);
  f.insert(f.begin(), 0.0);
  cases.push_back(
      {"diag(1, B), B bidiagonal 6x6 near 2^-1023", testing_support::Bidiag(7, 7, d, f)});
  // Rank 3 with entries near 2^-922: its zero values come out near 2^-975, a
  // rotation among them had a subnormal r, and V lost its orthogonality
  // (0.67).
  Matrix r3 = testing_support::Multiply(testing_support::RandomMatrix(20, 3, 900),
                                        testing_support::RandomMatrix(3, 15, 901));
  cases.push_back({"rank 3 near 2^-922", TimesPowerOfTwo(r3, -922)});
  return cases;
}

TEST(Dsvdc, DecomposesMatricesOfEveryKind) {
  for (const MatrixCase& c : KindsOfMatrices()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x.rows) + "x" +
                 std::to_string(c.x.cols));
    ExpectDecomposition(c.x, RunDsvdc(c.x));
  }
}

// u and v never feed back into s and e: the values are the same bits whatever
// is built, and each factor is the same bits whether or not the other is.
TEST(Dsvdc, ValuesDoNotDependOnTheJob) {
  for (const MatrixCase& c : KindsOfMatrices()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x.rows) + "x" +
                 std::to_string(c.x.cols));
    const Svd all = RunDsvdc(c.x, 11);
    const Svd none = RunDsvdc(c.x, 0);
    const Svd only_v = RunDsvdc(c.x, 1);
    const Svd only_u = RunDsvdc(c.x, 10);
    EXPECT_EQ(0, std::memcmp(all.s.data(), none.s.data(), all.s.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(all.v.a.data(), only_v.v.a.data(), all.v.a.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(all.u.a.data(), only_u.u.a.data(), all.u.a.size() * sizeof(double)));
    EXPECT_EQ(none.info, all.info);
  }
}

// With no rows or no columns there is nothing to decompose: nothing is
// written but info.
TEST(Dsvdc, EmptyMatrixWritesNothing) {
  const int kDims[][2] = {{0, 3}, {3, 0}, {0, 0}, {-1, 2}};
  for (const auto& d : kDims) {
    SCOPED_TRACE(std::to_string(d[0]) + "x" + std::to_string(d[1]));
    std::vector<double> x(16, kSentinel), s(8, kSentinel), e(8, kSentinel), u(16, kSentinel),
        v(16, kSentinel), work(8, kSentinel);
    const int ld = 4, job = 11;
    int info = -7;
    dsvdc(x.data(), &ld, &d[0], &d[1], s.data(), e.data(), u.data(), &ld, v.data(), &ld,
          work.data(), &job, &info);
    EXPECT_EQ(info, 0);
    for (const auto* vec : {&x, &s, &e, &u, &v, &work})
      for (double value : *vec) EXPECT_EQ(value, kSentinel);
  }
}

// mb = 1: one pass of case 4; a negative value is negated with its column of
// v only, when v is built.
TEST(DiagonalizeBidiagonal, SingleValue) {
  struct Case {
    double s;
    bool makev;
    double expect_v;
  };
  const Case kCases[] = {
      {-3.0, true, -1.0}, {-3.0, false, 1.0}, {3.0, true, 1.0}, {0.0, true, 1.0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.s) + (c.makev ? " with v" : " without v"));
    const Svd r = RunPhaseTwo(1, 1, {c.s}, {}, true, c.makev);
    EXPECT_EQ(r.info, 0);
    EXPECT_EQ(r.s[0], std::fabs(c.s));
    EXPECT_EQ(r.u(0, 0), 1.0);
    EXPECT_EQ(r.v(0, 0), c.expect_v);
  }
}

// A diagonal B: no rotation at all; negative values are negated with their
// column of v, and the values are sorted with their columns of u and v.
TEST(DiagonalizeBidiagonal, DiagonalMatrixIsSignedAndSorted) {
  const Svd r = RunPhaseTwo(4, 4, {-1.0, 3.0, -2.0, 0.5}, {0, 0, 0, 0});
  ASSERT_EQ(r.info, 0);
  EXPECT_EQ(r.s, (std::vector<double>{3.0, 2.0, 1.0, 0.5}));
  // Value k came from column from[k], with sign sign[k] in v.
  const int from[] = {1, 2, 0, 3};
  const double sign[] = {1.0, -1.0, -1.0, 1.0};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r.u(i, k), i == from[k] ? 1.0 : 0.0);
      EXPECT_EQ(r.v(i, k), i == from[k] ? sign[k] : 0.0);
    }
  }
}

// Equal values are never exchanged: a new value stops in front of the first
// final value that is not larger.
TEST(DiagonalizeBidiagonal, EqualValuesAreNotExchanged) {
  struct Case {
    const char* name;
    std::vector<double> d;
    std::vector<double> expect_s;
    std::vector<int> from;  // original column of each final column
    std::vector<double> vsign;
  };
  const Case kCases[] = {
      {"negated equal", {-1.0, 1.0}, {1.0, 1.0}, {0, 1}, {-1.0, 1.0}},
      {"two equal below a larger", {2.0, 2.0, 3.0}, {3.0, 2.0, 2.0}, {2, 0, 1}, {1, 1, 1}},
      {"zero and negative zero", {0.0, -0.0}, {0.0, 0.0}, {0, 1}, {1, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int m = static_cast<int>(c.d.size());
    const Svd r = RunPhaseTwo(m, m, c.d, std::vector<double>(m, 0.0));
    ASSERT_EQ(r.info, 0);
    for (int k = 0; k < m; ++k) {
      EXPECT_EQ(r.s[k], c.expect_s[k]);
      for (int i = 0; i < m; ++i) {
        EXPECT_EQ(r.u(i, k), i == c.from[k] ? 1.0 : 0.0) << "u " << i << "," << k;
        EXPECT_EQ(r.v(i, k), i == c.from[k] ? c.vsign[k] : 0.0) << "v " << i << "," << k;
      }
    }
  }
}

// A value that converges as negative zero stays negative zero and its column
// of v is not negated; in the ordering it counts as zero.
TEST(DiagonalizeBidiagonal, NegativeZeroIsNotNegated) {
  const Svd r = RunPhaseTwo(2, 2, {-0.0, 1.0}, {0.0, 0.0});
  ASSERT_EQ(r.info, 0);
  EXPECT_EQ(r.s[0], 1.0);
  EXPECT_EQ(r.s[1], 0.0);
  EXPECT_TRUE(std::signbit(r.s[1]));
  EXPECT_EQ(r.v(0, 1), 1.0);  // the old column 1, not negated
  EXPECT_EQ(r.v(1, 0), 1.0);
  EXPECT_EQ(r.u(0, 1), 1.0);
  EXPECT_EQ(r.u(1, 0), 1.0);
}

// p > n: s(n+1) = 0 from the start, so the first pass is case 1, whose
// rotations go to v only; u (one column here, with nothing around it) is
// left as the reduction built it.
TEST(DiagonalizeBidiagonal, WideMatrixDeflatesTheZeroValueFirst) {
  const Svd r = RunPhaseTwo(1, 2, {3.0, 0.0}, {4.0, 0.0});
  ASSERT_EQ(r.info, 0);
  EXPECT_DOUBLE_EQ(r.s[0], 5.0);
  EXPECT_EQ(r.s[1], 0.0);
  EXPECT_EQ(r.e[0], 0.0);
  EXPECT_EQ(r.u(0, 0), 1.0);
  // B = [3 4] = U S V^T.
  EXPECT_NEAR(r.v(0, 0) * 5.0, 3.0, 4 * DBL_EPSILON * 5);
  EXPECT_NEAR(r.v(1, 0) * 5.0, 4.0, 4 * DBL_EPSILON * 5);
  EXPECT_LE(testing_support::OrthonormalityError(r.v), 4 * DBL_EPSILON);

  // The same through dsvdc, with a u of exactly one element plus sentinels.
  Matrix x(1, 2);
  x(0, 0) = 3.0;
  x(0, 1) = 4.0;
  const Svd d = RunDsvdc(x);
  ExpectDecomposition(x, d);
  EXPECT_EQ(d.u(0, 0), 1.0);
}

// An exact zero inside the block with a non-negligible last value: case 2,
// whose rotations go to u only; v is only permuted by the ordering.
TEST(DiagonalizeBidiagonal, ZeroInsideTheBlockSplitsWithRotationsOnU) {
  const Svd r = RunPhaseTwo(2, 2, {0.0, 2.0}, {1.0, 0.0});
  ASSERT_EQ(r.info, 0);
  EXPECT_DOUBLE_EQ(r.s[0], std::sqrt(5.0));
  EXPECT_EQ(r.s[1], 0.0);
  EXPECT_EQ(r.e[0], 0.0);
  EXPECT_EQ(r.v(0, 0), 0.0);
  EXPECT_EQ(r.v(1, 0), 1.0);
  EXPECT_EQ(r.v(0, 1), 1.0);
  EXPECT_EQ(r.v(1, 1), 0.0);
  EXPECT_LE(testing_support::OrthonormalityError(r.u), 4 * DBL_EPSILON);
  const Matrix b = testing_support::Bidiag(2, 2, {0.0, 2.0}, {1.0});
  Svd check = r;
  EXPECT_LE(testing_support::MaxDiff(Reconstruct(check, 2, 2), b), 8 * DBL_EPSILON);
  // The first column of u carries the row mix: u(:,1) * sqrt(5) = (1, 2).
  EXPECT_NEAR(std::fabs(r.u(0, 0)) * std::sqrt(5.0), 1.0, 8 * DBL_EPSILON);
}

// A 2 x 2 block whose values have nearly equal magnitudes and opposite signs,
// [2, -1.25*2^-50; 0, -(2 - 3*2^-52)] (met in a 7 x 7 matrix with seven equal
// singular values). With the shift subtracted from (sl + sm)(sl - sm) every QR
// step only swapped the signs of the two values and left e(1) as it was, until
// the iteration limit; with Wilkinson's shift added, the block splits.
TEST(DiagonalizeBidiagonal, NearlyOppositeValuesConverge) {
  const double d1 = 0x1p+1, d2 = -0x1.ffffffffffffdp+0, f1 = -0x1.4p-50;
  const Svd r = RunPhaseTwo(2, 2, {d1, d2}, {f1, 0.0});
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(r.e[0], 0.0);
  EXPECT_GE(r.s[0], r.s[1]);
  EXPECT_GE(r.s[1], 0.0);
  EXPECT_LE(testing_support::MaxDiff(Reconstruct(r, 2, 2), testing_support::Bidiag(2, 2, {d1, d2}, {f1})),
            8 * DBL_EPSILON);
}

// A block whose values all lie below where QR steps stall (2^-969) is scaled
// up for its steps, and back as its values converge: the block times 2^-k is
// decomposed as the block, scaled, with the same u and v bits and s(i) =
// ldexp(s_B(i), -k). The former iteration gave up on most of these (its steps
// could not make e negligible) or lost bits in the rotations. The values are
// multiples of 2^-52 before the scaling, so the block stays exact up to
// k = 1022.
TEST(DiagonalizeBidiagonal, TinyBlockIsDecomposedAsTheBlockScaled) {
  uint64_t seed = 1200;
  for (int order : {2, 3, 6, 20, 60}) {
    const uint64_t dseed = seed++, fseed = seed++;
    const Svd ordinary =
        RunPhaseTwo(order, order, TinyValues(order, dseed, 0), TinyValues(order - 1, fseed, 0));
    ASSERT_EQ(ordinary.info, 0);
    for (int k : {970, 1000, 1015, 1022}) {
      SCOPED_TRACE("order " + std::to_string(order) + ", times 2^-" + std::to_string(k));
      const Svd r =
          RunPhaseTwo(order, order, TinyValues(order, dseed, k), TinyValues(order - 1, fseed, k));
      EXPECT_EQ(r.info, 0);
      for (int i = 0; i < order; ++i) {
        const double expect = std::ldexp(ordinary.s[i], -k);
        EXPECT_EQ(0, std::memcmp(&r.s[i], &expect, sizeof expect)) << "s(" << i + 1 << ")";
      }
      EXPECT_EQ(0, std::memcmp(r.u.a.data(), ordinary.u.a.data(), r.u.a.size() * sizeof(double)));
      EXPECT_EQ(0, std::memcmp(r.v.a.data(), ordinary.v.a.data(), r.v.a.size() * sizeof(double)));
    }
  }
}

// A tiny block on which the iteration gives up (the bound on QR steps set
// low) hands back its unfinished part scaled back, as the same block at an
// ordinary scale leaves it, scaled.
TEST(DiagonalizeBidiagonal, GivingUpScalesTheTinyBlockBack) {
  dsvdc_detail::QrOptions options;
  options.total_qr_steps = 1;
  const Svd ordinary = RunPhaseTwo(6, 6, TinyValues(6, 1300, 0), TinyValues(5, 1301, 0), true,
                                   true, options);
  const Svd r = RunPhaseTwo(6, 6, TinyValues(6, 1300, 1000), TinyValues(5, 1301, 1000), true, true,
                            options);
  ASSERT_GT(ordinary.info, 1);
  EXPECT_EQ(r.info, ordinary.info);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(r.s[i], std::ldexp(ordinary.s[i], -1000));
    EXPECT_EQ(r.e[i], std::ldexp(ordinary.e[i], -1000));
  }
}

// When the iteration gives up, with info = mb, the values that converged
// before stand sorted behind, with their columns, and nothing is undone.
// Three ways there: a NaN in e(1), which stalls the top block and is found
// once 30 QR steps have passed without a convergence; the former
// rule, which gave up after those 30 steps whatever the values, on a finite
// bidiagonal graded the wrong way for a chase from the top (s(i) = 6^(i-1),
// e(i) = 2*6^(i-1/2), order 40), one of whose values needs over 50 QR steps;
// and the bound on the QR steps of the call, set low. With the default
// limits that bidiagonal converges.
TEST(DiagonalizeBidiagonal, GivingUpLeavesTheTailSorted) {
  {
    SCOPED_TRACE("NaN superdiagonal");
    dsvdc_detail::QrCounts counts;
    const Svd r = RunPhaseTwo(4, 4, {1.0, 2.0, 3.0, -5.0}, {kNaN, 0.0, 0.0, 0.0}, true, true,
                              {}, &counts);
    EXPECT_EQ(r.info, 2);
    EXPECT_EQ(counts.total, 30);
    EXPECT_EQ(r.s[2], 5.0);
    EXPECT_EQ(r.s[3], 3.0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r.v(i, 2), i == 3 ? -1.0 : 0.0);
      EXPECT_EQ(r.v(i, 3), i == 2 ? 1.0 : 0.0);
      EXPECT_EQ(r.u(i, 2), i == 3 ? 1.0 : 0.0);
      EXPECT_EQ(r.u(i, 3), i == 2 ? 1.0 : 0.0);
    }
  }

  const int m = 40;
  std::vector<double> d(m), f(m, 0.0);
  for (int i = 0; i < m; ++i) d[i] = std::pow(6.0, i);
  for (int i = 0; i + 1 < m; ++i) f[i] = 2.0 * std::pow(6.0, i + 0.5);
  dsvdc_detail::QrOptions bound;
  bound.total_qr_steps = 40;
  struct Case {
    const char* name;
    dsvdc_detail::QrOptions options;
  };
  for (const Case& c : {Case{"graded bidiagonal, former rule", FormerRule()},
                        Case{"graded bidiagonal, 40 QR steps in all", bound}}) {
    SCOPED_TRACE(c.name);
    dsvdc_detail::QrCounts counts;
    const Svd r = RunPhaseTwo(m, m, d, f, true, true, c.options, &counts);
    ASSERT_GT(r.info, 0);
    ASSERT_LT(r.info, m);
    if (c.options.former_give_up_rule) {
      EXPECT_EQ(counts.most_between, 30);
    } else {
      EXPECT_EQ(counts.total, c.options.total_qr_steps);
    }
    // The finished tail: non-negative, non-increasing.
    for (int k = r.info; k < m; ++k) {
      EXPECT_GE(r.s[k], 0.0);
      if (k + 1 < m) {
        EXPECT_GE(r.s[k], r.s[k + 1]);
      }
    }
    // Nothing is undone: the factors still hold every rotation applied.
    EXPECT_LE(testing_support::OrthonormalityError(r.u), 64 * DBL_EPSILON);
    EXPECT_LE(testing_support::OrthonormalityError(r.v), 64 * DBL_EPSILON);
  }
  {
    SCOPED_TRACE("graded bidiagonal, default limits");
    dsvdc_detail::QrCounts counts;
    const Svd r = RunPhaseTwo(m, m, d, f, true, true, {}, &counts);
    EXPECT_GE(counts.most_between, 30);
    ExpectDecomposition(testing_support::Bidiag(m, m, d, f), r);
  }
}

struct NonFiniteCase {
  const char* name;
  Matrix x;
  // A NaN entry; an infinite entry; finite entries near 1.5e308, whose norms
  // overflow in the two phases (dsvdc scales them down first).
  enum Kind { kNaN, kInfinite, kHuge } kind;
};

std::vector<NonFiniteCase> NonFiniteMatrices() {
  std::vector<NonFiniteCase> cases;
  Matrix a(1, 2);
  a(0, 0) = kNaN;
  a(0, 1) = 1.0;
  cases.push_back({"NaN and 1", a, NonFiniteCase::kNaN});
  Matrix b = testing_support::RandomMatrix(5, 4, 77);
  b(2, 1) = kNaN;
  cases.push_back({"one NaN in 5x4", b, NonFiniteCase::kNaN});
  Matrix c = testing_support::RandomMatrix(3, 6, 78);
  c(0, 5) = kNaN;
  cases.push_back({"one NaN in 3x6", c, NonFiniteCase::kNaN});
  Matrix h(3, 3, 0, 1.5e308);
  cases.push_back({"all 1.5e308", h, NonFiniteCase::kHuge});
  Matrix h2 = testing_support::RandomMatrix(4, 5, 79);
  for (double& t : h2.a)
    if (t != kSentinel) t *= 1.5e308;
  cases.push_back({"random near 1.5e308", h2, NonFiniteCase::kHuge});
  Matrix h3(2, 2);
  h3(0, 0) = 1.5e308;
  h3(1, 0) = 1.5e308;
  h3(0, 1) = 1.5e308;
  h3(1, 1) = -1.5e308;
  cases.push_back({"2x2 near 1.5e308", h3, NonFiniteCase::kHuge});
  Matrix h4(1, 2, 0, 1.5e308);
  cases.push_back({"1x2 near 1.5e308", h4, NonFiniteCase::kHuge});
  Matrix inf = testing_support::RandomMatrix(4, 4, 80);
  inf(1, 2) = std::numeric_limits<double>::infinity();
  cases.push_back({"an infinite entry", inf, NonFiniteCase::kInfinite});
  return cases;
}

// NaN and infinite input must end: with n = 1, p = 2 and entries NaN and 1,
// case 1 would repeat for ever. A NaN reaches every value, none converges,
// and the phase gives up with info = mb; an infinite entry shows in the
// values. Neither is scaled.
TEST(Dsvdc, EndsOnNaNAndInfinity) {
  for (const NonFiniteCase& k : NonFiniteMatrices()) {
    if (k.kind == NonFiniteCase::kHuge) continue;  // see ScaledCopiesDecomposeAsTheMatrixScaled
    SCOPED_TRACE(k.name);
    const Svd r = RunDsvdc(k.x);
    const int mb = std::min(k.x.cols, k.x.rows + 1);
    if (k.kind == NonFiniteCase::kNaN) {
      EXPECT_EQ(r.info, mb);
    } else {
      EXPECT_GE(r.info, 0);
      EXPECT_LE(r.info, mb);
      EXPECT_FALSE(
          std::all_of(r.s.begin(), r.s.begin() + mb, [](double v) { return std::isfinite(v); }));
    }
    EXPECT_TRUE(testing_support::SentinelsIntact(r.u));
    EXPECT_TRUE(testing_support::SentinelsIntact(r.v));
  }
}

// X 2^k for ordinary matrices X and scales at both ends of the range, where
// the former arithmetic overflowed or stalled, is decomposed as X, scaled: u
// and v are the bits of dsvdc(X), s(i) = ldexp(s_X(i), k) (rounded where
// subnormal, infinite beyond the largest double), info 0. dsvdc scales such a
// matrix by a power of two into its range, and inside it a power of two
// changes no bit; k = 1000 lies inside it, unscaled. The entries of X are
// multiples of 2^-52 (the random ones) or 1.5e308 2^-1000, so X 2^k is exact.
TEST(Dsvdc, ScaledCopiesDecomposeAsTheMatrixScaled) {
  struct Case {
    const char* name;
    Matrix x;
    int k;
    bool overflows;  // some value lies beyond the largest double
  };
  std::vector<Case> cases;
  // Values below 2 (a single row or column of entries below 1) never reach
  // the largest double, 2^1024 (1 - 2^-53); the others do at 2^1023.
  const int kShapes[][2] = {{12, 12}, {15, 8}, {8, 15}, {9, 1}, {1, 7}, {60, 40}};
  uint64_t seed = 1100;
  for (const auto& sh : kShapes) {
    const Matrix x = testing_support::RandomMatrix(sh[0], sh[1], seed++);
    for (int k : {-1022, -1000, -970, 1000, 1021}) cases.push_back({"random", x, k, false});
    cases.push_back({"random", x, 1023, sh[0] > 1 && sh[1] > 1});
  }
  Matrix rank3 = testing_support::Multiply(testing_support::RandomMatrix(20, 3, seed),
                                           testing_support::RandomMatrix(3, 15, seed + 1));
  for (int k : {-1010, 1018}) cases.push_back({"rank 3", rank3, k, false});
  cases.push_back({"rank 3", rank3, 1022, true});
  for (const NonFiniteCase& c : NonFiniteMatrices())
    if (c.kind == NonFiniteCase::kHuge)
      cases.push_back({c.name, TimesPowerOfTwo(c.x, -1000), 1000, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x.rows) + "x" +
                 std::to_string(c.x.cols) + " times 2^" + std::to_string(c.k));
    const Matrix scaled = TimesPowerOfTwo(c.x, c.k);
    ASSERT_EQ(0, testing_support::MaxDiff(TimesPowerOfTwo(scaled, -c.k), c.x));
    const Svd ordinary = RunDsvdc(c.x);
    const Svd r = RunDsvdc(scaled);
    ASSERT_EQ(ordinary.info, 0);
    EXPECT_EQ(r.info, 0);
    const int mb = std::min(c.x.cols, c.x.rows + 1);
    bool overflowed = false;
    for (int i = 0; i < mb; ++i) {
      const double expect = std::ldexp(ordinary.s[i], c.k);
      EXPECT_EQ(0, std::memcmp(&r.s[i], &expect, sizeof expect))
          << "s(" << i + 1 << ") = " << r.s[i];
      EXPECT_EQ(r.e[i], 0.0) << "e(" << i + 1 << ")";
      overflowed = overflowed || std::isinf(r.s[i]);
    }
    EXPECT_EQ(overflowed, c.overflows);
    EXPECT_EQ(0, std::memcmp(r.u.a.data(), ordinary.u.a.data(), r.u.a.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(r.v.a.data(), ordinary.v.a.data(), r.v.a.size() * sizeof(double)));
  }
}

// The power of two that dsvdc applies to the whole matrix and to a block of
// the bidiagonal matrix, at and around the bounds of dsvdc.h: inside them
// none (0); below, the one that brings the largest magnitude into [1, 2);
// above, the least that brings it to half the upper bound or below.
TEST(DsvdcRange, ScalesAtTheBounds) {
  const double below = std::nextafter(dsvdc_detail::kSmallestUnscaled, 0.0);
  const double top = dsvdc_detail::LargestUnscaled(30, 20);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double largest;
    int matrix_k;  // for a 30 x 20 matrix holding `largest` and half of it
    int block_k;
  };
  const Case kCases[] = {
      {"zero", 0.0, 0, 0},
      {"smallest subnormal", 0x1p-1074, 1074, 1074},
      {"largest subnormal", std::nextafter(DBL_MIN, 0.0), 1023, 1023},
      {"just below the lower bound", below, 970, 970},
      {"the lower bound", dsvdc_detail::kSmallestUnscaled, 0, 0},
      {"one", 1.0, 0, 0},
      {"the upper bound", top, 0, 0},
      {"just above the upper bound", std::nextafter(top, inf), -2, 0},
      {"twice the upper bound", 2 * top, -2, 0},
      {"just above twice the upper bound", std::nextafter(2 * top, inf), -3, 0},
      {"the largest double", DBL_MAX, -7, 0},
      {"infinity", inf, 0, 0},
      {"NaN", kNaN, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Matrix x(30, 20);
    x(3, 4) = -c.largest;
    x(7, 19) = c.largest / 2;
    EXPECT_EQ(dsvdc_detail::MatrixScaleExponent(x.data(), x.ld, 30, 20), c.matrix_k);
    EXPECT_EQ(dsvdc_detail::BlockScaleExponent(std::fabs(c.largest)), c.block_k);
  }
  // The upper bound: 2^1023 (1 - 2^-20) / sqrt(n p).
  EXPECT_EQ(dsvdc_detail::LargestUnscaled(1, 1), 0x1p1023 * (1 - 0x1p-20));
  EXPECT_EQ(dsvdc_detail::LargestUnscaled(16, 4), 0x1p1020 * (1 - 0x1p-20));
  EXPECT_DOUBLE_EQ(dsvdc_detail::LargestUnscaled(500, 499),
                   0x1p1023 * (1 - 0x1p-20) / std::sqrt(249500.0));
}

// x scaled by 10^(-10 k / (count - 1)) along its rows (by_rows) or columns:
// ten decades from the first to the last.
Matrix ScaledOverTenDecades(Matrix x, bool by_rows) {
  const int count = by_rows ? x.rows : x.cols;
  for (int j = 0; j < x.cols; ++j)
    for (int i = 0; i < x.rows; ++i)
      x(i, j) *= std::pow(10.0, -10.0 * (by_rows ? i : j) / (count - 1));
  return x;
}

// Kahan's matrix of order m: diag(1, s, ..., s^(m-1)) times the upper
// triangular matrix with 1 on the diagonal and -c above it, c = cos(theta),
// s = sin(theta).
Matrix Kahan(int m, double theta) {
  Matrix k(m, m);
  const double c = std::cos(theta), s = std::sin(theta);
  for (int i = 0; i < m; ++i) {
    const double row = std::pow(s, i);
    k(i, i) = row;
    for (int j = i + 1; j < m; ++j) k(i, j) = -c * row;
  }
  return k;
}

// Values spaced evenly on a log scale from `top` down to 1/top.
std::vector<double> LogSpaced(int count, double top) {
  std::vector<double> values(count);
  for (int k = 0; k < count; ++k) values[k] = std::pow(top, 1.0 - 2.0 * k / (count - 1));
  return values;
}

// Matrices on which a value needs more than 30 QR steps: when the bottom 2 x 2
// of a block is graded, the shift is lost in the rounding of the first
// element of the step, and the first values converge only linearly.
std::vector<MatrixCase> HardMatrices() {
  std::vector<MatrixCase> cases;
  cases.push_back({"values 1e8..1e-8", WithValues(120, 100, LogSpaced(100, 1e8), 500)});
  cases.push_back({"columns scaled over ten decades",
                   ScaledOverTenDecades(testing_support::RandomMatrix(90, 90, 502), false)});
  cases.push_back({"rows scaled over ten decades",
                   ScaledOverTenDecades(testing_support::RandomMatrix(90, 90, 503), true)});
  std::vector<double> clustered(100);
  uint64_t state = 504;
  for (int k = 0; k < 50; ++k)
    clustered[k] =
        1.0 + 1e-8 * (static_cast<double>(testing_support::NextRandom(state) >> 11) * 0x1.0p-52 - 1.0);
  for (int k = 0; k < 50; ++k) clustered[50 + k] = std::pow(10.0, -3.0 - 6.0 * k / 49);
  std::sort(clustered.begin(), clustered.end(), std::greater<>());
  cases.push_back(
      {"fifty values within 1e-8 of 1, fifty 1e-3..1e-9", WithValues(100, 100, clustered, 505)});
  cases.push_back({"Kahan, theta 0.5", Kahan(100, 0.5)});
  std::vector<double> d(40), f(40, 0.0);
  for (int i = 0; i < 40; ++i) d[i] = std::pow(6.0, i);
  for (int i = 0; i + 1 < 40; ++i) f[i] = 2.0 * std::pow(6.0, i + 0.5);
  cases.push_back({"bidiagonal graded upwards", testing_support::Bidiag(40, 40, d, f)});
  return cases;
}

// Each hard matrix made the former rule give up; now each is decomposed.
TEST(Dsvdc, HardMatricesAreDecomposed) {
  for (const MatrixCase& c : HardMatrices()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x.rows) + "x" +
                 std::to_string(c.x.cols));
    dsvdc_detail::QrCounts former, counts;
    EXPECT_GT(RunPhases(c.x, FormerRule(), &former).info, 0);
    const Svd r = RunPhases(c.x, {}, &counts);
    EXPECT_GE(counts.most_between, 30);
    ExpectDecomposition(c.x, r);
    // dsvdc itself gives the same.
    EXPECT_EQ(0, std::memcmp(r.s.data(), RunDsvdc(c.x).s.data(), r.s.size() * sizeof(double)));
  }
}

void ExpectSameBits(const Svd& a, const Svd& b) {
  EXPECT_EQ(a.info, b.info);
  ASSERT_EQ(a.s.size(), b.s.size());
  ASSERT_EQ(a.e.size(), b.e.size());
  ASSERT_EQ(a.u.a.size(), b.u.a.size());
  ASSERT_EQ(a.v.a.size(), b.v.a.size());
  EXPECT_EQ(0, std::memcmp(a.s.data(), b.s.data(), a.s.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(a.e.data(), b.e.data(), a.e.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(a.u.a.data(), b.u.a.data(), a.u.a.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(a.v.a.data(), b.v.a.data(), a.v.a.size() * sizeof(double)));
}

// A run that converged under the former rule, or ended on a NaN or an
// infinity, gives the same bits under the present one: s, e, u, v and info,
// after as many QR steps.
TEST(Dsvdc, RunsThatTheFormerRuleFinishedKeepTheirBits) {
  std::vector<MatrixCase> cases = KindsOfMatrices();
  const int kShapes[][2] = {{120, 100}, {100, 120}, {200, 200}};
  uint64_t seed = 700;
  for (const auto& sh : kShapes)
    cases.push_back({"random", testing_support::RandomMatrix(sh[0], sh[1], seed++)});
  for (const NonFiniteCase& c : NonFiniteMatrices()) cases.push_back({c.name, c.x});
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x.rows) + "x" +
                 std::to_string(c.x.cols));
    dsvdc_detail::QrCounts former, present;
    ExpectSameBits(RunPhases(c.x, FormerRule(), &former), RunPhases(c.x, {}, &present));
    EXPECT_EQ(former.total, present.total);
  }
}

// The reference drot, loaded on its own from the reference BLAS (whatever
// libblas.so.3 this process uses), or null when it is not installed.
dsvdc_detail::RotateFn ReferenceDrot() {
  static void* lib = dlopen("/usr/lib/x86_64-linux-gnu/blas/libblas.so.3", RTLD_NOW | RTLD_LOCAL);
  return lib ? reinterpret_cast<dsvdc_detail::RotateFn>(dlsym(lib, "drot_")) : nullptr;
}

using RotgFn = void (*)(double*, double*, double*, double*);

// Drotg gives the reference drotg's bits, and stays accurate where OpenBLAS
// 0.3.21's drotg overflows or underflows. Where r is subnormal, r is the
// reference's but c and s are not: the reference divides by the rounded r,
// and its c^2 + s^2 misses 1 by up to 2^-1074 / |r| (all of it, at (5e-324,
// 5e-324)), which showed as V not orthogonal to 3e-3 in a rank 3 matrix with
// entries near 1e-290.
TEST(Drotg, SameBitsAsReferenceAndNoOverflow) {
  const double kValues[] = {0.0,    -0.0,    1.0,    -1.0,    3.0,     -4.0,   0.5,
                            1e-300, -3e-300, 4e300,  -1e300,  1.5e308, 1e-170, 1e170,
                            5e-324, -5e-324, 1e-310, DBL_MAX, DBL_MIN, 2.0,    -2.0};
  static void* lib = dlopen("/usr/lib/x86_64-linux-gnu/blas/libblas.so.3", RTLD_NOW | RTLD_LOCAL);
  const RotgFn ref = lib ? reinterpret_cast<RotgFn>(dlsym(lib, "drotg_")) : nullptr;
  std::vector<std::pair<double, double>> pairs;
  for (double a : kValues)
    for (double b : kValues) pairs.push_back({a, b});
  uint64_t state = 11;
  for (int k = 0; k < 2000; ++k) {
    const double a =
        std::ldexp(static_cast<double>(testing_support::NextRandom(state) >> 11) * 0x1.0p-53 - 0.5,
                   static_cast<int>(testing_support::NextRandom(state) % 400) - 200);
    const double b = static_cast<double>(testing_support::NextRandom(state) >> 11) * 0x1.0p-53 - 0.5;
    pairs.push_back({a, b});
  }
  for (const auto& [a0, b0] : pairs) {
    SCOPED_TRACE(std::to_string(a0) + ", " + std::to_string(b0));
    double a = a0, b = b0, c = 0, s = 0;
    dsvdc_detail::Drotg(&a, &b, &c, &s);
    // Wherever r is finite, subnormal r included: c^2 + s^2 = 1 to within
    // rounding.
    if (std::isfinite(a)) {
      EXPECT_NEAR(c * c + s * s, 1.0, 4 * DBL_EPSILON);
    }
    // Where r is representable and not subnormal: r finite, c*a0 + s*b0 = r
    // and c*b0 - s*a0 = 0 to within rounding.
    const double scale = std::max(std::fabs(a0), std::fabs(b0));
    if (scale >= 1e-300 && scale <= 1e300) {
      EXPECT_TRUE(std::isfinite(a));
      EXPECT_NEAR(c * a0 + s * b0, a, 4 * DBL_EPSILON * scale);
      EXPECT_NEAR(c * b0 - s * a0, 0.0, 4 * DBL_EPSILON * scale);
    }
    if (ref) {
      double ra = a0, rb = b0, rc = 0, rs = 0;
      ref(&ra, &rb, &rc, &rs);
      EXPECT_EQ(0, std::memcmp(&ra, &a, sizeof a));
      if (std::fabs(a) >= DBL_MIN || a == 0.0 || !std::isfinite(a)) {
        EXPECT_EQ(0, std::memcmp(&rb, &b, sizeof b));
        EXPECT_EQ(0, std::memcmp(&rc, &c, sizeof c));
        EXPECT_EQ(0, std::memcmp(&rs, &s, sizeof s));
      }
    }
  }
}

// A sweep applied in one pass gives the same bits as the rotations applied one
// by one with the reference drot.
TEST(ApplySweep, SameBitsAsReferenceDrot) {
  const dsvdc_detail::RotateFn drot = ReferenceDrot();
  if (!drot) GTEST_SKIP() << "reference BLAS not installed";
  const int kRows[] = {1, 3, 4, 5, 15, 16, 17, 33, 100, 499, 500};
  // Up to a full sweep of the largest matrix: 499 rotations over 500 rows.
  const int kCounts[] = {1, 2, 7, 64, 65, 130, 498, 499};
  uint64_t state = 5;
  for (int rows : kRows) {
    for (int count : kCounts) {
      SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(count) + " rotations");
      const int first = 2;
      Matrix a = testing_support::RandomMatrix(rows, first + count + 2, state++, rows + 3);
      Matrix b = a;
      std::vector<double> c(count), s(count);
      for (int r = 0; r < count; ++r) {
        const double angle =
            static_cast<double>(testing_support::NextRandom(state) >> 11) * 0x1.0p-53 * 6.3;
        c[r] = std::cos(angle);
        s[r] = std::sin(angle);
      }
      dsvdc_detail::ApplySweep(rows, a.data(), a.ld, first, count, c.data(), s.data());
      const int one = 1;
      for (int r = 0; r < count; ++r)
        drot(&rows, &b(0, first + r), &one, &b(0, first + r + 1), &one, &c[r], &s[r]);
      EXPECT_EQ(0, std::memcmp(a.a.data(), b.a.data(), a.a.size() * sizeof(double)));
    }
  }
}

// The whole second phase gives the same bits with sweeps as with the
// reference drot applied rotation by rotation.
TEST(DiagonalizeBidiagonal, SweepsGiveTheSameBitsAsSingleRotations) {
  const dsvdc_detail::RotateFn drot = ReferenceDrot();
  if (!drot) GTEST_SKIP() << "reference BLAS not installed";
  const int kShapes[][2] = {{120, 100}, {100, 120}, {90, 91}, {200, 200}, {500, 499}};
  uint64_t seed = 900;
  for (const auto& sh : kShapes) {
    const int n = sh[0];
    const int p = sh[1];
    SCOPED_TRACE(std::to_string(n) + "x" + std::to_string(p));
    Matrix x = testing_support::RandomMatrix(n, p, seed++);
    std::vector<double> s(std::max(n + 1, p)), e(p), work(n);
    Matrix u(n, n), v(p, p);
    const dsvdc_detail::Bidiagonal b = dsvdc_detail::ReduceToBidiagonal(
        x.data(), x.ld, n, p, s.data(), e.data(), u.data(), u.ld, v.data(), v.ld, work.data(), 11);
    std::vector<double> s2 = s, e2 = e;
    Matrix u2 = u, v2 = v;
    const int info1 = dsvdc_detail::DiagonalizeBidiagonal(n, p, s.data(), e.data(), u.data(), u.ld,
                                                          v.data(), v.ld, b);
    const int info2 = dsvdc_detail::DiagonalizeBidiagonal(n, p, s2.data(), e2.data(), u2.data(),
                                                          u2.ld, v2.data(), v2.ld, b,
                                                          {.plain_rotation = drot});
    EXPECT_EQ(info1, 0);
    EXPECT_EQ(info2, 0);
    EXPECT_EQ(0, std::memcmp(s.data(), s2.data(), s.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(u.a.data(), u2.a.data(), u.a.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(v.a.data(), v2.a.data(), v.a.size() * sizeof(double)));
  }
}

// The suite is registered once per BLAS, chosen with LD_LIBRARY_PATH: check
// that the library that provides drot_ really is the one asked for.
TEST(Blas, LoadedLibraryIsTheOneAskedFor) {
  const char* path = std::getenv("LD_LIBRARY_PATH");
  if (!path || !*path)
    GTEST_SKIP() << "LD_LIBRARY_PATH not set: the system's default BLAS is in use";
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&drot_), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  char resolved[4096];
  const std::string lib = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  const std::string wanted = path;
  SCOPED_TRACE("LD_LIBRARY_PATH=" + wanted + ", drot_ from " + lib);
  const std::string first_dir = wanted.substr(0, wanted.find(':'));
  EXPECT_EQ(lib.rfind(first_dir, 0), 0u);
}

}  // namespace
