// The compiled-help reader's services on POSIX: a decoder thread runs its
// body on the small stack it promises and is joined when it goes; the
// store's memory is as large as asked, and each of its bytes keeps what is
// written there.
#include "platform/linux/chm_services.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>

namespace linux_platform {
namespace {

TEST(ChmServices, DecoderThreadsHaveSmallStacksAndAreJoined) {
  std::atomic<bool> ran{false};
  size_t stack_size = 0;
  {
    std::unique_ptr<chm::DecoderThread> t = StartSmallStackThread([&] {
      pthread_attr_t attr;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack_size);
        pthread_attr_destroy(&attr);
      }
      ran = true;
    });
    ASSERT_NE(nullptr, t);
  }  // joined here: what the body wrote is there to read
  EXPECT_TRUE(ran);
  EXPECT_GE(stack_size, 512u << 10);
  EXPECT_LT(stack_size, 1u << 20);  // not the default of 8 MB
}

TEST(ChmServices, StoreMemoryKeepsEveryByte) {
  const size_t size = (3u << 20) + 123;  // not a whole number of pages
  std::unique_ptr<chm::StoreMemory> memory = MapStoreMemory(size);
  ASSERT_NE(nullptr, memory);
  uint8_t* bytes = memory->bytes();
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 12));
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(static_cast<uint8_t>(i * 13 + (i >> 12)), bytes[i]) << i;
}

}  // namespace
}  // namespace linux_platform
