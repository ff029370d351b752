// Claims on content section 1 (see section_claims.h).
#include "chm/section_claims.h"

#include <algorithm>
#include <numeric>

namespace chm {

SectionClaims::SectionClaims(const std::vector<ByteRange>& ranges)
    : ranges_(ranges),
      need_(ranges.size()),
      finished_(ranges.size(), false),
      begins_(ranges.size()),
      ends_(ranges.size()),
      begin_slot_(ranges.size()),
      end_slot_(ranges.size()),
      finished_by_begin_(ranges.size()),
      finished_by_end_(ranges.size()) {
  const size_t n = ranges.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return ranges[x].begin < ranges[y].begin; });
  for (size_t slot = 0; slot < n; ++slot) {
    begins_[slot] = ranges[order[slot]].begin;
    begin_slot_[order[slot]] = slot;
  }
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return ranges[x].end < ranges[y].end; });
  for (size_t slot = 0; slot < n; ++slot) {
    ends_[slot] = ranges[order[slot]].end;
    end_slot_[order[slot]] = slot;
  }
  for (size_t id = 0; id < n; ++id) {
    need_[id] = ranges[id].begin;
    if (ranges[id].begin >= ranges[id].end) Finish(id);
  }
}

uint64_t SectionClaims::Count(uint64_t a, uint64_t b) const {
  if (a >= b) return 0;
  // Unfinished claims whose whole range starts before b, less those that
  // end at or before a (which start before b too): the ranges meeting [a, b).
  const size_t begin_before_b = static_cast<size_t>(std::lower_bound(begins_.begin(), begins_.end(), b) - begins_.begin());
  const size_t end_by_a = static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), a) - ends_.begin());
  uint64_t count = (begin_before_b - finished_by_begin_.Prefix(begin_before_b)) -
                   (end_by_a - finished_by_end_.Prefix(end_by_a));
  // A claim that has moved up past b no longer meets [a, b).
  for (size_t id : moved_) {
    const ByteRange& r = ranges_[id];
    if (r.begin < b && r.end > a && need_[id] >= b) --count;
  }
  return count;
}

uint64_t SectionClaims::FirstClaimed(uint64_t a, uint64_t b) const {
  if (Count(a, b) == 0) return b;
  // Count(a, x) grows with x: find the least x with Count(a, x) > 0; the
  // byte x - 1 is the first claimed one.
  uint64_t lo = a, hi = b;  // Count(a, lo) == 0 < Count(a, hi)
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (Count(a, mid) > 0)
      hi = mid;
    else
      lo = mid;
  }
  return hi - 1;
}

uint64_t SectionClaims::EndOfClaimed(uint64_t a, uint64_t b) const {
  if (Count(a, b) == 0) return a;
  // Count(x, b) shrinks as x grows: find the greatest x with Count(x, b) > 0;
  // the byte x is the last claimed one.
  uint64_t lo = a, hi = b;  // Count(lo, b) > 0 == Count(hi, b)
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (Count(mid, b) > 0)
      lo = mid;
    else
      hi = mid;
  }
  return lo + 1;
}

SectionClaims::GivenUp SectionClaims::Advance(size_t id, uint64_t to) {
  GivenUp g;
  if (id >= ranges_.size() || finished_[id] || to <= need_[id]) return g;
  if (to >= ranges_[id].end) return Finish(id);
  g.from = need_[id];
  g.to = to;
  need_[id] = to;
  moved_.insert(id);
  return g;
}

SectionClaims::GivenUp SectionClaims::Finish(size_t id) {
  GivenUp g;
  if (id >= ranges_.size() || finished_[id]) return g;
  g.from = need_[id];
  g.to = ranges_[id].end;
  g.finished = true;
  finished_[id] = true;
  need_[id] = ranges_[id].end;
  finished_by_begin_.Add(begin_slot_[id]);
  finished_by_end_.Add(end_slot_[id]);
  moved_.erase(id);
  return g;
}

}  // namespace chm
