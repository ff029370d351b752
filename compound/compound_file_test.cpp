// Tests of the compound-file reader on well-formed files built by the test
// writer: versions 3 and 4, nested storages, enumeration order, names, class
// ids, state bits, times, mini and regular streams, the DIFAT, and how the
// reader uses its source.
#include "compound/compound_file.h"
#include "compound/names.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/cfb_test_support.h"
#include "tests/cfb_writer.h"

namespace compound {

using container::Element;
using container::StorageTree;
using container::kTypeStorage;
using container::kTypeStream;

namespace {

using testing_support::Child;
using testing_support::KidNames;
using testing_support::Kids;
using testing_support::OpenBytes;
using testing_support::ReadStream;
using testing_support::CfbWriter;
using testing_support::PatternBytes;

// Stream sizes on both sides of every boundary: mini sector (64), the mini
// stream cutoff (4096), a version 3 and a version 4 sector.
const size_t kSizes[] = {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 8191, 8193, 70000};

// Each size in kSizes is written under the root, Outer or Inner by seed mod 3 (seed 1 Outer, 2
// Inner, 3 root), for both versions with and without interleaving, and read back whole in four
// chunk sizes.
TEST(CompoundFileTest, NestedStoragesAndStreamsRoundTrip) {
  struct Case { int version; bool interleave; };
  const Case kCases[] = {{3, false}, {3, true}, {4, false}, {4, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + (c.interleave ? " interleaved" : ""));
    CfbWriter w(CfbWriter::Options{c.version, 0, c.interleave});
    uint32_t outer = w.AddStorage(CfbWriter::kRoot, u"Outer");
    uint32_t inner = w.AddStorage(outer, u"Inner");
    w.AddStorage(inner, u"Empty");
    struct Written { uint32_t parent; std::u16string name; std::string data; };
    std::vector<Written> streams;
    unsigned seed = 0;
    for (size_t size : kSizes) {
      std::string data = PatternBytes(size, ++seed);
      uint32_t parent = seed % 3 == 0 ? CfbWriter::kRoot : seed % 3 == 1 ? outer : inner;
      // The names sB, sC, ... stay unique because seed grows by one for each stream.
      std::u16string name = u"s" + std::u16string(1, static_cast<char16_t>(u'A' + seed));
      w.AddStream(parent, name, data);
      streams.push_back({parent, name, data});
    }
    std::string error;
    auto tree = OpenBytes(w.Build().bytes, &error);
    ASSERT_TRUE(tree) << error;

    const Element& root = tree->element(StorageTree::kRoot);
    EXPECT_EQ(u"Root Entry", root.name);
    EXPECT_EQ(kTypeStorage, root.type);
    EXPECT_EQ(0u, root.size);
    StorageTree::Id t_outer = Child(*tree, StorageTree::kRoot, u"Outer");
    StorageTree::Id t_inner = Child(*tree, t_outer, u"Inner");
    StorageTree::Id t_empty = Child(*tree, t_inner, u"Empty");
    EXPECT_EQ(kTypeStorage, tree->element(t_inner).type);
    EXPECT_TRUE(Kids(*tree, t_empty).empty());
    for (const Written& s : streams) {
      const std::string& data = s.data;
      // Each stream is found in the storage it was written to.
      StorageTree::Id parent = s.parent == outer ? t_outer : s.parent == inner ? t_inner : 0;
      StorageTree::Id found = Child(*tree, parent, s.name);
      // Child returns kRoot when no child matches, so kRoot here means the stream was not found.
      ASSERT_NE(StorageTree::kRoot, found);
      SCOPED_TRACE("size " + std::to_string(data.size()));
      EXPECT_EQ(kTypeStream, tree->element(found).type);
      EXPECT_EQ(data.size(), tree->element(found).size);
      // Chunks of 1, 100, 4096 and 1 MiB bytes make reads stop inside, at and across sector and
      // run boundaries.
      for (size_t chunk : {size_t{1}, size_t{100}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        auto r = ReadStream(*tree, found, chunk);
        EXPECT_FALSE(r.failed) << r.error;
        EXPECT_TRUE(r.data == data);
      }
    }
  }
}

TEST(CompoundFileTest, SiblingsEnumerateInNameOrderOfTheTree) {
  // The writer files the children as a balanced tree in the format's order:
  // shorter names first, then case-insensitively. In-order is that order.
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    CfbWriter w(CfbWriter::Options{version, 0, false});
    for (const char16_t* name : {u"zeta", u"B", u"alpha", u"a2", u"C", u"Alpha2", u"b1",
                                 u"x", u"\u00E9t\u00E9", u"Zz", u"delta", u"A1", u"y"})
      w.AddStream(CfbWriter::kRoot, name, "");
    std::string error;
    auto tree = OpenBytes(w.Build().bytes, &error);
    ASSERT_TRUE(tree) << error;
    // One-unit names come first (B C x y), then two (A1 a2 b1 Zz, compared case-insensitively),
    // then three, four, five (alpha before delta) and six.
    const std::vector<std::u16string> expected = {u"B", u"C", u"x", u"y", u"A1", u"a2", u"b1",
                                                  u"Zz", u"\u00E9t\u00E9", u"zeta", u"alpha",
                                                  u"delta", u"Alpha2"};
    EXPECT_EQ(expected, KidNames(*tree, StorageTree::kRoot));
  }
}

TEST(CompoundFileTest, EnumerationFollowsTheTreeNotTheNames) {
  // A hand-made tree over entries 1..6 (names in id order): 3 on top, 5 its
  // left and 2 its right sibling; 1 right of 5; 4 and 6 left and right of 2.
  // In-order: 5 1 3 4 2 6, whatever the names and colours say.
  CfbWriter w;
  for (const char16_t* name : {u"e1", u"e2", u"e3", u"e4", u"e5", u"e6"})
    w.AddStream(CfbWriter::kRoot, name, "");
  // The writer's own links are cleared so that only the hand-set links below form the tree.
  for (uint32_t id = 1; id <= 6; ++id) {
    w.entry(id).left = CfbWriter::kNoStream;
    w.entry(id).right = CfbWriter::kNoStream;
  }
  w.entry(0).child = 3;
  w.entry(3).left = 5;
  w.entry(3).right = 2;
  w.entry(5).right = 1;
  w.entry(2).left = 4;
  w.entry(2).right = 6;
  CfbWriter::Built b = w.Build();
  // Byte 67 of an entry is its colour field; 0 marks the node red.
  b.bytes[b.EntryOffset(2) + 67] = 0;  // a red node: colours do not matter
  std::string error;
  auto tree = OpenBytes(b.bytes, &error);
  ASSERT_TRUE(tree) << error;
  // Kids gives the ids in in-order of the sibling tree.
  EXPECT_EQ((std::vector<StorageTree::Id>{5, 1, 3, 4, 2, 6}), Kids(*tree, StorageTree::kRoot));
}

// Control characters, units above U+00FF, path characters and a 31-unit name must come back
// unchanged; each is counted once and the total must match, so no name is lost or doubled.
TEST(CompoundFileTest, NamesAreDeliveredAsStored) {
  const std::u16string kNames[] = {
      u"\u0005SummaryInformation",       // a control character first
      u"\u0001CompObj",
      u"\u4E2D\u6587\u540D",              // characters above U+00FF
      u"caf\u00E9 \u0141\u00F3d\u017A",
      u"a/b\\c:d",
      u"0123456789012345678901234567890",  // 31 units, the longest
      u"x",
  };
  CfbWriter w;
  for (const auto& name : kNames) w.AddStorage(CfbWriter::kRoot, name);
  std::string error;
  auto tree = OpenBytes(w.Build().bytes, &error);
  ASSERT_TRUE(tree) << error;
  std::vector<std::u16string> got = KidNames(*tree, StorageTree::kRoot);
  for (const auto& name : kNames) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(1, std::count(got.begin(), got.end(), name));
  }
  EXPECT_EQ(std::size(kNames), got.size());
}

TEST(CompoundFileTest, ClassIdsStateBitsAndTimes) {
  const uint8_t kClsid[16] = {0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    CfbWriter w(CfbWriter::Options{version, 0, false});
    std::memcpy(w.entry(0).clsid, kClsid, 16);
    w.entry(0).state_bits = 0x80000001;
    w.entry(0).modified_time = 0x01D0A1B2C3D4E5F6;
    uint32_t s = w.AddStorage(CfbWriter::kRoot, u"Storage");
    for (int i = 0; i < 16; ++i) w.entry(s).clsid[i] = static_cast<uint8_t>(0xF0 + i);
    w.entry(s).state_bits = 0xDEADBEEF;
    w.entry(s).creation_time = 0x0123456789ABCDEF;
    w.entry(s).modified_time = 0xFEDCBA9876543210;
    uint32_t t = w.AddStream(CfbWriter::kRoot, u"Stream", "abc");
    w.entry(t).state_bits = 7;
    std::string error;
    auto tree = OpenBytes(w.Build().bytes, &error);
    ASSERT_TRUE(tree) << error;

    const Element& root = tree->element(StorageTree::kRoot);
    EXPECT_EQ(0, std::memcmp(kClsid, root.clsid, 16));
    EXPECT_EQ(0x80000001u, root.state_bits);
    // The root's creation time is never set, so it reads as 0.
    EXPECT_EQ(0u, root.creation_time);
    EXPECT_EQ(0x01D0A1B2C3D4E5F6u, root.modified_time);
    // Looking up "storage" and, below, "STREAM" shows Child matches names case-insensitively
    // through NamesEqual.
    const Element& st = tree->element(Child(*tree, StorageTree::kRoot, u"storage"));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0xF0 + i, st.clsid[i]);
    EXPECT_EQ(0xDEADBEEFu, st.state_bits);
    EXPECT_EQ(0x0123456789ABCDEFu, st.creation_time);
    EXPECT_EQ(0xFEDCBA9876543210u, st.modified_time);
    EXPECT_EQ(0u, st.size);
    const Element& sm = tree->element(Child(*tree, StorageTree::kRoot, u"STREAM"));
    EXPECT_EQ(7u, sm.state_bits);
    EXPECT_EQ(3u, sm.size);
  }
}

