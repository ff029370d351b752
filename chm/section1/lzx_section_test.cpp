// Content section 1 read through the tree in the orders a walk may take,
// by one thread or several at once, with the reader as the one decoder and
// with decoder threads: each frame decoded once (the options' counters
// count them), the decoded bytes kept in memory or in a spill file, decoded
// again when they cannot be kept, damaged sections and damaged reset tables. The files hold LZX data made of uncompressed blocks
// (tests/chm_builder.h), so the tests know every byte and where each frame
// and reset point lies.
#include "chm/section1/lzx_section.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <thread>

#include "chm/chm_file.h"
#include "common/little_endian.h"
#include "tests/chm_builder.h"
#include "tests/chm_test_util.h"

namespace chm {
namespace {

using testing_support::BuildLzxChm;
using testing_support::BuiltLzxChm;
using testing_support::FileSpec;
using testing_support::LzxOptions;
using testing_support::MemorySpillMaker;
using testing_support::ReadResult;
using testing_support::SpillFileState;
using container::StorageTree;

constexpr uint64_t kFrame = 0x8000;

// 24 files, from 1 byte to some 70 KB: some share a frame, many span frames
// and reset points. Each has bytes of its own.
std::vector<FileSpec> SectionFiles() {
  std::vector<FileSpec> files;
  uint32_t x = 12345;
  for (int i = 0; i < 24; ++i) {
    x = x * 1103515245u + 12345u;
    const size_t size = i % 5 == 0 ? 1 + (x >> 8) % 200 : 3000 + (x >> 8) % 70000;
    std::string data(size, '\0');
    for (size_t j = 0; j < size; ++j) data[j] = static_cast<char>((i * 131 + j * 7 + (j >> 9)) & 0xFF);
    files.push_back({"/f" + std::to_string(100 + i), data});
  }
  return files;
}

// Where each file lies in the section (files in section order).
std::vector<ByteRange> Ranges(const std::vector<FileSpec>& files) {
  std::vector<ByteRange> out;
  uint64_t at = 0;
  for (const FileSpec& f : files) {
    out.push_back({at, at + f.data.size()});
    at += f.data.size();
  }
  return out;
}

enum class Order { kSection, kReverse, kShuffled, kEveryThirdFirst };

std::vector<size_t> DirectoryOrder(Order order, size_t n) {
  std::vector<size_t> o;
  for (size_t i = 0; i < n; ++i) o.push_back(i);
  switch (order) {
    case Order::kSection:
      break;
    case Order::kReverse:
      std::reverse(o.begin(), o.end());
      break;
    case Order::kShuffled: {
      uint32_t x = 99;
      for (size_t i = n - 1; i > 0; --i) {
        x = x * 1103515245u + 12345u;
        std::swap(o[i], o[(x >> 8) % (i + 1)]);
      }
      break;
    }
    case Order::kEveryThirdFirst: {  // as "pages/" before "pages/sub/"
      std::vector<size_t> first, second;
      for (size_t i = 0; i < n; ++i) (i % 3 == 0 ? second : first).push_back(i);
      o = first;
      o.insert(o.end(), second.begin(), second.end());
      break;
    }
  }
  return o;
}

const char* OrderName(Order order) {
  switch (order) {
    case Order::kSection: return "section order";
    case Order::kReverse: return "reverse order";
    case Order::kShuffled: return "shuffled";
    case Order::kEveryThirdFirst: return "every third file last";
  }
  return "";
}

// The ways section 1 may be decoded: by the reader itself, by two decoder
// threads, and by three taking one chunk at a time.
struct Decoders {
  const char* what;
  unsigned decoders;
  uint64_t batch_target;
};
const Decoders kDecoders[] = {
    {"the reader decodes", 1, ChmOptions::kDefaultBatchTarget},
    {"two decoder threads", 2, ChmOptions::kDefaultBatchTarget},
    {"three decoder threads, one chunk at a time", 3, 1},
};

// What the store keeps of the decoded bytes.
struct Store {
  const char* what;
  uint64_t budget;
  bool spill;  // a spill file in memory, or none
};
const Store kStores[] = {
    {"a store that keeps everything", ChmOptions::kDefaultMemoryBudget, false},
    {"64 KB in memory, the rest spilled", 64u << 10, true},
    {"a store that keeps nothing", 0, false},
};

// A spill file in memory for a store that spills, none for the others.
SpillFileMaker SpillFor(const Store& store) {
  return store.spill ? MemorySpillMaker(std::make_shared<SpillFileState>()) : SpillFileMaker{};
}

// The section's files in the directory in `order`.
BuiltLzxChm BuildInOrder(const std::vector<FileSpec>& files, Order order) {
  LzxOptions options;
  options.directory_order = DirectoryOrder(order, files.size());
  return BuildLzxChm(files, options);
}

ChmOptions Options(const Decoders& d, LzxCounters* counters = nullptr, uint64_t budget = ChmOptions::kDefaultMemoryBudget,
                   SpillFileMaker make_spill = {}) {
  ChmOptions o;
  o.decoders = d.decoders;
  o.batch_target = d.batch_target;
  o.counters = counters;
  o.memory_budget = budget;
  o.make_spill = std::move(make_spill);
  return o;
}

std::unique_ptr<StorageTree> MustOpen(const std::string& bytes, ChmOptions options = {}) {
  std::string error;
  auto tree = OpenChmFile(std::make_shared<container::MemorySource>(bytes), &error, std::move(options));
  EXPECT_NE(nullptr, tree) << error;
  return tree;
}

// Reads every stream below the root in enumeration order, as the walk of
// stgunpack does, in pieces of `piece` bytes (0: the whole stream at once).
std::map<std::string, ReadResult> ReadInTreeOrder(const StorageTree& tree, size_t piece) {
  std::map<std::string, ReadResult> out;
  std::vector<StorageTree::Id> children;
  std::string error;
  EXPECT_TRUE(tree.Children(StorageTree::kRoot, &children, &error)) << error;
  for (StorageTree::Id id : children) {
    const container::Element& e = tree.element(id);
    const size_t n = piece != 0 ? piece : std::max<size_t>(1, static_cast<size_t>(e.size));
    out["/" + testing_support::ToUtf8(e.name)] = testing_support::ReadAll(tree, id, n);
  }
  return out;
}

TEST(LzxSection, EachFrameIsDecodedOnceWhateverTheReadOrder) {
  struct Case {
    const char* what;
    Order order;
    uint32_t reset_frames;
    size_t piece;
    uint64_t budget;
    bool spill;
  };
  const Case kCases[] = {
      {"whole files", Order::kSection, 2, 0, 6u << 20, false},
      {"pieces of 1000 bytes", Order::kReverse, 2, 1000, 6u << 20, false},
      {"whole files", Order::kShuffled, 2, 0, 6u << 20, false},
      {"whole files", Order::kEveryThirdFirst, 2, 0, 6u << 20, false},
      {"64 KB of memory, the rest spilled", Order::kShuffled, 2, 0, 64u << 10, true},
      {"nothing in memory, pieces of 777 bytes", Order::kReverse, 2, 777, 0, true},
      {"a reset interval longer than the section", Order::kReverse, 64, 0, 64u << 10, true},
      {"a reset point at every frame, pieces of 4096", Order::kShuffled, 1, 4096, 6u << 20, false},
  };
  const std::vector<FileSpec> files = SectionFiles();
  for (const Decoders& d : kDecoders) {
   for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(d.what) + ", " + OrderName(c.order) + ", " + c.what);
    LzxOptions options;
    options.reset_interval_frames = c.reset_frames;
    options.directory_order = DirectoryOrder(c.order, files.size());
    const BuiltLzxChm b = BuildLzxChm(files, options);
    auto spill = std::make_shared<SpillFileState>();
    LzxCounters counts;
    auto tree = MustOpen(b.chm.bytes, Options(d, &counts, c.budget, c.spill ? MemorySpillMaker(spill) : SpillFileMaker{}));
    ASSERT_NE(nullptr, tree);
    const auto read = ReadInTreeOrder(*tree, c.piece);
    ASSERT_EQ(files.size(), read.size());
    for (const FileSpec& f : files) {
      SCOPED_TRACE(f.name);
      const ReadResult& r = read.at(f.name);
      EXPECT_FALSE(r.failed) << r.error;
      EXPECT_TRUE(r.bytes == f.data);
    }
    EXPECT_EQ(b.frames(), counts.section_frames);
    EXPECT_EQ(b.frames(), counts.frames_decoded);
    // Each compressed byte read once: a decoder reads no further than where
    // the next chunk's decoder begins.
    EXPECT_LE(counts.compressed_read, counts.compressed_length);
    if (c.spill) {
      EXPECT_GT(counts.spilled_bytes, 0u);
      EXPECT_EQ(1, spill->made);
    }
   }
  }
}

