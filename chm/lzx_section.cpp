// Section 1, decoded once as the reads reach it (see lzx_section.h).
#include "chm/lzx_section.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "chm/lzx_counters.h"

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
// A larger section than this (2^48 bytes) is not believed: it keeps offset
// sums far from overflowing, and no compiler writes one.
constexpr uint64_t kMaxSectionLength = uint64_t{1} << 48;

// Pages are frames: the pass decodes a frame at a time, and a kept page is
// a frame's output.
constexpr uint64_t kPageSize = kLzxFrameSize;
// Kept pages in memory. With the LZX windows (up to 2 MB each, at most
// 4 MB of running decoders and one more that decodes again), the page of
// scratch, the program itself (some 3.5 MB) and its transfer buffer, a run
// of stgunpack stays within the largest file plus 16 MB. More go to the
// spill file.
constexpr uint64_t kDefaultCacheBudget = 6u << 20;
uint64_t cache_budget = kDefaultCacheBudget;
// Decoders kept running: their LZX windows (and some 96 KB of libmspack's
// own tables and buffers each) within 4 MB, but at least 2 and at most 16.
constexpr uint64_t kRunningBudget = 4u << 20;
constexpr uint64_t kDecoderOverhead = 96u << 10;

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

void Fill(mschmd_file* f, std::string* name_store, const DirectoryEntry& e, mschmd_section* section) {
  *name_store = e.name;
  f->next = nullptr;
  f->section = section;
  f->offset = static_cast<off_t>(e.offset);
  f->length = static_cast<off_t>(e.length);
  f->filename = name_store->data();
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

// What the control data says, both in bytes.
struct ControlData {
  uint64_t window = 0;
  uint64_t reset_interval = 0;
};

// Reads the control data and checks its signature, version, window size and
// reset interval.
bool ReadControlData(const container::ByteSource& source, const ItsfHeader& itsf, const DirectoryEntry& control,
                     ControlData* out, std::string* error) {
  std::vector<uint8_t> cd;
  if (!ReadSystemFile(source, itsf, control, kControlMinLength, kControlMaxLength, &cd, error)) return false;
  if (std::memcmp(cd.data() + kControlSignature, "LZXC", 4) != 0) {
    *error = std::string(kControlDataName) + ": no LZXC signature";
    return false;
  }
  const uint32_t version = Le32(&cd[kControlVersion]);
  uint64_t reset_interval = Le32(&cd[kControlResetInterval]);
  uint64_t window = Le32(&cd[kControlWindowSize]);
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
  out->window = window;
  out->reset_interval = reset_interval;
  return true;
}

// The reset table's bytes and the header fields that are used.
struct ResetTable {
  std::vector<uint8_t> bytes;
  uint64_t entry_count = 0;
  uint64_t entry_size = 0;
  uint64_t table_offset = 0;
  uint64_t length = 0;  // of the section, uncompressed
};

// Reads the reset table and checks its frame size, its entries' size and
// place, and the section's length.
bool ReadResetTable(const container::ByteSource& source, const ItsfHeader& itsf, const DirectoryEntry& reset,
                    ResetTable* out, std::string* error) {
  std::vector<uint8_t>& rt = out->bytes;
  if (!ReadSystemFile(source, itsf, reset, kResetHeaderLength, kResetMaxLength, &rt, error)) return false;
  out->entry_count = Le32(&rt[kResetEntries]);
  out->entry_size = Le32(&rt[kResetEntrySize]);
  out->table_offset = Le32(&rt[kResetTableOffset]);
  out->length = Le64(&rt[kResetUncompressed]);
  if (Le64(&rt[kResetFrameSize]) != kLzxFrameSize || (out->entry_size != 4 && out->entry_size != 8) ||
      !RangeInside(out->table_offset, out->entry_count * out->entry_size, rt.size())) {
    *error = std::string(kResetTableName) + ": frame size, entry size or entry count invalid";
    return false;
  }
  if (out->length > kMaxSectionLength) {
    *error = std::string(kResetTableName) + ": uncompressed length " + std::to_string(out->length) +
             " not believable";
    return false;
  }
  return true;
}

// Keeps the entries of the reset points (every reset_interval / 32 KB
// frames) in `l->reset_offsets`.
void TakeResetOffsets(const ResetTable& t, LzxLayout* l) {
  const uint64_t frames_per_reset = l->reset_interval / kLzxFrameSize;
  l->reset_offsets.reserve(static_cast<size_t>((t.entry_count + frames_per_reset - 1) / frames_per_reset));
  for (uint64_t e = 0; e < t.entry_count; e += frames_per_reset) {
    const uint8_t* p = &t.bytes[t.table_offset + e * t.entry_size];
    l->reset_offsets.push_back(t.entry_size == 8 ? Le64(p) : Le32(p));
  }
}

// Makes the reset points whose entry looks right run starts. An entry looks
// right when it starts at 0 (the first), lies inside the compressed data,
// and is in order with the last one that looks right and with the next one
// (unless that one is itself out of place).
void FindRunStarts(LzxLayout* l) {
  const std::vector<uint64_t>& e = l->reset_offsets;
  const uint64_t data_length = l->content_end - l->content_begin;
  uint64_t last = 0;
  for (size_t k = 0; k < e.size(); ++k) {
    const bool next_agrees = k + 1 == e.size() || e[k] <= e[k + 1] || e[k + 1] > data_length || e[k + 1] < last;
    if ((k == 0 ? e[k] == 0 : e[k] >= last) && e[k] <= data_length && next_agrees) {
      l->run_starts.insert(l->run_starts.end(), k);
      last = e[k];
    }
  }
}

// Fills the records libmspack's extract() reads: the header's file name,
// length and section-0 offset, and the four section-1 system files (the span
// info only when it is usable). The directory fields stay empty, so its own
// look-up finds nothing.
void FillExtractRecords(const ItsfHeader& itsf, uint64_t size, const SystemFiles& files, LzxLayout* l) {
  mschmd_header& h = l->header;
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
  Fill(&l->content, &l->names[0], *files.content, &h.sec0.base);
  Fill(&l->control, &l->names[1], *files.control, &h.sec0.base);
  Fill(&l->reset_table, &l->names[2], *files.reset, &h.sec0.base);
  h.sec1.content = &l->content;
  h.sec1.control = &l->control;
  h.sec1.rtable = &l->reset_table;
  h.sec1.spaninfo = nullptr;
  const DirectoryEntry* span = files.span;
  if (span != nullptr && span->section == 0 && span->length >= 8 &&
      RangeInside(itsf.content_offset + span->offset, span->length, size)) {
    Fill(&l->span_info, &l->names[3], *span, &h.sec0.base);
    h.sec1.spaninfo = &l->span_info;
    l->has_span_info = true;
  }
}

// Where decoding can end. Without span info, libmspack cannot start at a
// reset point past the reset table's last entry: the first such point ends
// what can be decoded.
uint64_t DecodableEnd(const LzxLayout& l) {
  if (l.has_span_info) return l.length;
  const uint64_t first_missing =
      (l.reset_entries * kLzxFrameSize + l.reset_interval - 1) / l.reset_interval * l.reset_interval;
  return std::min(l.length, first_missing);
}
}  // namespace

