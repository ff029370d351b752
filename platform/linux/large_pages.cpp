// Large pages on Linux (see dsvd/large_pages.h): a private anonymous mapping
// (zero pages) trimmed to a 2 MiB boundary and advised for transparent huge
// pages (MADV_HUGEPAGE). Where the system keeps huge pages for those who ask
// (the "madvise" mode) a 2 MiB array is then one fault instead of 512; where
// it has none the advice is ignored and the pages are ordinary ones.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "dsvd/large_pages.h"

namespace dsvd {

namespace {

constexpr size_t kLargePage = kLargePageBytes;

size_t WholeLargePages(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

}  // namespace

void* TakeLargePages(size_t bytes) {
  if (bytes == 0) return nullptr;
  const size_t length = WholeLargePages(bytes);
  // One large page more, to find the first boundary in; the slack on either
  // side is given back, so that the block is a mapping of its own.
  void* map = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (start + kLargePage - 1) & ~static_cast<uintptr_t>(kLargePage - 1);
  const size_t head = aligned - start;  // below kLargePage, so a tail is always left
  if (head > 0) munmap(map, head);
  munmap(reinterpret_cast<void*>(aligned + length), kLargePage - head);
  auto* block = reinterpret_cast<void*>(aligned);
  // Advice only: without huge pages the block works as well.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void ReleaseLargePages(void* block, size_t bytes) { munmap(block, WholeLargePages(bytes)); }

}  // namespace dsvd
