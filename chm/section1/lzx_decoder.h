// One LZX decoder of content section 1 ("MSCompressed"): the lzx library's
// frame decoder, fed the compressed bytes from the ByteSource, with the
// frame it decoded last kept in hand, so that ranges inside it are served
// from it.
//
// It goes on from where it stands for a range ahead of it, however far
// (decoding the frames between), and starts afresh at the reset point
// below a range behind its frame in hand (or below any range, once
// dropped). Which it does is the caller's choice: it drops itself only
// when it fails.
//
// The compressed bytes are read as the frames need them: an interval's
// whole, in one read, up to where the reset table says the next interval
// begins, and never further while that holds, since the next interval may
// be another decoder's; where the table has no entry (or the bit stream
// runs past its entry), a piece further ahead at a time, never past the
// end of the compressed data. A frame that turns out to need bytes past
// what was read (a wrong entry) is decoded again, from where the decoder
// started, with the bytes read further ahead: the decoder follows the bit
// stream wherever the table says it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chm/chm_options.h"
#include "chm/lzx/lzx_decoder.h"
#include "chm/section1/lzx_layout.h"
#include "chm/section1/section_decoder.h"
#include "common/byte_source.h"

namespace chm {

class LzxDecoder : public SectionDecoder {
 public:
  // Null when the memory is refused. `counters` may be null.
  static std::unique_ptr<LzxDecoder> New(std::shared_ptr<const container::ByteSource> source,
                                         const LzxLayout& layout, LzxCounters* counters) noexcept;
  LzxDecoder(const LzxDecoder&) = delete;
  LzxDecoder& operator=(const LzxDecoder&) = delete;

  // As section_decoder.h says; throws std::bad_alloc when memory for the
  // compressed bytes is refused.
  bool Decode(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error) override;
  // Drops the decoding state; the next Decode starts afresh.
  void Drop() { running_ = false; }
  // As section_decoder.h says: the first frame decoded at once, so that a
  // start that fails at once says so here (rule (d) of lzx_chunk.h).
  bool StartAfresh(uint64_t from, uint64_t pos, std::string* error) override;

  bool alive() const { return running_; }
  // Where the decoder stands: the section offset after the last range it
  // produced. Meaningful only while alive.
  uint64_t position() const { return position_; }

 private:
  LzxDecoder(std::shared_ptr<const container::ByteSource> source, const LzxLayout& layout, LzxCounters* counters,
             std::unique_ptr<lzx::Decoder> lzx);
  // Starts afresh at reset point `from`; false, with *error, without an
  // entry to start from.
  bool Begin(uint64_t from, std::string* error);
  // Decodes on through the frame at `at` (a frame at or past the
  // decoder's), which is then in hand.
  lzx::Status DecodeThrough(uint64_t at);
  // Reads the compressed bytes the next frame needs. False on a read error.
  bool ReadAhead();
  // The file offset up to which the next frame's compressed bytes are read.
  uint64_t InputTarget() const;
  uint64_t InputAt(uint64_t decoder_offset) const { return input_begin_ + dropped_ + decoder_offset; }
  bool Fail(lzx::Status s, uint64_t at, std::string* error);

  std::shared_ptr<const container::ByteSource> source_;
  const LzxLayout& layout_;
  LzxCounters* counters_;
  std::unique_ptr<lzx::Decoder> lzx_;
  uint64_t stream_length_;
  bool running_ = false;
  uint64_t position_ = 0;
  uint64_t start_ = 0;  // the reset point it started at
  // The frame in hand.
  const uint8_t* frame_ = nullptr;
  size_t frame_size_ = 0;
  uint64_t frame_at_ = 0;
  // The compressed bytes: [input_begin_ + dropped_, input_end_) of the
  // file are in input_, from its start.
  std::unique_ptr<uint8_t[]> input_;
  size_t input_capacity_ = 0;
  uint64_t input_begin_ = 0;  // where the reset point `start_` is compressed
  uint64_t dropped_ = 0;      // bytes before input_'s start that are done with
  uint64_t input_end_ = 0;
  uint64_t read_ahead_ = 0;   // how far ahead to read after an entry proved wrong (0: trust entries)
  bool read_failed_ = false;
};

}  // namespace chm
