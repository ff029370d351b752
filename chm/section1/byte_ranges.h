// Ranges of section offsets, and look-ups in sorted lists of them: the
// claimed bytes, a chunk's parts, what a chunk lost or could not keep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace chm {

struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;  // one past the last byte; begin >= end is empty
};

// In `ranges`, sorted and disjoint records with `begin` and `end`: the one
// that holds `offset`, or ranges.end().
template <typename Ranges>
auto RangeHolding(const Ranges& ranges, uint64_t offset) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), offset,
                             [](uint64_t x, const auto& r) { return x < r.begin; });
  if (it == ranges.begin() || offset >= std::prev(it)->end) return ranges.end();
  return std::prev(it);
}

// The begin of the first of those ranges that begins after `offset`, or
// `limit` when that is lower or there is none.
template <typename Ranges>
uint64_t NextRangeBegin(const Ranges& ranges, uint64_t offset, uint64_t limit) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), offset,
                             [](uint64_t x, const auto& r) { return x < r.begin; });
  return it == ranges.end() ? limit : std::min(limit, it->begin);
}

}  // namespace chm
