// The plan of section 1: which chunks the decoders take, where each begins,
// and which claimed bytes no decoder can reach, for layouts that are whole
// and layouts whose reset table is damaged or short.
#include "chm/section1/lzx_plan.h"

#include <gtest/gtest.h>


#include <string>
#include <vector>

namespace chm {
namespace {

constexpr uint64_t kI = 2 * kLzxFrameSize;  // the reset interval of these layouts

// A section of `intervals` reset intervals; `starts` marks the intervals
// whose reset table entry looks right ('s'), is there but looks wrong ('w'),
// or is missing ('-', past the table's end).
LzxLayout Layout(const std::string& starts, bool span_info) {
  LzxLayout l;
  l.reset_interval = kI;
  l.length = starts.size() * kI;
  l.has_span_info = span_info;
  for (char c : starts) {
    if (c == '-') break;
    l.reset_entries += kI / kLzxFrameSize;
    l.reset_offsets.push_back(0);
    l.starts.push_back(c == 's');
    const uint64_t k = l.starts.size() - 1;
    l.last_start.push_back(c == 's' ? k : k > 0 ? l.last_start[k - 1] : LzxLayout::kNone);
  }
  return l;
}

std::string Describe(const LzxPlan& plan) {
  std::string out;
  for (const LzxChunk& c : plan.chunks) out += "[" + std::to_string(c.begin / kI) + "," + std::to_string(c.end / kI) + ")";
  for (const LzxLoss& u : plan.unreachable)
    out += " lost " + std::to_string(u.begin / kI) + "-" + std::to_string(u.end / kI);
  return out;
}

TEST(LzxPlan, ChunksBeginAtStartPoints) {
  struct Case {
    const char* what;
    std::string starts;
    bool span_info;
    std::vector<ByteRange> claims;  // in intervals
    const char* plan;               // chunks in intervals, then what is lost
  };
  const Case kCases[] = {
      {"whole section: a chunk at every start point", "ssss", true, {{0, 4}}, "[0,1)[1,2)[2,3)[3,4)"},
      {"a gap with a start point: a new chunk", "ssssssssss", true, {{0, 1}, {5, 6}}, "[0,1)[5,6)"},
      {"the interval's entry looks wrong: from the start point below", "sssswwssss", true, {{0, 1}, {5, 6}},
       "[0,1)[3,6)"},
      {"no start point in the gap: the decoder goes on", "swwwssssss", true, {{0, 1}, {3, 4}}, "[0,4)"},
      {"a chunk goes on where no start point is", "swwswwssss", true, {{0, 6}}, "[0,3)[3,6)"},
      {"no entries but span info: one decoder from the start", "----------", true, {{0, 10}}, "[0,10)"},
      {"no entries and no span info: nothing", "----------", false, {{2, 3}}, " lost 2-3"},
      {"past a short table: the decoder goes on", "ss--------", false, {{1, 4}}, "[1,4)"},
      {"past a short table after a gap: from its last start point", "ss--------", false, {{0, 1}, {5, 6}},
       "[0,1)[1,6)"},
      {"no start point below: the interval's own entry", "wwssssssss", true, {{1, 2}}, "[1,2)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<ByteRange> claims;
    for (const ByteRange& r : c.claims) claims.push_back({r.begin * kI, r.end * kI});
    const LzxPlan plan = PlanSection(Layout(c.starts, c.span_info), claims);
    EXPECT_EQ(c.plan, Describe(plan));
  }
}

// The claims become parts of the chunks: merged where they touch, cut to
// the section, each part inside one interval's chunk.
TEST(LzxPlan, PartsAreTheUnionOfTheClaims) {
  const LzxLayout l = Layout("ssss", true);
  const LzxPlan plan =
      PlanSection(l, {{100, 200}, {150, 300}, {300, 400}, {kI - 10, kI + 10}, {4 * kI - 5, ~uint64_t{0}}});
  ASSERT_EQ(3u, plan.claimed.size());
  EXPECT_EQ(100u, plan.claimed[0].begin);
  EXPECT_EQ(400u, plan.claimed[0].end);
  EXPECT_EQ(4 * kI, plan.claimed[2].end);
  ASSERT_EQ(3u, plan.chunks.size());  // intervals 0, 1 and 3
  ASSERT_EQ(2u, plan.chunks[0].parts.size());
  EXPECT_EQ(kI, plan.chunks[0].parts[1].end);
  EXPECT_EQ(kI + 10, plan.chunks[1].parts[0].end);
  EXPECT_EQ(3 * kI, plan.chunks[2].begin);
}

}  // namespace
}  // namespace chm
