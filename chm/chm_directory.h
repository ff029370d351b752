// The directory of a compiled-help file: its listing chunks (PMGL), each a
// run of entries (name, content section, offset in the section, length),
// linked into a chain by their previous/next chunk numbers, and its index
// chunks (PMGI), which only speed up look-ups and are not needed to list the
// directory.
//
// Real files are not always consistent: Free Pascal's help compiler stores a
// wrong "first PMGL chunk" in the ITSP header (chunk 0 heads its chain). So
// the chain's head is the PMGL chunk that has no predecessor, and every PMGL
// chunk that the chain misses is still read, in index order, after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chm/chm_headers.h"
#include "common/byte_source.h"

namespace chm {

struct DirectoryEntry {
  std::string name;  // UTF-8 bytes as stored, e.g. "/index.htm", "/images/", "::DataSpace/NameList"
  uint64_t section = 0;  // 0: uncompressed, 1: MSCompressed (LZX)
  uint64_t offset = 0;   // within the section
  uint64_t length = 0;
};

// Decodes one ENCINT (7 bits per byte, most significant first, high bit set
// on every byte but the last) at *p, not reading at or past `end`. Advances
// *p. Fails on a value cut off by `end` or longer than 63 bits.
bool ReadEncInt(const uint8_t** p, const uint8_t* end, uint64_t* value);

// Appends the entries of one PMGL chunk (its whole `chunk_size` bytes).
// `where` names the chunk in messages.
bool ParsePmglChunk(const uint8_t* chunk, uint32_t chunk_size, const std::string& where,
                    std::vector<DirectoryEntry>* entries, std::string* error);

// Reads every PMGL chunk's entries in directory order (see above). Fails when
// a PMGL chunk is damaged.
bool ReadDirectory(const container::ByteSource& source, const ItspHeader& itsp,
                   std::vector<DirectoryEntry>* entries, std::string* error);

}  // namespace chm
