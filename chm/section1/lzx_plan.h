// Which parts of content section 1 are decoded, and from where: the plan
// made once, from the layout and the ranges that the tree's streams claim,
// before anything is decoded.
//
// The claimed bytes (the union of the streams' ranges) fall in reset
// intervals. A chunk is what one decoder decodes after starting afresh at a
// start point of the layout: it begins there and ends where the next start
// point with claimed bytes after it begins. It holds intervals with claimed
// bytes, and passes through intervals without any only where no start point
// lies between (LZX cannot skip them). Every start point with claimed bytes
// begins a chunk, whatever the number of decoders, so what is decoded
// depends on nothing but the layout and the claims; and a decoder that
// damage has led astray does not carry its error past a start point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chm/section1/byte_ranges.h"
#include "chm/section1/lzx_layout.h"

namespace chm {

// Bytes that cannot be had, and why.
struct LzxLoss {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::string error;
};

struct LzxChunk {
  uint64_t begin = 0;  // where its decoder starts afresh
  uint64_t end = 0;    // the end of its last interval
  std::vector<ByteRange> parts;  // the claimed bytes in it, in order
};

struct LzxPlan {
  std::vector<ByteRange> claimed;  // sorted, disjoint, not adjacent, inside the section
  std::vector<LzxChunk> chunks;    // in section order, disjoint
  // Claimed bytes that no decoder can reach (no start point or reset table
  // entry at or below them), in order. A decoder that starts below the
  // reset table's last entry goes on past it, following the bit stream.
  std::vector<LzxLoss> unreachable;
};

// A chunk begins at the last start point at or below its first claimed
// interval; where there is none, at that interval's own reset table entry
// as a last resort.
LzxPlan PlanSection(const LzxLayout& layout, std::vector<ByteRange> claims);

}  // namespace chm
