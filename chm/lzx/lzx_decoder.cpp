// The frame loop of the LZX decoder (see lzx_decoder.h): resets, the
// stream's header, blocks run up to the frame's end, the alignment after
// each frame and the E8 translation of its copy.
#include "chm/lzx/lzx_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "chm/lzx/lzx_e8.h"

namespace lzx {
namespace {

// Room past the buffer's end for copies that write eight bytes at a time.
constexpr size_t kSlack = 2 * kMaxMatch + 16;
// The output buffer holds a window and at least this much after it, so
// that the window slides down at most once per 256 KB decoded.
constexpr size_t kMinRun = 256 * 1024;

}  // namespace

const char* StatusName(Status s) {
  switch (s) {
    case Status::kOk: return "ok";
    case Status::kEnd: return "end of stream";
    case Status::kInputEnd: return "compressed data ends early";
    case Status::kBadBlockType: return "bad block type";
    case Status::kBadTree: return "bad Huffman code lengths";
    case Status::kNoLengthTree: return "match needs an empty length tree";
    case Status::kMatchOverrun: return "match runs past its block or frame";
    case Status::kBadOffset: return "match offset before the stream's start";
    case Status::kUndefinedBytes: return "match of offset 0 before a whole window";
    case Status::kFailed: return "an earlier frame failed";
  }
  return "error";
}

std::unique_ptr<Decoder> Decoder::New(uint32_t window_size, uint64_t reset_interval) noexcept {
  if (window_size < (1u << kMinWindowBits) || window_size > (1u << kMaxWindowBits) ||
      (window_size & (window_size - 1)) != 0 || reset_interval == 0 || reset_interval % kFrameSize != 0)
    return nullptr;
  std::unique_ptr<Decoder> d(new (std::nothrow) Decoder());
  if (d == nullptr || !d->Allocate(window_size, reset_interval)) return nullptr;
  return d;
}

Decoder::~Decoder() = default;

bool Decoder::Allocate(uint32_t window_size, uint64_t reset_interval) {
  window_ = window_size;
  slots_ = PositionSlots(static_cast<unsigned>(std::countr_zero(window_size)));
  interval_frames_ = reset_interval / kFrameSize;
  main_symbols_ = kLiterals + 8 * slots_ + kLengthOverrun;
  out_size_ = window_size + std::max<size_t>(window_size, kMinRun);
  out_.reset(new (std::nothrow) uint8_t[out_size_ + kSlack]);
  e8_frame_.reset(new (std::nothrow) uint8_t[kFrameSize]);
  main_lengths_.reset(new (std::nothrow) uint8_t[main_symbols_ + kLengthOverrun]);
  length_lengths_.reset(new (std::nothrow) uint8_t[kLengthSymbols + 1 + kLengthOverrun]);
  return out_ != nullptr && e8_frame_ != nullptr && main_lengths_ != nullptr && length_lengths_ != nullptr &&
         main_tree_.Init(main_symbols_, kMainTableBits, true) && length_tree_.Init(kLengthSymbols + 1, 10) &&
         aligned_tree_.Init(kAlignedSymbols, 7) && pretree_.Init(kPretreeSymbols, 8);
}

void Decoder::Start(const uint8_t* input, size_t input_size, uint64_t offset, uint64_t length) {
  in_.Start(input, input_size);
  stream_length_ = length;
  frame_index_ = offset / kFrameSize;
  failed_ = offset % (interval_frames_ * kFrameSize) != 0;
  in_bytes_ = false;
  op_ = 0;
  produced_ = 0;
  ResetState();
}

void Decoder::MoreInput(const uint8_t* input, size_t size, uint64_t shift) {
  in_.Rebase(input, size, shift);
  if (in_bytes_) byte_pos_ -= shift;
}

void Decoder::ResetState() {
  header_read_ = false;
  block_type_ = 0;
  block_length_ = 0;
  block_remaining_ = 0;
  r0_ = r1_ = r2_ = 1;
  std::memset(main_lengths_.get(), 0, main_symbols_ + kLengthOverrun);
  std::memset(length_lengths_.get(), 0, kLengthSymbols + 1 + kLengthOverrun);
}

Status Decoder::DecodeFrame(const uint8_t** frame, size_t* size) {
  if (failed_) return Status::kFailed;
  const uint64_t at = frame_index_ * kFrameSize;
  if (at >= stream_length_) return Status::kEnd;
  // Step 1. A reset point starts the state afresh; the bits go on. (A block
  // still open there is cut off.)
  if (frame_index_ % interval_frames_ == 0) {
    ResetState();
    if (in_bytes_) {
      in_.StartBitsAt(byte_pos_);
      in_bytes_ = false;
    }
  }
  if (!header_read_) {
    uint32_t flag, hi = 0, lo = 0;
    if (!in_.Read(1, &flag) || (flag && (!in_.Read(16, &hi) || !in_.Read(16, &lo)))) return Fail(Status::kInputEnd);
    e8_size_ = static_cast<int32_t>(hi << 16 | lo);
    header_read_ = true;
  }
  // Step 2. Room for the frame: the buffer slides down to its last window.
  const size_t frame_size = static_cast<size_t>(std::min<uint64_t>(kFrameSize, stream_length_ - at));
  if (op_ + kFrameSize > out_size_) {
    std::memmove(out_.get(), out_.get() + op_ - window_, window_);
    op_ = window_;
  }
  frame_begin_ = op_;
  const size_t frame_end = op_ + frame_size;
  // Step 3. Blocks until the frame is full.
  while (op_ < frame_end) {
    if (block_remaining_ == 0) {
      const Status s = ReadBlockHeader();
      if (s != Status::kOk) return Fail(s);
    }
    const size_t run_end = op_ + std::min<size_t>(block_remaining_, frame_end - op_);
    const size_t run_begin = op_;
    const Status s = block_type_ == kUncompressed ? CopyUncompressed(run_end) : DecodeRun(run_end);
    if (s != Status::kOk) return Fail(s);
    block_remaining_ -= static_cast<uint32_t>(run_end - run_begin);
  }
  // Step 4. Bits go on from the next word boundary (not inside an
  // uncompressed block, which is read in bytes).
  if (!in_bytes_ && !in_.AlignToWord()) return Fail(Status::kInputEnd);
  // Step 5. The frame, its copy translated when the stream asks for it.
  uint8_t* bytes = out_.get() + frame_begin_;
  if (e8_size_ != 0 && frame_index_ < kE8FrameLimit && frame_size > 10) {
    std::memcpy(e8_frame_.get(), bytes, frame_size);
    UndoE8(e8_frame_.get(), frame_size, static_cast<uint32_t>(at), e8_size_);
    bytes = e8_frame_.get();
  }
  *frame = bytes;
  *size = frame_size;
  produced_ += frame_size;
  ++frame_index_;
  return Status::kOk;
}

Status Decoder::CopyUncompressed(size_t run_end) {
  const size_t n = run_end - op_;
  const bool ok = in_.CopyBytes(&byte_pos_, out_.get() + op_, n);
  op_ = run_end;
  if (!ok) return Status::kInputEnd;
  return Status::kOk;
}

}  // namespace lzx
