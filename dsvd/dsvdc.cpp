// dsvdc: singular value decomposition X = U S V^T of a real n x p matrix, in
// one call of two phases: the Householder reduction to bidiagonal form with
// the building of U and V (dsvdc_reduce.cpp), then the shifted QR iteration
// with the sign fix and the ordering of the values (dsvdc_qr.cpp). A matrix
// near either end of the double range is scaled by a power of two first, and
// its values back after (dsvdc.h, dsvdc_scale.cpp).
//
// The routine requires leading dimensions and arrays as large as dsvdc.h
// says, and checks only n and p: with n < 1 or p < 1 there is nothing to
// decompose, and the reduction would address elements before the start of s
// and e, so it returns at once with info = 0, writing nothing else.
#include "dsvd/dsvdc.h"

#include <cstddef>

#include "dsvd/dsvdc_internal.h"

void dsvdc(double* x, const int* ldx, const int* n, const int* p, double* s, double* e, double* u,
           const int* ldu, double* v, const int* ldv, double* work, const int* job, int* info) {
  *info = 0;
  if (*n < 1 || *p < 1) return;
  // Step 1. The matrix scaled into the range where neither the reduction nor
  // the iteration overflows or stalls; x is destroyed anyway.
  const int k = dsvdc_detail::MatrixScaleExponent(x, *ldx, *n, *p);
  if (k != 0) {
    for (int j = 0; j < *p; ++j)
      dsvdc_detail::ScaleByPowerOfTwo(*n, x + static_cast<std::ptrdiff_t>(j) * *ldx, k);
  }
  // Step 2. The two phases.
  const dsvdc_detail::Bidiagonal b =
      dsvdc_detail::ReduceToBidiagonal(x, *ldx, *n, *p, s, e, u, *ldu, v, *ldv, work, *job);
  *info = dsvdc_detail::DiagonalizeBidiagonal(*n, *p, s, e, u, *ldu, v, *ldv, b);
  // Step 3. The values scaled back; u and v are made of rotations and
  // reflections, which do not depend on the scale. A value beyond the largest
  // double becomes an infinity. e is zero unless the iteration gave up.
  if (k != 0) {
    dsvdc_detail::ScaleByPowerOfTwo(b.mb, s, -k);
    if (*info > 0) dsvdc_detail::ScaleByPowerOfTwo(b.mb - 1, e, -k);
  }
}
