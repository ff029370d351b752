// The store of decoded claimed bytes: what is put comes back, wherever the
// memory budget cuts the claimed ranges (inside a range, inside a piece,
// nothing in memory, everything in memory), and what cannot be kept (no
// memory, no spill file, a full disk) is reported rather than lost without
// a word.
#include "chm/section1/decoded_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/chm_test_util.h"

namespace chm {
namespace {

using testing_support::MemorySpillMaker;
using testing_support::SpillFileState;

// Claimed ranges with gaps between, some 600 KB in all.
const std::vector<ByteRange> kClaimed = {{1000, 201000}, {300000, 300001}, {400000, 800000}};

uint8_t ByteAt(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 11)); }

// Puts every claimed range in pieces of `piece` bytes.
std::vector<bool> PutAll(DecodedStore* store, size_t piece) {
  std::vector<bool> kept;
  std::vector<uint8_t> buf(piece);
  for (const ByteRange& r : kClaimed) {
    for (uint64_t at = r.begin; at < r.end; at += piece) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, r.end - at));
      for (size_t i = 0; i < n; ++i) buf[i] = ByteAt(at + i);
      kept.push_back(store->Put(at, buf.data(), n));
    }
  }
  return kept;
}

TEST(DecodedStore, GivesBackWhatWasPutWhereverTheBudgetCuts) {
  struct Case {
    const char* what;
    uint64_t budget;
    size_t piece;
  };
  const Case kCases[] = {
      {"nothing in memory", 0, 65536},
      {"the budget inside the first range", 100000, 65536},
      {"the budget at a block's end", 256u << 10, 4096},
      {"the budget inside a piece", 262145, 100000},
      {"everything in memory", 8u << 20, 65536},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto spill = std::make_shared<SpillFileState>();
    DecodedStore store(kClaimed, c.budget, &MakePlainMemory, MemorySpillMaker(spill), nullptr);
    for (bool kept : PutAll(&store, c.piece)) EXPECT_TRUE(kept);
    for (const ByteRange& r : kClaimed) {
      std::vector<uint8_t> got(static_cast<size_t>(r.end - r.begin));
      ASSERT_TRUE(store.Get(r.begin, got.data(), got.size()));
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(ByteAt(r.begin + i), got[i]) << r.begin + i;
      EXPECT_EQ(r.end, store.ClaimedEnd(r.begin + 1));
    }
    // The spill file holds what memory does not, no more.
    const uint64_t total = 200000 + 1 + 400000;
    EXPECT_EQ(total - std::min(total, c.budget), spill->written);
    EXPECT_EQ(spill->written > 0 ? 1 : 0, spill->made);
  }
  DecodedStore store(kClaimed, 0, &MakePlainMemory, {}, nullptr);
  EXPECT_EQ(250000u, store.ClaimedEnd(250000));  // between claimed ranges
}

TEST(DecodedStore, ReportsWhatItCannotKeep) {
  // No spill file: what memory does not take is not kept, and says so.
  DecodedStore no_spill(kClaimed, 100000, &MakePlainMemory, {}, nullptr);
  const std::vector<bool> kept = PutAll(&no_spill, 50000);
  EXPECT_TRUE(kept.front());
  EXPECT_FALSE(kept.back());
  // Memory that cannot be had: what it would hold is not kept, and it is
  // asked for once.
  int asked = 0;
  auto no_memory_maker = [&asked](size_t) -> std::unique_ptr<StoreMemory> {
    ++asked;
    return nullptr;
  };
  DecodedStore no_memory(kClaimed, 100000, no_memory_maker, {}, nullptr);
  const std::vector<bool> none = PutAll(&no_memory, 50000);
  EXPECT_FALSE(none.front());
  EXPECT_FALSE(none[1]);
  EXPECT_EQ(1, asked);
  // A spill file that fills up is not written again.
  auto spill = std::make_shared<SpillFileState>();
  spill->write_room = 120000;
  DecodedStore full(kClaimed, 0, &MakePlainMemory, MemorySpillMaker(spill), nullptr);
  const std::vector<bool> put = PutAll(&full, 50000);
  EXPECT_TRUE(put[0] && put[1]);
  EXPECT_FALSE(put[2]);
  EXPECT_FALSE(put.back());
  EXPECT_EQ(1, spill->write_failures);
  uint8_t first[10];
  ASSERT_TRUE(full.Get(1000, first, sizeof first));
  EXPECT_EQ(ByteAt(1009), first[9]);
}

}  // namespace
}  // namespace chm
