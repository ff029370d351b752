// Section 1 through libmspack (see lzx_section.h).
#include "chm/lzx_section.h"

#include <algorithm>
#include <cstring>

namespace chm {

const char kContentName[] = "::DataSpace/Storage/MSCompressed/Content";
const char kControlDataName[] = "::DataSpace/Storage/MSCompressed/ControlData";
const char kSpanInfoName[] = "::DataSpace/Storage/MSCompressed/SpanInfo";
const char kResetTableName[] =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
    "InstanceData/ResetTable";

namespace {

constexpr uint32_t kFrameSize = 0x8000;  // LZX frame; reset intervals are multiples of it

// ControlData: size in dwords, "LZXC", version, reset interval, window size
// (both in frames for version 2, in bytes for version 1), cache size, 0.
constexpr uint64_t kControlMinLength = 24;  // up to and including the window size
constexpr uint64_t kControlMaxLength = 4096;  // real ones have 28 bytes
constexpr uint32_t kControlSignature = 4;
constexpr uint32_t kControlVersion = 8;
constexpr uint32_t kControlResetInterval = 12;
constexpr uint32_t kControlWindowSize = 16;

// ResetTable: version, entry count, entry size, table offset, uncompressed
// length (64), compressed length (64), frame size (64), then the entries.
constexpr uint64_t kResetHeaderLength = 0x28;
// libmspack ignores a larger reset table and falls back to decompressing
// from the section's start, so we refuse one instead.
constexpr uint64_t kResetMaxLength = 1000000;
constexpr uint32_t kResetEntries = 0x04;
constexpr uint32_t kResetEntrySize = 0x08;
constexpr uint32_t kResetTableOffset = 0x0C;
constexpr uint32_t kResetUncompressed = 0x10;
constexpr uint32_t kResetFrameSize = 0x20;
// Decompressed blocks kept for the files that share them: about 4 MB. Real
// files reset every 64 or 128 KB; with blocks larger than 1 MB the cache is
// not used and every read decompresses from the reset point before it.
constexpr uint64_t kDefaultCacheBudget = 4u << 20;
uint64_t cache_budget = kDefaultCacheBudget;
constexpr uint64_t kMaxCachedBlock = 1u << 20;
// A larger section than this (2^48 bytes) is not believed: it keeps offset
// sums far from overflowing, and no compiler writes one.
constexpr uint64_t kMaxSectionLength = uint64_t{1} << 48;

const char* MspackErrorName(int err) {
  switch (err) {
    case MSPACK_ERR_ARGS: return "bad arguments";
    case MSPACK_ERR_OPEN: return "open failed";
    case MSPACK_ERR_READ: return "read failed";
    case MSPACK_ERR_WRITE: return "write failed";
    case MSPACK_ERR_SEEK: return "seek failed";
    case MSPACK_ERR_NOMEMORY: return "out of memory";
    case MSPACK_ERR_SIGNATURE: return "bad signature";
    case MSPACK_ERR_DATAFORMAT: return "bad data format";
    case MSPACK_ERR_CHECKSUM: return "bad checksum";
    case MSPACK_ERR_DECRUNCH: return "decompression failed";
    default: return "error";
  }
}

const DirectoryEntry* Find(const std::vector<DirectoryEntry>& entries, const char* name) {
  for (const DirectoryEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// A section-0 system file read whole, after checking that it is in section
// 0, lies inside the file and is no longer than `max_length`.
bool ReadSystemFile(const compound::ByteSource& source, const ItsfHeader& itsf, const DirectoryEntry& e,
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

void Fill(mschmd_file* f, std::string* name_store, const DirectoryEntry& e, mschmd_section* section) {
  *name_store = e.name;
  f->next = nullptr;
  f->section = section;
  f->offset = static_cast<off_t>(e.offset);
  f->length = static_cast<off_t>(e.length);
  f->filename = name_store->data();
}

}  // namespace

void SetLzxCacheBudgetForTesting(uint64_t bytes) { cache_budget = bytes; }

LzxSection::LzxSection(std::shared_ptr<const compound::ByteSource> source) : system_(std::move(source)) {}

LzxSection::~LzxSection() { DropDecoder(); }

void LzxSection::DropDecoder() {
  if (decoder_ != nullptr) mspack_destroy_chm_decompressor(decoder_);
  decoder_ = nullptr;
}

std::unique_ptr<LzxSection> LzxSection::Open(std::shared_ptr<const compound::ByteSource> source,
                                             const ItsfHeader& itsf, const std::vector<DirectoryEntry>& entries,
                                             std::string* error) {
  if (!MspackMemorySystem::SelfTest()) {
    *error = "libmspack was built with another file offset size";
    return nullptr;
  }
  const DirectoryEntry* content = Find(entries, kContentName);
  const DirectoryEntry* control = Find(entries, kControlDataName);
  const DirectoryEntry* reset = Find(entries, kResetTableName);
  const DirectoryEntry* span = Find(entries, kSpanInfoName);
  if (content == nullptr || control == nullptr || reset == nullptr) {
    *error = std::string("section 1: no ") +
             (content == nullptr ? kContentName : control == nullptr ? kControlDataName : kResetTableName);
    return nullptr;
  }
  const uint64_t size = source->Size();

  // Step 1. The compressed data must start inside the file; it may be cut
  // short, and then the files past the cut fail as they are read.
  if (content->section != 0 || !RangeInside(content->offset, 0, size) ||
      !RangeInside(itsf.content_offset + content->offset, 0, size)) {
    *error = std::string(kContentName) + ": not in section 0 or starts outside the file";
    return nullptr;
  }

  // Step 2. Control data: window size and reset interval.
  std::vector<uint8_t> cd;
  if (!ReadSystemFile(*source, itsf, *control, kControlMinLength, kControlMaxLength, &cd, error)) return nullptr;
  if (std::memcmp(cd.data() + kControlSignature, "LZXC", 4) != 0) {
    *error = std::string(kControlDataName) + ": no LZXC signature";
    return nullptr;
  }
  const uint32_t version = Le32(&cd[kControlVersion]);
  uint64_t reset_interval = Le32(&cd[kControlResetInterval]);
  uint64_t window = Le32(&cd[kControlWindowSize]);
  if (version == 2) {
    reset_interval *= kFrameSize;
    window *= kFrameSize;
  } else if (version != 1) {
    *error = std::string(kControlDataName) + ": version " + std::to_string(version) + " unknown";
    return nullptr;
  }
  if (window < (1u << 15) || window > (1u << 21) || (window & (window - 1)) != 0) {
    *error = std::string(kControlDataName) + ": window size " + std::to_string(window) + " invalid";
    return nullptr;
  }
  if (reset_interval == 0 || reset_interval % kFrameSize != 0 || reset_interval > (uint64_t{1} << 31)) {
    *error = std::string(kControlDataName) + ": reset interval " + std::to_string(reset_interval) + " invalid";
    return nullptr;
  }

  // Step 3. Reset table: the section's length and the reset points.
  std::vector<uint8_t> rt;
  if (!ReadSystemFile(*source, itsf, *reset, kResetHeaderLength, kResetMaxLength, &rt, error)) return nullptr;
  const uint64_t entry_count = Le32(&rt[kResetEntries]);
  const uint64_t entry_size = Le32(&rt[kResetEntrySize]);
  const uint64_t table_offset = Le32(&rt[kResetTableOffset]);
  const uint64_t length = Le64(&rt[kResetUncompressed]);
  if (Le64(&rt[kResetFrameSize]) != kFrameSize || (entry_size != 4 && entry_size != 8) ||
      !RangeInside(table_offset, entry_count * entry_size, rt.size())) {
    *error = std::string(kResetTableName) + ": frame size, entry size or entry count invalid";
    return nullptr;
  }
  if (length > kMaxSectionLength) {
    *error = std::string(kResetTableName) + ": uncompressed length " + std::to_string(length) + " not believable";
    return nullptr;
  }

  std::unique_ptr<LzxSection> s(new LzxSection(source));
  s->length_ = length;
  s->reset_interval_ = reset_interval;
  s->reset_entries_ = entry_count;
  s->cache_blocks_ = reset_interval <= kMaxCachedBlock ? cache_budget / reset_interval : 0;

  // Step 4. The records libmspack's extract() reads: the header's file name,
  // length and section-0 offset, and the four section-1 system files. The
  // directory fields stay empty, so its own look-up finds nothing.
  mschmd_header& h = s->header_;
  h.version = itsf.version;
  h.filename = MspackMemorySystem::kInputName;
  h.length = static_cast<off_t>(size);
  h.files = nullptr;
  h.sysfiles = nullptr;
  h.sec0.base.chm = &h;
  h.sec0.base.id = 0;
  h.sec0.offset = static_cast<off_t>(itsf.content_offset);
  h.sec1.base.chm = &h;
  h.sec1.base.id = 1;
  h.num_chunks = 0;
  h.index_root = 0xFFFFFFFF;
  h.first_pmgl = 0xFFFFFFFF;
  h.last_pmgl = 0xFFFFFFFF;
  h.chunk_cache = nullptr;
  Fill(&s->content_, &s->names_[0], *content, &h.sec0.base);
  Fill(&s->control_, &s->names_[1], *control, &h.sec0.base);
  Fill(&s->reset_table_, &s->names_[2], *reset, &h.sec0.base);
  h.sec1.content = &s->content_;
  h.sec1.control = &s->control_;
  h.sec1.rtable = &s->reset_table_;
  h.sec1.spaninfo = nullptr;
  if (span != nullptr && span->section == 0 && span->length >= 8 &&
      RangeInside(itsf.content_offset + span->offset, span->length, size)) {
    Fill(&s->span_info_, &s->names_[3], *span, &h.sec0.base);
    h.sec1.spaninfo = &s->span_info_;
    s->has_span_info_ = true;
  }
  return s;
}

bool LzxSection::Extract(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error) {
  *written = 0;
  // Step 1. libmspack starts at the reset point below `offset` when the
  // reset table has it, else at the section's start with the span info's
  // length. Without either it would search a directory that we gave it
  // empty, so refuse here with a clear message.
  const uint64_t entry = offset / reset_interval_ * (reset_interval_ / kFrameSize);
  if (entry >= reset_entries_ && !has_span_info_) {
    *error = "section 1 offset " + Hex(offset) + ": no reset table entry and no span info";
    return false;
  }
  // Step 2. The decoder goes on from where it stands when the range lies
  // ahead of it, however far; it backs up to a reset point on its own only
  // for a range behind it. When a reset point lies between, starting afresh
  // there is cheaper than decompressing the gap.
  if (decoder_ != nullptr && offset >= position_ && offset / reset_interval_ * reset_interval_ > position_)
    DropDecoder();
  if (decoder_ == nullptr) {
    decoder_ = mspack_create_chm_decompressor(system_.system());
    if (decoder_ == nullptr) {
      *error = "section 1: cannot create libmspack's decompressor";
      return false;
    }
  }
  // Step 3. Decompress the range into `out`.
  mschmd_file f{};
  f.next = nullptr;
  f.section = &header_.sec1.base;
  f.offset = static_cast<off_t>(offset);
  f.length = static_cast<off_t>(n);
  f.filename = nullptr;
  system_.SetOutput(out, static_cast<size_t>(n));
  const int err = decoder_->extract(decoder_, &f, MspackMemorySystem::kOutputName);
  *written = system_.output_written();
  if (err != MSPACK_ERR_OK) {
    DropDecoder();
    *error = "section 1 offset " + Hex(offset) + ": LZX data damaged (libmspack: " + MspackErrorName(err) + ")";
    return false;
  }
  if (*written != n) {
    DropDecoder();
    *error = "section 1 offset " + Hex(offset) + ": libmspack delivered " + std::to_string(*written) + " of " +
             std::to_string(n) + " bytes";
    return false;
  }
  position_ = offset + n;
  return true;
}

LzxSection::Block* LzxSection::CachedBlock(uint64_t index) {
  for (Block& b : cache_)
    if (b.valid && b.index == index) {
      b.last_use = ++use_clock_;
      return &b;
    }
  return nullptr;
}

LzxSection::Block* LzxSection::FreeBlock() {
  if (cache_.size() < cache_blocks_) {
    Block b;
    b.data.reset(new (std::nothrow) uint8_t[reset_interval_]);
    if (b.data != nullptr) {
      cache_.push_back(std::move(b));
      return &cache_.back();
    }
    if (cache_.empty()) return nullptr;  // no memory: read without the cache
  }
  Block* oldest = &cache_.front();
  for (Block& b : cache_)
    if (b.last_use < oldest->last_use) oldest = &b;
  oldest->valid = false;
  return oldest;
}

bool LzxSection::Read(uint64_t offset, void* buf, size_t len, size_t* delivered, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  *delivered = 0;
  if (offset > length_) {
    *error = "section 1 offset " + Hex(offset) + " beyond its length " + Hex(length_);
    return false;
  }
  const uint64_t n = std::min<uint64_t>(len, length_ - offset);
  uint8_t* const out = static_cast<uint8_t*>(buf);
  uint64_t done = 0;
  // The range block by block, a block being the data between two reset
  // points. The ends of the range go through the cache, where the
  // neighbouring files will find them.
  while (done < n) {
    const uint64_t pos = offset + done;
    const uint64_t index = pos / reset_interval_;
    const uint64_t block_start = index * reset_interval_;
    const uint64_t block_end = std::min(block_start + reset_interval_, length_);
    const uint64_t take = std::min(n - done, block_end - pos);
    size_t written = 0;
    if (Block* b = cache_blocks_ == 0 ? nullptr : CachedBlock(index)) {
      std::memcpy(out + done, b->data.get() + (pos - block_start), take);
      done += take;
      continue;
    }
    // A block the range covers whole goes straight into the buffer; without
    // the cache (or memory for it) the whole rest of the range does.
    const bool whole = pos == block_start && take == block_end - block_start;
    Block* b = cache_blocks_ != 0 && !whole ? FreeBlock() : nullptr;
    if (b == nullptr) {
      const uint64_t count = cache_blocks_ != 0 && whole ? take : n - done;
      const bool ok = Extract(pos, out + done, count, &written, error);
      done += written;
      if (!ok) break;
      continue;
    }
    const bool ok = Extract(block_start, b->data.get(), block_end - block_start, &written, error);
    if (written > pos - block_start) {
      const uint64_t usable = std::min<uint64_t>(take, written - (pos - block_start));
      std::memcpy(out + done, b->data.get() + (pos - block_start), usable);
      done += usable;
    }
    if (!ok) break;
    b->valid = true;
    b->index = index;
    b->last_use = ++use_clock_;
  }
  *delivered = static_cast<size_t>(done);
  if (done < n) return false;  // *error set by Extract
  if (n < len) {
    *error = "section 1 ends at " + Hex(length_) + ", before the end of the data asked for";
    return false;
  }
  return true;
}

}  // namespace chm
