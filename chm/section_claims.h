// Which bytes of content section 1 the files still to be read will ask for.
// Every file of the tree that lies in the section holds a claim on its range
// [begin, end). As the file is read front to back the claim's begin moves
// up (Advance), and when its reader is done the claim goes (Finish); claims
// only ever shrink. The section's decoder goes through the section once and
// keeps a decoded byte exactly when a claim covers it.
//
// Files may overlap in a damaged directory, so the count of claims on a
// range is answered without visiting the claims one by one: two sorted
// arrays (begins and ends) with Fenwick trees of the finished claims, and
// the few claims that have moved up looked at singly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace chm {

struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;  // one past the last byte; begin >= end is empty
};

class SectionClaims {
 public:
  SectionClaims() = default;
  // One claim per range, numbered as given; empty ranges are never claimed.
  explicit SectionClaims(const std::vector<ByteRange>& ranges);

  size_t size() const { return ranges_.size(); }
  // How many claims cover some byte of [a, b).
  uint64_t Count(uint64_t a, uint64_t b) const;
  // The first byte of [a, b) that a claim covers; b when there is none.
  uint64_t FirstClaimed(uint64_t a, uint64_t b) const;
  // One past the last byte of [a, b) that a claim covers; a when there is none.
  uint64_t EndOfClaimed(uint64_t a, uint64_t b) const;

  // What a claim gave up: its old begin, its new begin (its end when it
  // finished), and whether it finished.
  struct GivenUp {
    uint64_t from = 0;
    uint64_t to = 0;
    bool finished = false;
  };
  // Claim `id` needs no byte before `to` any more. Finishes it at its end.
  // Nothing happens for an unknown or finished claim, or a `to` not ahead.
  GivenUp Advance(size_t id, uint64_t to);
  // Claim `id` needs nothing more.
  GivenUp Finish(size_t id);

 private:
  // A Fenwick tree of counts over positions 0..n-1.
  class Counts {
   public:
    explicit Counts(size_t n = 0) : tree_(n + 1, 0) {}
    void Add(size_t pos) {
      for (size_t i = pos + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    }
    // Sum over positions [0, n).
    uint64_t Prefix(size_t n) const {
      uint64_t s = 0;
      for (size_t i = n; i > 0; i -= i & (~i + 1)) s += tree_[i];
      return s;
    }

   private:
    std::vector<uint64_t> tree_;
  };

  std::vector<ByteRange> ranges_;
  std::vector<uint64_t> need_;  // per claim: the first byte it still needs
  std::vector<bool> finished_;
  // Begins and ends in ascending order, and where each claim sits in them.
  std::vector<uint64_t> begins_, ends_;
  std::vector<size_t> begin_slot_, end_slot_;
  Counts finished_by_begin_, finished_by_end_;
  std::set<size_t> moved_;  // unfinished claims whose begin has moved up
};

}  // namespace chm