uint64_t SetLzxCacheBudgetForTesting(uint64_t bytes) {
  const uint64_t old = cache_budget;
  cache_budget = bytes;
  return old;
}

LzxSection::LzxSection(std::shared_ptr<const container::ByteSource> source) : source_(std::move(source)) {}

std::unique_ptr<LzxSection> LzxSection::Open(std::shared_ptr<const container::ByteSource> source,
                                             const ItsfHeader& itsf, const std::vector<DirectoryEntry>& entries,
                                             SpillFileMaker make_spill, std::string* error) {
  if (!MspackMemorySystem::SelfTest()) {
    *error = "libmspack was built with another file offset size";
    return nullptr;
  }
  SystemFiles files;
  if (!FindSystemFiles(entries, &files, error)) return nullptr;
  const uint64_t size = source->Size();
  if (!CheckContentStart(itsf, *files.content, size, error)) return nullptr;
  ControlData control;
  if (!ReadControlData(*source, itsf, *files.control, &control, error)) return nullptr;
  ResetTable reset;
  if (!ReadResetTable(*source, itsf, *files.reset, &reset, error)) return nullptr;

  std::unique_ptr<LzxSection> s(new (std::nothrow) LzxSection(source));
  if (s != nullptr) s->scratch_.reset(new (std::nothrow) uint8_t[kPageSize]);
  if (s == nullptr || s->scratch_ == nullptr) {
    *error = "section 1: out of memory";
    return nullptr;
  }
  LzxLayout& l = s->layout_;
  l.length = reset.length;
  l.reset_interval = control.reset_interval;
  l.reset_entries = reset.entry_count;
  l.content_begin = itsf.content_offset + files.content->offset;
  l.content_end = l.content_begin + std::min(files.content->length, size - l.content_begin);
  TakeResetOffsets(reset, &l);
  FindRunStarts(&l);
  FillExtractRecords(itsf, size, files, &l);

  s->decodable_end_ = DecodableEnd(l);
  s->max_running_ =
      static_cast<size_t>(std::clamp<uint64_t>(kRunningBudget / (control.window + kDecoderOverhead), 2, 16));
  s->store_ = std::make_unique<PageStore>(kPageSize, cache_budget, std::move(make_spill));

  LzxCounts counts;
  counts.section_frames = (l.length + kLzxFrameSize - 1) / kLzxFrameSize;
  counts.compressed_length = l.content_end - l.content_begin;
  AddLzxCounts(counts);
  return s;
}

