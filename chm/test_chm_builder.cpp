// Writer of small compiled-help files for the tests (see test_chm_builder.h).
#include "chm/test_chm_builder.h"

#include <stdexcept>

namespace chm_testing {
namespace {

constexpr uint32_t kItsfLength = 0x60;
constexpr uint32_t kItspLength = 0x54;
constexpr uint32_t kPmglHeader = 0x14;

// Appends `v` low byte first, the byte order of every fixed-width field in the built file.
void Append32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
void Append64(std::string* s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

// Overwrites four bytes in place, so `bytes` must already reach `offset + 4`; it lets tests damage
// a built file at a known offset.
void Put32(std::string* bytes, uint64_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<char>(v >> (8 * i));
}
void Put64(std::string* bytes, uint64_t offset, uint64_t v) {
  for (int i = 0; i < 8; ++i) (*bytes)[offset + i] = static_cast<char>(v >> (8 * i));
}

// Base-128 with the high groups first: each 7-bit group but the last has 0x80 set. Example: 300
// has low group 0x2C and 300 >> 7 = 2, which is put in front as 0x82, giving 0x82 0x2C.
std::string EncInt(uint64_t v) {
  std::string out(1, static_cast<char>(v & 0x7F));
  for (v >>= 7; v != 0; v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return out;
}

BuiltChm BuildChm(const std::vector<RawEntry>& entries, const std::string& content, const BuildOptions& o) {
  // Step 1. The PMGL chunk bodies.
  std::vector<std::string> bodies(1);
  std::vector<uint16_t> counts(1, 0);
  // With a chunk size of 4096 this gives 4096 - 20 - 2 = 4074 bytes for the entry records.
  const size_t room = o.chunk_size - kPmglHeader - 2;  // 2: the entry count at the chunk's end
  for (const RawEntry& e : entries) {
    std::string rec = EncInt(e.name.size()) + e.name + EncInt(e.section) + EncInt(e.offset) + EncInt(e.length);
    // A record that could not fit even an empty chunk would never be placed, so it throws.
    if (rec.size() > room) throw std::runtime_error("entry larger than a chunk");
    // A new chunk starts when the record would overflow the room or the chunk already holds
    // `entries_per_chunk` entries; 0 sets no cap. With no entries there is still one empty chunk.
    const bool full = bodies.back().size() + rec.size() > room ||
                      (o.entries_per_chunk != 0 && counts.back() == o.entries_per_chunk);
    if (full) {
      bodies.emplace_back();
      counts.push_back(0);
    }
    bodies.back() += rec;
    ++counts.back();
  }
  const uint32_t pmgl_count = static_cast<uint32_t>(bodies.size());
  const uint32_t num_chunks = pmgl_count + (o.add_index_chunk ? 1 : 0);

  std::string chunks;
  for (uint32_t i = 0; i < pmgl_count; ++i) {
    std::string c = "PMGL";
    // The free-space field counts everything after the header and body, including the two trailing
    // count bytes.
    Append32(&c, static_cast<uint32_t>(o.chunk_size - kPmglHeader - bodies[i].size()));
    Append32(&c, 0);
    // Chunks are chained by number in order; 0xFFFFFFFF marks no previous chunk and, below, no
    // next one.
    Append32(&c, i == 0 ? 0xFFFFFFFF : i - 1);
    Append32(&c, i + 1 == pmgl_count ? 0xFFFFFFFF : i + 1);
    c += bodies[i];
    // Zero padding up to the last two bytes, which hold the entry count low byte first.
    c.resize(o.chunk_size - 2, '\0');
    c.push_back(static_cast<char>(counts[i] & 0xFF));
    c.push_back(static_cast<char>(counts[i] >> 8));
    chunks += c;
  }
  if (o.add_index_chunk) {
    // One index entry per PMGL chunk: its first name and its number.
    std::string body;
    for (uint32_t i = 0; i < pmgl_count; ++i) {
      // Every index entry carries the name "/" whatever the chunk holds.
      std::string first = "/";
      body += EncInt(first.size()) + first + EncInt(i);
    }
    std::string c = "PMGI";
    // The index chunk's header is the 4-byte tag and this 4-byte free-space field, and it has no
    // trailing count.
    Append32(&c, static_cast<uint32_t>(o.chunk_size - 8 - body.size()));
    c += body;
    c.resize(o.chunk_size, '\0');
    chunks += c;
  }

  // Step 2. The ITSP header.
  std::string itsp = "ITSP";
  Append32(&itsp, 1);
  Append32(&itsp, kItspLength);
  Append32(&itsp, 10);
  Append32(&itsp, o.chunk_size);
  Append32(&itsp, 2);                                    // density
  Append32(&itsp, o.add_index_chunk ? 2 : 1);           // depth
  // The index chunk is written after all PMGL chunks, so its number is `pmgl_count`.
  Append32(&itsp, o.add_index_chunk ? pmgl_count : 0xFFFFFFFF);  // index root
  // A negative `first_pmgl` is written as chunk 0.
  Append32(&itsp, o.first_pmgl < 0 ? 0 : static_cast<uint32_t>(o.first_pmgl));
  Append32(&itsp, pmgl_count - 1);
  Append32(&itsp, 0xFFFFFFFF);
  Append32(&itsp, num_chunks);
  Append32(&itsp, 0x409);
  itsp += std::string("\x6A\x92\x02\x5D\x2E\x21\xD0\x11\x9D\xF9\x00\xA0\xC9\x22\xE6\xEC", 16);
  Append32(&itsp, kItspLength);
  Append32(&itsp, 0xFFFFFFFF);
  Append32(&itsp, 0xFFFFFFFF);
  Append32(&itsp, 0xFFFFFFFF);
  const std::string directory = itsp + chunks;

  // Step 3. Placement.
  BuiltChm b;
  // Version 3 headers are 8 bytes longer for the content offset appended below.
  const uint32_t header_length = o.version == 3 ? kItsfLength : 0x58;
  b.section0_offset = header_length;
  const uint64_t after_hs0 = header_length + o.header_section0_length;
  // Either layout puts header section 0 first; only the order of content and directory changes.
  if (o.directory_at_end) {
    b.content_offset = after_hs0;
    b.itsp_offset = after_hs0 + content.size();
  } else {
    b.itsp_offset = after_hs0;
    b.content_offset = after_hs0 + directory.size();
  }
  // The chunks follow the ITSP header directly.
  b.chunks_offset = b.itsp_offset + kItspLength;
  b.chunk_size = o.chunk_size;
  b.num_chunks = num_chunks;
  const uint64_t total = after_hs0 + directory.size() + content.size();

  std::string& f = b.bytes;
  f = "ITSF";
  Append32(&f, o.version);
  Append32(&f, header_length);
  Append32(&f, 1);
  Append32(&f, 0x12345678);  // time stamp
  Append32(&f, 0x409);
  f += std::string("\x10\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC", 16);
  f += std::string("\x11\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC", 16);
  Append64(&f, b.section0_offset);
  Append64(&f, o.header_section0_length);
  Append64(&f, b.itsp_offset);
  Append64(&f, directory.size());
  // With the directory at the end this field is written as 0 rather than the content offset.
  if (o.version == 3) Append64(&f, o.directory_at_end ? 0 : b.content_offset);
  std::string hs0;
  Append32(&hs0, 0x1FE);
  Append32(&hs0, 0);
  // The whole file length, known before writing because every part has been sized above.
  Append64(&hs0, total);
  // Zero-padded, or cut, to the declared length so the placement computed above holds.
  hs0.resize(o.header_section0_length, '\0');
  f += hs0;
  if (o.directory_at_end) {
    f += content;
    f += directory;
  } else {
    f += directory;
    f += content;
  }
  return b;
}

// Lays the files' data back to back in one content block, each named in section 0 at its own
// offset and length.
BuiltChm BuildChmFiles(const std::vector<FileSpec>& files, const BuildOptions& options) {
  // With the directory at the end, section-0 offsets count from the file
  // start; the content begins after the two headers.
  const uint64_t base =
      options.directory_at_end ? (options.version == 3 ? 0x60 : 0x58) + options.header_section0_length : 0;
  std::vector<RawEntry> entries;
  std::string content;
  for (const FileSpec& f : files) {
    entries.push_back({f.name, 0, base + content.size(), f.data.size()});
    content += f.data;
  }
  return BuildChm(entries, content, options);
}

}  // namespace chm_testing
