// The scalings by powers of two that keep dsvdc's arithmetic inside the range
// of doubles where it works: the choice of the power for the whole matrix
// (from its largest magnitude) and for a block of the bidiagonal matrix, and
// the scaling itself. A power of two changes no bit of a number that stays
// normal, so a decomposition of the scaled numbers is one of the numbers
// given, scaled; dsvdc.h states the bounds and why.
#include <cmath>
#include <cstddef>

#include "dsvd/dsvdc_internal.h"

namespace dsvdc_detail {

double LargestUnscaled(int n, int p) {
  // sqrt(n p) M bounds the largest singular value; the margin covers the
  // rounding by which computed elements may exceed it.
  return 0x1p+1023 * (1.0 - 0x1p-20) / std::sqrt(static_cast<double>(n) * p);
}

int MatrixScaleExponent(const double* x, int ldx, int n, int p) {
  double largest = 0.0;
  for (int j = 0; j < p; ++j) {
    const double* column = x + static_cast<std::ptrdiff_t>(j) * ldx;
    for (int i = 0; i < n; ++i) {
      const double a = std::fabs(column[i]);
      // NaN and infinity are carried through the arithmetic unscaled.
      if (!std::isfinite(a)) return 0;
      if (a > largest) largest = a;
    }
  }
  if (largest == 0.0) return 0;
  if (largest < kSmallestUnscaled) return -std::ilogb(largest);
  const double top = LargestUnscaled(n, p);
  if (largest <= top) return 0;
  // Scaled down, the matrix goes one halving further than the bound, so that
  // every norm of the reduction stays below 2^1022, and its reciprocal is a
  // normal number with all its bits. largest < 2^1024: at most 11 halvings for
  // the program's matrices (sqrt(n p) < 500).
  int k = 0;
  while (std::ldexp(largest, k) > top / 2) --k;
  return k;
}

int BlockScaleExponent(double largest) {
  if (!(largest > 0.0 && largest < kSmallestUnscaled)) return 0;
  return -std::ilogb(largest);
}

void ScaleByPowerOfTwo(int len, double* v, int k) {
  // A product with a normal power of two is rounded once, as std::ldexp
  // rounds, and is several times faster; beyond that range, std::ldexp.
  if (k >= -1022 && k <= 1023) {
    const double factor = std::ldexp(1.0, k);
    for (int i = 0; i < len; ++i) v[i] *= factor;
  } else {
    for (int i = 0; i < len; ++i) v[i] = std::ldexp(v[i], k);
  }
}

}  // namespace dsvdc_detail
