// Decoding one chunk with its recovery rules (see lzx_chunk.h).
#include "chm/lzx_chunk.h"

#include <algorithm>

#include "chm/chm_headers.h"

namespace chm {
namespace {

// How far a chunk goes down for a decoder whose start does not fail at
// once: so many start points failing at once in a row is damage a decoder
// from further below would not get through either, and the bound keeps a
// file whose data is destroyed over many intervals from costing each chunk
// a walk down to the section's start.
constexpr int kMaxStartsBelow = 16;

// Where and why an attempt stopped.
struct Failure {
  uint64_t at = 0;
  bool delivered = false;      // whether the attempt delivered any byte
  bool start_failed = false;   // it failed at once where it started afresh, below `pos`
  std::string error;
};

// One decoder, started afresh at reset point `from`, decodes the chunk's
// claimed bytes from `pos` on (what lies between is decoded and passed
// over). True when it reaches the chunk's end.
bool Attempt(const LzxChunk& chunk, uint64_t from, uint64_t pos, LzxDecoder* decoder, uint8_t* scratch,
             size_t scratch_size, ChunkSink* sink, Failure* failure) {
  *failure = Failure{};
  if (!decoder->StartAfresh(from, pos, &failure->error)) {
    failure->at = from;
    failure->start_failed = true;
    return false;
  }
  size_t written = 0;
  for (const ByteRange& part : chunk.parts) {
    for (uint64_t at = std::max(part.begin, pos); at < part.end;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(scratch_size, part.end - at));
      const bool ok = decoder->Decode(at, scratch, n, &written, &failure->error);
      if (written > 0) {
        sink->Deliver(at, scratch, written);
        failure->delivered = true;
      }
      if (!ok) {
        failure->at = at + written;
        return false;
      }
      at += n;
    }
  }
  return true;
}

}  // namespace

void DecodeChunk(const LzxLayout& layout, const LzxChunk& chunk, LzxDecoder* decoder, uint8_t* scratch,
                 size_t scratch_size, ChunkSink* sink) {
  if (chunk.parts.empty()) return;
  uint64_t pos = chunk.parts.front().begin;  // claimed bytes before it are done
  uint64_t from = chunk.begin;               // where the next decoder starts afresh
  bool borrowed = false;
  int starts_below = 0;
  Failure f;
  while (pos < chunk.end) {
    if (Attempt(chunk, from, pos, decoder, scratch, scratch_size, sink, &f)) return;
    // A decoder from below that did not get as far as `pos` fails there.
    const uint64_t at = std::max(f.at, pos);
    const uint64_t own = layout.ResetPointBelow(at);
    // Step 1 (d). The chunk's own start failed at once: the decoder coming
    // from the start point below goes through it instead, and from the one
    // below that while theirs fail at once too.
    const bool own_start_failed = from == chunk.begin && !f.delivered && own == chunk.begin && !borrowed;
    const bool borrowed_start_failed = from < chunk.begin && f.start_failed;
    if ((own_start_failed || borrowed_start_failed) && from > 0 && starts_below < kMaxStartsBelow) {
      const uint64_t below = layout.LastStartAtOrBelow(from - 1);
      borrowed = true;
      ++starts_below;
      if (below != LzxLayout::kNone) {
        from = below;
        continue;
      }
    }
    // Step 2 (e). A decoder that came from further back failed: its own
    // interval's entry, as the last resort.
    if (from < own && layout.HasEntryFor(own)) {
      from = own;
      pos = at;
      continue;
    }
    // Step 3. A fault in the decoder's own interval: the rest of the
    // interval cannot be had. The next one starts afresh from its entry,
    // where the table has one.
    const uint64_t end = std::min(own + layout.reset_interval, chunk.end);
    sink->Lose(at, end, f.error);
    pos = from = end;
    if (pos < chunk.end && !layout.HasEntryFor(pos)) {
      sink->Lose(pos, chunk.end, "section 1 offset " + Hex(pos) + ": no reset table entry to start again from");
      return;
    }
  }
}

}  // namespace chm