void LzxSection::SetClaims(std::vector<ByteRange> ranges) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (ByteRange& r : ranges) {
    r.end = std::min(r.end, layout_.length);
    r.begin = std::min(r.begin, r.end);
  }
  claims_ = SectionClaims(ranges);
}

void LzxSection::GiveUp(const SectionClaims::GivenUp& g) {
  if (g.from >= g.to) return;
  // The pages the claim no longer covers: all it touched when it finished,
  // else those wholly below its new first byte.
  const uint64_t last = g.finished ? (g.to - 1) / kPageSize + 1 : g.to / kPageSize;
  store_->Unclaim(g.from / kPageSize, last);
}

void LzxSection::Delivered(Request* r, uint64_t n) {
  r->done += n;
  if (r->claim != kNoClaim) GiveUp(claims_.Advance(r->claim, r->pos()));
}

void LzxSection::Finish(size_t claim) {
  std::lock_guard<std::mutex> lock(mutex_);
  GiveUp(claims_.Finish(claim));
}

const LzxSection::Damage* LzxSection::DamageAt(uint64_t offset) const {
  auto it = damage_.upper_bound(offset);
  if (it == damage_.begin()) return nullptr;
  --it;
  return offset < it->second.end ? &it->second : nullptr;
}

void LzxSection::RememberDamage(const LzxDecoder& decoder, uint64_t at, const std::string& error) {
  // Only a run that began at the reset point of the fault's own interval
  // settles that the bytes from the fault to the next reset point cannot be
  // had: a run that came from further back may have been led astray there.
  const uint64_t reset = layout_.ResetPointBelow(at);
  if (!decoder.failed_on_data() || decoder.run_start() != reset || at >= layout_.length) return;
  if (DamageAt(at) != nullptr) return;
  damage_[at] = Damage{std::min(reset + layout_.reset_interval, layout_.length), error};
}

LzxSection::Runs::iterator LzxSection::RunHolding(uint64_t offset) {
  auto it = runs_.upper_bound(offset);
  if (it == runs_.begin()) return runs_.end();
  --it;
  return offset < it->second.end ? it : runs_.end();
}

uint64_t LzxSection::RunLimit(Runs::iterator run) const {
  auto next = std::next(run);
  return next == runs_.end() ? layout_.length : next->first;
}

void LzxSection::Stop(Runs::iterator run) {
  run->second.decoder.reset();
  running_.erase(std::remove(running_.begin(), running_.end(), run->first), running_.end());
}

void LzxSection::StopARun(uint64_t keep) {
  if (running_.size() < max_running_) return;
  // The least recently used other run first decodes what files claim up
  // to its next reset point, so that nothing it leaves has to be decoded
  // again, and passes over the rest.
  Runs::iterator victim = runs_.end();
  for (uint64_t start : running_) {
    if (start == keep) continue;
    auto it = runs_.find(start);
    if (victim == runs_.end() || it->second.last_use < victim->second.last_use) victim = it;
  }
  if (victim == runs_.end()) return;
  const uint64_t limit = RunLimit(victim);
  const uint64_t end = victim->second.end;
  if (end % layout_.reset_interval != 0 && end < limit) {
    const uint64_t interval_end = std::min(layout_.ResetPointBelow(end) + layout_.reset_interval, limit);
    const uint64_t claimed_end = claims_.EndOfClaimed(end, interval_end);
    while (victim->second.decoder != nullptr && victim->second.end < claimed_end) {
      if (DecodePage(victim, nullptr) == Page::kRunGone) return;
    }
    if (victim->second.decoder != nullptr) victim->second.end = interval_end;
  }
  if (victim->second.decoder != nullptr) Stop(victim);
}

