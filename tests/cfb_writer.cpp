// The compound-file builder for tests.
#include "tests/cfb_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tests/little_endian_bytes.h"

namespace testing_support {

namespace {

// These markers go in the FAT entries of FAT sectors and DIFAT sectors themselves.
constexpr uint32_t kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
constexpr uint32_t kMini = 64;        // mini sector size
constexpr uint32_t kCutoff = 4096;    // streams below this go into the mini stream
// This is how many FAT sector numbers the header holds. Any further ones go to DIFAT sectors.
constexpr uint32_t kHeaderDifat = 109;

// Rounds up: CeilDiv(100, 64) is 2.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Shifts ASCII a–z and 0xE0–0xFE down by 0x20, except 0xF7; for example 0xE9 becomes 0xC9. Every
// other unit, 0xFF included, is unchanged.
char16_t Upper(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  return c;
}

// Hands out `counts[i]` units to each of several chains, either one chain
// after another or round-robin, starting at unit `first`.
std::vector<std::vector<uint32_t>> Allocate(const std::vector<uint32_t>& counts, uint32_t first,
                                            bool interleave) {
  // Example with counts {2,1} and first 10: in order gives {10,11},{12}; round-robin gives
  // {10,12},{11}.
  std::vector<std::vector<uint32_t>> chains(counts.size());
  uint32_t next = first;
  if (!interleave) {
    for (size_t i = 0; i < counts.size(); ++i)
      for (uint32_t k = 0; k < counts[i]; ++k) chains[i].push_back(next++);
    return chains;
  }
  // Each pass gives one unit to every chain still short. The loop stops after a pass in which none
  // grew.
  for (bool more = true; more;) {
    more = false;
    for (size_t i = 0; i < counts.size(); ++i) {
      if (chains[i].size() < counts[i]) {
        chains[i].push_back(next++);
        more = true;
      }
    }
  }
  return chains;
}

}  // namespace

// 251 does not divide 64, 512 or 4096, so bytes taken from the wrong sector or mini sector differ
// from the expected ones.
std::string PatternBytes(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i + seed) % 251);
  return s;
}

// Length decides first, so u"Zz" sorts before u"abc". Names that differ only in case compare equal
// both ways.
bool CfbWriter::NameLess(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return Upper(a[i]) < Upper(b[i]);
  return false;
}

CfbWriter::CfbWriter() : CfbWriter(Options{}) {}

// The root is always entry 0, the id `kRoot` names.
CfbWriter::CfbWriter(Options options) : options_(options) {
  if (options_.version != 3 && options_.version != 4) throw std::invalid_argument("version");
  Entry root;
  root.name = u"Root Entry";
  root.type = 5;
  entries_.push_back(root);
}

// Ids are indexes into `entries_`. Adding an entry may reallocate `entries_`, which invalidates
// references from `entry()`.
uint32_t CfbWriter::AddStorage(uint32_t parent, std::u16string name) {
  Entry e;
  e.name = std::move(name);
  e.type = 1;
  entries_.push_back(std::move(e));
  uint32_t id = static_cast<uint32_t>(entries_.size() - 1);
  entries_[parent].children.push_back(id);
  return id;
}

// A stream with empty data gets no units and no chain in `Build`.
uint32_t CfbWriter::AddStream(uint32_t parent, std::u16string name, std::string data) {
  Entry e;
  e.name = std::move(name);
  e.type = 2;
  e.data = std::move(data);
  entries_.push_back(std::move(e));
  uint32_t id = static_cast<uint32_t>(entries_.size() - 1);
  entries_[parent].children.push_back(id);
  return id;
}

