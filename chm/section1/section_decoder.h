// What a chunk decoder (lzx_chunk.h) asks of the LZX decoder under it: the
// program's is the lzx library's frame decoder (lzx_decoder.h); the
// benchmarks put libmspack's (lzx/mspack_lzx_decoder.h) under the same
// recovery rules to compare the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace chm {

class SectionDecoder {
 public:
  virtual ~SectionDecoder() = default;
  // Decompresses [offset, offset + n) of the section into `out`, going on
  // from where the decoder stands, or afresh from the reset point below
  // when the range lies behind it; *written is set to the bytes written.
  // On failure the whole frames before the faulty one are written, *error
  // says why, and the decoder is dropped.
  virtual bool Decode(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error) = 0;
  // Drops the decoder and starts it afresh at reset point `from`, to decode
  // on to a range at `pos` (from <= pos); when `from` lies below pos's own
  // reset point, its first frame is decoded at once. False, with *error,
  // when that fails.
  virtual bool StartAfresh(uint64_t from, uint64_t pos, std::string* error) = 0;
};

}  // namespace chm
