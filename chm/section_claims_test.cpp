// Claims on section 1 against a model that looks at every claim: ranges
// that overlap, nest, repeat, touch and are empty, moved up and finished in
// a random order, with every query checked after every step.
#include "chm/section_claims.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace chm {
namespace {

// The same claims, kept one by one.
struct Model {
  std::vector<ByteRange> ranges;
  std::vector<uint64_t> need;
  std::vector<bool> finished;

  explicit Model(const std::vector<ByteRange>& r) : ranges(r), need(r.size()), finished(r.size()) {
    for (size_t i = 0; i < r.size(); ++i) {
      need[i] = r[i].begin;
      finished[i] = r[i].begin >= r[i].end;
    }
  }
  bool Covers(size_t i, uint64_t x) const { return !finished[i] && need[i] <= x && x < ranges[i].end; }
  uint64_t Count(uint64_t a, uint64_t b) const {
    uint64_t n = 0;
    for (size_t i = 0; i < ranges.size(); ++i) n += !finished[i] && need[i] < b && ranges[i].end > a && a < b;
    return n;
  }
  uint64_t FirstClaimed(uint64_t a, uint64_t b) const {
    for (uint64_t x = a; x < b; ++x)
      for (size_t i = 0; i < ranges.size(); ++i)
        if (Covers(i, x)) return x;
    return b;
  }
  uint64_t EndOfClaimed(uint64_t a, uint64_t b) const {
    for (uint64_t x = b; x > a; --x)
      for (size_t i = 0; i < ranges.size(); ++i)
        if (Covers(i, x - 1)) return x;
    return a;
  }
};

TEST(SectionClaims, AgreesWithEveryClaimLookedAtSingly) {
  uint32_t x = 7;
  auto next = [&](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<ByteRange> ranges;
    const size_t n = 1 + next(12);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t begin = next(60);
      ranges.push_back({begin, begin + next(30)});  // some empty
    }
    if (round % 4 == 0) ranges.push_back(ranges.front());  // the same range twice
    SectionClaims claims(ranges);
    Model model(ranges);
    for (int step = 0; step < 30; ++step) {
      const uint64_t a = next(100), b = a + next(40);
      ASSERT_EQ(model.Count(a, b), claims.Count(a, b)) << a << " " << b;
      ASSERT_EQ(model.FirstClaimed(a, b), claims.FirstClaimed(a, b)) << a << " " << b;
      ASSERT_EQ(model.EndOfClaimed(a, b), claims.EndOfClaimed(a, b)) << a << " " << b;
      // Move a claim up (sometimes to or past its end, sometimes back,
      // which does nothing), or finish it.
      const size_t id = next(static_cast<uint32_t>(ranges.size() + 1));  // one past: unknown
      const bool finish = next(4) == 0;
      const uint64_t to = next(100);
      const SectionClaims::GivenUp g = finish ? claims.Finish(id) : claims.Advance(id, to);
      if (id >= ranges.size() || model.finished[id] || (!finish && to <= model.need[id])) {
        EXPECT_FALSE(g.finished);
        EXPECT_GE(g.from, g.to);  // nothing given up
        continue;
      }
      EXPECT_EQ(model.need[id], g.from);
      if (finish || to >= ranges[id].end) {
        EXPECT_TRUE(g.finished);
        EXPECT_EQ(ranges[id].end, g.to);
        model.finished[id] = true;
      } else {
        EXPECT_FALSE(g.finished);
        EXPECT_EQ(to, g.to);
        model.need[id] = to;
      }
    }
  }
}

}  // namespace
}  // namespace chm
