// One LZX decoder of section 1 through libmspack (see mspack_lzx_decoder.h).
#include "chm/lzx/mspack_lzx_decoder.h"

#include <algorithm>

#include "chm/chm_headers.h"

namespace chm {
namespace {

const char* MspackErrorName(int err) {
  switch (err) {
    case MSPACK_ERR_ARGS: return "bad arguments";
    case MSPACK_ERR_OPEN: return "open failed";
    case MSPACK_ERR_READ: return "read failed";
    case MSPACK_ERR_WRITE: return "write failed";
    case MSPACK_ERR_SEEK: return "seek failed";
    case MSPACK_ERR_NOMEMORY: return "out of memory";
    case MSPACK_ERR_SIGNATURE: return "bad signature";
    case MSPACK_ERR_DATAFORMAT: return "bad data format";
    case MSPACK_ERR_CHECKSUM: return "bad checksum";
    case MSPACK_ERR_DECRUNCH: return "decompression failed";
    default: return "error";
  }
}

}  // namespace

MspackLzxDecoder::MspackLzxDecoder(std::shared_ptr<const container::ByteSource> source, const LzxLayout& layout,
                       LzxCounters* counters)
    : system_(std::move(source)), layout_(layout), counters_(counters) {
  FillRecords(layout, &records_);
  system_.CountReadsIn(layout.content_begin, layout.content_end);
  // Where libmspack reads the control data, reset table and span info.
  std::vector<uint64_t> whole;
  for (const mschmd_file* f : {&records_.control, &records_.reset_table, &records_.span_info})
    if (f->section != nullptr) whole.push_back(static_cast<uint64_t>(records_.header.sec0.offset + f->offset));
  system_.SetWholeReads(std::move(whole));
  system_.SetZeroedRange(layout.first_entry_begin, layout.first_entry_end);
}

MspackLzxDecoder::~MspackLzxDecoder() { Drop(); }

void MspackLzxDecoder::Drop() {
  if (decoder_ != nullptr) mspack_destroy_chm_decompressor(decoder_);
  decoder_ = nullptr;
  running_ = false;
}

bool MspackLzxDecoder::StartAfresh(uint64_t from, uint64_t pos, std::string* error) {
  Drop();
  if (from >= layout_.ResetPointBelow(pos)) return true;
  uint8_t byte;
  size_t written = 0;
  return Decode(from, &byte, 1, &written, error);
}

void MspackLzxDecoder::CountFrames(uint64_t end) {
  if (counters_ == nullptr) return;
  // libmspack decodes whole frames, and when a range ends on a frame
  // boundary it decodes the next frame too (it keeps it for the next call).
  // Frames past the section's length are not the section's.
  const uint64_t section_end = (layout_.length + kLzxFrameSize - 1) / kLzxFrameSize * kLzxFrameSize;
  const uint64_t frames_end = std::min((end / kLzxFrameSize + 1) * kLzxFrameSize, section_end);
  if (frames_end <= decoded_end_) return;
  counters_->frames_decoded += (frames_end - decoded_end_) / kLzxFrameSize;
  decoded_end_ = frames_end;
}

bool MspackLzxDecoder::Decode(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error) {
  *written = 0;
  if (n == 0) return true;
  // A range that ends on a frame boundary makes libmspack decode the next
  // frame too, which may be another decoder's: take the last byte by
  // itself, which libmspack hands over from the frame it holds.
  if (n > 1 && (offset + n) % kLzxFrameSize == 0) {
    size_t last = 0;
    const bool ok = DecodeRange(offset, out, n - 1, written, error) &&
                    DecodeRange(offset + n - 1, out + n - 1, 1, &last, error);
    *written += last;
    return ok;
  }
  return DecodeRange(offset, out, n, written, error);
}

bool MspackLzxDecoder::DecodeRange(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error) {
  *written = 0;
  const LzxLayout& l = layout_;
  // Step 1. libmspack starts at the reset point below `offset` when the
  // reset table has it, else at the section's start with the span info's
  // length. Without either it would search a directory that we gave it
  // empty, so refuse here with a clear message.
  const uint64_t reset = l.ResetPointBelow(offset);
  const bool afresh = !alive() || offset < position_;
  if (afresh && !l.HasEntryFor(reset) && !l.has_span_info) {
    *error = "section 1 offset " + Hex(offset) + ": no reset table entry and no span info";
    return false;
  }
  if (decoder_ == nullptr) {
    decoder_ = mspack_create_chm_decompressor(system_.system());
    if (decoder_ == nullptr) {
      *error = "section 1: cannot create libmspack's decompressor";
      return false;
    }
  }
  if (afresh) decoded_end_ = l.HasEntryFor(reset) ? reset : 0;
  // Step 2. Decompress the range into `out`. Reading stops short where the
  // interval after the range begins: what lies beyond is another decoder's.
  mschmd_file f{};
  f.next = nullptr;
  f.section = &records_.header.sec1.base;
  f.offset = static_cast<off_t>(offset);
  f.length = static_cast<off_t>(n);
  f.filename = nullptr;
  const uint64_t next_reset = l.ResetPointBelow(offset + n - 1) / l.reset_interval;
  system_.SetReadLimit(next_reset + 1 < l.reset_offsets.size() ? l.content_begin + l.reset_offsets[next_reset + 1]
                                                               : UINT64_MAX);
  system_.SetOutput(out, static_cast<size_t>(n));
  const int err = decoder_->extract(decoder_, &f, MspackMemorySystem::kOutputName);
  *written = system_.output_written();
  if (counters_ != nullptr) counters_->compressed_read += system_.TakeCountedReads();
  running_ = true;
  // Step 3. A fault, or fewer bytes than asked: the frame being decoded when
  // it came counts as decoded, and the decoder is dropped.
  if (err != MSPACK_ERR_OK || *written != n) {
    CountFrames(offset + *written);
    Drop();
    *error = err != MSPACK_ERR_OK ? "section 1 offset " + Hex(offset) + ": LZX data damaged (libmspack: " +
                                        MspackErrorName(err) + ")"
                                  : "section 1 offset " + Hex(offset) + ": libmspack delivered " +
                                        std::to_string(*written) + " of " + std::to_string(n) + " bytes";
    return false;
  }
  if (offset + n > decoded_end_) CountFrames(offset + n);
  position_ = offset + n;
  return true;
}

}  // namespace chm
