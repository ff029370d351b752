// dsvd's matrix arrays (see matrix_arrays.h): on large pages, or static
// arrays where those cannot be had.
#include "dsvd/matrix_arrays.h"

#include <cstddef>

#include "dsvd/dsvd_limits.h"
#include "dsvd/large_pages.h"

namespace dsvd {

namespace {

using dsvd_limits::kRows;

constexpr size_t kArrayBytes = sizeof(double) * kRows * kRows;
// Each array's share of the block: whole large pages.
constexpr size_t kSlot = (kArrayBytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;

double x[kRows * kRows];
double u[kRows * kRows];
double v[kRows * kRows];

}  // namespace

MatrixArrays TakeMatrixArrays() {
  // Kept for the whole run: never given back.
  auto* base = static_cast<char*>(TakeLargePages(3 * kSlot));
  if (base == nullptr) return {x, u, v};
  return {reinterpret_cast<double*>(base), reinterpret_cast<double*>(base + kSlot),
          reinterpret_cast<double*>(base + 2 * kSlot)};
}

}  // namespace dsvd
