// The layout of content section 1 ("MSCompressed") of a compiled-help file,
// read and checked once when the file is opened and never changed after:
// the control data (LZXC: window size, reset interval), the reset table
// (uncompressed length, the compressed offset of every reset point), the
// span info, where the compressed data lies, and the reset points where a
// fresh decoder may start. Every decoder of the section works from it, so
// what is decoded never depends on how many decoders there are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chm/chm_directory.h"
#include "common/byte_source.h"

namespace chm {

constexpr uint64_t kLzxFrameSize = 0x8000;  // reset intervals are multiples of it

// The section-1 system files, as the directory names them.
extern const char kContentName[];
extern const char kControlDataName[];
extern const char kSpanInfoName[];
extern const char kResetTableName[];

struct LzxLayout {
  static constexpr uint64_t kNone = ~uint64_t{0};

  uint64_t length = 0;          // uncompressed bytes, from the reset table
  uint64_t reset_interval = 0;  // uncompressed bytes between reset points
  uint64_t window = 0;          // LZX window, in bytes
  uint64_t reset_entries = 0;   // entries in the reset table, one per frame
  bool has_span_info = false;
  uint64_t content_begin = 0;   // the compressed data in the file
  uint64_t content_end = 0;
  // From the reset table: where each reset point's compressed data starts,
  // counted from content_begin, for the reset points it has.
  std::vector<uint64_t> reset_offsets;
  // Per reset point: whether a decoder may start afresh there. A reset
  // table entry that looks wrong is not a start point: it would send a
  // decoder to the wrong compressed data, and a decoder coming from further
  // back passes it without using it.
  std::vector<bool> starts;
  // Per reset point: the index of the last start point at or below it
  // (kNone: none), so that finding it never walks the table.
  std::vector<uint64_t> last_start;
  // The section's start is compressed at the start of the data, whatever
  // the reset table says: a first entry that is not 0 is read as 0. (These
  // bytes of the file, when not empty, hold that entry: the tests' libmspack
  // reads them as zeros, lzx/lzx_records.h.)
  uint64_t first_entry_begin = 0, first_entry_end = 0;

  // What the tests' records for libmspack are made from (lzx/lzx_records.h).
  int itsf_version = 0;
  uint64_t content_offset = 0;  // of section 0 in the file
  uint64_t file_size = 0;
  DirectoryEntry content_entry, control_entry, reset_entry, span_entry;

  // The reset point at or below `offset`.
  uint64_t ResetPointBelow(uint64_t offset) const { return offset / reset_interval * reset_interval; }
  // Whether the reset table has an entry for reset point `at`: a decoder can
  // start afresh there only then (or at the section's start), since
  // nothing else says where its compressed data begins.
  bool HasEntryFor(uint64_t at) const { return at / kLzxFrameSize < reset_entries; }
  // Whether reset point `at` is a start point of the layout: its entry
  // looks right, or it is the section's start of a table with no entries
  // but with span info.
  bool IsStart(uint64_t at) const {
    if (at % reset_interval != 0) return false;
    const uint64_t k = at / reset_interval;
    if (k < starts.size() && starts[k]) return true;
    return at == 0 && reset_entries == 0 && has_span_info;
  }
  // The last start point at or below `at`, or kNone.
  uint64_t LastStartAtOrBelow(uint64_t at) const;
};

// Locates and checks the section's system files. False, with a message,
// when section 1 cannot be read; section-0 files stay readable then.
bool ReadLzxLayout(const container::ByteSource& source, const ItsfHeader& itsf,
                   const std::vector<DirectoryEntry>& entries, LzxLayout* layout, std::string* error);

}  // namespace chm
