// dsvd's matrix arrays on Linux (see dsvd/matrix_arrays.h): one private
// anonymous mapping (zero pages), each array at a 2 MiB boundary, advised for
// transparent huge pages (MADV_HUGEPAGE). Where the system keeps huge pages
// for those who ask (the "madvise" mode) this takes the arrays' first touch
// from about 1,500 faults to three; where it has none the advice is ignored
// and the pages are ordinary ones. The static arrays stand in when the
// mapping cannot be had.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "dsvd/dsvd_limits.h"
#include "dsvd/matrix_arrays.h"

namespace dsvd {

namespace {

using dsvd_limits::kRows;

constexpr size_t kLargePage = 2 * 1024 * 1024;
constexpr size_t kArrayBytes = sizeof(double) * kRows * kRows;
// Each array's share of the mapping: whole large pages.
constexpr size_t kSlot = (kArrayBytes + kLargePage - 1) / kLargePage * kLargePage;

}  // namespace

MatrixArrays TakeMatrixArrays() {
  // One large page more than the slots, to find the first boundary in.
  const size_t length = 3 * kSlot + kLargePage;
  void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return StaticMatrixArrays();
  const auto start = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (start + kLargePage - 1) & ~static_cast<uintptr_t>(kLargePage - 1);
  auto* base = reinterpret_cast<char*>(aligned);
  // Advice only: without huge pages the arrays work as well.
  madvise(base, 3 * kSlot, MADV_HUGEPAGE);
  return {reinterpret_cast<double*>(base), reinterpret_cast<double*>(base + kSlot),
          reinterpret_cast<double*>(base + 2 * kSlot)};
}

}  // namespace dsvd
