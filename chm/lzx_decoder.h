// One LZX decoder of content section 1 ("MSCompressed"): libmspack's chmd
// extract() run on mschmd_header and mschmd_file records that LzxSection
// filled in from our own directory (never a header from libmspack's own
// open()), writing through MspackMemorySystem into the caller's buffer.
//
// libmspack's decoder goes on from where it stands for a range ahead of it,
// however far, and starts again at the reset point below a range behind it.
// This wrapper also starts again at a reset point that lies between its
// position and a range ahead, which is cheaper than decoding the gap, and
// counts the frames that libmspack decodes and the compressed bytes it
// reads (lzx_counters.h).
#pragma once

#include <mspack.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chm/mspack_memory_system.h"
#include "common/byte_source.h"

namespace chm {

constexpr uint64_t kLzxFrameSize = 0x8000;  // reset intervals are multiples of it

// The section as extract() needs it, with what its control data and reset
// table say. The records point at one another: not copied or moved.
struct LzxLayout {
  LzxLayout() = default;
  LzxLayout(const LzxLayout&) = delete;
  LzxLayout& operator=(const LzxLayout&) = delete;

  mschmd_header header{};
  mschmd_file content{}, control{}, reset_table{}, span_info{};
  std::string names[4];
  uint64_t length = 0;          // uncompressed bytes, from the reset table
  uint64_t reset_interval = 0;  // uncompressed bytes between reset points
  uint64_t reset_entries = 0;   // entries in the reset table, one per frame
  bool has_span_info = false;
  uint64_t content_begin = 0;   // the compressed data in the file
  uint64_t content_end = 0;
  // From the reset table: where each reset point's compressed data starts,
  // counted from content_begin, for the reset points it has.
  std::vector<uint64_t> reset_offsets;
  // The reset points (by number) where a decoder may start afresh: those
  // whose entry looks right, less those where a fresh start failed at once.
  std::set<uint64_t> run_starts;
  static constexpr uint64_t kNone = ~uint64_t{0};

  // The reset point at or below `offset`.
  uint64_t ResetPointBelow(uint64_t offset) const { return offset / reset_interval * reset_interval; }
  // Whether libmspack starts a decoder at reset point `at` itself, rather
  // than at the section's start (when the reset table lacks the entry).
  bool CanStartAt(uint64_t at) const { return at / kLzxFrameSize < reset_entries; }
  // Whether a decoder may start afresh at reset point `at`: where the reset
  // table has an entry that looks right, and at the section's start with
  // the span info when the table is empty. A damaged entry would send
  // libmspack to the wrong compressed data; a decoder that comes from
  // further back passes such a reset point without using its entry.
  bool RunBeginsAt(uint64_t at) const {
    if (at % reset_interval != 0) return false;
    if (run_starts.count(at / reset_interval) != 0) return true;
    return at == 0 && reset_entries == 0 && has_span_info;
  }
  // The last reset point at or below `at` where a decoder may start, or kNone.
  uint64_t LastRunStartAtOrBelow(uint64_t at) const {
    auto it = run_starts.upper_bound(at / reset_interval);
    if (it != run_starts.begin()) return *std::prev(it) * reset_interval;
    return RunBeginsAt(0) ? 0 : kNone;
  }
};

class LzxDecoder {
 public:
  LzxDecoder(std::shared_ptr<const container::ByteSource> source, LzxLayout* layout);
  ~LzxDecoder();
  LzxDecoder(const LzxDecoder&) = delete;
  LzxDecoder& operator=(const LzxDecoder&) = delete;

  // Decompresses [offset, offset + n) of the section into `out` and sets
  // *written to the bytes written there. On failure the bytes before the
  // fault are written, *error says why, and the decoder is dropped.
  bool Decode(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error);
  // Drops libmspack's decoder; the next Decode starts afresh.
  void Drop();

  bool alive() const { return decoder_ != nullptr && running_; }
  // Where the decoder stands: the section offset after the last range it
  // produced. Meaningful only while alive.
  uint64_t position() const { return position_; }
  // Where the last run began afresh (a reset point, or 0 when libmspack
  // went back to the section's start); kept after a failure.
  uint64_t run_start() const { return run_start_; }
  // Whether the last failure came from the data (damaged or cut off), as
  // opposed to a lack of memory.
  bool failed_on_data() const { return failed_on_data_; }

 private:
  void CountFrames(uint64_t end);

  MspackMemorySystem system_;
  LzxLayout* layout_;
  mschm_decompressor* decoder_ = nullptr;
  bool running_ = false;        // libmspack holds a decoding state
  uint64_t position_ = 0;
  uint64_t run_start_ = 0;
  uint64_t decoded_end_ = 0;    // frames of this run decoded up to here
  bool failed_on_data_ = false;
};

}  // namespace chm
