// The process-wide LZX counters (see lzx_counters.h).
#include "chm/lzx_counters.h"

#include <atomic>

namespace chm {
namespace {

// The process-wide totals. Relaxed order is enough here because the counts order no other memory:
// they are only added to and read back.
std::atomic<uint64_t> section_frames{0};
std::atomic<uint64_t> frames_decoded{0};
std::atomic<uint64_t> compressed_length{0};
std::atomic<uint64_t> compressed_read{0};
std::atomic<uint64_t> spilled_bytes{0};

}  // namespace

// Each field is loaded on its own, so a read taken while sections are decoding may pair one
// field's value from one moment with another field's value from a later one.
LzxCounts ReadLzxCounts() {
  LzxCounts c;
  c.section_frames = section_frames.load(std::memory_order_relaxed);
  c.frames_decoded = frames_decoded.load(std::memory_order_relaxed);
  c.compressed_length = compressed_length.load(std::memory_order_relaxed);
  c.compressed_read = compressed_read.load(std::memory_order_relaxed);
  c.spilled_bytes = spilled_bytes.load(std::memory_order_relaxed);
  return c;
}

// An AddLzxCounts running at the same time may land before or after each field's reset, field by
// field.
void ResetLzxCounts() {
  section_frames = 0;
  frames_decoded = 0;
  compressed_length = 0;
  compressed_read = 0;
  spilled_bytes = 0;
}

void AddLzxCounts(const LzxCounts& d) {
  section_frames.fetch_add(d.section_frames, std::memory_order_relaxed);
  frames_decoded.fetch_add(d.frames_decoded, std::memory_order_relaxed);
  compressed_length.fetch_add(d.compressed_length, std::memory_order_relaxed);
  compressed_read.fetch_add(d.compressed_read, std::memory_order_relaxed);
  spilled_bytes.fetch_add(d.spilled_bytes, std::memory_order_relaxed);
}

}  // namespace chm
