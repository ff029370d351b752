// First phase of dsvdc: decoding of the job code, the reduction of X to upper
// bidiagonal form by Householder reflections applied alternately to a column
// and to a row (the first half of Golub and Reinsch's method), the set-up of
// the bidiagonal matrix, and the building of the orthogonal factors U and V
// from the stored reflections, last reflection first.
//
// A reflection is stored as a vector w with w(1) in [1, 2]; it is
// H = I - w w^T / w(1). Every vector operation is one level-1 BLAS call with
// increment 1, and the sequence of calls, their lengths and their scalars are
// fixed: the results depend on the BLAS only through dnrm2 and ddot. The one
// exception is a vector whose norm lies below 2^-1024 (MakeReflection): it is
// scaled up by a power of two and its norm taken again.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dsvd/blas.h"
#include "dsvd/dsvdc_internal.h"

namespace dsvdc_detail {
namespace {

constexpr int kOne = 1;

// Address of element (i, j), counted from 1, of a column-major array.
inline double* At(double* a, int ld, int i, int j) {
  return a + (static_cast<std::ptrdiff_t>(j) - 1) * ld + (i - 1);
}

// Column j of a (rows 1..rows) set to the j-th identity column.
void SetIdentityColumn(double* a, int ld, int rows, int j) {
  std::fill(At(a, ld, 1, j), At(a, ld, 1, j) + rows, 0.0);
  *At(a, ld, j, j) = 1.0;
}

// Applies the reflection stored in w (len elements, w[0] in [1, 2]) to the
// len elements of y: y = y + t w with t = -(w.y / w[0]).
void Reflect(int len, const double* w, double* y) {
  double t = -(ddot_(&len, w, &kOne, y, &kOne) / w[0]);
  daxpy_(&len, &t, w, &kOne, y, &kOne);
}

// Turns v, of norm |nrm| != 0, into a stored reflection: nrm takes the sign of
// v[0] when v[0] != 0, v is scaled by 1/nrm (computed once), and 1 is added to
// v[0]. Returns the signed norm.
double MakeReflection(int len, double nrm, double* v) {
  if (v[0] != 0.0) nrm = std::copysign(std::fabs(nrm), v[0]);
  double r = 1.0 / nrm;
  if (std::isinf(r)) {
    // The norm lies below 2^-1024, so its reciprocal overflows and would
    // make v infinite. v is scaled up by a power of two instead, which is
    // exact, and normalised by its own norm, computed afresh: the norm of
    // subnormal numbers keeps too few bits for a reflection that is
    // orthogonal to rounding. The norm as given stays the result.
    const int k = -std::ilogb(nrm);
    ScaleByPowerOfTwo(len, v, k);
    r = 1.0 / std::copysign(dnrm2_(&len, v, &kOne), nrm);
  }
  dscal_(&len, &r, v, &kOne);
  v[0] = v[0] + 1.0;
  return nrm;
}

// The arrays of one reduction, with its sizes. Vectors are indexed from 1.
struct Reduction {
  double* x;
  int ldx;
  int n;
  int p;
  double* s1;
  double* e1;
  double* u;
  int ldu;
  double* v;
  int ldv;
  double* work1;
  int nvecu;    // columns of U built
  int ncolref;  // column reflections
  int nrowref;  // row reflections
  Bidiagonal b;
};

// Decodes job and sets the sizes; % and / truncate toward zero, so a negative
// job gives negative digits, and digits above the tens are ignored.
void DecodeJob(Reduction& r, int job) {
  const int tens = (job % 100) / 10;
  const int units = job % 10;
  r.b.makeu = tens != 0;
  r.nvecu = tens > 1 ? std::min(r.n, r.p) : r.n;
  r.b.makev = units != 0;
  r.ncolref = std::min(r.n - 1, r.p);
  r.nrowref = std::max(0, std::min(r.p - 2, r.n));
  r.b.mb = std::min(r.p, r.n + 1);
}

// The column reflection of x(l..n, l), applied to the columns to its right;
// s(l) ends as minus the signed norm, row l goes into e, and the reflection
// is kept in u for BuildU.
void ReflectColumn(Reduction& r, int l) {
  double* const s1 = r.s1;
  const bool colref = l <= r.ncolref;
  const int len = r.n - l + 1;
  double* const xll = At(r.x, r.ldx, l, l);
  if (colref) {
    s1[l] = dnrm2_(&len, xll, &kOne);
    if (s1[l] != 0.0) s1[l] = MakeReflection(len, s1[l], xll);
    s1[l] = -s1[l];
  }
  for (int j = l + 1; j <= r.p; ++j) {
    if (colref && s1[l] != 0.0) Reflect(len, xll, At(r.x, r.ldx, l, j));
    r.e1[j] = *At(r.x, r.ldx, l, j);
  }
  if (r.b.makeu && colref) std::copy(xll, xll + len, At(r.u, r.ldu, l, l));
}

// The row reflection of e(l+1..p), applied to rows l+1..n of x through work
// by two sweeps of column operations, and kept in v for BuildV.
void ReflectRow(Reduction& r, int l) {
  double* const e1 = r.e1;
  double* const work1 = r.work1;
  const int lenr = r.p - l;
  e1[l] = dnrm2_(&lenr, &e1[l + 1], &kOne);
  if (e1[l] != 0.0) e1[l] = MakeReflection(lenr, e1[l], &e1[l + 1]);
  e1[l] = -e1[l];
  if (l + 1 <= r.n && e1[l] != 0.0) {
    const int lenx = r.n - l;
    std::fill(&work1[l + 1], &work1[l + 1] + lenx, 0.0);
    for (int j = l + 1; j <= r.p; ++j)
      daxpy_(&lenx, &e1[j], At(r.x, r.ldx, l + 1, j), &kOne, &work1[l + 1], &kOne);
    for (int j = l + 1; j <= r.p; ++j) {
      double c = -(e1[j] / e1[l + 1]);
      daxpy_(&lenx, &c, &work1[l + 1], &kOne, At(r.x, r.ldx, l + 1, j), &kOne);
    }
  }
  if (r.b.makev) std::copy(&e1[l + 1], &e1[l + 1] + lenr, At(r.v, r.ldv, l + 1, l));
}

// The bidiagonal matrix of order mb. These writes touch s above ncolref and
// e above nrowref only, so BuildU and BuildV see what the reflections left.
void SetUpBidiagonal(Reduction& r) {
  const int mb = r.b.mb;
  if (r.ncolref < r.p) r.s1[r.ncolref + 1] = *At(r.x, r.ldx, r.ncolref + 1, r.ncolref + 1);
  if (r.n < mb) r.s1[mb] = 0.0;
  if (r.nrowref + 1 < mb) r.e1[r.nrowref + 1] = *At(r.x, r.ldx, r.nrowref + 1, mb);
  r.e1[mb] = 0.0;
}

// U = H(1) ... H(ncolref) applied to the identity, column by column.
void BuildU(Reduction& r) {
  double* const u = r.u;
  const int ldu = r.ldu;
  for (int j = r.ncolref + 1; j <= r.nvecu; ++j) SetIdentityColumn(u, ldu, r.n, j);
  for (int l = r.ncolref; l >= 1; --l) {
    double* const ull = At(u, ldu, l, l);
    if (r.s1[l] != 0.0) {
      const int len = r.n - l + 1;
      for (int j = l + 1; j <= r.nvecu; ++j) Reflect(len, ull, At(u, ldu, l, j));
      const double minus_one = -1.0;
      dscal_(&len, &minus_one, ull, &kOne);
      *ull = *ull + 1.0;
      std::fill(At(u, ldu, 1, l), ull, 0.0);
    } else {
      SetIdentityColumn(u, ldu, r.n, l);
    }
  }
}

// V = G(1) ... G(nrowref) applied to the identity, column by column.
void BuildV(Reduction& r) {
  double* const v = r.v;
  const int ldv = r.ldv;
  for (int l = r.p; l >= 1; --l) {
    if (l <= r.nrowref && r.e1[l] != 0.0) {
      const int len = r.p - l;
      for (int j = l + 1; j <= r.p; ++j) Reflect(len, At(v, ldv, l + 1, l), At(v, ldv, l + 1, j));
    }
    SetIdentityColumn(v, ldv, r.p, l);
  }
}

}  // namespace

Bidiagonal ReduceToBidiagonal(double* x, int ldx, int n, int p, double* s, double* e, double* u,
                              int ldu, double* v, int ldv, double* work, int job) {
  Reduction r{.x = x, .ldx = ldx, .n = n, .p = p, .s1 = s - 1, .e1 = e - 1, .u = u, .ldu = ldu,
              .v = v, .ldv = ldv, .work1 = work - 1, .nvecu = 0, .ncolref = 0, .nrowref = 0,
              .b = {}};
  DecodeJob(r, job);
  // Reflections alternate: column l, then row l, for as long as either is due.
  const int steps = std::max(r.ncolref, r.nrowref);
  for (int l = 1; l <= steps; ++l) {
    ReflectColumn(r, l);
    if (l <= r.nrowref) ReflectRow(r, l);
  }
  SetUpBidiagonal(r);
  if (r.b.makeu) BuildU(r);
  if (r.b.makev) BuildV(r);
  return r.b;
}

}  // namespace dsvdc_detail
