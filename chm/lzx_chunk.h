// Decoding one chunk of section 1 (lzx_plan.h) front to back, and the
// recovery from damage, in this order:
//   (a) a reset table with no entries but with span information has one
//       start point, the section's start (lzx_layout.h);
//   (b) a reset table entry that looks wrong is not a start point
//       (lzx_layout.h), so no chunk begins there;
//   (c) a decoder starts afresh only at a start point, or as the last
//       resort below, at a reset point whose entry the table has; never past
//       the table, where libmspack would silently start again from offset 0;
//   (d) when the chunk's own start fails at once, the decoder coming from
//       the start point below decodes it (from the one below that when its
//       start fails at once too);
//   (e) where a decoder that came from further back fails, the bytes after
//       the failure are decoded again from their own interval's entry, as
//       the last resort, whether or not (b) refused it as a start point.
// A fault that a decoder meets in its own interval settles that the rest
// of that interval cannot be had; the next interval starts afresh from its
// own entry. What is decoded depends on nothing but the chunk and the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "chm/lzx_decoder.h"
#include "chm/lzx_layout.h"
#include "chm/lzx_plan.h"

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

// Decodes the chunk's parts with `decoder` (dropped first), through a
// scratch buffer of `scratch_size` bytes.
void DecodeChunk(const LzxLayout& layout, const LzxChunk& chunk, LzxDecoder* decoder, uint8_t* scratch,
                 size_t scratch_size, ChunkSink* sink);

}  // namespace chm