TEST(LzxSection, DecodesAgainWhatCannotBeKept) {
  struct Case {
    const char* what;
    bool spill;              // a maker is given
    bool make_fails;         // it makes nothing
    uint64_t write_room;     // bytes the spill file takes before a write fails
    bool reads_fail;
  };
  const Case kCases[] = {
      {"no spill file", false, false, UINT64_MAX, false},
      {"the spill file cannot be made", true, true, UINT64_MAX, false},
      {"the disk fills up", true, false, 100u << 10, false},
      {"reading the spill file fails", true, false, UINT64_MAX, true},
  };
  const std::vector<FileSpec> files = SectionFiles();
  const BuiltLzxChm b = BuildInOrder(files, Order::kReverse);
  for (const Decoders& d : kDecoders) {
   for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(d.what) + ", " + c.what);
    auto spill = std::make_shared<SpillFileState>();
    spill->write_room = c.write_room;
    spill->reads_fail = c.reads_fail;
    int makes = 0;
    SpillFileMaker maker;
    if (c.spill) {
      maker = [&, make = MemorySpillMaker(spill)]() -> std::unique_ptr<SpillFile> {
        ++makes;
        return c.make_fails ? nullptr : make();
      };
    }
    LzxCounters counts;
    auto tree = MustOpen(b.chm.bytes, Options(d, &counts, 0, maker));
    ASSERT_NE(nullptr, tree);
    const auto read = ReadInTreeOrder(*tree, 0);
    for (const FileSpec& f : files) {
      SCOPED_TRACE(f.name);
      const ReadResult& r = read.at(f.name);
      EXPECT_FALSE(r.failed) << r.error;
      EXPECT_TRUE(r.bytes == f.data);
    }
    // What could not be kept was decoded again.
    EXPECT_GT(counts.frames_decoded, b.frames());
    // The spill file is made once, and not written again after a failure.
    EXPECT_EQ(c.spill ? 1 : 0, makes);
    if (c.write_room != UINT64_MAX) {
      EXPECT_EQ(1, spill->write_failures);
    }
    if (c.reads_fail) {
      EXPECT_GT(spill->reads, 0);
    }
   }
  }
}

