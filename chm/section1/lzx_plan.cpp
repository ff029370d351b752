// Planning the decoding of section 1 (see lzx_plan.h).
#include "chm/section1/lzx_plan.h"

#include <algorithm>

#include "chm/chm_headers.h"

namespace chm {
namespace {

// Sorted, merged, cut to the section.
std::vector<ByteRange> Union(std::vector<ByteRange> ranges, uint64_t length) {
  for (ByteRange& r : ranges) {
    r.end = std::min(r.end, length);
    r.begin = std::min(r.begin, r.end);
  }
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  std::vector<ByteRange> out;
  for (const ByteRange& r : ranges) {
    if (r.begin >= r.end) continue;
    if (!out.empty() && r.begin <= out.back().end)
      out.back().end = std::max(out.back().end, r.end);
    else
      out.push_back(r);
  }
  return out;
}

class Planner {
 public:
  Planner(const LzxLayout& l, LzxPlan* plan) : l_(l), plan_(plan) {}

  // Adds the claimed bytes [at, end) of the interval that begins at `interval`.
  void Add(uint64_t interval, uint64_t at, uint64_t end) {
    const uint64_t interval_end = std::min(interval + l_.reset_interval, l_.length);
    LzxChunk* cur = plan_->chunks.empty() ? nullptr : &plan_->chunks.back();
    if (cur != nullptr && cur->end > interval) {
      // Step 1. An interval the current chunk already holds.
    } else if (cur != nullptr && cur->end == interval) {
      // Step 2. The next interval: a new chunk at a start point, else the
      // current decoder goes on.
      if (l_.IsStart(interval)) cur = Open(interval);
      cur->end = interval_end;
    } else {
      // Step 3. Past a gap: the current decoder goes on through it when no
      // start point lies between, else a new one starts at the last start
      // point below, or, with none, from the interval's own entry.
      const uint64_t start = l_.LastStartAtOrBelow(interval);
      if (start != LzxLayout::kNone && cur != nullptr && start < cur->end) {
        cur->end = interval_end;
      } else if (start != LzxLayout::kNone || l_.HasEntryFor(interval)) {
        cur = Open(start != LzxLayout::kNone ? start : interval);
        cur->end = interval_end;
      } else {
        Lose(at, end, "no reset point to start decoding from");
        return;
      }
    }
    std::vector<ByteRange>& parts = cur->parts;
    if (!parts.empty() && parts.back().end == at)
      parts.back().end = end;
    else
      parts.push_back({at, end});
  }

  void Lose(uint64_t at, uint64_t end, const std::string& why) {
    plan_->unreachable.push_back({at, end, "section 1 offset " + Hex(at) + ": " + why});
  }

 private:
  LzxChunk* Open(uint64_t begin) {
    plan_->chunks.push_back(LzxChunk{begin, begin, {}});
    return &plan_->chunks.back();
  }

  const LzxLayout& l_;
  LzxPlan* plan_;
};

}  // namespace

LzxPlan PlanSection(const LzxLayout& layout, std::vector<ByteRange> claims) {
  LzxPlan plan;
  plan.claimed = Union(std::move(claims), layout.length);
  Planner planner(layout, &plan);
  for (const ByteRange& r : plan.claimed) {
    for (uint64_t at = r.begin; at < r.end;) {
      const uint64_t interval = layout.ResetPointBelow(at);
      const uint64_t end = std::min(r.end, interval + layout.reset_interval);
      planner.Add(interval, at, end);
      at = end;
    }
  }
  return plan;
}

}  // namespace chm
