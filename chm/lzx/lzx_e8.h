// The E8 translation of LZX: an encoder that was told the size of an x86
// program replaced the 32-bit operand after each E8 byte (a CALL) by an
// absolute position; the decoder turns it back into the relative one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzx {

// Frames at or past this index are never translated.
constexpr uint64_t kE8FrameLimit = 32768;

// Translates one frame in place: `n` bytes decoded at stream position
// `position`, for a translation size of `file_size` (not 0). An E8 byte in
// the last 10 bytes is left alone, and so are frames of 10 bytes or fewer.
void UndoE8(uint8_t* frame, size_t n, uint32_t position, int32_t file_size);

}  // namespace lzx