// Reset interval 3 of the section made undecodable (its block type is
// invalid): what lies before it reads, what lies after its end reads, and a
// file that runs into it delivers its bytes before it and fails there,
// whatever the order of the reads.
TEST(LzxSection, DamageEndsAtTheNextResetPoint) {
  const std::vector<FileSpec> files = SectionFiles();
  const std::vector<ByteRange> ranges = Ranges(files);
  const uint64_t bad_begin = 3 * 2 * kFrame, bad_end = 4 * 2 * kFrame;
  // The fixture must have a file running into the damage, one inside it
  // and one running out of it.
  int into = 0, inside = 0, out_of = 0;
  for (const ByteRange& r : ranges) {
    into += r.begin < bad_begin && r.end > bad_begin;
    inside += r.begin >= bad_begin && r.end <= bad_end;
    out_of += r.begin >= bad_begin && r.begin < bad_end && r.end > bad_end;
  }
  ASSERT_TRUE(into > 0 && inside > 0 && out_of > 0);

  for (const Decoders& d : kDecoders) {
   for (Order order : {Order::kSection, Order::kReverse, Order::kShuffled}) {
    for (size_t piece : {size_t{0}, size_t{1000}}) {
      SCOPED_TRACE(std::string(d.what) + ", " + OrderName(order) + ", pieces of " + std::to_string(piece));
      LzxOptions options;
      options.directory_order = DirectoryOrder(order, files.size());
      BuiltLzxChm b = BuildLzxChm(files, options);
      testing_support::Put32(&b.chm.bytes, b.block_headers[3], 0);  // block type 0
      auto tree = MustOpen(b.chm.bytes, Options(d));
      ASSERT_NE(nullptr, tree);
      const auto read = ReadInTreeOrder(*tree, piece);
      for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        const ReadResult& r = read.at(files[i].name);
        if (ranges[i].end <= bad_begin || ranges[i].begin >= bad_end) {
          EXPECT_FALSE(r.failed) << r.error;
          EXPECT_TRUE(r.bytes == files[i].data);
        } else {
          EXPECT_TRUE(r.failed);
          EXPECT_NE(std::string::npos, r.error.find("LZX data damaged")) << r.error;
          const uint64_t before = ranges[i].begin < bad_begin ? bad_begin - ranges[i].begin : 0;
          EXPECT_TRUE(r.bytes == files[i].data.substr(0, before)) << r.bytes.size() << " bytes";
        }
      }
    }
   }
  }
}

