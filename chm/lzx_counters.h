// What the LZX sections of this process have done, summed over every section
// opened: how many frames they hold and how many libmspack decoded, how many
// compressed bytes they hold and how many it read, how many decoded bytes
// went to a spill file. For tests and benchmarks, which check that each
// frame is decoded once; the reader itself never looks at them.
#pragma once

#include <cstdint>

namespace chm {

struct LzxCounts {
  uint64_t section_frames = 0;     // 32 KB frames of the sections opened
  uint64_t frames_decoded = 0;     // frames libmspack decoded (within the sections' lengths)
  uint64_t compressed_length = 0;  // compressed bytes of the sections opened
  uint64_t compressed_read = 0;    // of those, bytes libmspack read (a byte read twice counts twice)
  uint64_t spilled_bytes = 0;      // decoded bytes written to spill files
};

LzxCounts ReadLzxCounts();
void ResetLzxCounts();
void AddLzxCounts(const LzxCounts& delta);

}  // namespace chm