// The header takes one whole sector slot, so sector 0 starts at `sector_size`. In version 3,
// sector 2 starts at byte 1536.
uint64_t CfbWriter::Built::SectorOffset(uint32_t sector) const {
  return (static_cast<uint64_t>(sector) + 1) * sector_size;
}
// Entries are 128 bytes each. In version 3, with 4 per sector, id 5 is at dir_sectors[1] + 128.
uint64_t CfbWriter::Built::EntryOffset(uint32_t id) const {
  uint32_t per = sector_size / 128;
  return SectorOffset(dir_sectors.at(id / per)) + (id % per) * 128;
}
// In version 3 a FAT sector holds 128 entries, so FAT[130] is at fat_sectors[1] + 8. `at()` throws
// for a sector past the FAT.
uint64_t CfbWriter::Built::FatEntryOffset(uint32_t sector) const {
  uint32_t per = sector_size / 4;
  return SectorOffset(fat_sectors.at(sector / per)) + (sector % per) * 4;
}
uint64_t CfbWriter::Built::MiniFatEntryOffset(uint32_t mini) const {
  uint32_t per = sector_size / 4;
  return SectorOffset(minifat_sectors.at(mini / per)) + (mini % per) * 4;
}
// Mini sectors are 64-byte pieces of the chain `mini_stream_sectors`. In version 3, mini 9 is at
// byte 576, which is mini_stream_sectors[1] + 64.
uint64_t CfbWriter::Built::MiniSectorOffset(uint32_t mini) const {
  uint64_t pos = static_cast<uint64_t>(mini) * kMini;
  return SectorOffset(mini_stream_sectors.at(pos / sector_size)) + pos % sector_size;
}
void CfbWriter::Built::Put16(uint64_t offset, uint16_t value) { PutLe(&bytes, offset, 2, value); }
void CfbWriter::Built::Put32(uint64_t offset, uint32_t value) { PutLe(&bytes, offset, 4, value); }
void CfbWriter::Built::Put64(uint64_t offset, uint64_t value) { PutLe(&bytes, offset, 8, value); }

