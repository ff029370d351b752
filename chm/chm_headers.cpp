// ITSF and ITSP header parsing (see chm_headers.h).
#include "chm/chm_headers.h"

#include <cstring>
#include <vector>

namespace chm {
namespace {

// ITSF header fields, by byte offset.
namespace itsf_field {
constexpr uint32_t kVersion = 0x04;
constexpr uint32_t kHeaderLength = 0x08;
// Section 0's pair sits at 0x38 and 0x40, the directory's at 0x48 and 0x50.
constexpr uint32_t kSectionTable = 0x38;  // two (offset, length) pairs of 64 bits
constexpr uint32_t kContentOffset = 0x58;  // version 3 only
}  // namespace itsf_field
// A version-2 header ends where version 3's content offset field begins.
constexpr uint32_t kItsfV2Length = 0x58;
constexpr uint32_t kItsfV3Length = 0x60;

// ITSP header fields, by byte offset.
namespace itsp_field {
constexpr uint32_t kHeaderLength = 0x08;
constexpr uint32_t kChunkSize = 0x10;
constexpr uint32_t kFirstPmgl = 0x20;
constexpr uint32_t kNumChunks = 0x2C;
}  // namespace itsp_field
constexpr uint32_t kItspMinLength = 0x30;  // up to and including the chunk count

// The range is checked before reading, so no read is issued past the end, and a short read still
// counts as failure.
bool ReadExactly(const container::ByteSource& source, uint64_t offset, void* buf, size_t len) {
  return RangeInside(offset, len, source.Size()) && source.ReadAt(offset, buf, len) == len;
}

}  // namespace

// Reads whatever exists of the first 0x60 bytes; at least 0x58 must exist for any version, and the
// zero-filled buffer leaves the unread tail at zero.
bool ReadItsfHeader(const container::ByteSource& source, ItsfHeader* out, std::string* error) {
  const uint64_t size = source.Size();
  uint8_t h[kItsfV3Length] = {};
  const size_t have = size < sizeof h ? static_cast<size_t>(size) : sizeof h;
  if (have < kItsfV2Length || source.ReadAt(0, h, have) != have) {
    *error = "ITSF header: file too short (" + std::to_string(size) + " bytes)";
    return false;
  }
  if (std::memcmp(h, "ITSF", 4) != 0) {
    *error = "ITSF header: no ITSF signature";
    return false;
  }
  ItsfHeader r;
  r.version = Le32(h + itsf_field::kVersion);
  const uint32_t header_length = Le32(h + itsf_field::kHeaderLength);
  if (r.version != 2 && r.version != 3) {
    *error = "ITSF header: version " + std::to_string(r.version) + " unknown";
    return false;
  }
  const uint32_t needed = r.version == 3 ? kItsfV3Length : kItsfV2Length;
  // The declared length must cover the version's fields and fit in the file: version 3 with length
  // 0x20 fails, as does 0x7FFFFFFF in a small file.
  if (header_length < needed || header_length > size || have < needed) {
    *error = "ITSF header: length " + std::to_string(header_length) + " invalid for version " +
             std::to_string(r.version) + " in a file of " + std::to_string(size) + " bytes";
    return false;
  }
  const uint64_t section0_offset = Le64(h + itsf_field::kSectionTable);
  const uint64_t section0_length = Le64(h + itsf_field::kSectionTable + 8);
  r.directory_offset = Le64(h + itsf_field::kSectionTable + 16);
  const uint64_t directory_length = Le64(h + itsf_field::kSectionTable + 24);
  // RangeInside compares the length against the space left, so a length of ~0 cannot wrap past the
  // check.
  if (!RangeInside(section0_offset, section0_length, size)) {
    *error = "ITSF header: header section 0 at " + Hex(section0_offset) + " (" +
             std::to_string(section0_length) + " bytes) lies outside the file (" +
             std::to_string(size) + " bytes)";
    return false;
  }
  if (!RangeInside(r.directory_offset, directory_length, size)) {
    *error = "ITSF header: directory at " + Hex(r.directory_offset) + " (" +
             std::to_string(directory_length) + " bytes) lies outside the file (" +
             std::to_string(size) + " bytes)";
    return false;
  }
  // A version-2 directory at 0x78 of 0x2000 bytes puts the content at 0x2078; the sum cannot
  // overflow because the directory range lies inside the file.
  if (r.version == 3) {
    r.content_offset = Le64(h + itsf_field::kContentOffset);
  } else {
    r.content_offset = r.directory_offset + directory_length;  // inside the file: checked above
  }
  // A stored version-3 offset may be anything, including 0; only one beyond the file fails, and
  // one equal to the size leaves empty content.
  if (r.content_offset > size) {
    *error = "ITSF header: content offset " + Hex(r.content_offset) + " beyond the end of the file (" +
             std::to_string(size) + " bytes)";
    return false;
  }
  *out = r;
  return true;
}

// Relies on ReadItsfHeader having accepted `itsf`, so the directory offset lies in the file.
bool ReadItspHeader(const container::ByteSource& source, const ItsfHeader& itsf, ItspHeader* out,
                    std::string* error) {
  const uint64_t size = source.Size();
  uint8_t h[kItspMinLength];
  if (!ReadExactly(source, itsf.directory_offset, h, sizeof h)) {
    *error = "ITSP header at " + Hex(itsf.directory_offset) + ": cut off by the end of the file (" +
             std::to_string(size) + " bytes)";
    return false;
  }
  if (std::memcmp(h, "ITSP", 4) != 0) {
    *error = "ITSP header at " + Hex(itsf.directory_offset) + ": no ITSP signature";
    return false;
  }
  ItspHeader r;
  const uint32_t header_length = Le32(h + itsp_field::kHeaderLength);
  r.chunk_size = Le32(h + itsp_field::kChunkSize);
  r.first_pmgl = Le32(h + itsp_field::kFirstPmgl);
  r.num_chunks = Le32(h + itsp_field::kNumChunks);
  const std::string where = "ITSP header at " + Hex(itsf.directory_offset) + ": ";
  // Chunk 0 begins right after the declared header length, so that length must both cover the
  // fields read and stay inside the file.
  if (header_length < kItspMinLength || !RangeInside(itsf.directory_offset, header_length, size)) {
    *error = where + "header length " + std::to_string(header_length) + " invalid";
    return false;
  }
  // Both 0 and 0x80000000 are rejected here.
  if (r.chunk_size < kMinChunkSize || r.chunk_size > kMaxChunkSize) {
    *error = where + "chunk size " + std::to_string(r.chunk_size) + " out of range";
    return false;
  }
  r.chunks_offset = itsf.directory_offset + header_length;
  // At most 2^32 chunks of at most 2^20 bytes: the product fits in 64 bits.
  const uint64_t chunk_bytes = uint64_t{r.num_chunks} * r.chunk_size;
  // Zero chunks give zero bytes and pass, and the file then opens as an empty tree.
  if (!RangeInside(r.chunks_offset, chunk_bytes, size)) {
    *error = where + std::to_string(r.num_chunks) + " chunks of " + std::to_string(r.chunk_size) +
             " bytes at " + Hex(r.chunks_offset) + " run past the end of the file (" + std::to_string(size) +
             " bytes)";
    return false;
  }
  *out = r;
  return true;
}

}  // namespace chm
