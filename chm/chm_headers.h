// The fixed headers of a compiled-help (ITSF) file: the ITSF header with its
// header-section table, and the directory header (ITSP) that describes the
// directory chunks. Layout as in the public descriptions of the format
// (Matthew T. Russotto, "Microsoft's HTML Help (.chm) format"). Every number
// is checked against the file's length in 64 bits before it is used.
#pragma once

#include <cstdint>
#include <string>

#include "common/byte_source.h"
#include "common/hex_text.h"
#include "common/little_endian.h"

namespace chm {

// What the reader takes from the ITSF header.
struct ItsfHeader {
  uint32_t version = 0;           // 2 or 3
  uint64_t directory_offset = 0;  // header section 1: ITSP header and chunks
  // Where content section 0 (the uncompressed data) begins. Version 3 stores
  // it; version 2 puts the content right after the directory. A stored 0
  // (files whose directory sits at the end) means offsets from the file start.
  uint64_t content_offset = 0;
};

// What the reader takes from the ITSP directory header.
struct ItspHeader {
  uint32_t chunk_size = 0;
  uint32_t first_pmgl = 0;  // as stored; Free Pascal's compiler writes a wrong one
  uint32_t num_chunks = 0;
  uint64_t chunks_offset = 0;  // file offset of chunk 0
};

// Smallest and largest directory chunk the reader accepts. Real compilers
// write 4 KB and 8 KB chunks; the lower bound leaves room for the 20-byte
// PMGL header, the upper one keeps the one chunk buffer small.
constexpr uint32_t kMinChunkSize = 0x20;
constexpr uint32_t kMaxChunkSize = 1u << 20;

bool ReadItsfHeader(const container::ByteSource& source, ItsfHeader* out, std::string* error);
bool ReadItspHeader(const container::ByteSource& source, const ItsfHeader& itsf, ItspHeader* out,
                    std::string* error);

// Fields are little-endian; messages show offsets and counts as "0x3F".
using container::Hex;
using container::Le32;
using container::Le64;

// True when [offset, offset + length) lies inside a file of `size` bytes,
// without overflowing.
inline bool RangeInside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace chm
