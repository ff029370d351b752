// Blocks of memory on large pages, where the platform has them. A fresh
// block is faulted in a page at a time on its first touch, and on the
// virtual machines dsvd is measured on a fault costs about 10 µs: 3 MB on
// 4 KiB pages took 7.6 ms to touch, on 2 MiB pages 0.22 ms. dsvd's arrays
// (matrix_arrays.h) and the reader's index and value vectors live on them.
// The platform's (platform/linux/large_pages.cpp, platform/windows/).
#pragma once

#include <cstddef>

namespace dsvd {

// The size and alignment of a large page.
inline constexpr size_t kLargePageBytes = 2 * 1024 * 1024;

// A zeroed block of at least `bytes` starting at a 2 MiB boundary, advised
// for large pages; null when none can be had (the caller then takes
// ordinary memory). Given back with ReleaseLargePages(block, bytes).
void* TakeLargePages(size_t bytes);
void ReleaseLargePages(void* block, size_t bytes);

// A block held for a scope; get() is null when none could be had.
class LargePages {
 public:
  explicit LargePages(size_t bytes) : bytes_(bytes), block_(TakeLargePages(bytes)) {}
  ~LargePages() {
    if (block_ != nullptr) ReleaseLargePages(block_, bytes_);
  }
  LargePages(const LargePages&) = delete;
  LargePages& operator=(const LargePages&) = delete;

  void* get() const { return block_; }

 private:
  size_t bytes_;
  void* block_;
};

}  // namespace dsvd