bool LzxSection::RunFailed(Runs::iterator it, uint64_t at, const std::string& error) {
  Run& run = it->second;
  const LzxDecoder& decoder = *run.decoder;
  const uint64_t reset = layout_.ResetPointBelow(at);
  const bool from_further_back = decoder.failed_on_data() && decoder.run_start() != reset;
  // Step 1. A run that failed at once where it began afresh, above another
  // reset point where one may begin: the reset table's entry may be what is
  // wrong. Decoders pass this reset point from below from now on, as one
  // going front to back would, and the run is gone.
  if (decoder.failed_on_data() && !from_further_back && at == it->first && at > 0 &&
      layout_.LastRunStartAtOrBelow(at - 1) != LzxLayout::kNone) {
    layout_.run_starts.erase(at / layout_.reset_interval);
    Stop(it);
    runs_.erase(it);
    return false;
  }
  RememberDamage(decoder, at, error);
  Stop(it);
  // Step 2. A fault at a reset point that the run reached from further back:
  // it starts afresh there.
  if (at == reset && from_further_back && layout_.RunBeginsAt(at)) {
    run.end = at;
    return true;
  }
  // Step 3. Else it goes on at the next reset point. One that cannot start
  // afresh there ends at the next run instead, and what lies between is
  // decoded by the separate decoder, read by read.
  const uint64_t limit = RunLimit(it);
  run.end = std::min(reset + layout_.reset_interval, limit);
  if (run.end < limit && !layout_.RunBeginsAt(run.end)) run.end = limit;
  return true;
}

LzxSection::Page LzxSection::DecodePage(Runs::iterator it, Request* r) {
  Run& run = it->second;
  const uint64_t at = run.end;
  const uint64_t page = at / kPageSize;
  const uint64_t page_length = std::min(kPageSize, layout_.length - at);
  if (run.decoder == nullptr) {
    StopARun(it->first);
    run.decoder.reset(new (std::nothrow) LzxDecoder(source_, &layout_));
    if (run.decoder == nullptr) {
      // No memory for a decoder: leave this interval to the separate one.
      run.end = std::min(layout_.ResetPointBelow(at) + layout_.reset_interval, RunLimit(it));
      return Page::kFailed;
    }
    running_.push_back(it->first);
  }
  // A page that the request wants whole is decoded straight into its buffer.
  const bool direct = r != nullptr && r->pos() == at && r->end - at >= page_length;
  uint8_t* dest = direct ? r->out + r->done : scratch_.get();
  size_t written = 0;
  std::string error;
  const bool ok = run.decoder->Decode(at, dest, page_length, &written, &error);
  if (r != nullptr && r->pos() >= at && r->pos() < at + written) {
    const uint64_t take = std::min<uint64_t>(r->end, at + written) - r->pos();
    if (!direct) std::memcpy(r->out + r->done, dest + (r->pos() - at), static_cast<size_t>(take));
    Delivered(r, take);
  }
  // Keep the page for the claims still on it (the request's own included,
  // when it has not read the page to its end), from the first byte they
  // cover to the last.
  if (const uint64_t claims = written == 0 ? 0 : claims_.Count(at, at + page_length)) {
    const uint64_t first = claims_.FirstClaimed(at, at + written);
    const uint64_t end = claims_.EndOfClaimed(at, at + written);
    if (first < end) store_->Put(page, dest, static_cast<size_t>(first - at), static_cast<size_t>(end - at), claims);
  }
  if (!ok) return RunFailed(it, at + written, error) ? Page::kFailed : Page::kRunGone;
  run.end = at + page_length;
  return Page::kDecoded;
}

void LzxSection::Extend(Runs::iterator it, uint64_t target, Request* r) {
  Run& run = it->second;
  run.last_use = ++use_clock_;
  while (run.end <= target) {
    auto next = std::next(it);
    if (next != runs_.end() && run.end >= next->first) {
      // Met the next run: from here on they are one, going on with its decoder.
      if (run.decoder != nullptr) Stop(it);
      run.end = next->second.end;
      if (next->second.decoder != nullptr) {
        run.decoder = std::move(next->second.decoder);
        std::replace(running_.begin(), running_.end(), next->first, it->first);
      }
      runs_.erase(next);
      continue;
    }
    // After a failure the read looks again at where it stands.
    if (DecodePage(it, r) != Page::kDecoded) return;
  }
}

