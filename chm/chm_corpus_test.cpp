// The compiled-help reader on the real files of the shared corpus: every
// file opens and reads, the quirks named in the corpus index, and the ways a
// caller may read LZX-compressed files (out of order, in pieces, two at a
// time), which must all give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "chm/chm_file.h"
#include "chm/section1/lzx_section.h"
#include "tests/chm_test_util.h"
#include "tests/temp_dir.h"

namespace chm {
namespace {

using testing_support::ReadAll;
using testing_support::ToUtf8;
using container::StorageTree;

std::string ChmDir() {
  const std::string corpus = testing_support::CorpusDir();
  return corpus.empty() ? "" : corpus + "/chm";
}

#define SKIP_WITHOUT_CORPUS()                                        \
  do {                                                               \
    if (ChmDir().empty()) {                                          \
      GTEST_SKIP() << "shared corpus not found (../shared/corpus)"; \
    }                                                                \
  } while (0)

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(ChmDir()))
    if (e.path().extension() == ".chm") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::unique_ptr<StorageTree> OpenCorpus(const std::string& name, std::string* bytes = nullptr,
                                        ChmOptions options = {}) {
  std::string data = testing_support::ReadFile(ChmDir() + "/" + name);
  if (bytes != nullptr) *bytes = data;
  std::string error;
  auto tree = OpenChmFile(std::make_shared<container::MemorySource>(std::move(data)), &error, std::move(options));
  EXPECT_NE(nullptr, tree) << name << ": " << error;
  return tree;
}

// Every stream below the root: its path and id, in walk order.
std::vector<std::pair<std::string, StorageTree::Id>> Streams(const StorageTree& tree) {
  std::vector<std::pair<std::string, StorageTree::Id>> out;
  std::vector<std::pair<std::string, StorageTree::Id>> todo{{"", StorageTree::kRoot}};
  while (!todo.empty()) {
    auto [prefix, id] = todo.back();
    todo.pop_back();
    std::vector<StorageTree::Id> children;
    std::string error;
    EXPECT_TRUE(tree.Children(id, &children, &error)) << error;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const container::Element& e = tree.element(*it);
      const std::string path = prefix + ToUtf8(e.name);
      if (e.type == container::kTypeStorage)
        todo.push_back({path + "/", *it});
      else
        out.push_back({path, *it});
    }
  }
  return out;
}

TEST(ChmCorpus, EveryFileOpensAndEveryStreamReads) {
  SKIP_WITHOUT_CORPUS();
  const auto files = CorpusFiles();
  EXPECT_EQ(14u, files.size());
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    auto tree = OpenCorpus(name);
    if (tree == nullptr) continue;
    for (const auto& [path, id] : Streams(*tree)) {
      SCOPED_TRACE(path);
      const auto r = ReadAll(*tree, id);
      EXPECT_FALSE(r.failed);
      EXPECT_EQ(tree->element(id).size, r.bytes.size());
    }
  }
}

// Facts about single files, from the corpus index and from 7-Zip's listing.
TEST(ChmCorpus, QuirksOfRealFiles) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    const char* why;
    size_t elements;  // below the root, storages and streams
    std::string path;  // a stream that must be there
    uint64_t size;
    std::string starts_with;
  };
  const Case kCases[] = {
      {"fpc_fpdoc.chm", "first PMGL stored as 1: only 2 of 147 entries from there", 139, "fpdoc/fpdocsu64.html", 0, ""},
      {"fpc_lazutils.chm", "55 chunks, first PMGL stored as 1", 4641, "#SYSTEM", 0, ""},
      {"hachoir_7zip.chm", "directory at the end, content offset 0, #SYSTEM in section 1", 87, "#SYSTEM", 4252,
       std::string("\x03\0\0\0", 4)},
      {"TCPServerUDF_help.chm", "#SYSTEM in section 1, zero-length files", 51, "hm.css", 0, ""},
      {"pbootcms_help.chm", "Chinese UTF-8 names", 45, "API\xE6\x8E\xA5\xE5\x8F\xA3.htm", 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.why);
    auto tree = OpenCorpus(c.file);
    if (tree == nullptr) continue;
    const std::string listing = testing_support::Listing(*tree);
    EXPECT_EQ(c.elements, static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')));
    const auto streams = Streams(*tree);
    auto it = std::find_if(streams.begin(), streams.end(), [&](const auto& s) { return s.first == c.path; });
    ASSERT_NE(streams.end(), it) << c.path;
    if (c.size != 0) {
      EXPECT_EQ(c.size, tree->element(it->second).size);
    }
    const auto r = ReadAll(*tree, it->second);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(c.starts_with, r.bytes.substr(0, c.starts_with.size()));
  }
}

