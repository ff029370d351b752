// One LZX decoder of section 1 (see lzx_decoder.h).
#include "chm/section1/lzx_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "chm/chm_headers.h"

namespace chm {
namespace {

// The compressed bytes are read at most this far ahead of the decoder, and
// again when it comes within half of it of their end: a frame of real data
// takes some 40 KB at most, and an interval's bytes up to the next entry
// come in one read when they are no more. It bounds the decoder's buffer
// however long the reset interval.
constexpr uint64_t kReadAhead = 128u << 10;
// The buffer for compressed bytes grows in steps of this.
constexpr size_t kInputStep = 64u << 10;

// The stream decoded: a section with reset table entries is compressed to
// a whole reset interval, and its last frame decodes as a whole one (it
// matters to the E8 translation of its last bytes); one without, as long
// as the section.
uint64_t StreamLength(const LzxLayout& l) {
  if (l.reset_entries == 0) return l.length;
  return (l.length + l.reset_interval - 1) / l.reset_interval * l.reset_interval;
}

}  // namespace

std::unique_ptr<LzxDecoder> LzxDecoder::New(std::shared_ptr<const container::ByteSource> source,
                                            const LzxLayout& layout, LzxCounters* counters) noexcept {
  std::unique_ptr<lzx::Decoder> lzx = lzx::Decoder::New(static_cast<uint32_t>(layout.window), layout.reset_interval);
  if (lzx == nullptr) return nullptr;
  return std::unique_ptr<LzxDecoder>(new (std::nothrow)
                                         LzxDecoder(std::move(source), layout, counters, std::move(lzx)));
}

LzxDecoder::LzxDecoder(std::shared_ptr<const container::ByteSource> source, const LzxLayout& layout,
                       LzxCounters* counters, std::unique_ptr<lzx::Decoder> lzx)
    : source_(std::move(source)),
      layout_(layout),
      counters_(counters),
      lzx_(std::move(lzx)),
      stream_length_(StreamLength(layout)) {}

bool LzxDecoder::Begin(uint64_t from, std::string* error) {
  running_ = false;
  // The section's start is compressed at the start of the data, whatever
  // the table says (lzx_layout.h); past the table nothing says where a
  // reset point's data starts.
  if (from != 0 && !layout_.HasEntryFor(from)) {
    *error = "section 1 offset " + Hex(from) + ": no reset table entry to start from";
    return false;
  }
  const uint64_t entry = from == 0 ? 0 : layout_.reset_offsets[from / layout_.reset_interval];
  const uint64_t data_length = layout_.content_end - layout_.content_begin;
  input_begin_ = layout_.content_begin + std::min(entry, data_length);
  dropped_ = 0;
  input_end_ = input_begin_;
  read_ahead_ = 0;
  read_failed_ = false;
  lzx_->Start(input_.get(), 0, from, stream_length_);
  start_ = from;
  frame_ = nullptr;
  frame_size_ = 0;
  frame_at_ = from;
  position_ = from;
  running_ = true;
  return true;
}

bool LzxDecoder::StartAfresh(uint64_t from, uint64_t pos, std::string* error) {
  if (!Begin(from, error)) return false;
  if (from >= layout_.ResetPointBelow(pos)) return true;
  const lzx::Status s = DecodeThrough(from);
  return s == lzx::Status::kOk || Fail(s, from, error);
}

bool LzxDecoder::Decode(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error) {
  *written = 0;
  if (n == 0) return true;
  if ((!running_ || offset < frame_at_) && !Begin(layout_.ResetPointBelow(offset), error)) return false;
  // Only the frames the range needs are decoded: one that ends on a frame
  // boundary leaves the next frame, perhaps another decoder's, alone.
  const uint64_t end = offset + n;
  for (uint64_t at = offset; at < end;) {
    if (frame_size_ == 0 || at >= frame_at_ + frame_size_) {
      const uint64_t frame = at / kLzxFrameSize * kLzxFrameSize;
      const lzx::Status s = DecodeThrough(frame);
      if (s != lzx::Status::kOk) return Fail(s, lzx_->position(), error);
    }
    const uint64_t stop = std::min(end, frame_at_ + frame_size_);
    std::memcpy(out + (at - offset), frame_ + (at - frame_at_), static_cast<size_t>(stop - at));
    at = stop;
    *written = static_cast<size_t>(at - offset);
  }
  position_ = end;
  return true;
}

lzx::Status LzxDecoder::DecodeThrough(uint64_t at) {
  for (;;) {
    lzx::Status s = lzx::Status::kOk;
    bool short_of_input = false;
    while (s == lzx::Status::kOk && lzx_->position() <= at) {
      if (!ReadAhead()) return lzx::Status::kInputEnd;
      s = lzx_->DecodeFrame(&frame_, &frame_size_);
      if (counters_ != nullptr && s != lzx::Status::kEnd && s != lzx::Status::kFailed) ++counters_->frames_decoded;
      // The decoder reads zeros past the bytes it holds: where the data
      // goes on, a frame that reached them, whether it then failed or not,
      // needs more of it.
      short_of_input = input_end_ < layout_.content_end && s != lzx::Status::kEnd && s != lzx::Status::kFailed &&
                       (s == lzx::Status::kInputEnd || InputAt(lzx_->input_position()) > input_end_);
      if (short_of_input) break;
    }
    if (!short_of_input) {
      frame_at_ = lzx_->position() - (s == lzx::Status::kOk ? kLzxFrameSize : 0);
      if (s != lzx::Status::kOk) frame_size_ = 0;
      return s;
    }
    // The table's entry for the next interval was wrong: decode again from
    // the start, the bytes read further ahead each time (at most until the
    // data's end, where reading further is no help).
    read_ahead_ = read_ahead_ == 0 ? kReadAhead : 2 * read_ahead_;
    const uint64_t read_ahead = read_ahead_;
    std::string unused;
    Begin(start_, &unused);
    read_ahead_ = read_ahead;
  }
}

uint64_t LzxDecoder::InputTarget() const {
  const LzxLayout& l = layout_;
  // Step 1. How far the bytes may be read: to where the reset table says
  // the next interval begins, while its entries are trusted (and the entry
  // lies ahead); else, and in the last interval, to the data's end.
  const uint64_t pos = InputAt(lzx_->input_position());
  const uint64_t next = l.ResetPointBelow(lzx_->position()) + l.reset_interval;
  uint64_t limit = l.content_end;
  if (read_ahead_ == 0 && next < l.length && l.HasEntryFor(next)) {
    const uint64_t entry = l.reset_offsets[next / l.reset_interval];
    if (entry < l.content_end - l.content_begin && l.content_begin + entry > pos) limit = l.content_begin + entry;
  }
  // Step 2. Read when the next frame may need bytes not held, as far ahead
  // as the limit lets.
  const uint64_t ahead = std::max(read_ahead_, kReadAhead);
  if (std::min(limit, pos + ahead / 2) <= input_end_) return input_end_;
  return std::min(limit, pos + ahead);
}

bool LzxDecoder::ReadAhead() {
  const uint64_t target = InputTarget();
  if (target <= input_end_) return true;
  // Step 1. Keep the bytes the decoder still needs, at the buffer's start,
  // in a larger buffer when they and the new ones do not fit.
  const size_t held = static_cast<size_t>(input_end_ - (input_begin_ + dropped_));
  const size_t shift = std::min<size_t>(static_cast<size_t>(lzx_->input_needed_from()), held) / 2 * 2;
  const size_t kept = held - shift;
  const size_t need = kept + static_cast<size_t>(target - input_end_);
  if (need > input_capacity_) {
    const size_t capacity = (need + kInputStep - 1) / kInputStep * kInputStep;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (bigger == nullptr) throw std::bad_alloc();
    if (kept > 0) std::memcpy(bigger.get(), input_.get() + shift, kept);
    input_ = std::move(bigger);
    input_capacity_ = capacity;
  } else if (kept > 0 && shift > 0) {
    std::memmove(input_.get(), input_.get() + shift, kept);
  }
  // Step 2. The new bytes after them. The data lies inside the file
  // (lzx_layout.h), so a short read is a read error, not the data's end.
  const size_t want = static_cast<size_t>(target - input_end_);
  const size_t got = source_->ReadAt(input_end_, input_.get() + kept, want);
  if (counters_ != nullptr) counters_->compressed_read += got;
  dropped_ += shift;
  input_end_ += got;
  lzx_->MoreInput(input_.get(), kept + got, shift);
  read_failed_ = got != want;
  return !read_failed_;
}

bool LzxDecoder::Fail(lzx::Status s, uint64_t at, std::string* error) {
  running_ = false;
  *error = "section 1 offset " + Hex(at) + (read_failed_ ? ": the compressed data could not be read"
                                                         : std::string(": LZX data damaged (") +
                                                               lzx::StatusName(s) + ")");
  return false;
}

}  // namespace chm