// Many small files after a fault in the middle of a long reset interval:
// the fault is found once, and each of them fails at once rather than
// decoding the interval up to the fault again.
TEST(LzxSection, DamageIsFoundOnce) {
  // Reset interval 0 is 8 frames, in blocks of 2; the block of frames 4-5 is
  // damaged. 40 files of 3000 bytes and one of the rest fill frames 4 to 7.
  std::vector<FileSpec> files = {{"/head", std::string(4 * kFrame, 'h')}};
  for (int i = 0; i < 40; ++i) files.push_back({"/f" + std::to_string(100 + i), std::string(3000, 'a' + i % 26)});
  files.push_back({"/g", std::string(4 * kFrame - 40 * 3000, 'g')});
  files.push_back({"/tail", std::string(8 * kFrame, 't')});
  for (const Decoders& d : kDecoders) {
   for (Order order : {Order::kSection, Order::kReverse, Order::kShuffled}) {
    SCOPED_TRACE(std::string(d.what) + ", " + OrderName(order));
    LzxOptions options;
    options.reset_interval_frames = 8;
    options.block_frames = 2;
    options.directory_order = DirectoryOrder(order, files.size());
    BuiltLzxChm b = BuildLzxChm(files, options);
    testing_support::Put32(&b.chm.bytes, b.block_headers[2], 0);
    LzxCounters counts;
    auto tree = MustOpen(b.chm.bytes, Options(d, &counts));
    ASSERT_NE(nullptr, tree);
    const auto read = ReadInTreeOrder(*tree, 0);
    EXPECT_TRUE(read.at("/head").bytes == files.front().data);
    EXPECT_TRUE(read.at("/tail").bytes == files.back().data);
    for (size_t i = 1; i + 1 < files.size(); ++i) EXPECT_TRUE(read.at(files[i].name).failed) << files[i].name;
    // Frames 0-4 at most twice (a decoder coming from a reset point further
    // back gets a second try from the interval's own reset point), frames
    // 8-15 once.
    EXPECT_LE(counts.frames_decoded, 2 * 5 + 8u);
   }
  }
}

// A reset table entry that is wrong sends a decoder that starts there to the
// wrong data. One that is out of order is never used; one that looks right
// but fails at once is passed from below. Every file reads in every order,
// from a store that keeps what was decoded and from one that keeps nothing,
// whose reads decode every byte again under the same rules.
TEST(LzxSection, WrongResetTableEntriesArePassedFromBelow) {
  struct Case {
    const char* what;
    int64_t shift;  // added to the entry of reset interval 3
    int swap_with;  // or: the reset interval whose entry it is swapped with
    bool once;      // each frame decoded once
  };
  const Case kCases[] = {
      {"entry past the next one", 1 << 20, 0, true},
      {"entry two bytes on, in order", 2, 0, false},
      {"entries of intervals 3 and 5 swapped", 0, 5, true},
      {"entries of intervals 3 and 4 swapped", 0, 4, true},
  };
  const std::vector<FileSpec> files = SectionFiles();
  for (const Decoders& d : kDecoders) {
   for (const Case& c : kCases) {
    for (const Store& store : kStores) {
    for (Order order : {Order::kReverse, Order::kShuffled}) {
      SCOPED_TRACE(std::string(d.what) + ", " + c.what + ", " + store.what + ", " + OrderName(order));
      LzxOptions options;
      options.directory_order = DirectoryOrder(order, files.size());
      BuiltLzxChm b = BuildLzxChm(files, options);
      auto entry_of = [&](int interval) { return b.reset_entries_offset + 8 * (interval * 2); };
      auto value_of = [&](int interval) {
        return container::Le64(reinterpret_cast<const uint8_t*>(b.chm.bytes.data() + entry_of(interval)));
      };
      const uint64_t value = value_of(3);
      if (c.swap_with != 0) {
        testing_support::Put64(&b.chm.bytes, entry_of(3), value_of(c.swap_with));
        testing_support::Put64(&b.chm.bytes, entry_of(c.swap_with), value);
      } else {
        testing_support::Put64(&b.chm.bytes, entry_of(3), value + c.shift);
      }
      LzxCounters counts;
      auto tree = MustOpen(b.chm.bytes, Options(d, &counts, store.budget, SpillFor(store)));
      ASSERT_NE(nullptr, tree);
      const auto read = ReadInTreeOrder(*tree, 0);
      for (const FileSpec& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(read.at(f.name).failed) << read.at(f.name).error;
        EXPECT_TRUE(read.at(f.name).bytes == f.data);
      }
      if (store.budget == 0) {
        EXPECT_GT(counts.frames_decoded, b.frames());  // the reads decoded again
      } else if (c.once) {
        EXPECT_EQ(b.frames(), counts.frames_decoded);
      }
    }
    }
   }
  }
}

