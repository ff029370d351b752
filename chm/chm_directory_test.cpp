// Directory chunks: ENCINTs, PMGL entries, and the walk of the chunk chain
// through the quirks of real files and through damaged links.
#include "chm/chm_directory.h"

#include <gtest/gtest.h>

#include "tests/chm_builder.h"

namespace chm {
namespace {

using testing_support::BuildChmFiles;
using testing_support::BuildOptions;
using testing_support::BuiltChm;
using testing_support::EncInt;
using testing_support::Put32;

// Each case gives the input bytes, whether decoding succeeds, the value and the bytes consumed.
// For example, "\x81\x00" gives (1 << 7) | 0 = 0x80 in two bytes. Nine 0xFF..0x7F bytes give 63
// one bits. Ten bytes fail because no terminating byte appears within the nine-byte limit.
TEST(EncInt, DecodesAndRejects) {
  struct Case {
    std::string bytes;
    bool ok;
    uint64_t value;
    size_t used;
  };
  const Case kCases[] = {
      {std::string(1, '\0'), true, 0, 1},
      {"\x7F", true, 0x7F, 1},
      {std::string("\x81\x00", 2), true, 0x80, 2},
      {std::string("\x81\x80\x00", 3), true, 0x4000, 3},
      {"\x05\xFF", true, 5, 1},  // only the first value is read
      {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 9), true, 0x7FFFFFFFFFFFFFFFull, 9},
      {std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 10), false, 0, 0},  // more than 63 bits
      {"\x81", false, 0, 0},      // cut off by the end
      {"", false, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const uint8_t* start = p;
    uint64_t v = 0;
    ASSERT_EQ(c.ok, ReadEncInt(&p, start + c.bytes.size(), &v));
    if (c.ok) {
      EXPECT_EQ(c.value, v);
      EXPECT_EQ(c.used, static_cast<size_t>(p - start));
    } else {
      EXPECT_EQ(start, p);
    }
  }
  // Round trip through the test writer's encoder.
  for (uint64_t v : {uint64_t{0}, uint64_t{127}, uint64_t{128}, uint64_t{300000}, uint64_t{1} << 62}) {
    const std::string e = EncInt(v);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(e.data());
    uint64_t got = 0;
    ASSERT_TRUE(ReadEncInt(&p, p + e.size(), &got));
    EXPECT_EQ(v, got);
  }
}

// A PMGL chunk of `size` bytes whose entry area holds `body`; `free_space`
// overrides the stored free-space length when not -1.
std::string Chunk(const std::string& body, uint32_t size = 64, int64_t free_space = -1) {
  // By default the free-space length is set so that the entry area ends exactly where `body` ends.
  // For example, a 10-byte body in 64 bytes gives 64 - 20 - 10 = 30. Offsets 4, 12 and 16 are free
  // space, previous chunk and next chunk, and 0xFFFFFFFF marks no link.
  std::string c = "PMGL";
  const uint32_t fs = free_space < 0 ? static_cast<uint32_t>(size - 0x14 - body.size()) : static_cast<uint32_t>(free_space);
  c.resize(0x14, '\0');
  Put32(&c, 4, fs);
  Put32(&c, 12, 0xFFFFFFFF);
  Put32(&c, 16, 0xFFFFFFFF);
  c += body;
  c.resize(size, '\0');
  return c;
}

std::string Entry(const std::string& name, uint64_t section, uint64_t offset, uint64_t length) {
  // The same layout ParsePmglChunk reads: name length, name, then section, offset and length as
  // ENCINTs.
  return EncInt(name.size()) + name + EncInt(section) + EncInt(offset) + EncInt(length);
}

TEST(PmglChunk, ParsesEntries) {
  // 70000 is above 16383, so its length ENCINT takes three bytes, which checks multi-byte fields
  // inside a real entry.
  const std::string c = Chunk(Entry("/a.htm", 1, 300, 70000) + Entry("/", 0, 0, 0));
  std::vector<DirectoryEntry> entries;
  std::string error;
  ASSERT_TRUE(ParsePmglChunk(reinterpret_cast<const uint8_t*>(c.data()), 64, "chunk", &entries, &error)) << error;
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("/a.htm", entries[0].name);
  EXPECT_EQ(1u, entries[0].section);
  EXPECT_EQ(300u, entries[0].offset);
  EXPECT_EQ(70000u, entries[0].length);
  EXPECT_EQ("/", entries[1].name);
}

TEST(PmglChunk, RejectsDamage) {
  struct Case {
    const char* what;
    std::string chunk;
  };
  // `good` is 6 bytes. The "entry cut" case sets free space to 39, so the entries end at 25, one
  // byte short of the length ENCINT. In "offset missing" the default free space ends the entries
  // right after the section.
  const std::string good = Entry("/a", 0, 0, 1);
  const Case kCases[] = {
      {"not PMGL", "PMGI" + Chunk(good).substr(4)},
      {"free space larger than the chunk", Chunk(good, 64, 64 - 0x14 + 1)},
      {"name length past the entries", Chunk(EncInt(40) + "/a")},
      {"name length zero", Chunk(EncInt(0) + EncInt(0) + EncInt(0) + EncInt(0))},
      {"name length of more than 63 bits", Chunk(std::string(10, '\x80') + "\x01")},
      {"entry cut by the free space", Chunk(good, 64, 64 - 0x14 - good.size() + 1)},
      {"offset missing", Chunk(EncInt(2) + "/a" + EncInt(0))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<DirectoryEntry> entries;
    std::string error;
    EXPECT_FALSE(ParsePmglChunk(reinterpret_cast<const uint8_t*>(c.chunk.data()), 64, "chunk 7", &entries, &error));
    // Every failure must name the chunk through `where`, so callers can locate the damage.
    EXPECT_NE(std::string::npos, error.find("chunk 7")) << error;
  }
}

// Reads the directory of a built file and returns the entry names joined by
// blanks, or "error: ..." when it fails.
std::string Names(const BuiltChm& b) {
  container::MemorySource source(b.bytes);
  ItsfHeader itsf;
  ItspHeader itsp;
  std::vector<DirectoryEntry> entries;
  std::string error;
  // Same order as OpenChmFile: the ITSP header needs the ITSF header, and the directory needs the
  // chunk geometry from ITSP.
  if (!ReadItsfHeader(source, &itsf, &error) || !ReadItspHeader(source, itsf, &itsp, &error) ||
      !ReadDirectory(source, itsp, &entries, &error))
    return "error: " + error;
  std::string out;
  for (const DirectoryEntry& e : entries) out += (out.empty() ? "" : " ") + e.name;
  return out;
}

// Three PMGL chunks holding /a, /b, /c, with their links rewritten.
struct ChainCase {
  const char* what;
  int64_t first_pmgl;                // stored in the ITSP header; -1: 0
  std::vector<uint32_t> prev, next;  // per chunk; empty: as built (0 -> 1 -> 2)
  bool index_chunk;
  const char* expected;
};

// In "chain head not the stored first", chunk 0 has a predecessor, so the first chunk without one
// (2) heads the chain. With no head at all, chunk 0 starts the chain. In "two heads", chunk 0
// heads and its chain stops at once, then 1 and 2 follow in index order. Loops stop at a chunk
// already taken.
TEST(ReadDirectory, WalksTheChainRobustly) {
  constexpr uint32_t N = 0xFFFFFFFF;
  const ChainCase kCases[] = {
      {"chain in index order", -1, {}, {}, false, "/a /b /c"},
      {"Free Pascal: first PMGL stored as 1, chunk 0 heads", 1, {}, {}, false, "/a /b /c"},
      {"first PMGL out of range", 99, {}, {}, false, "/a /b /c"},
      {"first PMGL points at the index chunk", 3, {}, {}, true, "/a /b /c"},
      {"chain 2 -> 0 -> 1", 2, {2, 0, N}, {1, N, 0}, false, "/c /a /b"},
      {"chain head not the stored first", 0, {2, 0, N}, {1, N, 0}, false, "/c /a /b"},
      {"loop 0 -> 1 -> 0", -1, {N, 0, 1}, {1, 0, N}, false, "/a /b /c"},
      {"chunk linked to itself", -1, {N, 0, 1}, {0, 2, N}, false, "/a /b /c"},
      {"next out of range", -1, {N, 0, 1}, {77, 2, N}, false, "/a /b /c"},
      {"next at the index chunk", -1, {N, 0, 1}, {3, 2, N}, true, "/a /b /c"},
      {"no chunk without a predecessor", -1, {2, 0, 1}, {1, 2, 0}, false, "/a /b /c"},
      {"chain ends early", -1, {N, 0, N}, {1, N, N}, false, "/a /b /c"},
      {"two heads", -1, {N, N, 1}, {N, 2, N}, false, "/a /b /c"},
  };
  for (const ChainCase& c : kCases) {
    SCOPED_TRACE(c.what);
    BuildOptions o;
    o.chunk_size = 64;
    o.entries_per_chunk = 1;
    o.first_pmgl = c.first_pmgl;
    o.add_index_chunk = c.index_chunk;
    BuiltChm b = BuildChmFiles({{"/a", "A"}, {"/b", "B"}, {"/c", "C"}}, o);
    // Bytes 12 and 16 of each chunk are its previous and next links. Empty vectors keep the
    // builder's 0 -> 1 -> 2 chain.
    for (uint32_t i = 0; i < c.prev.size(); ++i) {
      Put32(&b.bytes, b.chunk_offset(i) + 12, c.prev[i]);
      Put32(&b.bytes, b.chunk_offset(i) + 16, c.next[i]);
    }
    EXPECT_EQ(c.expected, Names(b));
  }
}

TEST(ReadDirectory, SkipsChunksThatAreNotPmgl) {
  BuildOptions o;
  o.chunk_size = 64;
  o.entries_per_chunk = 1;
  BuiltChm b = BuildChmFiles({{"/a", "A"}, {"/b", "B"}, {"/c", "C"}}, o);
  // Chunk 1 wiped: its entry is lost, the others are found.
  std::fill(b.bytes.begin() + b.chunk_offset(1), b.bytes.begin() + b.chunk_offset(2), '\0');
  EXPECT_EQ("/a /c", Names(b));
}

TEST(ReadDirectory, DamagedPmglChunkFails) {
  BuildOptions o;
  o.chunk_size = 64;
  o.entries_per_chunk = 1;
  BuiltChm b = BuildChmFiles({{"/a", "A"}, {"/b", "B"}}, o);
  // 1000 exceeds the 44 bytes after a 64-byte chunk's header, so ParsePmglChunk rejects the chunk
  // and the whole directory read fails.
  Put32(&b.bytes, b.chunk_offset(1) + 4, 1000);  // free space beyond the chunk
  EXPECT_NE(std::string::npos, Names(b).find("error: directory chunk 1")) << Names(b);
}

TEST(ReadDirectory, EmptyDirectory) {
  // Headers without entries still read successfully, and they give no names.
  EXPECT_EQ("", Names(BuildChmFiles({})));
}

}  // namespace
}  // namespace chm
