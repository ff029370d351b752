// Decoding one chunk of section 1 (lzx_plan.h) front to back, and the
// recovery from damage, in this order:
//   (a) a reset table with no entries but with span information has one
//       start point, the section's start (lzx_layout.h);
//   (b) a reset table entry that looks wrong is not a start point
//       (lzx_layout.h), so no chunk begins there;
//   (c) a decoder starts afresh only at a start point, or as the last
//       resort below, at a reset point whose entry the table has; never past
//       the table, where nothing says where a reset point's data begins (a
//       decoder that started below goes on through it, following the bits);
//   (d) when the chunk's own start fails at once, the decoder coming from
//       the start point below decodes it (from the one below that when its
//       start fails at once too);
//   (e) where a decoder that came from further back fails, the bytes after
//       the failure are decoded again from their own interval's entry, as
//       the last resort, whether or not (b) refused it as a start point.
// A fault that a decoder meets in its own interval settles that the rest
// of that interval cannot be had; the next interval starts afresh from its
// own entry. What is decoded depends on nothing but the chunk and the file.
//
// Every decoding of section 1 goes through ChunkDecoder: the decoders'
// decoding of whole chunks into the store, and the reader's decoding again
// of bytes that the store did not keep. A range is decoded as the whole
// chunk is, by the same attempts asking the LZX decoder for the same pieces,
// passing over what lies before the range, so its bytes are the bytes the
// chunk's decoding delivered; a range that goes on from where the last one
// of the same chunk stopped, or from the piece still in its buffer, goes on
// from there rather than from the chunk's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chm/chm_options.h"
#include "chm/section1/lzx_decoder.h"
#include "chm/section1/lzx_layout.h"
#include "chm/section1/lzx_plan.h"
#include "chm/section1/section_decoder.h"
#include "common/byte_source.h"

namespace chm {

// Where a chunk's bytes go, in section order.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // Decoded claimed bytes [offset, offset + n).
  virtual void Deliver(uint64_t offset, const uint8_t* bytes, size_t n) = 0;
  // Claimed bytes in [begin, end) that cannot be had.
  virtual void Lose(uint64_t begin, uint64_t end, const std::string& error) = 0;
};

// One LZX decoder with its buffer, and where its decoding of a chunk stands.
class ChunkDecoder {
 public:
  // Null when out of memory. `counters` may be null.
  static std::unique_ptr<ChunkDecoder> New(std::shared_ptr<const container::ByteSource> source,
                                           const LzxLayout& layout, LzxCounters* counters) noexcept;
  // The same over another LZX decoder (the benchmarks' libmspack).
  static std::unique_ptr<ChunkDecoder> New(std::unique_ptr<SectionDecoder> decoder, const LzxLayout& layout) noexcept;
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  // Hands `sink` the claimed bytes of `chunk` (one of a plan that outlives
  // this decoder) that lie in [begin, end), and the losses among them, as
  // decoding the whole chunk delivers them. May throw std::bad_alloc; the
  // next call then starts at the chunk's start.
  void Decode(const LzxChunk& chunk, uint64_t begin, uint64_t end, ChunkSink* sink);

 private:
  // Where the decoding of `chunk` stands, between calls too.
  struct Progress {
    const LzxChunk* chunk = nullptr;
    uint64_t pos = 0;         // claimed bytes below it are delivered or lost
    uint64_t from = 0;        // where the attempt at `pos` started, or starts, afresh
    bool borrowed = false;    // a start point below the chunk's own was tried (d)
    int starts_below = 0;     // how many
    bool in_attempt = false;  // the attempt from `from` stands at `pos`, alive
    bool produced = false;    // that attempt has decoded claimed bytes
    uint64_t kept_begin = 0;  // the last piece decoded, still in the buffer
    uint64_t kept_end = 0;
  };
  // Where and why an attempt stopped.
  struct Failure {
    uint64_t at = 0;
    bool delivered = false;     // whether the attempt decoded any claimed byte
    bool start_failed = false;  // it failed at once where it started afresh, below `pos`
    std::string error;
  };

  ChunkDecoder(std::unique_ptr<SectionDecoder> decoder, std::unique_ptr<uint8_t[]> scratch, const LzxLayout& layout);
  // Goes on with the attempt from `from` (starting it when none stands at
  // `pos`) up to `stop`; true when it gets there or to the chunk's end.
  bool Attempt(uint64_t stop, Failure* f);
  // After a failed attempt: where the next starts, or what is lost.
  void Recover(const Failure& f);
  // Hands over the part of [at, at + n) in the range asked for.
  void Hand(uint64_t at, const uint8_t* bytes, uint64_t n);
  void HandLoss(uint64_t begin, uint64_t end, const std::string& error);

  std::unique_ptr<SectionDecoder> decoder_;
  std::unique_ptr<uint8_t[]> scratch_;
  const LzxLayout& layout_;
  Progress p_;
  // The call's range and sink.
  uint64_t begin_ = 0, end_ = 0;
  ChunkSink* sink_ = nullptr;
};

}  // namespace chm
