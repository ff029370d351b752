// Reading and checking the layout of section 1 (see lzx_layout.h).
#include "chm/section1/lzx_layout.h"

#include <algorithm>
#include <cstring>

#include "chm/chm_headers.h"
#include "common/little_endian.h"

namespace chm {

const char kContentName[] = "::DataSpace/Storage/MSCompressed/Content";
const char kControlDataName[] = "::DataSpace/Storage/MSCompressed/ControlData";
const char kSpanInfoName[] = "::DataSpace/Storage/MSCompressed/SpanInfo";
const char kResetTableName[] =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
    "InstanceData/ResetTable";

namespace {

// ControlData: size in dwords, "LZXC", version, reset interval, window size
// (both in frames for version 2, in bytes for version 1), cache size, 0.
constexpr uint64_t kControlMinLength = 24;  // up to and including the window size
constexpr uint64_t kControlMaxLength = 4096;  // real ones have 28 bytes
namespace control_field {  // byte offsets of the fields used
constexpr uint32_t kSignature = 4;
constexpr uint32_t kVersion = 8;
constexpr uint32_t kResetInterval = 12;
constexpr uint32_t kWindowSize = 16;
}  // namespace control_field

// ResetTable: version, entry count, entry size, table offset, uncompressed
// length (64), compressed length (64), frame size (64), then the entries.
constexpr uint64_t kResetHeaderLength = 0x28;
// No compiler writes a larger reset table (it would hold some 125,000
// entries of 8 bytes, a section of 4 GB at 32 KB a frame); one is refused.
constexpr uint64_t kResetMaxLength = 1000000;
namespace reset_field {  // byte offsets of the fields used
constexpr uint32_t kEntryCount = 0x04;
constexpr uint32_t kEntrySize = 0x08;
constexpr uint32_t kTableOffset = 0x0C;
constexpr uint32_t kUncompressed = 0x10;
constexpr uint32_t kFrameSize = 0x20;
}  // namespace reset_field
// A larger section than this (2^48 bytes) is not believed: it keeps offset
// sums far from overflowing, and no compiler writes one.
constexpr uint64_t kMaxSectionLength = uint64_t{1} << 48;

const DirectoryEntry* Find(const std::vector<DirectoryEntry>& entries, const char* name) {
  for (const DirectoryEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// A section-0 system file read whole, after checking that it is in section
// 0, lies inside the file and is no longer than `max_length`.
bool ReadSystemFile(const container::ByteSource& source, const ItsfHeader& itsf, const DirectoryEntry& e,
                    uint64_t min_length, uint64_t max_length, std::vector<uint8_t>* out, std::string* error) {
  if (e.section != 0) {
    *error = e.name + ": in section " + std::to_string(e.section) + ", not in section 0";
    return false;
  }
  if (e.length < min_length || e.length > max_length) {
    *error = e.name + ": length " + std::to_string(e.length) + " out of range";
    return false;
  }
  if (!RangeInside(e.offset, e.length, source.Size()) ||
      !RangeInside(itsf.content_offset + e.offset, e.length, source.Size())) {
    *error = e.name + ": at section offset " + Hex(e.offset) + " runs past the end of the file";
    return false;
  }
  out->resize(static_cast<size_t>(e.length));
  if (source.ReadAt(itsf.content_offset + e.offset, out->data(), out->size()) != out->size()) {
    *error = e.name + ": read failed";
    return false;
  }
  return true;
}

// The section-1 system files in the directory; the span info may be absent.
struct SystemFiles {
  const DirectoryEntry* content = nullptr;
  const DirectoryEntry* control = nullptr;
  const DirectoryEntry* reset = nullptr;
  const DirectoryEntry* span = nullptr;
};

bool FindSystemFiles(const std::vector<DirectoryEntry>& entries, SystemFiles* files, std::string* error) {
  files->content = Find(entries, kContentName);
  files->control = Find(entries, kControlDataName);
  files->reset = Find(entries, kResetTableName);
  files->span = Find(entries, kSpanInfoName);
  if (files->content == nullptr || files->control == nullptr || files->reset == nullptr) {
    *error = std::string("section 1: no ") +
             (files->content == nullptr   ? kContentName
              : files->control == nullptr ? kControlDataName
                                          : kResetTableName);
    return false;
  }
  return true;
}

// The compressed data must start inside the file; it may be cut short, and
// then the files past the cut fail as they are read.
bool CheckContentStart(const ItsfHeader& itsf, const DirectoryEntry& content, uint64_t size, std::string* error) {
  if (content.section != 0 || !RangeInside(content.offset, 0, size) ||
      !RangeInside(itsf.content_offset + content.offset, 0, size)) {
    *error = std::string(kContentName) + ": not in section 0 or starts outside the file";
    return false;
  }
  return true;
}

// Reads the control data and checks its signature, version, window size and
// reset interval, which it leaves in `l` in bytes.
bool ReadControlData(const container::ByteSource& source, const ItsfHeader& itsf, const DirectoryEntry& control,
                     LzxLayout* l, std::string* error) {
  std::vector<uint8_t> cd;
  if (!ReadSystemFile(source, itsf, control, kControlMinLength, kControlMaxLength, &cd, error)) return false;
  if (std::memcmp(cd.data() + control_field::kSignature, "LZXC", 4) != 0) {
    *error = std::string(kControlDataName) + ": no LZXC signature";
    return false;
  }
  const uint32_t version = container::Le32(&cd[control_field::kVersion]);
  uint64_t reset_interval = container::Le32(&cd[control_field::kResetInterval]);
  uint64_t window = container::Le32(&cd[control_field::kWindowSize]);
  if (version == 2) {
    reset_interval *= kLzxFrameSize;
    window *= kLzxFrameSize;
  } else if (version != 1) {
    *error = std::string(kControlDataName) + ": version " + std::to_string(version) + " unknown";
    return false;
  }
  if (window < (1u << 15) || window > (1u << 21) || (window & (window - 1)) != 0) {
    *error = std::string(kControlDataName) + ": window size " + std::to_string(window) + " invalid";
    return false;
  }
  if (reset_interval == 0 || reset_interval % kLzxFrameSize != 0 || reset_interval > (uint64_t{1} << 31)) {
    *error = std::string(kControlDataName) + ": reset interval " + std::to_string(reset_interval) + " invalid";
    return false;
  }
  l->window = window;
  l->reset_interval = reset_interval;
  return true;
}

// Reads the reset table, checks its frame size, its entries' size and
// place, and the section's length, and keeps in `l` the length, the entry
// count and the entries of the reset points (every reset_interval / 32 KB
// frames), the first as 0 whatever the table says.
bool ReadResetTable(const container::ByteSource& source, const ItsfHeader& itsf, const DirectoryEntry& reset,
                    LzxLayout* l, std::string* error) {
  std::vector<uint8_t> rt;
  if (!ReadSystemFile(source, itsf, reset, kResetHeaderLength, kResetMaxLength, &rt, error)) return false;
  const uint64_t entry_count = container::Le32(&rt[reset_field::kEntryCount]);
  const uint64_t entry_size = container::Le32(&rt[reset_field::kEntrySize]);
  const uint64_t table_offset = container::Le32(&rt[reset_field::kTableOffset]);
  const uint64_t length = container::Le64(&rt[reset_field::kUncompressed]);
  if (container::Le64(&rt[reset_field::kFrameSize]) != kLzxFrameSize || (entry_size != 4 && entry_size != 8) ||
      !RangeInside(table_offset, entry_count * entry_size, rt.size())) {
    *error = std::string(kResetTableName) + ": frame size, entry size or entry count invalid";
    return false;
  }
  if (length > kMaxSectionLength) {
    *error = std::string(kResetTableName) + ": uncompressed length " + std::to_string(length) + " not believable";
    return false;
  }
  l->length = length;
  l->reset_entries = entry_count;
  const uint64_t frames_per_reset = l->reset_interval / kLzxFrameSize;
  l->reset_offsets.reserve(static_cast<size_t>((entry_count + frames_per_reset - 1) / frames_per_reset));
  for (uint64_t e = 0; e < entry_count; e += frames_per_reset) {
    const uint8_t* p = &rt[table_offset + e * entry_size];
    l->reset_offsets.push_back(entry_size == 8 ? container::Le64(p) : container::Le32(p));
  }
  if (!l->reset_offsets.empty() && l->reset_offsets[0] != 0) {
    l->reset_offsets[0] = 0;
    l->first_entry_begin = itsf.content_offset + reset.offset + table_offset;
    l->first_entry_end = l->first_entry_begin + entry_size;
  }
  return true;
}

// Makes the reset points whose entry looks right start points. An entry
// looks right when it lies inside the compressed data (the first is 0, see
// ReadResetTable), each but the first above the last one that looks right,
// and it is in order with its neighbours: above the entry before it and
// below the entry after it (a neighbour past the end of the data is out of
// place itself and not held against it). Two entries swapped are out of order with their
// neighbours, so neither is believed, though each is above the last good
// one; a decoder coming from below passes them.
void FindStartPoints(LzxLayout* l) {
  const std::vector<uint64_t>& e = l->reset_offsets;
  const uint64_t data_length = l->content_end - l->content_begin;
  l->starts.assign(e.size(), false);
  l->last_start.assign(e.size(), LzxLayout::kNone);
  uint64_t last = 0;
  for (size_t k = 0; k < e.size(); ++k) {
    const bool prev_agrees = k == 0 ? e[k] == 0 : e[k - 1] < e[k] || e[k - 1] > data_length;
    const bool next_agrees = k + 1 == e.size() || e[k] < e[k + 1] || e[k + 1] > data_length;
    if ((k == 0 || e[k] > last) && e[k] <= data_length && prev_agrees && next_agrees) {
      l->starts[k] = true;
      last = e[k];
    }
    l->last_start[k] = l->starts[k] ? k : k > 0 ? l->last_start[k - 1] : LzxLayout::kNone;
  }
}

}  // namespace

uint64_t LzxLayout::LastStartAtOrBelow(uint64_t at) const {
  const uint64_t k = at / reset_interval;
  const uint64_t start = last_start.empty() ? kNone : last_start[std::min<uint64_t>(k, last_start.size() - 1)];
  if (start != kNone) return start * reset_interval;
  return IsStart(0) ? 0 : kNone;
}

bool ReadLzxLayout(const container::ByteSource& source, const ItsfHeader& itsf,
                   const std::vector<DirectoryEntry>& entries, LzxLayout* l, std::string* error) {
  SystemFiles files;
  if (!FindSystemFiles(entries, &files, error)) return false;
  const uint64_t size = source.Size();
  if (!CheckContentStart(itsf, *files.content, size, error)) return false;
  if (!ReadControlData(source, itsf, *files.control, l, error)) return false;
  if (!ReadResetTable(source, itsf, *files.reset, l, error)) return false;
  l->content_begin = itsf.content_offset + files.content->offset;
  l->content_end = l->content_begin + std::min(files.content->length, size - l->content_begin);
  FindStartPoints(l);
  l->itsf_version = static_cast<int>(itsf.version);
  l->content_offset = itsf.content_offset;
  l->file_size = size;
  l->content_entry = *files.content;
  l->control_entry = *files.control;
  l->reset_entry = *files.reset;
  const DirectoryEntry* span = files.span;
  if (span != nullptr && span->section == 0 && span->length >= 8 &&
      RangeInside(itsf.content_offset + span->offset, span->length, size)) {
    l->span_entry = *span;
    l->has_span_info = true;
  }
  return true;
}

}  // namespace chm
