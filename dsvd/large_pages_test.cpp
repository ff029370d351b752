// Blocks of large pages: where they start, what they hold, and that giving
// one back unmaps it whole and nothing beside it.
#include "dsvd/large_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

namespace {

using dsvd::kLargePageBytes;

// Whether every page of [p, p + n) is mapped.
bool Mapped(const void* p, size_t n) { return msync(const_cast<void*>(p), n, MS_ASYNC) == 0; }

TEST(LargePages, BlocksStartOnABoundaryZeroedAndGoBackWhole) {
  for (size_t bytes : {size_t{1}, kLargePageBytes - 1, kLargePageBytes, kLargePageBytes + 1, size_t{3000000}}) {
    SCOPED_TRACE(bytes);
    auto* a = static_cast<unsigned char*>(dsvd::TakeLargePages(bytes));
    auto* b = static_cast<unsigned char*>(dsvd::TakeLargePages(bytes));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % kLargePageBytes, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % kLargePageBytes, 0u);
    const size_t whole = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    EXPECT_EQ(a[0] | a[bytes - 1] | b[0] | b[bytes - 1], 0);
    b[bytes - 1] = 2;
    b[0] = 1;  // the same byte when bytes is 1
    dsvd::ReleaseLargePages(a, bytes);
    errno = 0;
    EXPECT_FALSE(Mapped(a, whole));
    EXPECT_EQ(errno, ENOMEM);
    // The other block is untouched by the release.
    ASSERT_TRUE(Mapped(b, whole));
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[bytes - 1], bytes > 1 ? 2 : 1);
    dsvd::ReleaseLargePages(b, bytes);
  }
}

TEST(LargePages, NothingIsTakenForNoBytes) {
  EXPECT_EQ(dsvd::TakeLargePages(0), nullptr);
  dsvd::LargePages none(0);
  EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
