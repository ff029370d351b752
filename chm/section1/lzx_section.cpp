// Reading section 1 (see lzx_section.h).
#include "chm/section1/lzx_section.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "chm/section1/memory_messages.h"

namespace chm {

// Takes the bytes decoded again into the reader's buffer, front to back,
// and the first loss among them (which a chunk that delivered them before
// does not have, but for a lack of memory).
class LzxSection::BufferSink : public ChunkSink {
 public:
  // `at_` is the section offset that `out_[0]` stands for; `out_` must have room for every byte
  // delivered from there on.
  BufferSink(uint64_t at, uint8_t* out) : at_(at), out_(out) {}

  // Only bytes that continue exactly where the copy has reached are taken, and nothing more once a
  // loss is recorded. For example, with `at_` = 0x100 and 0x20 bytes written, a delivery at 0x120
  // is copied and one at 0x110 is dropped.
  void Deliver(uint64_t offset, const uint8_t* bytes, size_t n) override {
    if (offset != at_ + written_ || !error_.empty()) return;
    std::memcpy(out_ + written_, bytes, n);
    written_ += n;
  }
  // Only the first loss is kept, so it is the one the reader reports.
  void Lose(uint64_t, uint64_t, const std::string& error) override {
    if (error_.empty()) error_ = error;
  }

  size_t written() const { return written_; }
  const std::string& error() const { return error_; }

 private:
  uint64_t at_;
  uint8_t* out_;
  size_t written_ = 0;
  std::string error_;
};

// Members are built in declaration order: `plan_` is made from `layout_`, `store_` from
// `plan_.claimed`, and the scheduler last from all of them, so that order in the class must stay.
LzxSection::LzxSection(std::shared_ptr<const container::ByteSource> source, LzxLayout layout,
                       std::vector<ByteRange> claims, ChmOptions options)
    : layout_(std::move(layout)),
      plan_(PlanSection(layout_, std::move(claims))),
      store_(plan_.claimed, options.memory_budget, std::move(options.make_memory), std::move(options.make_spill),
             options.counters),
      reader_(source, layout_, options.counters),
      scheduler_(source, layout_, plan_, &store_, options, &reader_) {}

std::unique_ptr<LzxSection> LzxSection::Open(std::shared_ptr<const container::ByteSource> source,
                                             const ItsfHeader& itsf, const std::vector<DirectoryEntry>& entries,
                                             std::vector<ByteRange> claims, ChmOptions options, std::string* error) {
  // A refused request for memory anywhere in here (the layout's tables, the
  // plan, the store, the scheduler's) leaves no section: the file's other
  // files stay readable.
  try {
    LzxLayout layout;
    if (!ReadLzxLayout(*source, itsf, entries, &layout, error)) return nullptr;
    if (LzxCounters* c = options.counters) {
      // Frames are counted rounded up: a length of 0x8001 counts two frames.
      c->section_frames += (layout.length + kLzxFrameSize - 1) / kLzxFrameSize;
      c->compressed_length += layout.content_end - layout.content_begin;
    }
    return std::unique_ptr<LzxSection>(
        new LzxSection(std::move(source), std::move(layout), std::move(claims), std::move(options)));
  } catch (const std::bad_alloc&) {
    *error = "section 1: out of memory";
    return nullptr;
  }
}

// A loss is checked first so its own reason is reported. A chunk may pass through unclaimed
// intervals, so `claimed_end == at` means `at` lies in a gap no stream claims. The span asked for
// stops at the end of the claimed run.
bool LzxSection::Look(uint64_t at, uint64_t end, size_t* chunk, ChunkSpan* span, std::string* error) {
  auto unreachable = RangeHolding(plan_.unreachable, at);
  if (unreachable != plan_.unreachable.end()) {
    *error = unreachable->error;
    return false;
  }
  auto holding = RangeHolding(plan_.chunks, at);
  const uint64_t claimed_end = store_.ClaimedEnd(at);
  if (holding == plan_.chunks.end() || claimed_end == at) {
    *error = "section 1 offset " + Hex(at) + ": claimed by no stream";
    return false;
  }
  *chunk = static_cast<size_t>(holding - plan_.chunks.begin());
  return scheduler_.Look(*chunk, at, std::min(end, claimed_end), span, error);
}

// If `Run` returns false, no decoder could be had. A `bad_alloc` during decoding is counted as
// having run and is reported at the offset reached. True only when all n bytes came.
bool LzxSection::DecodeAgain(const LzxChunk& chunk, uint64_t at, uint8_t* out, size_t n, size_t* written,
                             std::string* error) {
  BufferSink sink(at, out);
  bool made = false;
  bool out_of_memory = false;
  try {
    made = reader_.Run([&](ChunkDecoder* decoder) { decoder->Decode(chunk, at, at + n, &sink); });
  } catch (const std::bad_alloc&) {
    made = out_of_memory = true;
  }
  *written = sink.written();
  if (!made) {
    *error = kNoMemoryForDecoder;
  } else if (out_of_memory) {
    *error = OutOfMemoryWhileDecoding(at + *written);
  } else if (*written < n) {
    *error = !sink.error().empty() ? sink.error()
                                   : "section 1 offset " + Hex(at + *written) + ": not delivered when decoded again";
  }
  return *written == n;
}

// An offset equal to the length is accepted: the loop does nothing and the check after it fails
// for a nonzero `len`.
bool LzxSection::Read(uint64_t offset, void* buf, size_t len, size_t* delivered, std::string* error) {
  *delivered = 0;
  if (offset > layout_.length) {
    *error = "section 1 offset " + Hex(offset) + " beyond its length " + Hex(layout_.length);
    return false;
  }
  // With length 0x1000, offset 0xF00 and `len` 0x200, end is 0x1000: 0x100 bytes are copied, then
  // the short-section error is returned with *delivered 0x100.
  const uint64_t end = offset + std::min<uint64_t>(len, layout_.length - offset);
  uint8_t* out = static_cast<uint8_t*>(buf);
  for (uint64_t at = offset; at < end;) {
    size_t chunk = 0;
    ChunkSpan span;
    if (!Look(at, end, &chunk, &span, error)) return false;
    const size_t n = static_cast<size_t>(span.end - at);
    // A span the store gives back counts in full; `got` changes only when it is decoded again.
    size_t got = n;
    // Bytes the store did not keep, or cannot give back, are decoded again.
    if ((span.kind == ChunkSpan::kUnkept || !store_.Get(at, out, n)) &&
        !DecodeAgain(plan_.chunks[chunk], at, out, n, &got, error)) {
      *delivered += got;
      return false;
    }
    *delivered += n;
    out += n;
    at += n;
  }
  if (end - offset < len) {
    *error = "section 1 ends at " + Hex(layout_.length) + ", before the end of the data asked for";
    return false;
  }
  return true;
}

}  // namespace chm