bool LzxSection::Reach(Request* r) {
  const uint64_t at = r->pos();
  const uint64_t target = at / kPageSize * kPageSize;
  auto above = runs_.upper_bound(at);
  auto below = above == runs_.begin() ? runs_.end() : std::prev(above);
  // Where a new run would begin: the last reset point at or below `at`
  // where a decoder may start, past the run below.
  const uint64_t start = layout_.LastRunStartAtOrBelow(at);
  bool startable = start != LzxLayout::kNone;
  if (below != runs_.end()) {
    Run& run = below->second;
    // A running decoder goes on into the next interval rather than let a
    // new one start there, as a reader that decodes interval by interval
    // does: the same frames are decoded, and a damaged reset table entry
    // there is not used.
    const uint64_t next_reset = layout_.ResetPointBelow(run.end) + layout_.reset_interval;
    startable = startable && start > (run.decoder != nullptr ? std::max(run.end, next_reset) : run.end);
    // Step 1. No reset point between: the run below goes on to `at`.
    if (!startable) {
      if (run.decoder == nullptr && !layout_.RunBeginsAt(run.end)) return false;
      Extend(below, target, r);
      return true;
    }
    // Step 2. Else a new run; this one waits for the bytes between, which
    // files may still claim.
  } else if (!startable) {
    return false;
  }
  auto it = runs_.emplace(start, Run{start, nullptr, 0}).first;
  Extend(it, target, r);
  return true;
}

bool LzxSection::DecodeAgain(Request* r, uint64_t limit, std::string* error) {
  if (again_ == nullptr) again_ = std::make_unique<LzxDecoder>(source_, &layout_);
  const uint64_t at = r->pos();
  // Not into known damage, where the run would fail all the same.
  limit = std::min(limit, r->end);
  auto next_damage = damage_.upper_bound(at);
  if (next_damage != damage_.end()) limit = std::min(limit, next_damage->first);
  size_t written = 0;
  const bool ok = again_->Decode(at, r->out + r->done, limit - at, &written, error);
  Delivered(r, written);
  if (!ok) RememberDamage(*again_, at + written, *error);
  return ok;
}

bool LzxSection::Read(size_t claim, uint64_t offset, void* buf, size_t len, size_t* delivered, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  *delivered = 0;
  if (offset > layout_.length) {
    *error = "section 1 offset " + Hex(offset) + " beyond its length " + Hex(layout_.length);
    return false;
  }
  const uint64_t n = std::min<uint64_t>(len, layout_.length - offset);
  Request r{claim, offset, offset + n, static_cast<uint8_t*>(buf)};
  bool ok = true;
  while (ok && r.pos() < r.end) {
    const uint64_t at = r.pos();
    const uint64_t page = at / kPageSize;
    const uint64_t in_page = std::min(r.end, (page + 1) * kPageSize) - at;
    // Step 1. A kept page.
    if (const size_t got = store_->Get(page, static_cast<size_t>(at % kPageSize), r.out + r.done, in_page)) {
      Delivered(&r, got);
      continue;
    }
    // Step 2. Nothing can start there.
    if (at >= decodable_end_) {
      *error = "section 1 offset " + Hex(at) + ": no reset table entry and no span info";
      ok = false;
      break;
    }
    // Step 3. Not decoded yet: a run gets there, unless none can without
    // going back; then it is decoded as a read by itself, up to the next run.
    auto run = RunHolding(at);
    if (run == runs_.end()) {
      if (Reach(&r)) continue;
      auto next = runs_.upper_bound(at);
      ok = DecodeAgain(&r, next == runs_.end() ? layout_.length : next->first, error);
      continue;
    }
    // Step 4. Known damage.
    if (const Damage* d = DamageAt(at)) {
      *error = d->error;
      ok = false;
      break;
    }
    // Step 5. Decoded but not kept: decode it again.
    ok = DecodeAgain(&r, run->second.end, error);
  }
  *delivered = static_cast<size_t>(r.done);
  if (!ok) return false;
  if (n < len) {
    *error = "section 1 ends at " + Hex(layout_.length) + ", before the end of the data asked for";
    return false;
  }
  return true;
}

}  // namespace chm