// Four threads read the streams of one tree at once, each in its own order
// and pieces, while the decoders decode (or the readers decode themselves),
// whatever the store keeps: each thread
// gets every file's bytes. Under ThreadSanitizer this is the check that
// the section may be read from several threads.
TEST(LzxSection, SeveralThreadsReadOneSection) {
  constexpr int kReaders = 4;
  const size_t kPieces[kReaders] = {0, 1000, 777, 4096};
  const std::vector<FileSpec> files = SectionFiles();
  const BuiltLzxChm b = BuildInOrder(files, Order::kShuffled);
  for (const Decoders& d : kDecoders) {
   for (const Store& store : kStores) {
    SCOPED_TRACE(std::string(d.what) + ", " + store.what);
    auto tree = MustOpen(b.chm.bytes, Options(d, nullptr, store.budget, SpillFor(store)));
    ASSERT_NE(nullptr, tree);
    std::vector<StorageTree::Id> children;
    std::string error;
    ASSERT_TRUE(tree->Children(StorageTree::kRoot, &children, &error)) << error;
    std::vector<std::map<std::string, ReadResult>> read(kReaders);
    std::latch all_there(kReaders);
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
      readers.emplace_back([&, t] {
        std::vector<StorageTree::Id> order = children;
        if (t % 2 == 1) std::reverse(order.begin(), order.end());
        all_there.arrive_and_wait();  // all start reading together
        for (StorageTree::Id id : order) {
          const container::Element& e = tree->element(id);
          const size_t piece = kPieces[t] != 0 ? kPieces[t] : std::max<size_t>(1, static_cast<size_t>(e.size));
          read[t]["/" + testing_support::ToUtf8(e.name)] = testing_support::ReadAll(*tree, id, piece);
        }
      });
    }
    for (std::thread& r : readers) r.join();
    for (int t = 0; t < kReaders; ++t) {
      SCOPED_TRACE("reader " + std::to_string(t));
      ASSERT_EQ(files.size(), read[t].size());
      for (const FileSpec& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(read[t].at(f.name).failed) << read[t].at(f.name).error;
        EXPECT_TRUE(read[t].at(f.name).bytes == f.data);
      }
    }
   }
  }
}

// Frames that no file of the tree covers are not decoded: a decoder jumps
// from a reset point to the next where nothing is claimed between.
TEST(LzxSection, WhatNoFileClaimsIsNotDecoded) {
  // "/a" in frames 0-1, an internal file in frames 1-7 (not part of the
  // tree), "/b" in frames 7-8; the reset interval is 2 frames.
  const std::vector<FileSpec> files = {
      {"/a", std::string(40960, 'a')},
      {"::internal", std::string(204800, 'i')},
      {"/b", std::string(40960, 'b')},
  };
  for (const std::vector<size_t>& order : {std::vector<size_t>{2, 0, 1}, std::vector<size_t>{0, 2, 1}}) {
    SCOPED_TRACE(order[0] == 2 ? "/b first" : "/a first");
    LzxOptions options;
    options.directory_order = order;
    const BuiltLzxChm b = BuildLzxChm(files, options);
    LzxCounters counts;
    auto tree = MustOpen(b.chm.bytes, Options(kDecoders[1], &counts));
    ASSERT_NE(nullptr, tree);
    const auto read = ReadInTreeOrder(*tree, 0);
    EXPECT_TRUE(read.at("/a").bytes == files[0].data);
    EXPECT_TRUE(read.at("/b").bytes == files[2].data);
    // "/a": frames 0 and 1; "/b" (245760 to 286720) from the reset point
    // below it, 196608: frames 6, 7 and 8. Frames 2 to 5 are not decoded.
    EXPECT_EQ(9u, b.frames());
    EXPECT_EQ(5u, counts.frames_decoded);
  }
}

}  // namespace
}  // namespace chm
