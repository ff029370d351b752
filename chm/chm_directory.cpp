// PMGL chunk parsing and the walk of the chunk chain (see chm_directory.h).
#include "chm/chm_directory.h"

#include <cstring>

namespace chm {
namespace {

// PMGL header: "PMGL", length of the free space and quick-reference area at
// the chunk's end, 0, previous chunk, next chunk (0xFFFFFFFF: none).
namespace pmgl_field {  // byte offsets
constexpr uint32_t kFreeSpace = 0x04;
constexpr uint32_t kPrev = 0x0C;
constexpr uint32_t kNext = 0x10;
}  // namespace pmgl_field
constexpr uint32_t kPmglHeaderLength = 0x14;
constexpr uint32_t kNoChunk = 0xFFFFFFFF;

// Nine 7-bit groups hold 63 bits; a tenth byte would overflow.
constexpr int kMaxEncIntBytes = 9;

struct ChunkInfo {
  bool is_pmgl = false;
  uint32_t prev = kNoChunk;
  uint32_t next = kNoChunk;
};

}  // namespace

bool ReadEncInt(const uint8_t** p, const uint8_t* end, uint64_t* value) {
  uint64_t v = 0;
  const uint8_t* q = *p;
  for (int i = 0; i < kMaxEncIntBytes; ++i) {
    if (q >= end) return false;
    const uint8_t b = *q++;
    v = (v << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      *p = q;
      *value = v;
      return true;
    }
  }
  return false;
}

bool ParsePmglChunk(const uint8_t* chunk, uint32_t chunk_size, const std::string& where,
                    std::vector<DirectoryEntry>* entries, std::string* error) {
  if (chunk_size < kPmglHeaderLength || std::memcmp(chunk, "PMGL", 4) != 0) {
    *error = where + ": not a PMGL chunk";
    return false;
  }
  const uint32_t free_space = Le32(chunk + pmgl_field::kFreeSpace);
  if (free_space > chunk_size - kPmglHeaderLength) {
    *error = where + ": free space " + std::to_string(free_space) + " larger than the chunk";
    return false;
  }
  const uint8_t* p = chunk + kPmglHeaderLength;
  const uint8_t* const end = chunk + (chunk_size - free_space);
  // Every entry takes at least four bytes (four ENCINTs), so the loop ends.
  for (size_t index = 0; p < end; ++index) {
    const std::string entry = where + ", entry " + std::to_string(index) + " at chunk offset " +
                              std::to_string(p - chunk);
    uint64_t name_length;
    if (!ReadEncInt(&p, end, &name_length) || name_length == 0 ||
        name_length > static_cast<uint64_t>(end - p)) {
      *error = entry + ": name length invalid or past the end of the entries";
      return false;
    }
    DirectoryEntry e;
    e.name.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(name_length));
    p += name_length;
    if (!ReadEncInt(&p, end, &e.section) || !ReadEncInt(&p, end, &e.offset) ||
        !ReadEncInt(&p, end, &e.length)) {
      *error = entry + ": section, offset or length invalid or past the end of the entries";
      return false;
    }
    entries->push_back(std::move(e));
  }
  return true;
}

bool ReadDirectory(const container::ByteSource& source, const ItspHeader& itsp,
                   std::vector<DirectoryEntry>* entries, std::string* error) {
  const uint32_t n = itsp.num_chunks;
  auto chunk_offset = [&](uint32_t i) { return itsp.chunks_offset + uint64_t{i} * itsp.chunk_size; };
  auto chunk_name = [&](uint32_t i) { return "directory chunk " + std::to_string(i) + " at " + Hex(chunk_offset(i)); };

  // Step 1. Note the kind and the links of every chunk. ReadItspHeader has
  // checked that all n chunks lie inside the file, so n is bounded by it.
  std::vector<ChunkInfo> info(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t h[kPmglHeaderLength];
    if (source.ReadAt(chunk_offset(i), h, sizeof h) != sizeof h) {
      *error = chunk_name(i) + ": read failed";
      return false;
    }
    if (std::memcmp(h, "PMGL", 4) != 0) continue;  // PMGI index chunks and anything else
    info[i].is_pmgl = true;
    info[i].prev = Le32(h + pmgl_field::kPrev);
    info[i].next = Le32(h + pmgl_field::kNext);
  }

  // Step 2. The head of the chain: the stored first chunk when it has no
  // predecessor, else the first PMGL chunk without one, else the first PMGL
  // chunk at all.
  auto is_head = [&](uint32_t i) { return i < n && info[i].is_pmgl && info[i].prev == kNoChunk; };
  uint32_t head = kNoChunk;
  if (is_head(itsp.first_pmgl)) head = itsp.first_pmgl;
  for (uint32_t i = 0; i < n && head == kNoChunk; ++i)
    if (is_head(i)) head = i;
  for (uint32_t i = 0; i < n && head == kNoChunk; ++i)
    if (info[i].is_pmgl) head = i;

  // Step 3. Follow the chain; a chunk already taken ends it, so a loop
  // cannot spin. Then the PMGL chunks the chain missed, in index order.
  std::vector<uint32_t> order;
  std::vector<bool> taken(n, false);
  for (uint32_t c = head; c < n && info[c].is_pmgl && !taken[c]; c = info[c].next) {
    taken[c] = true;
    order.push_back(c);
  }
  for (uint32_t i = 0; i < n; ++i)
    if (info[i].is_pmgl && !taken[i]) order.push_back(i);

  // Step 4. The entries, chunk by chunk, through one chunk-sized buffer.
  std::vector<uint8_t> chunk(itsp.chunk_size);
  for (uint32_t c : order) {
    if (source.ReadAt(chunk_offset(c), chunk.data(), chunk.size()) != chunk.size()) {
      *error = chunk_name(c) + ": read failed";
      return false;
    }
    if (!ParsePmglChunk(chunk.data(), itsp.chunk_size, chunk_name(c), entries, error)) return false;
  }
  return true;
}

}  // namespace chm
