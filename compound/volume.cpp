// Loading the header, the DIFAT, the FAT, the mini FAT and the mini stream's
// sector list of a compound file.
#include "compound/volume.h"

#include <algorithm>
#include <cstring>

#include "compound/cfb_format.h"
#include "compound/sector_chain.h"

namespace compound {

using container::ByteSource;

using namespace cfb;

namespace {

std::string Num(uint64_t n) { return std::to_string(n); }

// Reads `count` whole sectors starting at `first` into `out`; false when the
// file ends inside them.
bool ReadSectors(const Volume& v, uint32_t first, uint32_t count, uint8_t* out) {
  size_t len = static_cast<size_t>(count) << v.sector_shift;
  return v.source->ReadAt(v.SectorOffset(first), out, len) == len;
}

std::string CutMessage(const Volume& v, const std::string& what, uint32_t sector) {
  return what + ": sector " + Hex(sector) + " (offset " + Hex(v.SectorOffset(sector)) +
         ") is cut short by the end of the file (" + Num(v.file_size) + " bytes)";
}

// Checks the fixed fields of the header and takes from them the sector size
// and count and the first sectors of the directory and the mini FAT. The
// byte order mark and the major version are not checked: the platform opens
// a file whose marks are damaged, taking the sector size from its own field,
// and so does this reader. The sector size must be one of the two that the
// format knows.
bool CheckHeader(const uint8_t* h, Volume* v, std::string* error) {
  if (std::memcmp(h, kSignature, sizeof kSignature) != 0) {
    *error = "header: no compound file signature";
    return false;
  }
  uint16_t shift = Le16(h + header::kSectorShift);
  if (shift != 9 && shift != 12) {
    *error = "header: sector shift " + Num(shift) + " (9 or 12 expected)";
    return false;
  }
  uint16_t mini_shift = Le16(h + header::kMiniSectorShift);
  if (mini_shift != kMiniSectorShift) {
    *error = "header: mini sector shift " + Num(mini_shift) + " (6 expected)";
    return false;
  }
  uint32_t cutoff = Le32(h + header::kMiniStreamCutoff);
  if (cutoff != kMiniStreamCutoff) {
    *error = "header: mini stream cutoff " + Num(cutoff) + " (4096 expected)";
    return false;
  }
  v->sector_shift = shift;
  v->sector_size = 1u << shift;
  // The header occupies the first sector; sector n starts at (n + 1) * size.
  uint64_t body = v->file_size > v->sector_size ? v->file_size - v->sector_size : 0;
  uint64_t sectors = (body >> shift) + ((body & (v->sector_size - 1)) != 0);
  v->sector_count = static_cast<uint32_t>(std::min<uint64_t>(sectors, uint64_t{kMaxRegSect} + 1));
  v->first_dir_sector = Le32(h + header::kFirstDirSector);
  v->first_minifat_sector = Le32(h + header::kFirstMiniFatSector);
  return true;
}

// Where the FAT's sectors lie, from the header's 109 DIFAT entries and then
// the chain of DIFAT sectors (each ends with the next one's number), up to
// `wanted` of them. The list ends early at the first entry, or the first
// link of the chain, that holds FREESECT or ENDOFCHAIN: the FAT is then
// shorter than the header says, and only chains that need its missing part
// fail. Any other number outside the file (another marker among them), a
// DIFAT chain that loops or a DIFAT sector cut short fails the open.
bool LocateFatSectors(const uint8_t* h, const Volume& v, uint32_t wanted,
                      std::vector<uint32_t>* locations, std::string* error) {
  // Takes one entry: false at the end of the list or, with `failed` set, at
  // a sector outside the file.
  bool failed = false;
  auto take = [&](uint32_t sector) {
    if (sector == kFreeSect || sector == kEndOfChain) return false;
    if (sector >= v.sector_count) {
      *error = "DIFAT[" + Num(locations->size()) + "]: FAT sector " + SectorText(sector) + " out of range (" +
               Num(v.sector_count) + " sectors)";
      failed = true;
      return false;
    }
    locations->push_back(sector);
    return true;
  };
  for (uint32_t i = 0; i < wanted && i < kHeaderDifatEntries; ++i)
    if (!take(Le32(h + header::kDifat + 4 * i))) return !failed;
  const uint32_t per_sector = v.sector_size / 4 - 1;
  std::vector<uint8_t> buf(v.sector_size);
  std::vector<bool> visited;
  uint32_t sector = Le32(h + header::kFirstDifatSector);
  uint32_t difat_sectors = 0;
  while (locations->size() < wanted && sector != kFreeSect && sector != kEndOfChain) {
    std::string where = "DIFAT sector " + Num(difat_sectors);
    if (sector >= v.sector_count) {
      *error = where + ": " + (sector > kMaxRegSect ? SectorText(sector) : "sector " + Hex(sector)) +
               " out of range (" + Num(v.sector_count) + " sectors) with " +
               Num(wanted - locations->size()) + " FAT sectors still to locate";
      return false;
    }
    // A DIFAT chain cannot hold more sectors than the file: the marks stop a loop.
    if (visited.empty()) visited.assign(v.sector_count, false);
    if (visited[sector]) {
      *error = where + ": sector " + Hex(sector) + " already in the DIFAT chain (a loop)";
      return false;
    }
    visited[sector] = true;
    if (!ReadSectors(v, sector, 1, buf.data())) {
      *error = CutMessage(v, where, sector);
      return false;
    }
    for (uint32_t i = 0; i < per_sector && locations->size() < wanted; ++i)
      if (!take(Le32(buf.data() + 4 * i))) return !failed;
    sector = Le32(buf.data() + 4 * per_sector);
    ++difat_sectors;
  }
  return true;
}

}  // namespace

bool Volume::MiniSectorOffset(uint32_t mini_sector, uint64_t* offset, std::string* error) const {
  uint64_t pos = static_cast<uint64_t>(mini_sector) << kMiniSectorShift;
  if (pos >= mini_stream_size) {
    *error = "mini sector " + Hex(mini_sector) + " lies beyond the mini stream (" +
             Num(mini_stream_size) + " bytes)";
    return false;
  }
  uint64_t index = pos >> sector_shift;
  if (index >= mini_stream_sectors.size()) {
    *error = "mini sector " + Hex(mini_sector) + " lies beyond the mini stream's readable part (" +
             Num(mini_stream_sectors.size()) + " sectors; " + mini_stream_damage + ")";
    return false;
  }
  *offset = SectorOffset(mini_stream_sectors[index]) + (pos & (sector_size - 1));
  return true;
}

bool LoadHeaderAndFat(std::shared_ptr<const ByteSource> source, Volume* v, std::string* error) {
  v->source = std::move(source);
  v->file_size = v->source->Size();

  // Step 1: the header.
  uint8_t h[kHeaderSize];
  if (v->source->ReadAt(0, h, kHeaderSize) != kHeaderSize) {
    *error = "header: the file has " + Num(v->file_size) + " bytes, a header needs 512";
    return false;
  }
  if (!CheckHeader(h, v, error)) return false;
  if (v->file_size < v->sector_size) {
    *error = "header: the file has " + Num(v->file_size) + " bytes, less than its first sector (" +
             Num(v->sector_size) + ")";
    return false;
  }

  // Step 2: the FAT's size. Every FAT sector is a sector of the file, so
  // no more than the file's sectors are looked for, whatever the header says.
  uint32_t num_fat = Le32(h + header::kNumFatSectors);
  if (num_fat == 0) {
    *error = "header: 0 FAT sectors";
    return false;
  }
  const uint32_t wanted = std::min(num_fat, v->sector_count);

  // Step 3: the FAT sectors' locations.
  std::vector<uint32_t> locations;
  if (!LocateFatSectors(h, *v, wanted, &locations, error)) return false;
  if (locations.empty()) {
    *error = "DIFAT[0]: FAT sector " + SectorText(Le32(h + header::kDifat)) + " out of range (" +
             Num(v->sector_count) + " sectors)";
    return false;
  }
  num_fat = static_cast<uint32_t>(locations.size());

  // Step 4: the FAT, reading runs of consecutive FAT sectors at once into
  // the table itself, whose entries are then put in the machine's byte
  // order in place: the table, about 1/1024 of the file, is held once.
  const uint32_t per_sector = v->sector_size / 4;
  v->fat.resize(static_cast<size_t>(num_fat) * per_sector);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(v->fat.data());
  for (uint32_t i = 0; i < num_fat;) {
    uint32_t run = 1;
    while (i + run < num_fat && locations[i + run] == locations[i] + run) ++run;
    if (!ReadSectors(*v, locations[i], run, bytes + (static_cast<size_t>(i) << v->sector_shift))) {
      // Name the first FAT sector of the run that the file cuts.
      uint32_t cut = 0;
      while (cut + 1 < run && v->SectorOffset(locations[i] + cut) + v->sector_size <= v->file_size) ++cut;
      *error = CutMessage(*v, "FAT", locations[i] + cut);
      return false;
    }
    i += run;
  }
  for (size_t k = 0; k < v->fat.size(); ++k) v->fat[k] = Le32(bytes + 4 * k);
  return true;
}

bool ReadFatChain(const Volume& v, uint32_t start, uint64_t max_sectors, const std::string& what,
                  std::vector<uint8_t>* out, std::string* error) {
  ChainWalker walker(&v.fat, "FAT", v.sector_count, start);
  uint32_t sector;
  for (uint64_t n = 0; n < max_sectors; ++n) {
    if (!walker.Next(&sector)) {
      if (walker.error().empty()) return true;
      *error = what + ": " + walker.error();
      return false;
    }
    size_t old = out->size();
    out->resize(old + v.sector_size);
    size_t got = v.source->ReadAt(v.SectorOffset(sector), out->data() + old, v.sector_size);
    if (got < v.sector_size) {
      out->resize(old + got);
      *error = CutMessage(v, what, sector);
      return false;
    }
  }
  return true;
}

void LoadMiniStream(Volume* v, uint32_t root_start, uint64_t root_size) {
  // The mini FAT, as far as its chain can be read: on damage the entries
  // before it stay usable and minifat_damage says what happened.
  std::vector<uint8_t> bytes;
  if (v->first_minifat_sector != kEndOfChain)
    ReadFatChain(*v, v->first_minifat_sector, v->sector_count, "mini FAT", &bytes,
                 &v->minifat_damage);
  v->minifat.resize(bytes.size() / 4);
  for (size_t k = 0; k < v->minifat.size(); ++k) v->minifat[k] = Le32(bytes.data() + 4 * k);

  // The mini stream's sectors: the root entry's chain, as far as its size needs.
  v->mini_stream_size = root_size;
  uint64_t needed = (root_size >> v->sector_shift) + ((root_size & (v->sector_size - 1)) != 0);
  ChainWalker walker(&v->fat, "FAT", v->sector_count, root_start);
  uint32_t sector;
  while (v->mini_stream_sectors.size() < needed) {
    if (!walker.Next(&sector)) {
      v->mini_stream_damage =
          "mini stream (root entry): " +
          (walker.error().empty() ? "chain ends after " + Num(v->mini_stream_sectors.size()) +
                                        " sectors, its size " + Num(root_size) + " needs " + Num(needed)
                                  : walker.error());
      break;
    }
    v->mini_stream_sectors.push_back(sector);
  }
}

}  // namespace compound