// 0x1388 is 5000; version 3 keeps only the low 32 bits, so the garbage above is dropped and the
// stream reads in full.
TEST(CompoundFileTest, VersionThreeUsesOnlyTheLowHalfOfTheSize) {
  CfbWriter w;
  uint32_t id = w.AddStream(CfbWriter::kRoot, u"s", PatternBytes(5000, 3));
  w.entry(id).size = 0xFFFFFFFF00001388;  // 5000 with garbage above
  std::string error;
  auto tree = OpenBytes(w.Build().bytes, &error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(5000u, tree->element(id).size);
  auto r = ReadStream(*tree, id);
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(r.data == PatternBytes(5000, 3));
}

// 0x100001388 is 2^32 plus 5000. The 5000 written bytes fill two 4096-byte sectors, so 8192 bytes
// arrive before the chain ends short of the declared size.
TEST(CompoundFileTest, VersionFourSizesAreSixtyFourBits) {
  CfbWriter w(CfbWriter::Options{4, 0, false});
  uint32_t id = w.AddStream(CfbWriter::kRoot, u"s", PatternBytes(5000, 3));
  w.entry(id).size = 0x100001388;
  std::string error;
  auto tree = OpenBytes(w.Build().bytes, &error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(0x100001388u, tree->element(id).size);
  // The chain holds two sectors: their bytes come, then the failure.
  auto r = ReadStream(*tree, id);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(8192u, r.data.size());
  EXPECT_TRUE(r.data.substr(0, 5000) == PatternBytes(5000, 3));
}

// The header holds 109 FAT locations, leaving 141; a 512-byte DIFAT sector holds 127 plus a link
// to the next, so two DIFAT sectors are needed.
TEST(CompoundFileTest, FatLocatedThroughDifatSectors) {
  // 250 FAT sectors: 109 in the header, the rest in two DIFAT sectors.
  CfbWriter w(CfbWriter::Options{3, 250, true});
  uint32_t a = w.AddStream(CfbWriter::kRoot, u"a", PatternBytes(20000, 1));
  uint32_t b = w.AddStream(CfbWriter::kRoot, u"b", PatternBytes(100, 2));
  CfbWriter::Built built = w.Build();
  ASSERT_EQ(2u, built.difat_sectors.size());
  std::string error;
  auto tree = OpenBytes(built.bytes, &error);
  ASSERT_TRUE(tree) << error;
  EXPECT_TRUE(ReadStream(*tree, a).data == PatternBytes(20000, 1));
  EXPECT_TRUE(ReadStream(*tree, b).data == PatternBytes(100, 2));
}

// 7,500,000 bytes take 14,649 sectors of 512 bytes; at 128 entries per FAT sector that is 115 FAT
// sectors for this stream alone.
TEST(CompoundFileTest, LargeStreamWhoseFatNeedsTheDifat) {
  // 7.5 MB in 512-byte sectors needs more than 109 FAT sectors.
  const size_t kSize = 7500000;
  CfbWriter w;
  uint32_t id = w.AddStream(CfbWriter::kRoot, u"big", PatternBytes(kSize, 9));
  CfbWriter::Built built = w.Build();
  ASSERT_FALSE(built.difat_sectors.empty());
  std::string error;
  auto tree = OpenBytes(built.bytes, &error);
  ASSERT_TRUE(tree) << error;
  auto r = ReadStream(*tree, id);
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(r.data == PatternBytes(kSize, 9));
}

// 70000 bytes span 137 version 3 sectors or 18 version 4 sectors, and 4000 bytes span 63 mini
// sectors. Contiguous chains take one ReadAt; interleaving with stream b puts every sector apart,
// one call each.
TEST(CompoundFileTest, ContiguousSectorsAreReadWithOneCall) {
  struct Case { int version; bool interleave; size_t size; uint64_t calls; };
  const Case kCases[] = {
      {3, false, 70000, 1},        // one run of 137 sectors
      {4, false, 70000, 1},
      {3, false, 4000, 1},         // 63 mini sectors in a contiguous mini stream
      {3, true, 70000, 137},       // interleaved with another stream: every sector apart
      {4, true, 70000, 18},
      {3, true, 4000, 63},         // interleaved mini sectors
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.interleave ? " interleaved " : " ") +
                 std::to_string(c.size));
    CfbWriter w(CfbWriter::Options{c.version, 0, c.interleave});
    uint32_t id = w.AddStream(CfbWriter::kRoot, u"a", PatternBytes(c.size, 1));
    w.AddStream(CfbWriter::kRoot, u"b", PatternBytes(c.size, 2));
    auto source = std::make_shared<testing_support::CountingSource>(w.Build().bytes);
    std::string error;
    auto tree = OpenCompoundFile(source, &error);
    ASSERT_TRUE(tree) << error;
    auto reader = tree->OpenStream(id, &error);
    ASSERT_TRUE(reader) << error;
    // The buffer is 10 bytes larger than the stream, and Read still returns just the declared
    // size.
    std::string buf(c.size + 10, '\0');
    // Calls are counted from here, so the reads made while opening are excluded.
    uint64_t before = source->calls;
    bool failed = false;
    EXPECT_EQ(c.size, reader->Read(buf.data(), buf.size(), &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(c.calls, source->calls - before);
    EXPECT_TRUE(buf.substr(0, c.size) == PatternBytes(c.size, 1));
  }
}

TEST(CompoundFileTest, OpeningReadsOnlyTheTables) {
  CfbWriter w;
  w.AddStream(CfbWriter::kRoot, u"big", PatternBytes(2000000, 1));
  w.AddStream(CfbWriter::kRoot, u"small", PatternBytes(100, 1));
  auto source = std::make_shared<testing_support::CountingSource>(w.Build().bytes);
  std::string error;
  auto tree = OpenCompoundFile(source, &error);
  ASSERT_TRUE(tree) << error;
  // Header, 31 FAT sectors, one directory sector, one mini FAT sector.
  EXPECT_EQ(512u * 34, source->bytes);
}

TEST(CompoundFileTest, StreamsAndStoragesAreNotInterchangeable) {
  CfbWriter w;
  uint32_t s = w.AddStorage(CfbWriter::kRoot, u"dir");
  uint32_t t = w.AddStream(CfbWriter::kRoot, u"file", "x");
  std::string error;
  auto tree = OpenBytes(w.Build().bytes, &error);
  ASSERT_TRUE(tree) << error;
  std::vector<StorageTree::Id> kids;
  EXPECT_FALSE(tree->Children(t, &kids, &error));
  // The writer numbers entries in the order they are added, after the root: dir is 1 and file is
  // 2.
  EXPECT_EQ("entry 2 is not a storage", error);
  EXPECT_EQ(nullptr, tree->OpenStream(s, &error));
  EXPECT_EQ("entry 1 is not a stream", error);
  // Id 99 is past the last entry, so both calls fail rather than index out of range.
  EXPECT_EQ(nullptr, tree->OpenStream(99, &error));
  EXPECT_FALSE(tree->Children(99, &kids, &error));
}

TEST(CompoundFileTest, StreamReaderOutlivesTheTree) {
  CfbWriter w;
  uint32_t t = w.AddStream(CfbWriter::kRoot, u"file", PatternBytes(9000, 4));
  std::string error;
  auto tree = OpenBytes(w.Build().bytes, &error);
  ASSERT_TRUE(tree) << error;
  auto reader = tree->OpenStream(t, &error);
  // The reader holds its own reference to the volume and source, so it keeps working after the
  // tree is destroyed.
  tree.reset();
  std::string buf(9000, '\0');
  bool failed = false;
  EXPECT_EQ(9000u, reader->Read(buf.data(), buf.size(), &failed));
  EXPECT_TRUE(buf == PatternBytes(9000, 4));
  // A Read at the end of the stream returns 0 and does not set failed.
  EXPECT_EQ(0u, reader->Read(buf.data(), buf.size(), &failed));
  EXPECT_FALSE(failed);
}

// Names are equal only when their lengths match and each unit's simple upper case matches. Full
// mappings such as ß to SS never apply, and i does not map to İ.
TEST(NamesEqualTest, LengthFirstThenSimpleUpperCase) {
  struct Case { const char16_t* a; const char16_t* b; bool equal; };
  const Case kCases[] = {
      {u"Book", u"book", true},
      {u"BOOK", u"book", true},
      {u"Book", u"Books", false},
      {u"", u"", true},
      {u"a", u"b", false},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9", true},    // Latin-1
      {u"\u00FF", u"\u0178", true},                  // ÿ and Ÿ, across the Latin-1 edge
      {u"\u0142", u"\u0141", true},                  // ł Ł
      {u"\u03C3", u"\u03A3", true},                  // σ Σ
      {u"\u03C2", u"\u03A3", true},                  // final sigma upper-cases to Σ too
      {u"\u0430\u044F", u"\u0410\u042F", true},      // Cyrillic
      {u"\u00DF", u"SS", false},                     // no full mapping: lengths differ
      {u"\u00DF", u"\u1E9E", false},                 // ß has no simple upper case
      {u"\u0131", u"I", true},                       // dotless i upper-cases to I
      {u"i", u"\u0130", false},                      // but i does not to İ
      {u"\uFF41", u"\uFF21", true},                  // full-width a A
      {u"\u4E2D", u"\u4E2D", true},
      {u"\u0005x", u"\u0005X", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::u16string(c.a).size());
    EXPECT_EQ(c.equal, NamesEqual(c.a, c.b));
    // Each pair is checked in both orders, so the comparison must be symmetric.
    EXPECT_EQ(c.equal, NamesEqual(c.b, c.a));
  }
}

}  // namespace
}  // namespace compound
