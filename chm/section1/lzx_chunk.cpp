// Decoding the chunks of section 1 with their recovery rules (see
// lzx_chunk.h).
#include "chm/section1/lzx_chunk.h"

#include <algorithm>
#include <new>

#include "chm/chm_headers.h"

namespace chm {
namespace {

// The piece a decoder asks its LZX decoder for at a time: two frames.
constexpr size_t kScratchSize = 2 * kLzxFrameSize;

// How far a chunk goes down for a decoder whose start does not fail at
// once: so many start points failing at once in a row is damage a decoder
// from further below would not get through either, and the bound keeps a
// file whose data is destroyed over many intervals from costing each chunk
// a walk down to the section's start.
constexpr int kMaxStartsBelow = 16;

}  // namespace

std::unique_ptr<ChunkDecoder> ChunkDecoder::New(std::shared_ptr<const container::ByteSource> source,
                                                const LzxLayout& layout, LzxCounters* counters) noexcept {
  return New(LzxDecoder::New(std::move(source), layout, counters), layout);
}

std::unique_ptr<ChunkDecoder> ChunkDecoder::New(std::unique_ptr<SectionDecoder> decoder,
                                                const LzxLayout& layout) noexcept {
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScratchSize]);
  if (decoder == nullptr || scratch == nullptr) return nullptr;
  return std::unique_ptr<ChunkDecoder>(new (std::nothrow)
                                           ChunkDecoder(std::move(decoder), std::move(scratch), layout));
}

ChunkDecoder::ChunkDecoder(std::unique_ptr<SectionDecoder> decoder, std::unique_ptr<uint8_t[]> scratch,
                           const LzxLayout& layout)
    : decoder_(std::move(decoder)), scratch_(std::move(scratch)), layout_(layout) {}

void ChunkDecoder::Decode(const LzxChunk& chunk, uint64_t begin, uint64_t end, ChunkSink* sink) {
  if (chunk.parts.empty()) return;
  begin_ = begin;
  end_ = end;
  sink_ = sink;
  try {
    // Step 1. Go on from where the last range of this chunk stopped, or
    // from the piece still in the buffer; else from the chunk's start.
    const bool goes_on =
        p_.chunk == &chunk && (begin >= p_.pos || (begin >= p_.kept_begin && p_.kept_end == p_.pos));
    if (goes_on) {
      Hand(p_.kept_begin, scratch_.get(), p_.kept_end - p_.kept_begin);
    } else {
      p_ = Progress{};
      p_.chunk = &chunk;
      p_.pos = chunk.parts.front().begin;
      p_.from = chunk.begin;
    }
    // Step 2. Attempts under the recovery rules until the range, or the
    // chunk, is done.
    const uint64_t stop = std::min(end, chunk.end);
    Failure f;
    while (p_.pos < stop && !Attempt(stop, &f)) Recover(f);
  } catch (...) {
    p_ = Progress{};
    throw;
  }
}

bool ChunkDecoder::Attempt(uint64_t stop, Failure* f) {
  *f = Failure{};
  if (!p_.in_attempt) {
    if (!decoder_->StartAfresh(p_.from, p_.pos, &f->error)) {
      f->at = p_.from;
      f->start_failed = true;
      return false;
    }
    p_.in_attempt = true;
    p_.produced = false;
  }
  // The pieces begin where the attempt begins, and at each part's begin,
  // whatever the range asked for: the same pieces for every range.
  size_t written = 0;
  for (const ByteRange& part : p_.chunk->parts) {
    for (uint64_t at = std::max(part.begin, p_.pos); at < part.end; at = p_.pos) {
      if (at >= stop) return true;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kScratchSize, part.end - at));
      const bool ok = decoder_->Decode(at, scratch_.get(), n, &written, &f->error);
      p_.kept_begin = at;
      p_.kept_end = at + written;
      p_.produced = p_.produced || written > 0;
      Hand(at, scratch_.get(), written);
      if (!ok) {
        f->at = at + written;
        f->delivered = p_.produced;
        p_.in_attempt = false;
        return false;
      }
      p_.pos = at + n;
    }
  }
  p_.pos = p_.chunk->end;
  return true;
}

void ChunkDecoder::Recover(const Failure& f) {
  const LzxChunk& chunk = *p_.chunk;
  // A decoder from below that did not get as far as `pos` fails there.
  const uint64_t at = std::max(f.at, p_.pos);
  const uint64_t own = layout_.ResetPointBelow(at);
  // Step 1 (d). The chunk's own start failed at once: the decoder coming
  // from the start point below goes through it instead, and from the one
  // below that while theirs fail at once too.
  const bool own_start_failed = p_.from == chunk.begin && !f.delivered && own == chunk.begin && !p_.borrowed;
  const bool borrowed_start_failed = p_.from < chunk.begin && f.start_failed;
  if ((own_start_failed || borrowed_start_failed) && p_.from > 0 && p_.starts_below < kMaxStartsBelow) {
    const uint64_t below = layout_.LastStartAtOrBelow(p_.from - 1);
    p_.borrowed = true;
    ++p_.starts_below;
    if (below != LzxLayout::kNone) {
      p_.from = below;
      return;
    }
  }
  // Step 2 (e). A decoder that came from further back failed: its own
  // interval's entry, as the last resort.
  if (p_.from < own && layout_.HasEntryFor(own)) {
    p_.from = own;
    p_.pos = at;
    return;
  }
  // Step 3. A fault in the decoder's own interval: the rest of the
  // interval cannot be had. The next one starts afresh from its entry,
  // where the table has one.
  const uint64_t end = std::min(own + layout_.reset_interval, chunk.end);
  HandLoss(at, end, f.error);
  p_.pos = p_.from = end;
  if (p_.pos < chunk.end && !layout_.HasEntryFor(p_.pos)) {
    HandLoss(p_.pos, chunk.end, "section 1 offset " + Hex(p_.pos) + ": no reset table entry to start again from");
    p_.pos = chunk.end;
  }
}

void ChunkDecoder::Hand(uint64_t at, const uint8_t* bytes, uint64_t n) {
  const uint64_t b = std::max(at, begin_), e = std::min(at + n, end_);
  if (b < e) sink_->Deliver(b, bytes + (b - at), static_cast<size_t>(e - b));
}

void ChunkDecoder::HandLoss(uint64_t begin, uint64_t end, const std::string& error) {
  const uint64_t b = std::max(begin, begin_), e = std::min(end, end_);
  if (b < e) sink_->Lose(b, e, error);
}

}  // namespace chm
