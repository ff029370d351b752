// The sparse version-4 writer. Layout: header sector, FAT sectors from sector
// 0, DIFAT sectors after them, one directory sector, the gap, then each
// stream's run of sectors in the order given.
#include "tests/sparse_cfb_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/cfb_writer.h"

namespace testing_support {

namespace {

// 4096-byte sectors, so each FAT sector holds 1024 entries and each DIFAT sector 1023 FAT sector
// numbers plus its link.
constexpr uint32_t kShift = 12;
constexpr uint64_t kSector = uint64_t{1} << kShift;
constexpr uint32_t kPerFatSector = kSector / 4;
constexpr uint32_t kPerDifatSector = kPerFatSector - 1;  // the last entry links the chain
constexpr uint32_t kHeaderDifat = 109;
// Special FAT and directory values; real sector numbers must stay below them.
constexpr uint32_t kDifSect = 0xFFFFFFFC, kFatSect = 0xFFFFFFFD, kEndOfChain = 0xFFFFFFFE,
                   kFreeSect = 0xFFFFFFFF, kNoStream = 0xFFFFFFFF;

// Rounds up: 4097 bytes take 2 sectors.
uint64_t Sectors(uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

void Put16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Directory ids 1.. of `sorted` (entry ids in name order) as a balanced
// tree: returns the subtree's root and sets each entry's two siblings.
uint32_t Balance(const std::vector<uint32_t>& sorted, size_t from, size_t to, std::vector<uint8_t>* dir) {
  if (from >= to) return kNoStream;
  // The middle of the range becomes the root, its left half the left sibling at offset 68 and its
  // right half the right sibling at 72; an empty range gives kNoStream.
  const size_t middle = from + (to - from) / 2;
  uint8_t* e = dir->data() + 128 * sorted[middle];
  Put32(e + 68, Balance(sorted, from, middle, dir));
  Put32(e + 72, Balance(sorted, middle + 1, to, dir));
  return sorted[middle];
}

}  // namespace

// A letter from 'a' chosen by index modulo 26, then the sector number offset / 4096 in 7 hex
// digits (28 bits). Index 1 at offset 8192 gives "b0000002". The 16-byte buffer holds the 8
// characters and the terminator.
std::string SparseMarker(size_t index, uint64_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%07llx", static_cast<char>('a' + index % 26),
                static_cast<unsigned long long>((offset >> kShift) & 0xFFFFFFF));
  return text;
}

bool WriteSparseCfb(const std::string& path, const std::vector<SparseStream>& streams, uint64_t gap_sectors,
                    std::string* error) {
  // 32 entries of 128 bytes fill the one directory sector, and the root takes one of them.
  if (streams.size() > 31) {
    *error = "at most 31 streams (one directory sector)";
    return false;
  }
  // Sector counts: the FAT and DIFAT cover every sector, themselves included.
  uint64_t data_sectors = 0;
  for (const SparseStream& s : streams) data_sectors += Sectors(s.size);
  const uint64_t fixed = 1 + gap_sectors + data_sectors;  // directory, gap, streams
  uint64_t fat = 1, difat = 0;
  // Adding FAT or DIFAT sectors can raise the count they must cover, so the counts are recomputed
  // until they stop changing. One 4096-byte stream with no gap gives fixed 2 and total 3, which
  // one FAT sector covers at once. 110 FAT sectors would need one DIFAT sector.
  for (;;) {
    const uint64_t total = fixed + fat + difat;
    const uint64_t need_fat = (total + kPerFatSector - 1) / kPerFatSector;
    const uint64_t need_difat = need_fat > kHeaderDifat ? (need_fat - kHeaderDifat + kPerDifatSector - 1) / kPerDifatSector : 0;
    if (need_fat == fat && need_difat == difat) break;
    fat = need_fat;
    difat = need_difat;
  }
  const uint64_t total = fixed + fat + difat;
  // Above this the sector numbers would reach the special values.
  if (total > 0xFFFFFFFAull) {
    *error = "more sectors than the format numbers";
    return false;
  }
  // DIFAT sectors follow the FAT, and the directory follows both.
  const uint32_t first_difat = static_cast<uint32_t>(fat);
  const uint32_t dir_sector = static_cast<uint32_t>(fat + difat);

  // The FAT.
  std::vector<uint32_t> table(fat * kPerFatSector, kFreeSect);
  for (uint32_t s = 0; s < fat; ++s) table[s] = kFatSect;
  for (uint32_t s = first_difat; s < dir_sector; ++s) table[s] = kDifSect;
  table[dir_sector] = kEndOfChain;
  std::vector<uint32_t> starts;
  // Streams start after the gap, whose sectors stay free in the FAT.
  uint64_t next = dir_sector + 1 + gap_sectors;
  for (const SparseStream& s : streams) {
    const uint64_t count = Sectors(s.size);
    starts.push_back(static_cast<uint32_t>(next));
    // Each sector links to the next; the stream's last sector ends the chain.
    for (uint64_t k = 0; k < count; ++k) table[next + k] = k + 1 < count ? static_cast<uint32_t>(next + k + 1) : kEndOfChain;
    next += count;
  }

  // The header, with the first 109 FAT sectors' numbers; the DIFAT sectors
  // hold the rest, 1023 each, each ending with the next one's number.
  std::vector<uint8_t> head(kSector, 0);
  static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(head.data(), kSignature, 8);
  Put16(&head[24], 0x003E);
  Put16(&head[26], 4);
  Put16(&head[28], 0xFFFE);
  // Sector shift 12, matching kSector.
  Put16(&head[30], kShift);
  Put16(&head[32], 6);
  Put32(&head[40], 1);
  Put32(&head[44], static_cast<uint32_t>(fat));
  Put32(&head[48], dir_sector);
  Put32(&head[56], 4096);
  Put32(&head[60], kEndOfChain);
  Put32(&head[68], difat > 0 ? first_difat : kEndOfChain);
  Put32(&head[72], static_cast<uint32_t>(difat));
  // FAT sectors are numbered from 0, so entry i holds i; unused entries are free.
  for (uint32_t i = 0; i < kHeaderDifat; ++i) Put32(&head[76 + 4 * i], i < fat ? i : kFreeSect);
  std::vector<uint8_t> difat_bytes(difat * kSector, 0);
  for (uint64_t d = 0; d < difat; ++d) {
    uint8_t* sector = difat_bytes.data() + d * kSector;
    for (uint32_t i = 0; i < kPerDifatSector; ++i) {
      // DIFAT sector d carries the FAT sector numbers from 109 + 1023 d on.
      const uint64_t fat_index = kHeaderDifat + d * kPerDifatSector + i;
      Put32(sector + 4 * i, fat_index < fat ? static_cast<uint32_t>(fat_index) : kFreeSect);
    }
    // The last entry links to the next DIFAT sector (they lie consecutively), or ends the chain.
    Put32(sector + 4 * kPerDifatSector, d + 1 < difat ? static_cast<uint32_t>(first_difat + d + 1) : kEndOfChain);
  }

  // The directory: the root, then the streams, under the root in a balanced
  // tree of the name order; the unused entries empty.
  std::vector<uint8_t> dir(kSector, 0);
  auto name_entry = [&](uint32_t id, const std::u16string& name, uint8_t type) {
    uint8_t* e = dir.data() + 128 * id;
    for (size_t i = 0; i < name.size() && i < 31; ++i) Put16(e + 2 * i, name[i]);
    // The name's length in bytes counts the terminating zero, which the zeroed buffer supplies:
    // "Root Entry" gives 22.
    Put16(e + 64, static_cast<uint16_t>(2 * (std::min<size_t>(name.size(), 31) + 1)));
    e[66] = type;
    e[67] = 1;  // black
    Put32(e + 68, kNoStream);
    Put32(e + 72, kNoStream);
    Put32(e + 76, kNoStream);
  };
  // Unused entries keep type 0 and get no siblings and no child.
  for (uint32_t id = static_cast<uint32_t>(streams.size()) + 1; id < 32; ++id) {
    uint8_t* e = dir.data() + 128 * id;
    Put32(e + 68, kNoStream);
    Put32(e + 72, kNoStream);
    Put32(e + 76, kNoStream);
  }
  name_entry(0, u"Root Entry", 5);
  // The root's start sector is end-of-chain: there is no mini stream.
  Put32(dir.data() + 116, kEndOfChain);
  std::vector<uint32_t> sorted;
  for (uint32_t i = 0; i < streams.size(); ++i) {
    name_entry(i + 1, streams[i].name, 2);
    Put32(dir.data() + 128 * (i + 1) + 116, starts[i]);
    Put64(dir.data() + 128 * (i + 1) + 120, streams[i].size);
    sorted.push_back(i + 1);
  }
  // Directory ids start from 1, hence the streams[a - 1] lookups; NameLess gives the format's name
  // order.
  std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
    return CfbWriter::NameLess(streams[a - 1].name, streams[b - 1].name);
  });
  // The tree's root becomes the root entry's child.
  Put32(dir.data() + 76, Balance(sorted, 0, sorted.size(), &dir));

  // Written at their offsets; the holes between are left to the file system.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  // Loops over partial writes; after a failure every later put does nothing, so one check at the
  // end covers them all.
  auto put = [&](uint64_t offset, const void* bytes, size_t size) {
    size_t done = 0;
    while (ok && done < size) {
      const ssize_t n = pwrite(fd, static_cast<const char*>(bytes) + done, size - done, static_cast<off_t>(offset + done));
      if (n <= 0) ok = false;
      else done += static_cast<size_t>(n);
    }
  };
  // The header takes the first 4096 bytes, so sector s begins at (s + 1) * 4096.
  auto offset_of = [](uint64_t sector) { return (sector + 1) * kSector; };
  put(0, head.data(), head.size());
  std::vector<uint8_t> fat_bytes(table.size() * 4);
  for (size_t i = 0; i < table.size(); ++i) Put32(&fat_bytes[4 * i], table[i]);
  put(offset_of(0), fat_bytes.data(), fat_bytes.size());
  put(offset_of(first_difat), difat_bytes.data(), difat_bytes.size());
  put(offset_of(dir_sector), dir.data(), dir.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    const SparseStream& s = streams[i];
    const uint64_t base = offset_of(starts[i]);
    // A head longer than the stream is cut to the stream's size.
    put(base, s.head.data(), std::min<uint64_t>(s.head.size(), s.size));
    if (s.marker_every != 0 && s.size >= 8) {
      // Markers go at each multiple that leaves room for 8 bytes, then one ends the stream: size
      // 10000 with every 4096 gives 4096, 8192 and 9992. They are written after the head and
      // overwrite it where they meet.
      for (uint64_t at = s.marker_every; at + 8 <= s.size; at += s.marker_every)
        put(base + at, SparseMarker(i, at).data(), 8);
      put(base + s.size - 8, SparseMarker(i, s.size - 8).data(), 8);
    }
  }
  // The file ends with the last stream's last sector.
  if (ok && ftruncate(fd, static_cast<off_t>(offset_of(total))) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) *error = path + ": write failed: " + std::strerror(errno);
  return ok;
}

}  // namespace testing_support
