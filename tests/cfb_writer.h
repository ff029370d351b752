// A small compound-file builder for tests: versions 3 (512-byte sectors) and
// 4 (4096-byte sectors), nested storages, streams large (in the FAT) and small
// (in the mini stream), class ids, state bits, times, any UTF-16 names, and
// ways to damage the result: raw overrides of directory fields before the
// build, byte patches and FAT / mini FAT / directory edits after it.
//
// Layout of a built file: header, FAT sectors, DIFAT sectors, directory,
// mini FAT, mini stream, then the large streams. Each storage's children form
// a balanced binary tree in the format's name order (length first, then
// case-insensitive), so the enumeration order differs from insertion order.
// Written from the published format description; it shares no code with the
// reader it tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class CfbWriter {
 public:
  struct Options {
    int version = 3;                 // 3 or 4
    uint32_t extra_fat_sectors = 0;  // unused FAT sectors to add (past 109 they need DIFAT sectors)
    bool interleave = false;         // allocate streams' sectors and mini sectors round-robin
  };

  struct Entry {
    std::u16string name;
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    std::string data;  // a stream's bytes
    uint8_t clsid[16] = {};
    uint32_t state_bits = 0;
    uint64_t creation_time = 0;
    uint64_t modified_time = 0;
    std::vector<uint32_t> children;  // entry ids, in insertion order
    // Raw field values written instead of the computed ones.
    std::optional<uint16_t> name_length;
    std::optional<uint8_t> type_byte;
    std::optional<uint32_t> left, right, child, start_sector;
    std::optional<uint64_t> size;
  };

  // Where the parts of a built file went, with helpers to damage it.
  struct Built {
    std::string bytes;
    uint32_t sector_size = 0;
    std::vector<uint32_t> fat_sectors, difat_sectors, dir_sectors, minifat_sectors,
        mini_stream_sectors;
    // Per entry: its chain of sectors (large streams, and the root for the
    // mini stream) or mini sectors (small streams); empty for storages.
    std::vector<std::vector<uint32_t>> chains;

    uint64_t SectorOffset(uint32_t sector) const;
    uint64_t EntryOffset(uint32_t id) const;             // the directory entry
    uint64_t FatEntryOffset(uint32_t sector) const;      // FAT[sector]
    uint64_t MiniFatEntryOffset(uint32_t mini) const;    // mini FAT[mini]
    uint64_t MiniSectorOffset(uint32_t mini) const;      // the data of a mini sector
    void Put16(uint64_t offset, uint16_t value);
    void Put32(uint64_t offset, uint32_t value);
    void Put64(uint64_t offset, uint64_t value);
    void SetFat(uint32_t sector, uint32_t value) { Put32(FatEntryOffset(sector), value); }
    void SetMiniFat(uint32_t mini, uint32_t value) { Put32(MiniFatEntryOffset(mini), value); }
  };

  // Directory entry field offsets, for patches.
  static constexpr size_t kNameLength = 64, kObjectType = 66, kLeft = 68, kRight = 72,
                          kChild = 76, kClsid = 80, kStateBits = 96, kCreationTime = 100,
                          kModifiedTime = 108, kStartSector = 116, kSize = 120;
  // Header field offsets.
  static constexpr size_t kMajorVersion = 26, kSectorShift = 30, kNumFatSectors = 44,
                          kFirstDirSector = 48, kMiniCutoff = 56, kFirstMiniFatSector = 60,
                          kFirstDifatSector = 68, kDifat = 76;
  static constexpr uint32_t kEndOfChain = 0xFFFFFFFE, kFreeSect = 0xFFFFFFFF,
                            kNoStream = 0xFFFFFFFF;

  CfbWriter();  // version 3
  explicit CfbWriter(Options options);
  static constexpr uint32_t kRoot = 0;
  uint32_t AddStorage(uint32_t parent, std::u16string name);
  uint32_t AddStream(uint32_t parent, std::u16string name, std::string data);
  Entry& entry(uint32_t id) { return entries_[id]; }
  const Entry& entry(uint32_t id) const { return entries_[id]; }
  size_t size() const { return entries_.size(); }

  Built Build() const;

  // The format's name order: shorter first, then by upper-cased units.
  static bool NameLess(const std::u16string& a, const std::u16string& b);

 private:
  Options options_;
  std::vector<Entry> entries_;
};

// Bytes 0, 1, 2, ... (mod 251) offset by `seed`: stream contents whose
// misplacement a test notices.
std::string PatternBytes(size_t size, unsigned seed);

}  // namespace testing_support
