// For tests, fuzz targets and benchmarks only: content section 1 of a
// compiled-help file decoded frame by frame by this folder's decoder and by
// libmspack (mspack_lzx_decoder.h), so that the two can be held against each
// other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chm/section1/lzx_layout.h"
#include "common/byte_source.h"

namespace lzx {

// The section's frames as one decoder delivered them, up to the first that
// failed.
struct DecodedFrames {
  std::vector<std::string> frames;
  bool failed = false;  // frames.size() is then the failed frame's index
  std::string error;
};

// Reads the layout of a file's section 1. False, with a message, when the
// file or the section's system files cannot be read.
bool ReadSectionLayout(const container::ByteSource& source, chm::LzxLayout* layout, std::string* error);

// The section's length as libmspack decodes it: rounded up to a whole reset
// interval.
uint64_t PaddedLength(const chm::LzxLayout& layout);

// The frames of [0, layout.length), each frame decoded in one call (the
// last cut at the section's length).
DecodedFrames DecodeWithLibmspack(std::shared_ptr<const container::ByteSource> source, const chm::LzxLayout& layout);
// The same with our decoder, fed the compressed data from its start to the
// end of `input_end` (the content's end unless given).
DecodedFrames DecodeWithOurs(const std::string& file, const chm::LzxLayout& layout, uint64_t input_end = 0);

// "" when the two agree frame by frame (both succeed with the same bytes or
// both fail at the same frame), else what differs.
std::string CompareFrames(const DecodedFrames& ours, const DecodedFrames& theirs);

}  // namespace lzx
