// The section reader's messages for memory it could not have, one text for
// the section and its scheduler alike: no decoder could be made, or a
// decoding stopped for want of memory at an offset of the section.
#pragma once

#include <cstdint>
#include <string>

#include "common/hex_text.h"

namespace chm {

inline constexpr const char* kNoMemoryForDecoder = "section 1: out of memory for a decoder";

inline std::string OutOfMemoryWhileDecoding(uint64_t at) {
  return "section 1 offset " + container::Hex(at) + ": out of memory while decoding";
}

}  // namespace chm