CfbWriter::Built CfbWriter::Build() const {
  Built b;
  const uint32_t ss = options_.version == 3 ? 512 : 4096;
  const uint32_t per_fat = ss / 4;
  b.sector_size = ss;
  const size_t n = entries_.size();

  // 1. Which streams go where, and how many units each needs.
  std::vector<uint32_t> small_ids, big_ids, small_counts, big_counts;
  // Starts at 1 to skip the root. In version 3 a 100-byte stream needs 2 mini sectors, and a
  // 4096-byte stream needs 8 sectors.
  for (uint32_t id = 1; id < n; ++id) {
    const Entry& e = entries_[id];
    if (e.type != 2 || e.data.empty()) continue;
    if (e.data.size() < kCutoff) {
      small_ids.push_back(id);
      small_counts.push_back(static_cast<uint32_t>(CeilDiv(e.data.size(), kMini)));
    } else {
      big_ids.push_back(id);
      big_counts.push_back(static_cast<uint32_t>(CeilDiv(e.data.size(), ss)));
    }
  }
  uint32_t mini_total = 0;
  for (uint32_t c : small_counts) mini_total += c;
  uint32_t big_total = 0;
  for (uint32_t c : big_counts) big_total += c;
  // Counts the root too: 5 entries take 640 bytes, which is 2 version-3 sectors.
  const uint32_t dir_count = static_cast<uint32_t>(CeilDiv(n * 128, ss));
  const uint32_t minifat_count = static_cast<uint32_t>(CeilDiv(uint64_t{mini_total} * 4, ss));
  const uint32_t mini_stream_count = static_cast<uint32_t>(CeilDiv(uint64_t{mini_total} * kMini, ss));
  const uint32_t others = dir_count + minifat_count + mini_stream_count + big_total;

  // 2. FAT and DIFAT sizes: the FAT must describe its own sectors too.
  auto difat_for = [&](uint32_t fat) {
    // Each DIFAT sector holds per_fat − 1 numbers plus a link to the next one. For 200 FAT sectors
    // in version 3, CeilDiv(91, 127) is 1.
    return fat > kHeaderDifat ? static_cast<uint32_t>(CeilDiv(fat - kHeaderDifat, per_fat - 1)) : 0;
  };
  uint32_t fat_count = 1;
  while (uint64_t{fat_count} * per_fat < uint64_t{fat_count} + difat_for(fat_count) + others) ++fat_count;
  // Extra sectors are added after the fit, so their entries stay free. The DIFAT count is then
  // worked out for the final size.
  fat_count += options_.extra_fat_sectors;
  const uint32_t difat_count = difat_for(fat_count);

  // 3. Sector numbers.
  uint32_t next = 0;
  for (uint32_t i = 0; i < fat_count; ++i) b.fat_sectors.push_back(next++);
  for (uint32_t i = 0; i < difat_count; ++i) b.difat_sectors.push_back(next++);
  for (uint32_t i = 0; i < dir_count; ++i) b.dir_sectors.push_back(next++);
  for (uint32_t i = 0; i < minifat_count; ++i) b.minifat_sectors.push_back(next++);
  for (uint32_t i = 0; i < mini_stream_count; ++i) b.mini_stream_sectors.push_back(next++);
  const uint32_t total = next + big_total;
  b.chains.assign(n, {});
  // The root's chain is the mini stream, so its start sector and size describe it.
  b.chains[0] = b.mini_stream_sectors;
  auto big_chains = Allocate(big_counts, next, options_.interleave);
  for (size_t i = 0; i < big_ids.size(); ++i) b.chains[big_ids[i]] = big_chains[i];
  // Mini sectors are numbered within the mini stream, so they start at 0.
  auto mini_chains = Allocate(small_counts, 0, options_.interleave);
  for (size_t i = 0; i < small_ids.size(); ++i) b.chains[small_ids[i]] = mini_chains[i];

  // 4. The FAT and the mini FAT.
  std::vector<uint32_t> fat(uint64_t{fat_count} * per_fat, kFreeSect);
  for (uint32_t s : b.fat_sectors) fat[s] = kFatSect;
  for (uint32_t s : b.difat_sectors) fat[s] = kDifSect;
  // Example for chain {4,7,5}: table[4] = 7, table[7] = 5, and table[5] = end of chain.
  auto link = [](std::vector<uint32_t>& table, const std::vector<uint32_t>& chain) {
    for (size_t i = 0; i < chain.size(); ++i)
      table[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEndOfChain;
  };
  link(fat, b.dir_sectors);
  link(fat, b.minifat_sectors);
  link(fat, b.mini_stream_sectors);
  for (uint32_t id : big_ids) link(fat, b.chains[id]);
  std::vector<uint32_t> minifat(uint64_t{minifat_count} * per_fat, kFreeSect);
  for (uint32_t id : small_ids) link(minifat, b.chains[id]);

  // 5. The bytes: header sector, then every sector.
  b.bytes.assign(uint64_t{ss} * (uint64_t{total} + 1), '\0');
  static const uint8_t kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(b.bytes.data(), kSig, 8);
  b.Put16(24, 0x3E);
  b.Put16(kMajorVersion, static_cast<uint16_t>(options_.version));
  b.Put16(28, 0xFFFE);
  b.Put16(kSectorShift, options_.version == 3 ? 9 : 12);
  b.Put16(32, 6);
  // Version 4 records the directory sector count here; version 3 writes zero.
  b.Put32(40, options_.version == 3 ? 0 : dir_count);
  b.Put32(kNumFatSectors, fat_count);
  b.Put32(kFirstDirSector, b.dir_sectors.at(0));
  b.Put32(kMiniCutoff, kCutoff);
  b.Put32(kFirstMiniFatSector, minifat_count ? b.minifat_sectors[0] : kEndOfChain);
  b.Put32(64, minifat_count);
  b.Put32(kFirstDifatSector, difat_count ? b.difat_sectors[0] : kEndOfChain);
  b.Put32(72, difat_count);
  // The header's 109 slots take the first FAT sector numbers; the rest are free.
  for (uint32_t i = 0; i < kHeaderDifat; ++i)
    b.Put32(kDifat + 4 * i, i < fat_count ? b.fat_sectors[i] : kFreeSect);
  for (uint32_t d = 0; d < difat_count; ++d) {
    uint64_t base = b.SectorOffset(b.difat_sectors[d]);
    for (uint32_t k = 0; k + 1 < per_fat; ++k) {
      // Continues numbering after the header's 109 slots. In version 3, DIFAT sector 1 starts at
      // FAT index 109 + 127 = 236.
      uint64_t i = kHeaderDifat + uint64_t{d} * (per_fat - 1) + k;
      b.Put32(base + 4 * k, i < fat_count ? b.fat_sectors[i] : kFreeSect);
    }
    b.Put32(base + 4 * (per_fat - 1), d + 1 < difat_count ? b.difat_sectors[d + 1] : kEndOfChain);
  }
  for (size_t k = 0; k < fat.size(); ++k) b.Put32(b.FatEntryOffset(static_cast<uint32_t>(k)), fat[k]);
  for (size_t k = 0; k < minifat.size(); ++k)
    b.Put32(b.MiniFatEntryOffset(static_cast<uint32_t>(k)), minifat[k]);
  for (uint32_t id : small_ids) {
    const std::string& data = entries_[id].data;
    for (size_t i = 0; i < b.chains[id].size(); ++i) {
      // The last piece copies only the remainder. For 100 bytes, piece 1 copies 36 bytes and
      // leaves the rest zero.
      size_t len = std::min<size_t>(kMini, data.size() - i * kMini);
      std::memcpy(&b.bytes[b.MiniSectorOffset(b.chains[id][i])], data.data() + i * kMini, len);
    }
  }
  for (uint32_t id : big_ids) {
    const std::string& data = entries_[id].data;
    for (size_t i = 0; i < b.chains[id].size(); ++i) {
      size_t len = std::min<size_t>(ss, data.size() - i * ss);
      std::memcpy(&b.bytes[b.SectorOffset(b.chains[id][i])], data.data() + i * ss, len);
    }
  }

  // 6. The directory: unused slots first, then each entry with its links.
  for (uint32_t id = 0; id < dir_count * (ss / 128); ++id) {
    uint64_t o = b.EntryOffset(id);
    b.Put32(o + kLeft, kNoStream);
    b.Put32(o + kRight, kNoStream);
    b.Put32(o + kChild, kNoStream);
  }
  std::vector<uint32_t> left(n, kNoStream), right(n, kNoStream), child(n, kNoStream);
  for (uint32_t id = 0; id < n; ++id) {
    std::vector<uint32_t> kids = entries_[id].children;
    // stable_sort keeps insertion order among names that compare equal, such as names differing
    // only in case.
    std::stable_sort(kids.begin(), kids.end(), [&](uint32_t x, uint32_t y) {
      return NameLess(entries_[x].name, entries_[y].name);
    });
    // A balanced tree over the sorted children: the middle one on top.
    struct Span { size_t lo, hi; uint32_t* slot; };
    // Uses an explicit stack of half-open ranges, each with the slot that receives its middle id.
    // With 5 kids, kids[2] goes in the parent's child slot, kids[1] in left[kids[2]], and kids[0]
    // in left[kids[1]].
    std::vector<Span> todo = {{0, kids.size(), &child[id]}};
    while (!todo.empty()) {
      Span s = todo.back();
      todo.pop_back();
      if (s.lo >= s.hi) continue;
      size_t mid = s.lo + (s.hi - s.lo) / 2;
      *s.slot = kids[mid];
      todo.push_back({s.lo, mid, &left[kids[mid]]});
      todo.push_back({mid + 1, s.hi, &right[kids[mid]]});
    }
  }
  for (uint32_t id = 0; id < n; ++id) {
    const Entry& e = entries_[id];
    uint64_t o = b.EntryOffset(id);
    // Names longer than 32 units are cut. Shorter ones are followed by zeros from the fill.
    for (size_t k = 0; k < e.name.size() && k < 32; ++k) b.Put16(o + 2 * k, e.name[k]);
    // The default counts a terminator, in bytes: u"Root Entry" has 10 units, giving 22.
    b.Put16(o + kNameLength, e.name_length.value_or(static_cast<uint16_t>((e.name.size() + 1) * 2)));
    b.bytes[o + kObjectType] = static_cast<char>(e.type_byte.value_or(e.type));
    b.bytes[o + 67] = 1;  // black
    b.Put32(o + kLeft, e.left.value_or(left[id]));
    b.Put32(o + kRight, e.right.value_or(right[id]));
    b.Put32(o + kChild, e.child.value_or(child[id]));
    std::memcpy(&b.bytes[o + kClsid], e.clsid, 16);
    b.Put32(o + kStateBits, e.state_bits);
    b.Put64(o + kCreationTime, e.creation_time);
    b.Put64(o + kModifiedTime, e.modified_time);
    // A storage without a chain starts at 0; an empty stream starts at end of chain.
    uint32_t start = b.chains[id].empty() ? (e.type == 1 ? 0 : kEndOfChain) : b.chains[id][0];
    // The root's size is the whole mini stream, mini_total × 64. Storages get 0.
    uint64_t size = id == 0 ? uint64_t{mini_total} * kMini : (e.type == 2 ? e.data.size() : 0);
    b.Put32(o + kStartSector, e.start_sector.value_or(start));
    b.Put64(o + kSize, e.size.value_or(size));
  }
  return b;
}

}  // namespace testing_support
