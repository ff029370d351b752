// The store of decoded pages: the memory budget, then the spill file; only
// the kept stretch of a page answers; a page goes with its last claim; and
// what happens when the spill file cannot be made, written or read.
#include "chm/page_store.h"

#include <gtest/gtest.h>

#include "tests/chm_test_util.h"

namespace chm {
namespace {

using testing_support::MemorySpillMaker;
using testing_support::SpillFileState;

constexpr size_t kPage = 64;

std::string Page(char fill) {
  std::string p(kPage, fill);
  for (size_t i = 0; i < kPage; ++i) p[i] = static_cast<char>(fill + i % 7);
  return p;
}

std::string Get(PageStore& store, uint64_t index, size_t from, size_t n) {
  std::string out(n, '\0');
  out.resize(store.Get(index, from, out.data(), n));
  return out;
}

TEST(PageStore, MemoryFirstThenTheSpillFile) {
  auto spill = std::make_shared<SpillFileState>();
  PageStore store(kPage, 2 * kPage, MemorySpillMaker(spill));
  const std::string a = Page('a'), b = Page('b'), c = Page('c');
  ASSERT_TRUE(store.Put(10, reinterpret_cast<const uint8_t*>(a.data()), 0, kPage, 1));
  ASSERT_TRUE(store.Put(11, reinterpret_cast<const uint8_t*>(b.data()), 0, kPage, 1));
  EXPECT_EQ(0, spill->made);  // both in memory
  ASSERT_TRUE(store.Put(12, reinterpret_cast<const uint8_t*>(c.data()), 16, 40, 2));
  EXPECT_EQ(1, spill->made);
  EXPECT_EQ(24u, spill->written);  // only the kept stretch
  EXPECT_EQ(2 * kPage, store.bytes_in_memory());

  struct Case {
    uint64_t index;
    size_t from, n;
    std::string expect;
  };
  const Case kCases[] = {
      {10, 0, kPage, a},
      {11, 60, 10, b.substr(60)},          // cut at the page's end
      {12, 16, 24, c.substr(16, 24)},      // from the spill file
      {12, 30, 100, c.substr(30, 10)},     // cut at the kept stretch's end
      {12, 15, 5, ""},                     // before the kept stretch
      {12, 40, 5, ""},                     // after it
      {13, 0, 5, ""},                      // never kept
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(std::to_string(k.index) + " from " + std::to_string(k.from));
    EXPECT_EQ(k.expect, Get(store, k.index, k.from, k.n));
  }
  EXPECT_FALSE(store.Put(10, reinterpret_cast<const uint8_t*>(c.data()), 0, kPage, 1));  // kept already
  EXPECT_FALSE(store.Put(20, reinterpret_cast<const uint8_t*>(c.data()), 0, kPage, 0));  // nobody claims it
}

TEST(PageStore, APageGoesWithItsLastClaim) {
  PageStore store(kPage, 4 * kPage, {});
  const std::string a = Page('a');
  for (uint64_t i = 0; i < 4; ++i) ASSERT_TRUE(store.Put(i, reinterpret_cast<const uint8_t*>(a.data()), 0, kPage, i + 1));
  store.Unclaim(0, 3);  // pages 0, 1, 2 lose one claim each
  EXPECT_EQ("", Get(store, 0, 0, 4));
  EXPECT_EQ(a.substr(0, 4), Get(store, 1, 0, 4));
  store.Unclaim(1, 100);
  EXPECT_EQ("", Get(store, 1, 0, 4));
  EXPECT_EQ(a.substr(0, 4), Get(store, 2, 0, 4));
  EXPECT_EQ(a.substr(0, 4), Get(store, 3, 0, 4));
  EXPECT_EQ(2u, store.pages());
  // Memory freed by the pages that went takes new ones again.
  EXPECT_EQ(2 * kPage, store.bytes_in_memory());
  ASSERT_TRUE(store.Put(7, reinterpret_cast<const uint8_t*>(a.data()), 0, kPage, 1));
  ASSERT_TRUE(store.Put(8, reinterpret_cast<const uint8_t*>(a.data()), 0, kPage, 1));
  EXPECT_FALSE(store.Put(9, reinterpret_cast<const uint8_t*>(a.data()), 0, kPage, 1));  // full, no spill file
}

TEST(PageStore, SpillFileFailures) {
  const std::string a = Page('a');
  const uint8_t* data = reinterpret_cast<const uint8_t*>(a.data());
  {
    SCOPED_TRACE("cannot be made: tried once");
    int makes = 0;
    PageStore store(kPage, 0, [&]() -> std::unique_ptr<SpillFile> {
      ++makes;
      return nullptr;
    });
    EXPECT_FALSE(store.Put(0, data, 0, kPage, 1));
    EXPECT_FALSE(store.Put(1, data, 0, kPage, 1));
    EXPECT_EQ(1, makes);
    EXPECT_TRUE(store.spill_failed());
  }
  {
    SCOPED_TRACE("a write fails: what was written stays, nothing more is written");
    auto spill = std::make_shared<SpillFileState>();
    spill->write_room = 2 * kPage;
    PageStore store(kPage, 0, MemorySpillMaker(spill));
    EXPECT_TRUE(store.Put(0, data, 0, kPage, 1));
    EXPECT_TRUE(store.Put(1, data, 0, kPage, 1));
    EXPECT_FALSE(store.Put(2, data, 0, kPage, 1));
    spill->write_room = UINT64_MAX;
    EXPECT_FALSE(store.Put(3, data, 0, kPage, 1));
    EXPECT_EQ(1, spill->write_failures);
    EXPECT_EQ(a, Get(store, 1, 0, kPage));
  }
  {
    SCOPED_TRACE("a read fails: the page goes");
    auto spill = std::make_shared<SpillFileState>();
    PageStore store(kPage, 0, MemorySpillMaker(spill));
    EXPECT_TRUE(store.Put(0, data, 0, kPage, 1));
    spill->reads_fail = true;
    EXPECT_EQ("", Get(store, 0, 0, kPage));
    EXPECT_EQ(0u, store.pages());
  }
}

}  // namespace
}  // namespace chm
