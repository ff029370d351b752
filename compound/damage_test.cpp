// Damaged compound files: each test takes a small file from the test writer,
// damages it (a table of byte patches and raw field values, each with its
// expected result), and checks that the reader ends in an error naming what
// and where, never a crash or a hang, delivers each entry at most once, and
// delivers only true stream bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "compound/cfb_format.h"
#include "compound/compound_file.h"
#include "tests/cfb_test_support.h"
#include "tests/cfb_writer.h"
#include "tests/little_endian_bytes.h"

namespace compound {

using container::Element;
using container::StorageTree;
using container::kTypeStorage;
using container::kTypeStream;

namespace {

using testing_support::OpenBytes;
using testing_support::ReadResult;
using testing_support::ReadStream;
using testing_support::CfbWriter;
using testing_support::PatternBytes;

// The fixture: Root { Dir { Inner (300 bytes, mini) }, Big (5000 bytes, 10
// sectors of 512), Small (200 bytes, mini), Last (4100 bytes) }.
enum Ids : uint32_t { kRootId = 0, kDir = 1, kInner = 2, kBig = 3, kSmall = 4, kLast = 5 };

CfbWriter Fixture(CfbWriter::Options options) {
  CfbWriter w(options);
  w.AddStorage(CfbWriter::kRoot, u"Dir");
  w.AddStream(kDir, u"Inner", PatternBytes(300, 1));
  w.AddStream(CfbWriter::kRoot, u"Big", PatternBytes(5000, 2));
  w.AddStream(CfbWriter::kRoot, u"Small", PatternBytes(200, 3));
  w.AddStream(CfbWriter::kRoot, u"Last", PatternBytes(4100, 4));
  return w;
}

CfbWriter Fixture(int version) { return Fixture(CfbWriter::Options{version, 0, false}); }

// What a whole walk of a (possibly damaged) file gave.
struct Walked {
  bool opened = false;
  std::string open_error;
  std::map<uint32_t, std::string> children_errors;  // by storage id
  std::map<uint32_t, ReadResult> streams;            // by stream id
  std::set<uint32_t> delivered;
};

// Opens the file, enumerates the whole tree, reads every stream, and checks
// what must hold for any input: no entry delivered twice, and (given the
// original) every stream's bytes a prefix of what the writer put there.
Walked WalkAll(const std::string& bytes, const CfbWriter* original) {
  Walked w;
  auto tree = OpenBytes(bytes, &w.open_error);
  if (!tree) return w;
  w.opened = true;
  std::vector<uint32_t> todo = {StorageTree::kRoot};
  while (!todo.empty()) {
    uint32_t storage = todo.back();
    todo.pop_back();
    std::vector<StorageTree::Id> kids;
    std::string error;
    if (!tree->Children(storage, &kids, &error)) w.children_errors[storage] = error;
    for (auto id : kids) {
      EXPECT_TRUE(w.delivered.insert(id).second) << "entry " << id << " delivered twice";
      EXPECT_NE(StorageTree::kRoot, id);
      const Element& e = tree->element(id);
      if (e.type == kTypeStorage) todo.push_back(id);
      if (e.type != kTypeStream) continue;
      ReadResult r = ReadStream(*tree, id, 777);
      if (r.failed) {
        EXPECT_FALSE(r.error.empty());
      }
      // Bytes past the written data (a declared size larger than it) are
      // whatever the sectors hold.
      if (original && id < original->size() && original->entry(id).type == 2) {
        const std::string& data = original->entry(id).data;
        size_t n = std::min(data.size(), r.data.size());
        EXPECT_TRUE(data.compare(0, n, r.data, 0, n) == 0) << "stream " << id << " bytes differ";
      }
      w.streams[id] = r;
    }
  }
  return w;
}

enum class Expect { kOpens, kOpenFails, kChildrenFail, kReadFails };

struct DamageCase {
  const char* name;
  int version;
  std::function<void(CfbWriter&)> before;        // raw field values
  std::function<void(CfbWriter::Built&)> patch;  // byte patches
  Expect expect;
  uint32_t element;     // the storage or stream that fails
  std::string message;  // the error message, or a part of it
  size_t bytes_before = 0;  // for kReadFails: bytes delivered before the failure
  uint32_t also = 0;        // another stream that fails with it (0: none)
};

void NoChange(CfbWriter&) {}
void NoPatch(CfbWriter::Built&) {}

// The FAT sector of a stream's k-th sector, etc.
uint32_t Sector(const CfbWriter::Built& b, uint32_t id, size_t k) { return b.chains[id].at(k); }

const DamageCase kDamage[] = {
    // Header.
    {"signature", 3, NoChange, [](auto& b) { b.bytes[0] = 0; }, Expect::kOpenFails, 0,
     "header: no compound file signature"},
    // The platform opens a file whose byte order mark or major version is
    // damaged, taking the sector size from its own field.
    {"byte order", 3, NoChange, [](auto& b) { b.Put16(28, 0xFEFF); }, Expect::kOpens, 0, ""},
    {"major version 5", 3, NoChange, [](auto& b) { b.Put16(CfbWriter::kMajorVersion, 5); },
     Expect::kOpens, 0, ""},
    {"version 4 header with 512-byte sectors", 3, NoChange,
     [](auto& b) { b.Put16(CfbWriter::kMajorVersion, 4); }, Expect::kOpens, 0, ""},
    {"version 3 header with 4096-byte sectors", 4, NoChange,
     [](auto& b) { b.Put16(CfbWriter::kMajorVersion, 3); }, Expect::kOpens, 0, ""},
    {"sector shift 13", 3, NoChange, [](auto& b) { b.Put16(CfbWriter::kSectorShift, 13); },
     Expect::kOpenFails, 0, "header: sector shift 13 (9 or 12 expected)"},
    {"sector shift 8", 3, NoChange, [](auto& b) { b.Put16(CfbWriter::kSectorShift, 8); },
     Expect::kOpenFails, 0, "header: sector shift 8 (9 or 12 expected)"},
    {"mini sector shift", 3, NoChange, [](auto& b) { b.Put16(32, 7); }, Expect::kOpenFails, 0,
     "header: mini sector shift 7 (6 expected)"},
    {"mini stream cutoff", 3, NoChange, [](auto& b) { b.Put32(CfbWriter::kMiniCutoff, 8192); },
     Expect::kOpenFails, 0, "header: mini stream cutoff 8192 (4096 expected)"},
    // The FAT is what the DIFAT locates, up to its first marker, whatever
    // count the header gives (as the platform reads it).
    {"absurd FAT sector count", 3, NoChange,
     [](auto& b) { b.Put32(CfbWriter::kNumFatSectors, 0xFFFFFFFF); }, Expect::kOpens, 0, ""},
    {"no FAT sectors", 3, NoChange, [](auto& b) { b.Put32(CfbWriter::kNumFatSectors, 0); },
     Expect::kOpenFails, 0, "header: 0 FAT sectors"},
    {"FAT sector out of range", 3, NoChange, [](auto& b) { b.Put32(CfbWriter::kDifat, 0x3F); },
     Expect::kOpenFails, 0, "DIFAT[0]: FAT sector 0x3F out of range (25 sectors)"},
    {"FAT sector FREESECT", 3, NoChange,
     [](auto& b) { b.Put32(CfbWriter::kDifat, CfbWriter::kFreeSect); }, Expect::kOpenFails, 0,
     "DIFAT[0]: FAT sector FREESECT out of range (25 sectors)"},
    {"second FAT sector missing from the DIFAT", 3, NoChange,
     [](auto& b) { b.Put32(CfbWriter::kNumFatSectors, 2); }, Expect::kOpens, 0, ""},
    {"second FAT sector ENDOFCHAIN in the DIFAT", 3, NoChange,
     [](auto& b) {
       b.Put32(CfbWriter::kNumFatSectors, 2);
       b.Put32(CfbWriter::kDifat + 4, CfbWriter::kEndOfChain);
     },
     Expect::kOpens, 0, ""},
    {"second FAT sector DIFSECT in the DIFAT", 3, NoChange,
     [](auto& b) {
       b.Put32(CfbWriter::kNumFatSectors, 2);
       b.Put32(CfbWriter::kDifat + 4, 0xFFFFFFFC);
     },
     Expect::kOpenFails, 0, "DIFAT[1]: FAT sector DIFSECT out of range (25 sectors)"},
    {"second FAT sector out of range", 3, NoChange,
     [](auto& b) {
       b.Put32(CfbWriter::kNumFatSectors, 2);
       b.Put32(CfbWriter::kDifat + 4, 0x3F);
     },
     Expect::kOpenFails, 0, "DIFAT[1]: FAT sector 0x3F out of range (25 sectors)"},
    // Directory chain.
    {"directory start out of range", 3, NoChange,
     [](auto& b) { b.Put32(CfbWriter::kFirstDirSector, 0x1000); }, Expect::kOpenFails, 0,
     "directory: FAT chain start: sector 0x1000 out of range (25 sectors)"},
    {"no directory", 3, NoChange,
     [](auto& b) { b.Put32(CfbWriter::kFirstDirSector, CfbWriter::kEndOfChain); },
     Expect::kOpenFails, 0, "directory: empty (first sector ENDOFCHAIN)"},
    // A damaged directory chain: the entries before the damage are the
    // directory (as the platform opens it).
    {"directory chain loops", 3, NoChange,
     [](auto& b) { b.SetFat(b.dir_sectors[1], b.dir_sectors[0]); }, Expect::kOpens, 0, ""},
    {"directory chain runs into FREESECT", 3, NoChange,
     [](auto& b) { b.SetFat(b.dir_sectors[0], CfbWriter::kFreeSect); }, Expect::kChildrenFail, kRootId,
     "directory entry 0: child 5 out of range (4 entries)"},
    // Entry 0 is the root whatever its type says, as the platform takes it.
    {"root entry is a storage", 3, NoChange,
     [](auto& b) { b.bytes[b.EntryOffset(0) + CfbWriter::kObjectType] = 1; }, Expect::kOpens, 0, ""},
    {"root entry of type 0", 3, NoChange,
     [](auto& b) { b.bytes[b.EntryOffset(0) + CfbWriter::kObjectType] = 0; }, Expect::kOpens, 0, ""},
    // Directory tree.
    {"root's child is the root", 3, [](auto& w) { w.entry(0).child = 0; }, NoPatch,
     Expect::kChildrenFail, kRootId, "directory entry 0: child points to the entry itself"},
    {"storage contains itself", 3, [](auto& w) { w.entry(kDir).child = kDir; }, NoPatch,
     Expect::kChildrenFail, kDir, "directory entry 1: child points to the entry itself"},
    {"storage contains the root", 3, [](auto& w) { w.entry(kDir).child = 0; }, NoPatch,
     Expect::kChildrenFail, kDir, "directory entry 1: child 0 is already in the tree"},
    {"sibling is its own parent", 3, [](auto& w) { w.entry(kInner).left = kDir; }, NoPatch,
     Expect::kChildrenFail, kDir, "directory entry 2: left sibling 1 is already in the tree"},
    {"sibling is itself", 3, [](auto& w) { w.entry(kInner).right = kInner; }, NoPatch,
     Expect::kChildrenFail, kDir, "directory entry 2: right sibling points to the entry itself"},
    {"entry in two storages", 3, [](auto& w) { w.entry(kDir).child = kSmall; }, NoPatch,
     Expect::kChildrenFail, kDir, "directory entry 1: child 4 is already in the tree"},
    {"sibling out of range", 3, [](auto& w) { w.entry(kInner).left = 1000; }, NoPatch,
     Expect::kChildrenFail, kDir, "directory entry 2: left sibling 1000 out of range (8 entries)"},
    {"sibling is a marker", 3, [](auto& w) { w.entry(kInner).right = 0xFFFFFFFB; }, NoPatch,
     Expect::kChildrenFail, kDir,
     "directory entry 2: right sibling 4294967291 out of range (8 entries)"},
    // A wrong name length: the name is read to its terminator (see
    // NamesAreReadToTheirTerminator).
    {"name length above 64", 3, [](auto& w) { w.entry(kInner).name_length = 66; }, NoPatch,
     Expect::kOpens, 0, ""},
    {"odd name length", 3, [](auto& w) { w.entry(kInner).name_length = 7; }, NoPatch,
     Expect::kOpens, 0, ""},
    {"zero name length", 3, [](auto& w) { w.entry(kInner).name_length = 0; }, NoPatch,
     Expect::kOpens, 0, ""},
    {"unknown object type", 3, [](auto& w) { w.entry(kSmall).type_byte = 7; }, NoPatch,
     Expect::kOpens, 0, ""},
    // Stream chains in the FAT.
    {"chain runs into FREESECT", 3, NoChange,
     [](auto& b) { b.SetFat(Sector(b, kBig, 1), CfbWriter::kFreeSect); }, Expect::kReadFails, kBig,
     "stream entry 3 (\"Big\"): FAT[7]: FREESECT inside a chain", 1024},
    {"chain loops", 3, NoChange, [](auto& b) { b.SetFat(Sector(b, kBig, 2), Sector(b, kBig, 0)); },
     Expect::kReadFails, kBig, "stream entry 3 (\"Big\"): FAT[8]: sector 0x6 already in this chain (a loop)",
     1536},
    {"chain leaves the file", 3, NoChange, [](auto& b) { b.SetFat(Sector(b, kBig, 0), 0x3F); },
     Expect::kReadFails, kBig, "stream entry 3 (\"Big\"): FAT[6]: sector 0x3F out of range (25 sectors)",
     512},
    {"chain ends early", 3, NoChange,
     [](auto& b) { b.SetFat(Sector(b, kBig, 3), CfbWriter::kEndOfChain); }, Expect::kReadFails, kBig,
     "stream entry 3 (\"Big\"): FAT chain ends after 4 sectors, 2048 of 5000 bytes", 2048},
    {"start sector out of range", 3, [](auto& w) { w.entry(kBig).start_sector = 0x7FFFFFFF; },
     NoPatch, Expect::kReadFails, kBig,
     "stream entry 3 (\"Big\"): FAT chain start: sector 0x7FFFFFFF out of range (25 sectors)", 0},
    {"start sector ENDOFCHAIN", 3, [](auto& w) { w.entry(kBig).start_sector = CfbWriter::kEndOfChain; },
     NoPatch, Expect::kReadFails, kBig,
     "stream entry 3 (\"Big\"): FAT chain ends after 0 sectors, 0 of 5000 bytes", 0},
    {"size larger than the file", 3, [](auto& w) { w.entry(kBig).size = 1000000; }, NoPatch,
     Expect::kReadFails, kBig, "stream entry 3 (\"Big\"): FAT chain ends after 10 sectors", 5120},
    {"version 4 size beyond 4 GB", 4, [](auto& w) { w.entry(kLast).size = 0x500000000; }, NoPatch,
     Expect::kReadFails, kLast, "stream entry 5 (\"Last\"): FAT chain ends after 2 sectors", 8192},
    // Stream chains in the mini FAT and the mini stream.
    {"mini chain loops", 3, NoChange,
     [](auto& b) { b.SetMiniFat(Sector(b, kSmall, 2), Sector(b, kSmall, 1)); }, Expect::kReadFails,
     kSmall, "stream entry 4 (\"Small\"): mini FAT[7]: sector 0x6 already in this chain (a loop)", 192},
    {"mini chain leaves the mini FAT", 3, NoChange,
     [](auto& b) { b.SetMiniFat(Sector(b, kSmall, 0), 0x500); }, Expect::kReadFails, kSmall,
     "stream entry 4 (\"Small\"): mini FAT[5]: sector 0x500 out of range (128 sectors)", 64},
    {"mini sector beyond the mini stream's size", 3, NoChange,
     [](auto& b) { b.Put64(b.EntryOffset(0) + CfbWriter::kSize, 320); }, Expect::kReadFails, kSmall,
     "stream entry 4 (\"Small\"): mini sector 0x5 lies beyond the mini stream (320 bytes)", 0},
    {"mini stream's chain cut short", 3, NoChange,
     [](auto& b) { b.SetFat(b.mini_stream_sectors[0], CfbWriter::kEndOfChain); }, Expect::kReadFails,
     kSmall,
     "stream entry 4 (\"Small\"): mini sector 0x8 lies beyond the mini stream's readable part (1 "
     "sectors; mini stream (root entry): chain ends after 1 sectors, its size 576 needs 2)",
     192},
    {"mini FAT unreadable", 3, NoChange,
     [](auto& b) { b.Put32(CfbWriter::kFirstMiniFatSector, 0x77); }, Expect::kReadFails, kSmall,
     "stream entry 4 (\"Small\"): mini FAT chain start: sector 0x5 out of range (0 sectors) (mini "
     "FAT: FAT chain start: sector 0x77 out of range (25 sectors))",
     0, kInner},
    // Not damage.
    {"stray byte after the last sector", 3, NoChange, [](auto& b) { b.bytes += 'x'; },
     Expect::kOpens, 0, ""},
};

TEST(DamageTest, EachDamageEndsInItsError) {
  for (const DamageCase& c : kDamage) {
    SCOPED_TRACE(c.name);
    CfbWriter w = Fixture(c.version);
    c.before(w);
    CfbWriter::Built b = w.Build();
    c.patch(b);
    Walked got = WalkAll(b.bytes, &w);
    switch (c.expect) {
      case Expect::kOpenFails:
        EXPECT_FALSE(got.opened);
        EXPECT_EQ(c.message, got.open_error);
        break;
      case Expect::kChildrenFail:
        ASSERT_TRUE(got.opened) << got.open_error;
        ASSERT_EQ(1u, got.children_errors.size());
        EXPECT_EQ(c.element, got.children_errors.begin()->first);
        EXPECT_EQ(c.message, got.children_errors.begin()->second.substr(0, c.message.size()));
        break;
      case Expect::kReadFails:
      case Expect::kOpens:
        ASSERT_TRUE(got.opened) << got.open_error;
        EXPECT_TRUE(got.children_errors.empty());
        for (const auto& [id, r] : got.streams) {
          SCOPED_TRACE("stream " + std::to_string(id));
          bool should_fail = c.expect == Expect::kReadFails && (id == c.element || id == c.also);
          EXPECT_EQ(should_fail, r.failed) << r.error;
          if (should_fail && id == c.element) {
            EXPECT_EQ(c.message, r.error.substr(0, c.message.size()));
            EXPECT_EQ(c.bytes_before, r.data.size());
          } else if (!should_fail) {
            EXPECT_TRUE(r.data == w.entry(id).data);
          }
        }
        break;
    }
  }
}

TEST(DamageTest, DeclaredSizeShorterThanTheChainReadsOnlyTheDeclaredSize) {
  // As in a real file whose stream's chain runs on into another stream's
  // sectors: the declared size decides where the stream ends.
  CfbWriter w = Fixture(3);
  w.entry(kBig).size = 4200;
  CfbWriter::Built b = w.Build();
  std::string error;
  auto tree = OpenBytes(b.bytes, &error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(4200u, tree->element(kBig).size);
  ReadResult r = ReadStream(*tree, kBig);
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(r.data == PatternBytes(5000, 2).substr(0, 4200));
}

TEST(DamageTest, UnknownObjectTypeIsPassedThrough) {
  CfbWriter w = Fixture(3);
  w.entry(kSmall).type_byte = 7;
  std::string error;
  auto tree = OpenBytes(w.Build().bytes, &error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(7u, tree->element(kSmall).type);
  EXPECT_EQ(nullptr, tree->OpenStream(kSmall, &error));
}

TEST(DamageTest, ChildrenFoundBeforeTheDamageAreKept) {
  // Root's children in name order are Big, Dir, Last, Small. A bad link from
  // the last one, met after the other three were delivered, keeps all four.
  CfbWriter w = Fixture(3);
  w.entry(kSmall).right = 999;
  std::string error;
  auto tree = OpenBytes(w.Build().bytes, &error);
  ASSERT_TRUE(tree) << error;
  std::vector<StorageTree::Id> kids;
  EXPECT_FALSE(tree->Children(StorageTree::kRoot, &kids, &error));
  EXPECT_EQ("directory entry 4: right sibling 999 out of range (8 entries)", error);
  EXPECT_EQ((std::vector<StorageTree::Id>{kBig, kDir, kLast, kSmall}), kids);
}

TEST(DamageTest, DifatChainDamage) {
  // 250 FAT sectors: 109 in the header and 141 in two DIFAT sectors.
  struct Case {
    const char* name;
    std::function<void(CfbWriter::Built&)> patch;
    std::string message;
  };
  const Case kCases[] = {
      {"loop", [](auto& b) { b.Put32(b.SectorOffset(b.difat_sectors[0]) + 508, b.difat_sectors[0]); },
       "DIFAT sector 1: sector 0xFA already in the DIFAT chain (a loop)"},
      {"out of range", [](auto& b) { b.Put32(b.SectorOffset(b.difat_sectors[0]) + 508, 0x10000); },
       "DIFAT sector 1: sector 0x10000 out of range (260 sectors) with 14 FAT sectors still to locate"},
      {"FAT sector listed in a DIFAT sector out of range",
       [](auto& b) { b.Put32(b.SectorOffset(b.difat_sectors[1]) + 4, 0xFFFFFFFA); },
       "DIFAT[237]: FAT sector 0xFFFFFFFA out of range (260 sectors)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CfbWriter w(CfbWriter::Options{3, 249, false});
    w.AddStream(CfbWriter::kRoot, u"s", PatternBytes(3000, 1));
    CfbWriter::Built b = w.Build();
    ASSERT_EQ(2u, b.difat_sectors.size());
    c.patch(b);
    std::string error;
    EXPECT_EQ(nullptr, OpenBytes(b.bytes, &error));
    EXPECT_EQ(c.message, error);
  }
}

TEST(DamageTest, FatAsFarAsTheDifatLocatesIt) {
  // The FAT's sectors are listed up to the first marker in the DIFAT, as the
  // platform reads them; only chains that need a missing FAT sector fail.
  {
    SCOPED_TRACE("the DIFAT chain is missing: 109 of 250 FAT sectors");
    CfbWriter w(CfbWriter::Options{3, 249, false});
    w.AddStream(CfbWriter::kRoot, u"s", PatternBytes(3000, 1));
    CfbWriter::Built b = w.Build();
    b.Put32(CfbWriter::kFirstDifatSector, CfbWriter::kEndOfChain);
    std::string error;
    auto tree = OpenBytes(b.bytes, &error);
    ASSERT_TRUE(tree) << error;
    ReadResult r = ReadStream(*tree, 1);
    EXPECT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(r.data == PatternBytes(3000, 1));
  }
  {
    SCOPED_TRACE("the second of two FAT sectors is FREESECT in the DIFAT");
    CfbWriter w;
    w.AddStream(CfbWriter::kRoot, u"Long", PatternBytes(70000, 5));
    w.AddStream(CfbWriter::kRoot, u"Short", PatternBytes(100, 6));
    CfbWriter::Built b = w.Build();
    ASSERT_EQ(2u, b.fat_sectors.size());
    b.Put32(CfbWriter::kDifat + 4, CfbWriter::kFreeSect);
    std::string error;
    auto tree = OpenBytes(b.bytes, &error);
    ASSERT_TRUE(tree) << error;
    // Long's chain reaches sector 0x80, whose successor the missing FAT
    // sector would give: the sectors up to it are read.
    const std::vector<uint32_t>& chain = b.chains[1];
    const size_t last = std::find(chain.begin(), chain.end(), 0x80u) - chain.begin();
    ASSERT_LT(last + 1, chain.size());
    ReadResult r = ReadStream(*tree, 1);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ("stream entry 1 (\"Long\"): FAT has no entry for sector 0x80 (128 entries)", r.error);
    EXPECT_TRUE(r.data == PatternBytes(70000, 5).substr(0, (last + 1) * 512));
    r = ReadStream(*tree, 2);
    EXPECT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(r.data == PatternBytes(100, 6));
  }
}

TEST(DamageTest, NamesAreReadToTheirTerminator) {
  // Inner's name field holds "Inner" and its terminator; the patches damage
  // the stored length, or the units, or both.
  auto length = [](uint16_t n) {
    return [n](CfbWriter::Built& b) { b.Put16(b.EntryOffset(kInner) + CfbWriter::kNameLength, n); };
  };
  // Units `from` to 31 set to 'x' (no terminator left), and the stored length.
  auto no_terminator = [](size_t from, uint16_t n) {
    return [from, n](CfbWriter::Built& b) {
      for (size_t k = from; k < 32; ++k) b.Put16(b.EntryOffset(kInner) + 2 * k, u'x');
      b.Put16(b.EntryOffset(kInner) + CfbWriter::kNameLength, n);
    };
  };
  struct Case {
    const char* name;
    std::function<void(CfbWriter::Built&)> patch;
    std::u16string expected;
  };
  const Case kCases[] = {
      {"length two units short", length(8), u"Inner"},
      {"length four units long", length(20), u"Inner"},
      {"length above 64", length(66), u"Inner"},
      {"odd length", length(7), u"Inner"},
      {"length 0", length(0), u"Inner"},
      {"a NUL inside the name", [](auto& b) { b.Put16(b.EntryOffset(kInner) + 4, 0); }, u"In"},
      {"no terminator, a possible length", no_terminator(5, 12), u"Inner"},
      {"no terminator, length 64", no_terminator(5, 64), u"Inner" + std::u16string(26, u'x')},
      {"no terminator, an impossible length", no_terminator(5, 0xFFFF), u"Inner" + std::u16string(26, u'x')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CfbWriter w = Fixture(3);
    CfbWriter::Built b = w.Build();
    c.patch(b);
    std::string error;
    auto tree = OpenBytes(b.bytes, &error);
    ASSERT_TRUE(tree) << error;
    EXPECT_EQ(std::vector<std::u16string>{c.expected}, testing_support::KidNames(*tree, kDir));
    // Opened by that name, as the walker opens it.
    ReadResult r = ReadStream(*tree, testing_support::Child(*tree, kDir, c.expected));
    EXPECT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(r.data == PatternBytes(300, 1));
  }
}

TEST(DamageTest, DamagedLinksArePassedOver) {
  // Root's sibling tree: Last on top, Dir to its left with Big to its left,
  // Small to its right. A damaged link is passed over and the rest of the
  // tree still listed (as the platform lists it), each entry once; the
  // first damage met is reported.
  struct Case {
    const char* name;
    std::function<void(CfbWriter&)> damage;
    std::vector<StorageTree::Id> root_kids, dir_kids;
    std::string message;  // of the damaged storage
  };
  const Case kCases[] = {
      {"left link out of range", [](auto& w) { w.entry(kDir).left = 1000; }, {kDir, kLast, kSmall}, {kInner},
       "directory entry 1: left sibling 1000 out of range (8 entries)"},
      {"left link to the entry itself", [](auto& w) { w.entry(kLast).left = kLast; }, {kLast, kSmall}, {kInner},
       "directory entry 5: left sibling points to the entry itself"},
      {"left link to an entry already listed", [](auto& w) { w.entry(kSmall).left = kDir; },
       {kBig, kDir, kLast, kSmall}, {kInner}, "directory entry 4: left sibling 1 is already in the tree"},
      {"right link to an entry listed later", [](auto& w) { w.entry(kDir).right = kSmall; },
       {kBig, kDir, kSmall, kLast}, {kInner}, "directory entry 5: right sibling 4 is already in the tree"},
      {"child link out of range", [](auto& w) { w.entry(kRootId).child = 1000; }, {}, {},
       "directory entry 0: child 1000 out of range (8 entries)"},
      // The root's sibling tree is walked before the storages in it: Inner
      // is the root's, and Dir's own link to it is the damaged one.
      {"an entry two links lead to", [](auto& w) { w.entry(kDir).left = kInner; },
       {kInner, kDir, kLast, kSmall}, {}, "directory entry 1: child 2 is already in the tree"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CfbWriter w = Fixture(3);
    c.damage(w);
    std::string error;
    auto tree = OpenBytes(w.Build().bytes, &error);
    ASSERT_TRUE(tree) << error;
    std::vector<StorageTree::Id> root_kids, dir_kids;
    std::string root_error, dir_error;
    tree->Children(StorageTree::kRoot, &root_kids, &root_error);
    EXPECT_EQ(c.root_kids, root_kids);
    if (std::find(root_kids.begin(), root_kids.end(), kDir) != root_kids.end()) {
      tree->Children(kDir, &dir_kids, &dir_error);
      EXPECT_EQ(c.dir_kids, dir_kids);
    }
    EXPECT_EQ(c.message, root_error.empty() ? dir_error : root_error);
  }
}

// Where a stream's bytes end in the file: it reads in full from a file cut at
// or after this length. A mini stream also needs the mini FAT's entries up to
// its highest mini sector (a mini sector is one only if the mini FAT has an
// entry for it).
uint64_t DataEnd(const CfbWriter& w, const CfbWriter::Built& b, uint32_t id) {
  const std::string& data = w.entry(id).data;
  if (data.empty()) return 0;
  if (data.size() < 4096) {
    const std::vector<uint32_t>& chain = b.chains[id];
    uint64_t last = b.MiniSectorOffset(chain.back()) + (data.size() - 1) % 64 + 1;
    return std::max(last, b.MiniFatEntryOffset(*std::max_element(chain.begin(), chain.end())) + 4);
  }
  return b.SectorOffset(b.chains[id].back()) + (data.size() - 1) % b.sector_size + 1;
}

TEST(DamageTest, EveryTruncation) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    CfbWriter w = Fixture(version);
    CfbWriter::Built b = w.Build();
    // The writer puts the FAT and the directory before everything else. A
    // file opens once its first directory entry is whole; cut after it, it
    // opens with the whole entries before the cut.
    const uint64_t root_entry_end = b.EntryOffset(0) + 128;
    const uint64_t tables_end = b.SectorOffset(b.dir_sectors.back()) + b.sector_size;
    for (size_t len = 0; len < b.bytes.size(); ++len) {
      Walked got = WalkAll(b.bytes.substr(0, len), &w);
      if (len < root_entry_end) {
        if (got.opened) ADD_FAILURE() << "a file cut at " << len << " opened";
        continue;
      }
      if (len < tables_end) {
        if (!got.opened) ADD_FAILURE() << "a file cut at " << len << " did not open: " << got.open_error;
        continue;
      }
      if (!got.opened) {
        ADD_FAILURE() << "a file cut at " << len << " did not open: " << got.open_error;
        continue;
      }
      EXPECT_TRUE(got.children_errors.empty());
      EXPECT_EQ(5u, got.delivered.size());
      for (uint32_t id : {kInner, kBig, kSmall, kLast}) {
        const ReadResult& r = got.streams[id];
        bool whole = len >= DataEnd(w, b, id);
        if (r.failed == whole || (whole && r.data != w.entry(id).data)) {
          ADD_FAILURE() << "cut at " << len << ", stream " << id << ": " << r.data.size()
                        << " bytes, " << r.error;
        }
      }
    }
  }
}

TEST(DamageTest, CutInsideStreamDataKeepsTheDeclaredSize) {
  CfbWriter w = Fixture(3);
  CfbWriter::Built b = w.Build();
  // Cut 100 bytes into Last's second sector.
  const uint64_t cut = b.SectorOffset(b.chains[kLast][1]) + 100;
  ASSERT_EQ(cut + 512 - 100 + 512 * 7, b.bytes.size());  // Last has 9 sectors, the file's end
  std::string error;
  auto tree = OpenBytes(b.bytes.substr(0, cut), &error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(4100u, tree->element(kLast).size);
  ReadResult r = ReadStream(*tree, kLast, 300);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(612u, r.data.size());
  EXPECT_TRUE(r.data == PatternBytes(4100, 4).substr(0, 612));
  EXPECT_EQ("stream entry 5 (\"Last\"): the file ends at offset " + cfb::Hex(cut) + " (" +
                std::to_string(cut) + " bytes), 612 of 4100 bytes read",
            r.error);
  // The other streams lie before the cut and read in full.
  EXPECT_TRUE(ReadStream(*tree, kBig).data == PatternBytes(5000, 2));
}

TEST(DamageTest, RandomDamageNeverCrashesHangsOrRepeatsEntries) {
  // Random values written over the header, the FAT, the DIFAT, the directory
  // and the mini FAT, sometimes with a cut as well. A fixed seed replays a
  // failure. Markers and small numbers are favoured: they are what links
  // sectors and entries.
  std::mt19937 rng(20261217);
  const uint32_t kValues[] = {0, 1, 2, 3, 5, 7, 0xFFFFFFFA, 0xFFFFFFFB, 0xFFFFFFFC,
                              0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000};
  const CfbWriter::Options kBases[] = {{3, 0, false}, {3, 0, true}, {4, 0, true}, {3, 120, false}};
  for (const auto& options : kBases) {
    SCOPED_TRACE(std::to_string(options.version) + " " + std::to_string(options.extra_fat_sectors));
    CfbWriter w = Fixture(options);
    CfbWriter::Built b = w.Build();
    const uint64_t tables_end = b.SectorOffset(b.minifat_sectors.back()) + b.sector_size;
    for (int round = 0; round < 1500; ++round) {
      std::string bytes = b.bytes;
      for (int k = 1 + rng() % 4; k > 0; --k) {
        uint64_t at = (rng() % (tables_end - 4)) & ~uint64_t{3};
        uint32_t value = rng() % 2 ? kValues[rng() % std::size(kValues)] : static_cast<uint32_t>(rng());
        if (rng() % 4 == 0) value = rng() % 40;
        testing_support::PutLe(&bytes, at, 4, value);
      }
      if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
      WalkAll(bytes, nullptr);
      if (HasFailure()) {
        ADD_FAILURE() << "round " << round;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace compound
