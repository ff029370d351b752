// The decoder when memory is refused: a replacement of the global operator
// new refuses one request; every refusal while a decoder is made ends in no
// decoder (never an exception), and the request after the last one it makes
// gives a decoder that decodes.
#include <gtest/gtest.h>

#include <string>

#include "chm/lzx/lzx_decoder.h"
#include "tests/refused_new.h"

namespace lzx {
namespace {

TEST(LzxMemory, EveryRefusalWhileMakingADecoderGivesNone) {
  int refusals = 0;
  for (long k = 1;; ++k) {
    testing_support::RefuseNewRequestAt(k);
    std::unique_ptr<Decoder> d = Decoder::New(1u << 16, 1u << 16);
    testing_support::StopRefusingNew();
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
