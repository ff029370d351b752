// The sector-level view of a compound file: the header, the FAT (located
// through the DIFAT), the mini FAT and the mini stream's sectors, all held in
// memory (they are small next to the file); stream data stays in the file and
// is read on demand through the ByteSource.
//
// Follows the published Compound File Binary format ([MS-CFB]), sections 2.2
// (header), 2.3 to 2.5 (FAT, mini FAT, DIFAT). Every number taken from the
// file is checked against the file's length, in 64 bits, before it sizes an
// allocation or bounds a loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_source.h"

namespace compound {

struct Volume {
  std::shared_ptr<const container::ByteSource> source;
  uint64_t file_size = 0;
  uint32_t sector_shift = 0;   // 9 (version 3) or 12 (version 4)
  uint32_t sector_size = 0;
  // Sectors that begin inside the file (the last one may be cut short).
  uint32_t sector_count = 0;
  uint32_t first_dir_sector = 0;
  uint32_t first_minifat_sector = 0;

  // The FAT, as far as the DIFAT locates its sectors.
  std::vector<uint32_t> fat;
  // The mini FAT as far as its chain could be read; when that chain is
  // damaged, minifat_damage says how, and mini streams that need the missing
  // entries fail to read.
  std::vector<uint32_t> minifat;
  std::string minifat_damage;
  // The regular sectors that hold the mini stream (the root entry's chain),
  // in order, as far as the chain could be followed, and the mini stream's
  // declared size.
  std::vector<uint32_t> mini_stream_sectors;
  uint64_t mini_stream_size = 0;
  std::string mini_stream_damage;

  uint64_t SectorOffset(uint32_t sector) const {
    return (static_cast<uint64_t>(sector) + 1) << sector_shift;
  }
  // File offset of a mini sector, or false (with a message) when it lies
  // outside the mini stream.
  bool MiniSectorOffset(uint32_t mini_sector, uint64_t* offset, std::string* error) const;
};

// The first part of opening: the header, the DIFAT and the FAT. False with a
// message when the file is not a compound file or these structures are
// damaged or cut (see LocateFatSectors in volume.cpp for the DIFAT).
bool LoadHeaderAndFat(std::shared_ptr<const container::ByteSource> source, Volume* volume, std::string* error);

// Reads the whole FAT chain that begins at `start` (at most `max_sectors`
// sectors) into *out. On damage or a cut returns false with a message naming
// `what`, leaving in *out the bytes read before it: whole sectors, and the
// part of a sector that the end of the file cuts short. (Tables take the
// whole entries in them; the platform reads a directory that far.)
bool ReadFatChain(const Volume& volume, uint32_t start, uint64_t max_sectors, const std::string& what,
                  std::vector<uint8_t>* out, std::string* error);

// Loads the mini FAT and the mini stream's sector list (whose chain starts at
// `root_start` and holds `root_size` bytes). Damage is recorded in the
// volume, not fatal: it only affects the mini streams that need it.
void LoadMiniStream(Volume* volume, uint32_t root_start, uint64_t root_size);

}  // namespace compound
