// The compiled-help tree over hand-built files with every file in section 0:
// the tree's shape and names, the layouts real compilers write, reading, and
// damaged or cut-off files.
#include "chm/chm_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/chm_builder.h"
#include "tests/chm_test_util.h"

namespace chm {
namespace {

using testing_support::BuildChm;
using testing_support::BuildChmFiles;
using testing_support::BuildOptions;
using testing_support::BuiltChm;
using testing_support::Listing;
using testing_support::Put32;
using testing_support::Put64;
using testing_support::ReadAll;
using testing_support::RawEntry;
using container::StorageTree;

// Wraps the bytes in an in-memory source and opens them with the default options; the tree keeps
// the source alive, so the caller's copy may go.
std::unique_ptr<StorageTree> Open(const std::string& bytes, std::string* error) {
  return OpenChmFile(std::make_shared<container::MemorySource>(bytes), error);
}

// The expectation only records a failure with the reader's message and the test goes on, so
// callers still check the tree for null before using it.
std::unique_ptr<StorageTree> MustOpen(const std::string& bytes) {
  std::string error;
  auto tree = Open(bytes, &error);
  EXPECT_NE(nullptr, tree) << error;
  return tree;
}

// The id of the element at `path` ("a/b"), or kRoot when absent.
StorageTree::Id Find(const StorageTree& tree, const std::string& path) {
  // kRoot doubles as the not-found value: a missing name, or a Children call that fails because a
  // component is a stream, both end the walk with it.
  StorageTree::Id at = StorageTree::kRoot;
  size_t start = 0;
  // The bound is `<=`, so a trailing slash leaves an empty last component, which matches no child;
  // the break on npos ends the walk after the last component.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::vector<StorageTree::Id> children;
    std::string error;
    if (!tree.Children(at, &children, &error)) return StorageTree::kRoot;
    StorageTree::Id next = StorageTree::kRoot;
    for (StorageTree::Id c : children)
      if (testing_support::ToUtf8(tree.element(c).name) == part) next = c;
    if (next == StorageTree::kRoot) return StorageTree::kRoot;
    at = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return at;
}

// Root entry "/", the internal "::DataSpace" entry and the relative name are left out. "docs" and
// "docs/deep" have no entries, so the tree adds them as storages. Order follows the directory:
// "docs/deep" comes before "docs/a.htm" because page.htm's entry comes first. Sizes are the data's
// byte counts ("sys" gives 3).
TEST(ChmTree, ShowsTheEntriesBelowTheRootInDirectoryOrder) {
  const BuiltChm b = BuildChmFiles({
      {"/", ""},
      {"/#SYSTEM", "sys"},
      {"/$WWKeywordLinks/", ""},
      {"/$WWKeywordLinks/Property", "prop"},
      {"/docs/deep/page.htm", "page"},  // folders with no entry of their own
      {"/docs/a.htm", "aa"},
      {"/empty.txt", ""},
      {"/emptyfolder/", ""},
      {"::DataSpace/NameList", "internal"},  // internal: not in the tree
      {"relative.htm", "x"},                 // not below "/": not in the tree
      {"/z.htm", "zz"},
  });
  auto tree = MustOpen(b.bytes);
  ASSERT_NE(nullptr, tree);
  EXPECT_EQ(
      "#SYSTEM stream 3\n"
      "$WWKeywordLinks storage\n"
      "$WWKeywordLinks/Property stream 4\n"
      "docs storage\n"
      "docs/deep storage\n"
      "docs/deep/page.htm stream 4\n"
      "docs/a.htm stream 2\n"
      "empty.txt stream 0\n"
      "emptyfolder storage\n"
      "z.htm stream 2\n",
      Listing(*tree));

  // The root is named "/" and is a storage.
  const container::Element& root = tree->element(StorageTree::kRoot);
  EXPECT_EQ(u"/", root.name);
  EXPECT_EQ(uint32_t{container::kTypeStorage}, root.type);

  // Class ids, state bits and times are zero on every element.
  for (StorageTree::Id id : {StorageTree::kRoot, Find(*tree, "docs"), Find(*tree, "docs/a.htm")}) {
    // Checked on the root, a storage and a stream: the tree takes no class id, state bits or times
    // from the file.
    const container::Element& e = tree->element(id);
    EXPECT_EQ(std::string(16, '\0'), std::string(reinterpret_cast<const char*>(e.clsid), 16));
    EXPECT_EQ(0u, e.state_bits);
    EXPECT_EQ(0u, e.creation_time);
    EXPECT_EQ(0u, e.modified_time);
  }
  EXPECT_EQ("page", ReadAll(*tree, Find(*tree, "docs/deep/page.htm")).bytes);
  EXPECT_EQ("zz", ReadAll(*tree, Find(*tree, "z.htm")).bytes);
  // An empty stream reads as zero bytes without failing.
  const auto empty = ReadAll(*tree, Find(*tree, "empty.txt"));
  EXPECT_EQ("", empty.bytes);
  EXPECT_FALSE(empty.failed);
}

// The first entry to claim a path decides whether it is a stream or a storage, and later entries
// for that path are dropped. So in "folder where a file is" the stream "d" stays and "d/x" beneath
// it is lost. Names that differ only in case stay two elements.
TEST(ChmTree, EachElementOnce) {
  struct Case {
    const char* what;
    std::vector<testing_support::FileSpec> files;
    const char* listing;
  };
  const Case kCases[] = {
      {"duplicate file: the first counts", {{"/a", "1"}, {"/a", "22"}}, "a stream 1\n"},
      {"folder entry after its files", {{"/d/x", "1"}, {"/d/", ""}}, "d storage\nd/x stream 1\n"},
      {"folder entry twice", {{"/d/", ""}, {"/d/", ""}}, "d storage\n"},
      {"file where a folder is", {{"/d/", ""}, {"/d", "1"}}, "d storage\n"},
      {"folder where a file is", {{"/d", "1"}, {"/d/", ""}, {"/d/x", "2"}}, "d stream 1\n"},
      {"empty components skipped", {{"//a//b", "1"}, {"/a/c/", ""}}, "a storage\na/b stream 1\na/c storage\n"},
      {"root entry only", {{"/", ""}}, ""},
      {"case differs: two elements", {{"/A.htm", "1"}, {"/a.htm", "2"}}, "A.htm stream 1\na.htm stream 1\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto tree = MustOpen(BuildChmFiles(c.files).bytes);
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ(c.listing, Listing(*tree));
  }
}

// Each invalid byte ("\xFF", and "\xC3" before "(") becomes one U+FFFD, and a sequence cut off by
// the end of the name ("\xE6\x8E") becomes a single U+FFFD.
TEST(ChmTree, NamesFromUtf8) {
  auto tree = MustOpen(BuildChmFiles({
                                         {"/\xE4\xB8\xBB\xE8\xA6\x81/", ""},                // 主要
                                         {"/\xE4\xB8\xBB\xE8\xA6\x81/API\xE6\x8E\xA5.htm", "x"},  // API接
                                         {"/bad\xFF\xC3(.htm", "y"},
                                         {"/cut\xE6\x8E", "z"},
                                     })
                           .bytes);
  ASSERT_NE(nullptr, tree);
  std::vector<StorageTree::Id> top;
  std::string error;
  ASSERT_TRUE(tree->Children(StorageTree::kRoot, &top, &error));
  // The folder and the two damaged names; "API接.htm" sits inside the folder.
  ASSERT_EQ(3u, top.size());
  EXPECT_EQ(u"\u4E3B\u8981", tree->element(top[0]).name);
  EXPECT_EQ(u"bad\uFFFD\uFFFD(.htm", tree->element(top[1]).name);
  EXPECT_EQ(u"cut\uFFFD", tree->element(top[2]).name);
  std::vector<StorageTree::Id> inner;
  ASSERT_TRUE(tree->Children(top[0], &inner, &error));
  ASSERT_EQ(1u, inner.size());
  EXPECT_EQ(u"API\u63A5.htm", tree->element(inner[0]).name);
}

TEST(ChmTree, LayoutsOfRealCompilers) {
  struct Case {
    const char* what;
    BuildOptions options;
  };
  // v2 has no stored content offset, so content starts right after the directory. at_end puts the
  // directory after the content, with content offset 0 so data offsets count from the file start.
  // fpc spreads the entries over 128-byte chunks of two entries each, stores 1 as the first PMGL
  // and adds an index chunk; the listing must still hold every entry.
  BuildOptions v2;
  v2.version = 2;
  BuildOptions at_end;  // hachoir_7zip.chm
  at_end.directory_at_end = true;
  at_end.header_section0_length = 40;
  at_end.chunk_size = 8192;
  BuildOptions fpc;  // Free Pascal: several chunks, wrong first PMGL, an index chunk
  fpc.chunk_size = 128;
  fpc.entries_per_chunk = 2;
  fpc.first_pmgl = 1;
  fpc.add_index_chunk = true;
  const Case kCases[] = {
      {"version 3", BuildOptions{}},
      {"version 2: content after the directory", v2},
      {"directory at the end, content offset 0, 40-byte header section 0, 8 KB chunks", at_end},
      {"Free Pascal", fpc},
  };
  const std::vector<testing_support::FileSpec> files = {
      {"/#SYSTEM", std::string(300, 's')}, {"/a/", ""}, {"/a/one.htm", "first file"},
      {"/a/two.htm", "second"},            {"/b.htm", ""}, {"/c.htm", std::string(5000, 'c')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto tree = MustOpen(BuildChmFiles(files, c.options).bytes);
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ("#SYSTEM stream 300\na storage\na/one.htm stream 10\na/two.htm stream 6\nb.htm stream 0\n"
              "c.htm stream 5000\n",
              Listing(*tree));
    for (const auto& f : files) {
      if (f.name.back() == '/') continue;
      SCOPED_TRACE(f.name);
      // Reads in 7-byte pieces so that piece ends fall between file boundaries; substr(1) drops
      // the leading slash because Find takes paths from the root.
      const auto r = ReadAll(*tree, Find(*tree, f.name.substr(1)), 7);
      EXPECT_FALSE(r.failed);
      EXPECT_EQ(f.data, r.bytes);
    }
  }
}

// /b's bytes follow /a's in section 0, yet the reader stops at /a's declared 10 bytes, and a read
// past the end gives 0 without failing.
TEST(ChmStream, ReadsInPiecesAndStopsAtTheDeclaredSize) {
  auto tree = MustOpen(BuildChmFiles({{"/a", "0123456789"}, {"/b", "tail"}}).bytes);
  ASSERT_NE(nullptr, tree);
  std::string error;
  auto r = tree->OpenStream(Find(*tree, "a"), &error);
  ASSERT_NE(nullptr, r) << error;
  char buf[8];
  // Starts true so that the check proves Read clears it on success.
  bool failed = true;
  EXPECT_EQ(4u, r->Read(buf, 4, &failed));
  EXPECT_FALSE(failed);
  EXPECT_EQ("0123", std::string(buf, 4));
  EXPECT_EQ(6u, r->Read(buf, 8, &failed));  // not into /b
  EXPECT_EQ("456789", std::string(buf, 6));
  EXPECT_FALSE(failed);
  EXPECT_EQ(0u, r->Read(buf, 8, &failed));
  EXPECT_FALSE(failed);
}

// Raw entries are (name, section, offset, length) over section-0 content that is empty here.
TEST(ChmStream, WrongKindsAndUnreadableSections) {
  // A section-1 file without the section's system files, a file in an
  // unknown section, and an empty section-1 file (nothing to decompress).
  const BuiltChm b = BuildChm({{"/d/", 0, 0, 0}, {"/lzx.htm", 1, 0, 10}, {"/s2.htm", 2, 0, 10}, {"/e.htm", 1, 0, 0}},
                              "");
  auto tree = MustOpen(b.bytes);
  ASSERT_NE(nullptr, tree);
  std::string error;
  // The open succeeds; only the stream open fails, with a message naming the file, the section and
  // the missing content stream.
  EXPECT_EQ(nullptr, tree->OpenStream(Find(*tree, "lzx.htm"), &error));
  EXPECT_NE(std::string::npos, error.find("lzx.htm: section 1: no ::DataSpace/Storage/MSCompressed/Content")) << error;
  EXPECT_EQ(nullptr, tree->OpenStream(Find(*tree, "s2.htm"), &error));
  EXPECT_NE(std::string::npos, error.find("section 2")) << error;
  // A section-1 file of length 0 reads as empty without touching the decoder.
  const auto empty = ReadAll(*tree, Find(*tree, "e.htm"));
  EXPECT_FALSE(empty.failed);
  EXPECT_EQ("", empty.bytes);

  // OpenStream refuses a storage, the root and an unknown id.
  EXPECT_EQ(nullptr, tree->OpenStream(Find(*tree, "d"), &error));
  EXPECT_EQ(nullptr, tree->OpenStream(StorageTree::kRoot, &error));
  EXPECT_EQ(nullptr, tree->OpenStream(12345, &error));
  // Pre-filled so that the failing call on a stream is seen to clear the vector.
  std::vector<StorageTree::Id> children{1, 2};
  EXPECT_FALSE(tree->Children(Find(*tree, "e.htm"), &children, &error));
  EXPECT_TRUE(children.empty());
  EXPECT_FALSE(tree->Children(12345, &children, &error));
  // An unknown id yields an element with an empty name rather than a failure.
  EXPECT_EQ(u"", tree->element(12345).name);
}

TEST(ChmStream, DataPastTheEndOfTheFile) {
  // Offsets and lengths that run past the file: declared sizes are reported,
  // the bytes that exist are delivered, then the read fails.
  const uint64_t huge = 0x7FFFFFFFFFFFFFF0ull;
  // Content is "abcdef". "part" asks for 10 bytes from offset 2, and only "cdef" exists. "far"
  // starts far beyond the content and gets nothing. "wide" declares a huge length from 0 and gets
  // all six bytes. Each read fails with a message after the bytes that exist.
  const BuiltChm b = BuildChm({{"/part", 0, 2, 10}, {"/far", 0, huge, 5}, {"/wide", 0, 0, huge}}, "abcdef");
  auto tree = MustOpen(b.bytes);
  ASSERT_NE(nullptr, tree);
  // The listing shows the declared sizes, not the bytes actually present.
  EXPECT_EQ("part stream 10\nfar stream 5\nwide stream " + std::to_string(huge) + "\n", Listing(*tree));
  struct Case {
    const char* path;
    const char* bytes;
  };
  const Case kCases[] = {{"part", "cdef"}, {"far", ""}, {"wide", "abcdef"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const auto r = ReadAll(*tree, Find(*tree, c.path), 3);
    EXPECT_TRUE(r.failed);
    EXPECT_NE("", r.error);
    EXPECT_EQ(c.bytes, r.bytes);
  }
}

// Damage to the headers, as byte patches on a small file, with the message
// the open must fail with ("" when it must still open).
TEST(ChmOpen, DamagedHeaders) {
  const BuiltChm base = BuildChmFiles({{"/a.htm", "hello"}, {"/b/", ""}, {"/b/c.htm", "world"}});
  struct Case {
    const char* what;
    std::function<void(std::string*)> patch;
    const char* error;  // substring of the message; "" when the file opens
  };
  // Where the ITSP header begins; the ITSP patches are relative to it.
  const uint64_t itsp = base.itsp_offset;
  // ITSF offsets: 0x38 and 0x40 hold section 0's offset and length, 0x48 and 0x50 the directory's,
  // 0x58 the content offset. ITSP offsets: +8 header length, +0x10 chunk size, +0x2C chunk count.
  // The reader ignores +0x18 and +0x1C and the contents of header section 0, so damage there still
  // opens. The PMGL patches hit the free-space field and the first byte after the 20-byte chunk
  // header.
  const Case kCases[] = {
      {"no damage", [](std::string*) {}, ""},
      {"not ITSF", [](std::string* f) { (*f)[0] = 'X'; }, "no ITSF signature"},
      {"version 4", [](std::string* f) { Put32(f, 4, 4); }, "version 4 unknown"},
      {"header length too small", [](std::string* f) { Put32(f, 8, 0x20); }, "ITSF header: length"},
      {"header length past the file", [](std::string* f) { Put32(f, 8, 0x7FFFFFFF); }, "ITSF header: length"},
      {"header section 0 outside", [](std::string* f) { Put64(f, 0x38, 1u << 30); }, "header section 0"},
      {"header section 0 length wraps", [](std::string* f) { Put64(f, 0x40, ~0ull); }, "header section 0"},
      {"header section 0 contents odd", [&](std::string* f) { Put32(f, base.section0_offset, 0); }, ""},
      {"directory outside", [](std::string* f) { Put64(f, 0x48, 1u << 30); }, "directory at"},
      {"directory length wraps", [](std::string* f) { Put64(f, 0x50, ~0ull - 10); }, "directory at"},
      {"content offset past the file", [](std::string* f) { Put64(f, 0x58, 1u << 30); }, "content offset"},
      {"not ITSP", [&](std::string* f) { (*f)[itsp] = 'X'; }, "no ITSP signature"},
      {"ITSP header length too small", [&](std::string* f) { Put32(f, itsp + 8, 4); }, "header length"},
      {"ITSP header length past the file", [&](std::string* f) { Put32(f, itsp + 8, 0xFFFFFFF0); }, "header length"},
      {"chunk size zero", [&](std::string* f) { Put32(f, itsp + 0x10, 0); }, "chunk size 0"},
      {"chunk size huge", [&](std::string* f) { Put32(f, itsp + 0x10, 0x80000000); }, "chunk size"},
      {"chunk count past the file", [&](std::string* f) { Put32(f, itsp + 0x2C, 0xFFFFFFFF); }, "run past the end"},
      {"chunk count zero: empty tree", [&](std::string* f) { Put32(f, itsp + 0x2C, 0); }, ""},
      {"index root and depth nonsense", [&](std::string* f) { Put32(f, itsp + 0x1C, 77); Put32(f, itsp + 0x18, 99); }, ""},
      {"PMGL free space too large",
       [&](std::string* f) { Put32(f, base.chunk_offset(0) + 4, 0xFFFFFF00); }, "directory chunk 0"},
      {"PMGL name length huge",
       [&](std::string* f) { (*f)[base.chunk_offset(0) + 0x14] = '\x8F'; }, "directory chunk 0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string bytes = base.bytes;
    c.patch(&bytes);
    std::string error;
    auto tree = Open(bytes, &error);
    // An empty expected message means the file must open.
    if (*c.error == '\0') {
      EXPECT_NE(nullptr, tree) << error;
    } else {
      EXPECT_EQ(nullptr, tree);
      EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
  }
}

// Every truncation of a small file: the open fails while the headers or the
// directory are cut, and afterwards it opens and delivers each stream's
// bytes that are left, then fails for the cut ones. Never a crash or a hang.
TEST(ChmOpen, EveryTruncation) {
  for (bool at_end : {false, true}) {
    SCOPED_TRACE(at_end ? "directory at the end" : "directory first");
    BuildOptions o;
    // One entry per 64-byte chunk gives several chunks, so truncations also land between chunks.
    o.chunk_size = 64;
    o.entries_per_chunk = 1;
    o.directory_at_end = at_end;
    const std::vector<testing_support::FileSpec> files = {{"/a.htm", "hello"}, {"/d/", ""}, {"/d/c.htm", "world!"}};
    const BuiltChm b = BuildChmFiles(files, o);
    // End of the last chunk: a shorter file must fail to open, and any longer one must open.
    const uint64_t directory_end = b.chunk_offset(b.num_chunks);
    for (size_t len = 0; len < b.bytes.size(); ++len) {
      SCOPED_TRACE(len);
      std::string error;
      auto tree = Open(b.bytes.substr(0, len), &error);
      if (len < directory_end) {
        EXPECT_EQ(nullptr, tree);
        EXPECT_FALSE(error.empty());
        continue;
      }
      ASSERT_NE(nullptr, tree) << error;
      EXPECT_EQ("a.htm stream 5\nd storage\nd/c.htm stream 6\n", Listing(*tree));
      for (const auto& f : files) {
        if (f.name.back() == '/') continue;
        const auto r = ReadAll(*tree, Find(*tree, f.name.substr(1)), 4);
        // What was delivered must be a prefix of the data, and the read fails exactly when it
        // delivered less than the whole stream.
        EXPECT_EQ(r.bytes, f.data.substr(0, r.bytes.size()));
        EXPECT_EQ(r.failed, r.bytes.size() < f.data.size());
      }
    }
  }
}

}  // namespace
}  // namespace chm
