// An LZX decoder of one compressed stream made of 32 KB frames with reset
// points, as content section 1 of a compiled-help file is: at every reset
// point (a multiple of the reset interval) the decoder's state starts
// afresh, and a decoder may start at any reset point from the compressed
// bytes where its interval begins.
//
// Frames come out one at a time, each whole or not at all: a failure names
// the frame it happened in, and the decoder then stays failed until it
// starts again. Everything it needs is allocated by New, on the heap, so a
// decoder runs on a small stack; no two decoders share anything.
//
// The E8 translation counts positions, and the 32,768 frames it applies to,
// from the stream's start, whatever reset point decoding started at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chm/lzx/lzx_bit_reader.h"
#include "chm/lzx/lzx_format.h"
#include "chm/lzx/lzx_huffman.h"

namespace lzx {

enum class Status {
  kOk,
  kEnd,             // no frame left in the stream
  kInputEnd,        // the compressed bytes ran out
  kBadBlockType,
  kBadTree,         // code lengths that make no complete code
  kNoLengthTree,    // a match needs the length tree, which is empty
  kMatchOverrun,    // a match runs past its block or frame
  kBadOffset,       // a match reaches before the stream's start
  kUndefinedBytes,  // offset 0 before a whole window is decoded
  kFailed,          // an earlier frame failed
};
const char* StatusName(Status s);

class Decoder {
 public:
  // Null when the memory is refused or the sizes are not LZX's (window
  // 2^15..2^21 bytes, interval a multiple of 32 KB).
  static std::unique_ptr<Decoder> New(uint32_t window_size, uint64_t reset_interval) noexcept;
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Starts afresh at reset point `offset` of a stream of `length` bytes
  // (its last frame may be short), decoding `input`: the compressed bytes
  // from that reset point's on, as far as the caller has them. They must
  // stay until the next Start.
  void Start(const uint8_t* input, size_t input_size, uint64_t offset, uint64_t length);

  // For a caller that reads the input piece by piece, between frames: the
  // input byte that the decoder reads next (counted from the start of
  // what it holds now) and the first it still needs (even, at or below
  // it); and the same input handed over again, held at `input` without its
  // first `shift` bytes (even, none still needed), `size` bytes in all.
  uint64_t input_position() const { return in_bytes_ ? byte_pos_ : (in_.consumed() + 7) / 8; }
  uint64_t input_needed_from() const { return (in_bytes_ ? byte_pos_ : in_.word_start()) / 2 * 2; }
  void MoreInput(const uint8_t* input, size_t size, uint64_t shift);

  // Decodes the next frame. On kOk, *frame points at its bytes (valid until
  // the next call) and *size is its length.
  Status DecodeFrame(const uint8_t** frame, size_t* size);

  // The stream offset of the next frame to decode (of the failed one after
  // a failure).
  uint64_t position() const { return frame_index_ * 0x8000ull; }

 private:
  Decoder() = default;
  bool Allocate(uint32_t window_size, uint64_t reset_interval);
  void ResetState();
  Status ReadBlockHeader();
  Status ReadLengths(uint8_t* lengths, unsigned first, unsigned last);
  Status DecodeRun(size_t run_end);
  template <bool kChecked>
  Status DecodeSymbols(size_t run_end);
  Status ResolveOffset(uint32_t offset, uint32_t* distance) const;
  Status CopyUncompressed(size_t run_end);
  Status Fail(Status s) {
    failed_ = true;
    return s;
  }

  // Sizes.
  uint32_t window_ = 0;
  unsigned slots_ = 0;
  uint64_t interval_frames_ = 0;
  // The output: the last window's bytes and the frame being decoded, in a
  // buffer of a window and at least as much again (slid down when full),
  // with slack for copies that write eight bytes at a time.
  std::unique_ptr<uint8_t[]> out_;
  size_t out_size_ = 0;
  size_t op_ = 0;           // where the next byte goes
  size_t frame_begin_ = 0;  // where the frame being decoded starts
  uint64_t produced_ = 0;   // bytes decoded since Start before this frame
  std::unique_ptr<uint8_t[]> e8_frame_;

  // The stream.
  BitReader in_;
  uint64_t stream_length_ = 0;
  uint64_t frame_index_ = 0;
  bool failed_ = true;
  bool in_bytes_ = false;      // inside an uncompressed block
  uint64_t byte_pos_ = 0;      // there, the next input byte

  // State kept from one reset point to the next.
  bool header_read_ = false;
  int32_t e8_size_ = 0;
  uint32_t block_type_ = 0;
  uint32_t block_length_ = 0;
  uint32_t block_remaining_ = 0;
  uint32_t r0_ = 1, r1_ = 1, r2_ = 1;
  std::unique_ptr<uint8_t[]> main_lengths_, length_lengths_;
  uint8_t pretree_lengths_[kPretreeSymbols] = {};
  uint8_t aligned_lengths_[kAlignedSymbols] = {};
  bool length_tree_empty_ = false;
  HuffmanTable main_tree_, length_tree_, aligned_tree_, pretree_;
  unsigned main_symbols_ = 0;
};

}  // namespace lzx
