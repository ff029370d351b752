// Fuzz target: our LZX decoder against libmspack's on the same section 1.
// The input is not a whole file: random files rarely get past the first
// block, so the target builds a valid compiled-help file around the input's
// compressed data, with the control data and reset table the input asks for:
//
//   byte 0      window: 2^(15 + b % 7)
//   byte 1      reset interval: 1 + b % 4 frames
//   byte 2      bit 0: a reset table without entries (span info's length)
//   bytes 3-5   section length - 1, little-endian, modulo 24 frames
//   then        one 32-bit reset table entry per frame, then the data
//
// Promise: frame by frame, both decoders deliver the same bytes, or both
// fail at the same frame; ours may refuse first only a match of offset 0
// before a whole window, where libmspack copies bytes it never wrote.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

#include "chm/lzx/lzx_decoder.h"
#include "chm/lzx/lzx_oracle.h"
#include "fuzz/promise_check.h"
#include "tests/chm_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 6;
  constexpr uint64_t kFrame = 0x8000;
  if (size < kHeader) return 0;
  const uint32_t window_frames = 1u << (data[0] % 7);  // in frames of 2^15 bytes
  const uint32_t interval_frames = 1 + data[1] % 4;
  const bool reset_entries = (data[2] & 1) == 0;
  const uint64_t length = 1 + (uint64_t{data[3]} | uint64_t{data[4]} << 8 | uint64_t{data[5]} << 16) % (24 * kFrame);
  const uint64_t frames = (length + kFrame - 1) / kFrame;
  if (size < kHeader + 4 * frames) return 0;
  testing_support::LzxStream stream;
  for (uint64_t f = 0; f < frames; ++f) {
    const uint8_t* p = data + kHeader + 4 * f;
    stream.frame_offsets.push_back(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                   uint32_t{p[3]} << 24);
  }
  const size_t at = static_cast<size_t>(kHeader + 4 * frames);
  stream.data.assign(reinterpret_cast<const char*>(data) + at, size - at);

  testing_support::LzxOptions o;
  o.window_frames = window_frames;
  o.reset_interval_frames = interval_frames;
  o.given = &stream;
  o.reset_entries = reset_entries;
  const std::string file =
      testing_support::BuildLzxChm({{"/data", std::string(static_cast<size_t>(length), '\0')}}, o).chm.bytes;
  auto source = std::make_shared<container::MemorySource>(file);
  chm::LzxLayout layout;
  std::string error;
  if (!lzx::ReadSectionLayout(*source, &layout, &error)) return 0;

  lzx::DecodedFrames ours = lzx::DecodeWithOurs(file, layout);
  lzx::DecodedFrames theirs = lzx::DecodeWithLibmspack(source, layout);
  if (ours.failed && ours.error == lzx::StatusName(lzx::Status::kUndefinedBytes) &&
      theirs.frames.size() > ours.frames.size()) {
    theirs.frames.resize(ours.frames.size());
    theirs.failed = true;
    theirs.error = ours.error;
  }
  const std::string difference = lzx::CompareFrames(ours, theirs);
  if (!difference.empty()) std::fprintf(stderr, "%s\n", difference.c_str());
  fuzz_support::Check(difference.empty(), "both decoders deliver the same frames or fail at the same frame");
  return 0;
}
