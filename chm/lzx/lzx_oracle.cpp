// Both decoders over a section (see lzx_oracle.h).
#include "chm/lzx/lzx_oracle.h"

#include <algorithm>

#include "chm/chm_directory.h"
#include "chm/chm_headers.h"
#include "chm/lzx/lzx_decoder.h"
#include "chm/lzx/mspack_lzx_decoder.h"

namespace lzx {

// Chains the four readers in the order each needs the previous one's output (ITSF header, ITSP
// header, directory, then the LZX layout); `&&` stops at the first step that returns false.
bool ReadSectionLayout(const container::ByteSource& source, chm::LzxLayout* layout, std::string* error) {
  chm::ItsfHeader itsf;
  chm::ItspHeader itsp;
  std::vector<chm::DirectoryEntry> entries;
  return chm::ReadItsfHeader(source, &itsf, error) && chm::ReadItspHeader(source, itsf, &itsp, error) &&
         chm::ReadDirectory(source, itsp, &entries, error) && chm::ReadLzxLayout(source, itsf, entries, layout, error);
}

// Rounds the section length up to a whole number of reset intervals: a length of 150077 with an
// interval of 65536 gives (150077 + 65535) / 65536 = 3 intervals, so 196608. The interval must not
// be 0.
uint64_t PaddedLength(const chm::LzxLayout& layout) {
  return (layout.length + layout.reset_interval - 1) / layout.reset_interval * layout.reset_interval;
}

DecodedFrames DecodeWithLibmspack(std::shared_ptr<const container::ByteSource> source, const chm::LzxLayout& layout) {
  DecodedFrames r;
  // libmspack's file offsets are off_t: one built with another size than
  // ours would read the wrong bytes.
  if (!chm::MspackMemorySystem::SelfTest()) {
    r.failed = true;
    r.error = "libmspack was built with another file offset size";
    return r;
  }
  // Frames are asked for one at a time in order, so a failure is tied to the frame where it
  // happens. Frames already decoded are kept in `r.frames`.
  chm::MspackLzxDecoder decoder(std::move(source), layout, nullptr);
  std::string frame(kFrameSize, '\0');
  for (uint64_t at = 0; at < layout.length; at += kFrameSize) {
    const uint64_t n = std::min<uint64_t>(kFrameSize, layout.length - at);
    size_t written = 0;
    if (!decoder.Decode(at, reinterpret_cast<uint8_t*>(frame.data()), n, &written, &r.error)) {
      r.failed = true;
      return r;
    }
    // One buffer serves every frame; `substr` keeps only the `n` bytes written, so the last frame
    // may be shorter than kFrameSize.
    r.frames.push_back(frame.substr(0, n));
  }
  return r;
}

DecodedFrames DecodeWithOurs(const std::string& file, const chm::LzxLayout& layout, uint64_t input_end) {
  DecodedFrames r;
  auto decoder = Decoder::New(static_cast<uint32_t>(layout.window), layout.reset_interval);
  if (decoder == nullptr) {
    r.failed = true;
    r.error = "cannot make the decoder";
    return r;
  }
  // An `input_end` of 0 means the input runs to the section's content end; a smaller one cuts the
  // input short.
  const uint64_t end = input_end != 0 ? input_end : layout.content_end;
  const auto* data = reinterpret_cast<const uint8_t*>(file.data()) + layout.content_begin;
  // Without reset table entries libmspack takes the span info's length,
  // unpadded, and its last frame may be short.
  const uint64_t length = layout.reset_entries == 0 ? layout.length : PaddedLength(layout);
  decoder->Start(data, static_cast<size_t>(end - layout.content_begin), 0, length);
  for (uint64_t at = 0; at < layout.length; at += kFrameSize) {
    const uint8_t* bytes;
    size_t size;
    const Status s = decoder->DecodeFrame(&bytes, &size);
    if (s != Status::kOk) {
      r.failed = true;
      r.error = StatusName(s);
      return r;
    }
    // The decoder may hand back a whole frame past the section's end, because its length is
    // padded; only the bytes within `layout.length` are kept.
    r.frames.emplace_back(reinterpret_cast<const char*>(bytes),
                          static_cast<size_t>(std::min<uint64_t>(size, layout.length - at)));
  }
  return r;
}

// An empty result means the decoders agree. Only the failure flags are compared, not the error
// texts, so two failures after the same frames count as agreement.
std::string CompareFrames(const DecodedFrames& ours, const DecodedFrames& theirs) {
  const size_t n = std::min(ours.frames.size(), theirs.frames.size());
  for (size_t f = 0; f < n; ++f) {
    if (ours.frames[f] != theirs.frames[f]) {
      size_t i = 0;
      while (i < ours.frames[f].size() && i < theirs.frames[f].size() && ours.frames[f][i] == theirs.frames[f][i]) ++i;
      return "frame " + std::to_string(f) + " differs from byte " + std::to_string(i);
    }
  }
  if (ours.frames.size() != theirs.frames.size() || ours.failed != theirs.failed) {
    auto say = [](const DecodedFrames& d) {
      return std::to_string(d.frames.size()) + " frames" + (d.failed ? ", then failed: " + d.error : "");
    };
    return "ours: " + say(ours) + "; libmspack: " + say(theirs);
  }
  return "";
}

}  // namespace lzx
