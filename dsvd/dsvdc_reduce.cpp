// First phase of dsvdc: decoding of the job code, the reduction of X to upper
// bidiagonal form by Householder reflections applied alternately to a column
// and to a row, the set-up of the bidiagonal matrix, and the building of the
// orthogonal factors U and V from the stored reflections (the LINPACK
// arrangement of Golub and Reinsch's method; see the LINPACK Users' Guide,
// chapter 11).
//
// A reflection is stored as a vector w with w(1) in [1, 2]; it is
// H = I - w w^T / w(1). Every vector operation is one level-1 BLAS call with
// increment 1, and the sequence of calls, their lengths and their scalars are
// fixed: the results depend on the BLAS only through dnrm2 and ddot.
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
  dscal_(&len, &r, v, &kOne);
  v[0] = v[0] + 1.0;
  return nrm;
}

}  // namespace

Bidiagonal ReduceToBidiagonal(double* x, int ldx, int n, int p, double* s, double* e, double* u,
                              int ldu, double* v, int ldv, double* work, int job) {
  // Vectors indexed from 1.
  double* const s1 = s - 1;
  double* const e1 = e - 1;
  double* const work1 = work - 1;

  // Step 0. Decoding; % and / truncate toward zero, so a negative job gives
  // negative digits, and digits above the tens are ignored.
  const int tens = (job % 100) / 10;
  const int units = job % 10;
  Bidiagonal b;
  b.makeu = tens != 0;
  const int nvecu = tens > 1 ? std::min(n, p) : n;
  b.makev = units != 0;
  const int ncolref = std::min(n - 1, p);
  const int nrowref = std::max(0, std::min(p - 2, n));
  b.mb = std::min(p, n + 1);
  const int mb = b.mb;

  // Step 1. Reduction.
  const int steps = std::max(ncolref, nrowref);
  for (int l = 1; l <= steps; ++l) {
    const bool colref = l <= ncolref;
    const int len = n - l + 1;
    double* const xll = At(x, ldx, l, l);

    // 1a. Column reflection of x(l..n, l); s(l) ends as minus the signed norm.
    if (colref) {
      s1[l] = dnrm2_(&len, xll, &kOne);
      if (s1[l] != 0.0) s1[l] = MakeReflection(len, s1[l], xll);
      s1[l] = -s1[l];
    }

    // 1b. Reflect the columns to the right, then take row l into e.
    for (int j = l + 1; j <= p; ++j) {
      if (colref && s1[l] != 0.0) Reflect(len, xll, At(x, ldx, l, j));
      e1[j] = *At(x, ldx, l, j);
    }

    // 1c. Keep the column reflection in u for step 3.
    if (b.makeu && colref) std::copy(xll, xll + len, At(u, ldu, l, l));

    // 1d. Row reflection of e(l+1..p), applied to rows l+1..n of x through
    // work by two sweeps of column operations.
    if (l <= nrowref) {
      const int lenr = p - l;
      e1[l] = dnrm2_(&lenr, &e1[l + 1], &kOne);
      if (e1[l] != 0.0) e1[l] = MakeReflection(lenr, e1[l], &e1[l + 1]);
      e1[l] = -e1[l];
      if (l + 1 <= n && e1[l] != 0.0) {
        const int lenx = n - l;
        std::fill(&work1[l + 1], &work1[l + 1] + lenx, 0.0);
        for (int j = l + 1; j <= p; ++j)
          daxpy_(&lenx, &e1[j], At(x, ldx, l + 1, j), &kOne, &work1[l + 1], &kOne);
        for (int j = l + 1; j <= p; ++j) {
          double c = -(e1[j] / e1[l + 1]);
          daxpy_(&lenx, &c, &work1[l + 1], &kOne, At(x, ldx, l + 1, j), &kOne);
        }
      }
      if (b.makev) std::copy(&e1[l + 1], &e1[l + 1] + lenr, At(v, ldv, l + 1, l));
    }
  }

  // Step 2. The bidiagonal matrix of order mb. These writes touch s above
  // ncolref and e above nrowref only, so steps 3 and 4 see what step 1 left.
  if (ncolref < p) s1[ncolref + 1] = *At(x, ldx, ncolref + 1, ncolref + 1);
  if (n < mb) s1[mb] = 0.0;
  if (nrowref + 1 < mb) e1[nrowref + 1] = *At(x, ldx, nrowref + 1, mb);
  e1[mb] = 0.0;

  // Step 3. U = H(1) ... H(ncolref) applied to the identity, column by column.
  if (b.makeu) {
    for (int j = ncolref + 1; j <= nvecu; ++j) SetIdentityColumn(u, ldu, n, j);
    for (int l = ncolref; l >= 1; --l) {
      double* const ull = At(u, ldu, l, l);
      if (s1[l] != 0.0) {
        const int len = n - l + 1;
        for (int j = l + 1; j <= nvecu; ++j) Reflect(len, ull, At(u, ldu, l, j));
        const double minus_one = -1.0;
        dscal_(&len, &minus_one, ull, &kOne);
        *ull = *ull + 1.0;
        std::fill(At(u, ldu, 1, l), ull, 0.0);
      } else {
        SetIdentityColumn(u, ldu, n, l);
      }
    }
  }

  // Step 4. V = G(1) ... G(nrowref) applied to the identity, column by column.
  if (b.makev) {
    for (int l = p; l >= 1; --l) {
      if (l <= nrowref && e1[l] != 0.0) {
        const int len = p - l;
        for (int j = l + 1; j <= p; ++j) Reflect(len, At(v, ldv, l + 1, l), At(v, ldv, l + 1, j));
      }
      SetIdentityColumn(v, ldv, p, l);
    }
  }
  return b;
}

}  // namespace dsvdc_detail
