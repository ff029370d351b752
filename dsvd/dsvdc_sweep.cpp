// Applies the plane rotations of one QR sweep to adjacent columns of u or v in
// one pass over the rows: for a block of rows, each rotation's new second
// column is kept in registers as the first column of the next rotation, so
// every element is loaded and stored once per sweep instead of twice per
// rotation. Every element goes through the same operations in the same order
// as under the sequence of reference drot calls, (x, y) -> (c*x + s*y,
// c*y - s*x) with each product and sum rounded to double, so the bits are the
// same. Compiled with -ffp-contract=off: a fused multiply-add would change
// them.
#include <cstddef>

#include "dsvd/dsvdc_internal.h"

namespace dsvdc_detail {
namespace {

// Rows handled together: two cache lines of each column.
constexpr int kRowBlock = 16;

template <int kRows>
inline void SweepRows(double* __restrict a, std::ptrdiff_t lda, int count,
                      const double* __restrict c, const double* __restrict s) {
  double carry[kRows];
  for (int t = 0; t < kRows; ++t) carry[t] = a[t];
  for (int r = 0; r < count; ++r) {
    double* __restrict x = a + r * lda;
    const double* __restrict y = x + lda;
    const double cr = c[r];
    const double sr = s[r];
    double next[kRows];
    for (int t = 0; t < kRows; ++t) {
      const double xv = carry[t];
      const double yv = y[t];
      x[t] = cr * xv + sr * yv;
      next[t] = cr * yv - sr * xv;
    }
    for (int t = 0; t < kRows; ++t) carry[t] = next[t];
  }
  double* __restrict last = a + count * lda;
  for (int t = 0; t < kRows; ++t) last[t] = carry[t];
}

}  // namespace

__attribute__((target_clones("avx2", "default"))) void ApplySweep(int rows, double* a, int lda,
                                                                  int first, int count,
                                                                  const double* c,
                                                                  const double* s) {
  if (count <= 0 || rows <= 0) return;
  double* const base = a + static_cast<std::ptrdiff_t>(first) * lda;
  int i = 0;
  for (; i + kRowBlock <= rows; i += kRowBlock) SweepRows<kRowBlock>(base + i, lda, count, c, s);
  for (; i + 4 <= rows; i += 4) SweepRows<4>(base + i, lda, count, c, s);
  for (; i < rows; ++i) SweepRows<1>(base + i, lda, count, c, s);
}

}  // namespace dsvdc_detail
