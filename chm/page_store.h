// Decoded pages of content section 1 kept for the files that will still ask
// for them: in memory up to a budget, beyond it in a spill file made on
// first need. A page is a fixed-size, aligned piece of the section, of
// which only the stretch [begin, end) that claims cover is kept. Each page
// carries the number of claims on it and goes when the last one is given
// up, so that the store holds only bytes that a pending file still needs.
// A page that cannot be kept (no memory, no spill file, a failed write) is
// simply not kept, and the spill file is not tried again after a failure:
// its readers decode the bytes again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "chm/spill_file.h"

namespace chm {

class PageStore {
 public:
  PageStore(size_t page_size, uint64_t memory_budget, SpillFileMaker make_spill);
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // Keeps bytes [begin, end) of page `index`, whose bytes start at `page`,
  // with `claims` claims on it. Returns false when it could not be kept.
  bool Put(uint64_t index, const uint8_t* page, size_t begin, size_t end, uint64_t claims);
  // Copies up to `n` bytes from byte `from` of page `index` into `out` and
  // returns the count copied: 0 when the page is not kept, when `from` lies
  // outside its kept bytes, or when its spill read fails (the page is then
  // dropped).
  size_t Get(uint64_t index, size_t from, void* out, size_t n);
  // Takes one claim off every kept page with index in [first, last).
  void Unclaim(uint64_t first, uint64_t last);

  size_t pages() const { return pages_.size(); }
  uint64_t bytes_in_memory() const { return in_memory_; }
  bool spill_failed() const { return spill_failed_; }

 private:
  struct Page {
    uint64_t claims = 0;
    size_t begin = 0, end = 0;
    std::unique_ptr<uint8_t[]> memory;  // bytes [begin, end); null: in the spill file
    uint64_t slot = 0;                  // its place there, in pages
  };

  void Drop(std::map<uint64_t, Page>::iterator it);
  bool Spill(Page* page, const uint8_t* bytes);

  const size_t page_size_;
  const uint64_t memory_budget_;
  SpillFileMaker make_spill_;
  std::unique_ptr<SpillFile> spill_;
  bool spill_failed_ = false;
  uint64_t spill_slots_ = 0;          // slots the spill file has had
  std::vector<uint64_t> free_slots_;  // of those, the ones free again
  std::map<uint64_t, Page> pages_;
  uint64_t in_memory_ = 0;  // bytes
};

}  // namespace chm
