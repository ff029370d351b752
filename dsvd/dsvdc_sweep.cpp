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
#include <cstring>

#include "dsvd/dsvdc_internal.h"

namespace dsvdc_detail {
namespace {

// Vectors of four doubles pass through no function boundary here (all
// inline), so the note that their calling convention depends on AVX does not
// apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Four doubles handled as one vector (two SSE2 registers, or one AVX
// register in the AVX2 clone). Element-wise products and sums round exactly
// as scalar ones do.
typedef double Vec4 __attribute__((vector_size(32)));

inline Vec4 Load(const double* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(double* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }

// kVecs * 4 rows starting at a (column `first` already added in), through
// `count` rotations.
template <int kVecs>
inline void SweepRows(double* a, std::ptrdiff_t lda, int count, const double* c, const double* s) {
  Vec4 carry[kVecs];
  for (int t = 0; t < kVecs; ++t) carry[t] = Load(a + 4 * t);
  for (int r = 0; r < count; ++r) {
    double* x = a + r * lda;
    const double* y = x + lda;
    const Vec4 cr = {c[r], c[r], c[r], c[r]};
    const Vec4 sr = {s[r], s[r], s[r], s[r]};
    for (int t = 0; t < kVecs; ++t) {
      const Vec4 xv = carry[t];
      const Vec4 yv = Load(y + 4 * t);
      Store(x + 4 * t, cr * xv + sr * yv);
      carry[t] = cr * yv - sr * xv;
    }
  }
  double* last = a + count * lda;
  for (int t = 0; t < kVecs; ++t) Store(last + 4 * t, carry[t]);
}

// One row, for the rows left over.
inline void SweepRow(double* a, std::ptrdiff_t lda, int count, const double* c, const double* s) {
  double carry = a[0];
  for (int r = 0; r < count; ++r) {
    const double y = a[(r + 1) * lda];
    a[r * lda] = c[r] * carry + s[r] * y;
    carry = c[r] * y - s[r] * carry;
  }
  a[count * lda] = carry;
}

}  // namespace

// On x86-64 with ELF (glibc's ifunc), an AVX2 copy is chosen at load time
// where the processor has it; elsewhere the plain build serves.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define DSVDC_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DSVDC_CLONES
#endif

DSVDC_CLONES void ApplySweep(int rows, double* a, int lda, int first, int count, const double* c,
                             const double* s) {
  if (count <= 0 || rows <= 0) return;
  double* const base = a + static_cast<std::ptrdiff_t>(first) * lda;
  int i = 0;
  for (; i + 16 <= rows; i += 16) SweepRows<4>(base + i, lda, count, c, s);
  for (; i + 4 <= rows; i += 4) SweepRows<1>(base + i, lda, count, c, s);
  for (; i < rows; ++i) SweepRow(base + i, lda, count, c, s);
}

}  // namespace dsvdc_detail
