// The store of decoded pages (see page_store.h).
#include "chm/page_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "chm/lzx_counters.h"

namespace chm {

PageStore::PageStore(size_t page_size, uint64_t memory_budget, SpillFileMaker make_spill)
    : page_size_(page_size), memory_budget_(memory_budget), make_spill_(std::move(make_spill)) {}

// Put refuses a zero claim count, an empty stretch, a stretch past the page's end, or an index it
// already keeps. Otherwise the stretch goes to memory if the budget still has room for its n
// bytes, and to the spill file if not. For example, with 64-byte pages and a budget of 128 already
// filled by two pages, a third page kept as [16, 40) writes 24 bytes to the spill file.
bool PageStore::Put(uint64_t index, const uint8_t* page, size_t begin, size_t end, uint64_t claims) {
  if (claims == 0 || begin >= end || end > page_size_ || pages_.count(index) != 0) return false;
  Page p;
  p.claims = claims;
  p.begin = begin;
  p.end = end;
  const size_t n = end - begin;
  // A failed allocation also leaves memory null, so that page falls through to Spill just as an
  // over-budget one does.
  if (in_memory_ + n <= memory_budget_) p.memory.reset(new (std::nothrow) uint8_t[n]);
  if (p.memory != nullptr) {
    std::memcpy(p.memory.get(), page + begin, n);
    in_memory_ += n;
  } else if (!Spill(&p, page + begin)) {
    return false;
  }
  pages_.emplace(index, std::move(p));
  return true;
}

// Each slot is one page_size_ stretch of the spill file, and the kept bytes sit at the same offset
// in it as in the page. So slot 3 of a 64-byte page, kept from 16, is written at 208. Freed slots
// are used before new ones.
bool PageStore::Spill(Page* page, const uint8_t* bytes) {
  if (spill_failed_) return false;
  if (spill_ == nullptr) {
    if (make_spill_) spill_ = make_spill_();
    if (spill_ == nullptr) {
      spill_failed_ = true;
      return false;
    }
  }
  uint64_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = spill_slots_++;
  }
  const size_t n = page->end - page->begin;
  if (!spill_->WriteAt(slot * page_size_ + page->begin, bytes, n)) {
    // A full disk, most likely: keep what is there, write no more.
    spill_failed_ = true;
    free_slots_.push_back(slot);
    return false;
  }
  LzxCounts counts;
  counts.spilled_bytes = n;
  AddLzxCounts(counts);
  page->slot = slot;
  return true;
}

size_t PageStore::Get(uint64_t index, size_t from, void* out, size_t n) {
  auto it = pages_.find(index);
  if (it == pages_.end()) return 0;
  Page& p = it->second;
  if (from < p.begin || from >= p.end) return 0;
  // A read stops at the kept stretch's end: from 30 in [16, 40) with n 100 gives 10 bytes.
  const size_t take = std::min(n, p.end - from);
  if (p.memory != nullptr) {
    std::memcpy(out, p.memory.get() + (from - p.begin), take);
    return take;
  }
  // A page without memory exists only after a successful Spill, so spill_ is set here.
  if (!spill_->ReadAt(p.slot * page_size_ + from, out, take)) {
    Drop(it);
    return 0;
  }
  return take;
}

void PageStore::Unclaim(uint64_t first, uint64_t last) {
  // The next iterator is taken first because Drop erases the current entry.
  for (auto it = pages_.lower_bound(first); it != pages_.end() && it->first < last;) {
    auto next = std::next(it);
    if (--it->second.claims == 0) Drop(it);
    it = next;
  }
}

// This returns the page's bytes to the memory budget or its slot to the free list, where later
// Puts reuse them.
void PageStore::Drop(std::map<uint64_t, Page>::iterator it) {
  Page& p = it->second;
  if (p.memory != nullptr) {
    in_memory_ -= p.end - p.begin;
  } else {
    free_slots_.push_back(p.slot);
  }
  pages_.erase(it);
}

}  // namespace chm