// The same bytes whatever the order and the size of the reads, the number
// of decoders and the memory for decoded bytes: all of that must be
// invisible.
TEST(ChmCorpus, LzxReadOrderDoesNotMatter) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    unsigned decoders;
    uint64_t batch_target;
    uint64_t memory_budget;
  };
  const Case kCases[] = {
      {"HidSharp.chm", 2, 1, 4u << 20},
      {"fpc_user.chm", 3, 1, 4u << 20},
      {"hachoir_7zip.chm", 2, 1, 4u << 20},
      {"fpc_user.chm", 0, 1, 0},          // nothing kept: every read decoded again
      {"fpc_user.chm", 2, 1, 64u << 10},  // 64 KB kept, the rest decoded again
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ", " + std::to_string(c.decoders) + " decoders, memory " +
                 std::to_string(c.memory_budget));
    // The bytes as a directory-order walk with the usual options reads them
    // (the 7-Zip comparison checks those).
    auto reference = OpenCorpus(c.file);
    if (reference == nullptr) continue;
    std::map<StorageTree::Id, std::string> forward;
    for (const auto& s : Streams(*reference)) forward[s.second] = ReadAll(*reference, s.second).bytes;

    ChmOptions options;
    options.decoders = c.decoders;
    options.batch_target = c.batch_target;
    options.memory_budget = c.memory_budget;
    auto tree = OpenCorpus(c.file, nullptr, std::move(options));
    if (tree == nullptr) continue;
    const auto streams = Streams(*tree);

    // Backwards, in pieces of 1000 bytes.
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
      const auto r = ReadAll(*tree, it->second, 1000);
      EXPECT_FALSE(r.failed);
      EXPECT_EQ(forward[it->second], r.bytes) << it->first;
    }
    // Two readers at once, alternating 777-byte reads: the first and the
    // last streams, far apart in the section.
    std::string error;
    const StorageTree::Id a = streams.front().second, b = streams.back().second;
    auto ra = tree->OpenStream(a, &error);
    auto rb = tree->OpenStream(b, &error);
    ASSERT_TRUE(ra && rb) << error;
    std::string got_a, got_b, buf(777, '\0');
    for (bool more = true; more;) {
      bool fa = false, fb = false;
      const size_t na = ra->Read(buf.data(), buf.size(), &fa);
      got_a.append(buf.data(), na);
      const size_t nb = rb->Read(buf.data(), buf.size(), &fb);
      got_b.append(buf.data(), nb);
      EXPECT_FALSE(fa || fb);
      more = (na != 0 || nb != 0) && !fa && !fb;
    }
    EXPECT_EQ(forward[a], got_a);
    EXPECT_EQ(forward[b], got_b);
  }
}

// A real file cut at every length, and one with bytes of its compressed
// data overwritten: no crash, no hang, never more than the declared size,
// and the uncompressed files give the bytes that are there.
TEST(ChmCorpus, DamagedRealFile) {
  SKIP_WITHOUT_CORPUS();
  std::string whole;
  auto full = OpenCorpus("fpc_toc.chm", &whole);
  ASSERT_NE(nullptr, full);
  std::map<std::string, std::string> expected;
  for (const auto& s : Streams(*full)) expected[s.first] = ReadAll(*full, s.second).bytes;

  size_t opened = 0;
  for (size_t len = 0; len < whole.size(); len += 1) {
    std::string error;
    auto tree = OpenChmFile(std::make_shared<container::MemorySource>(whole.substr(0, len)), &error);
    if (tree == nullptr) continue;
    ++opened;
    for (const auto& [path, id] : Streams(*tree)) {
      const auto r = ReadAll(*tree, id, 4096);
      ASSERT_LE(r.bytes.size(), tree->element(id).size) << len << " " << path;
      if (!r.failed) {
        EXPECT_EQ(expected[path], r.bytes) << len << " " << path;
      }
    }
  }
  EXPECT_GT(opened, 0u);  // cuts inside the content still open

  // Overwrite 64 bytes at a time across the file (headers, directory and
  // compressed data alike).
  for (size_t at = 0; at + 64 <= whole.size(); at += 97) {
    std::string bytes = whole;
    for (size_t i = 0; i < 64; ++i) bytes[at + i] = static_cast<char>(bytes[at + i] ^ (0x5A + i * 7));
    std::string error;
    auto tree = OpenChmFile(std::make_shared<container::MemorySource>(bytes), &error);
    if (tree == nullptr) continue;
    for (const auto& [path, id] : Streams(*tree)) {
      const auto r = ReadAll(*tree, id, 4096);
      ASSERT_LE(r.bytes.size(), tree->element(id).size) << at << " " << path;
    }
  }
}

}  // namespace
}  // namespace chm
