// Test helper: an LZX encoder, simple rather than good, that reaches the
// parts of the format a decoder must handle and real compiled-help files
// rarely use: verbatim, aligned-offset and uncompressed blocks in any mix,
// blocks that span frames, the three repeated offsets, matches reaching
// back across the window's wrap, every window size, reset intervals unlike
// the window, and the E8 translation.
//
// Matches come from a hash of three bytes (a few candidates each) and the
// repeated offsets; they never cross a frame's end nor reach before the
// interval's start, so that a decoder may start at any reset point. Code
// lengths are sent with the pretree's runs of zeros and its changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct LzxEncodeOptions {
  uint32_t window_bits = 16;
  uint32_t reset_interval_frames = 2;
  // Block types in turn (1 verbatim, 2 aligned, 3 uncompressed), starting
  // afresh at each reset point.
  std::vector<int> block_types = {1};
  uint32_t block_size = 0x8000;  // uncompressed bytes per block (the last of an interval may be shorter)
  int32_t e8_size = 0;           // the E8 translation's size; 0: off
  bool matches = true;           // false: literals only
  // The stream's length, when shorter than the section given (its last
  // frame is then short, which the E8 translation heeds); 0: all of it.
  uint64_t length = 0;
};

struct LzxStream {
  std::string data;
  // Per 32 KB frame: where its compressed data starts (a decoder may start
  // only at the frames that begin reset intervals).
  std::vector<uint64_t> frame_offsets;
};

// Encodes `section`, which must be a whole number of reset intervals long.
LzxStream EncodeLzx(const std::string& section, const LzxEncodeOptions& options);

// The E8 translation as an encoder applies it, to one frame at stream
// position `position` (the inverse of the decoder's).
void ApplyE8(std::string* frame, uint32_t position, int32_t e8_size);

}  // namespace testing_support
