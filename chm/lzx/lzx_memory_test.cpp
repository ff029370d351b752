// The decoder when memory is refused: a replacement of the global operator
// new refuses one request; every refusal while a decoder is made ends in no
// decoder (never an exception), and the request after the last one it makes
// gives a decoder that decodes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "chm/lzx/lzx_decoder.h"

// The replacement operator delete frees what the replacement operator new
// took with malloc; the compiler, seeing both inlined, cannot tell.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every request for memory of this binary is counted; the request whose
// number is gFailAt (from 1) is refused. Off (-1) but in this test.
namespace {
std::atomic<long> gRequests{0};
std::atomic<long> gFailAt{-1};

void* Counted(size_t size) noexcept {
  if (++gRequests == gFailAt) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace lzx {
namespace {

TEST(LzxMemory, EveryRefusalWhileMakingADecoderGivesNone) {
  int refusals = 0;
  for (long k = 1;; ++k) {
    gFailAt = gRequests + k;
    std::unique_ptr<Decoder> d = Decoder::New(1u << 16, 1u << 16);
    gFailAt = -1;
    if (d != nullptr) {
      // Past the last request: the decoder works, on one uncompressed
      // block of a frame (no E8; type 3, length 0x8000; padding; R0-R2).
      std::string in = {'\x08', '\x30', 0, 0};
      for (int r = 0; r < 3; ++r) in += std::string{1, 0, 0, 0};
      in.append(0x8000, 'x');
      d->Start(reinterpret_cast<const uint8_t*>(in.data()), in.size(), 0, 0x8000);
      const uint8_t* frame;
      size_t size;
      ASSERT_EQ(Status::kOk, d->DecodeFrame(&frame, &size));
      EXPECT_EQ(std::string(0x8000, 'x'), std::string(reinterpret_cast<const char*>(frame), size));
      break;
    }
    ++refusals;
    ASSERT_LT(k, 100) << "a decoder was never made";
  }
  EXPECT_GT(refusals, 5);  // the decoder, its buffers and its four tables
}

}  // namespace
}  // namespace lzx
