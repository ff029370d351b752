// For the tests, fuzz targets and benchmarks only (the lzx_oracle library):
// libmspack's LZX decoder of content section 1 ("MSCompressed"), the
// reference that ours (lzx_decoder.h) is held against. libmspack's chmd
// extract() runs on records filled in from our own layout (never a header
// from libmspack's own open()), writing through MspackMemorySystem into the
// caller's buffer.
//
// libmspack's decoder goes on from where it stands for a range ahead of it,
// however far, and starts afresh at the reset point below a range behind it
// (or below any range, once dropped). Which it does is the caller's choice:
// this wrapper drops a decoder on its own only when it fails.
#pragma once

#include <mspack.h>

#include <cstdint>
#include <memory>
#include <string>

#include "chm/chm_options.h"
#include "chm/section1/lzx_layout.h"
#include "chm/lzx/lzx_records.h"
#include "chm/lzx/mspack_memory_system.h"
#include "chm/section1/section_decoder.h"
#include "common/byte_source.h"

namespace chm {

class MspackLzxDecoder : public SectionDecoder {
 public:
  // `counters` may be null.
  MspackLzxDecoder(std::shared_ptr<const container::ByteSource> source, const LzxLayout& layout, LzxCounters* counters);
  ~MspackLzxDecoder();
  MspackLzxDecoder(const MspackLzxDecoder&) = delete;
  MspackLzxDecoder& operator=(const MspackLzxDecoder&) = delete;

  // Decompresses [offset, offset + n) of the section into `out` and sets
  // *written to the bytes written there. On failure the bytes before the
  // fault are written, *error says why, and the decoder is dropped.
  bool Decode(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error) override;
  // Drops libmspack's decoder; the next Decode starts afresh.
  void Drop();
  // Drops the decoder and starts it afresh at reset point `from`, to decode
  // on to a range at `pos` (from <= pos). libmspack starts at the reset
  // point below the first range it is asked for, so when `from` lies below
  // pos's own, one byte at `from` is decoded first. False, with *error,
  // when that fails.
  bool StartAfresh(uint64_t from, uint64_t pos, std::string* error) override;

  bool alive() const { return decoder_ != nullptr && running_; }
  // Where the decoder stands: the section offset after the last range it
  // produced. Meaningful only while alive.
  uint64_t position() const { return position_; }

 private:
  bool DecodeRange(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error);
  void CountFrames(uint64_t end);

  MspackMemorySystem system_;
  const LzxLayout& layout_;
  LzxRecords records_;
  LzxCounters* counters_;
  mschm_decompressor* decoder_ = nullptr;
  bool running_ = false;        // libmspack holds a decoding state
  uint64_t position_ = 0;
  uint64_t decoded_end_ = 0;    // frames of this run decoded up to here
};

}  // namespace chm
