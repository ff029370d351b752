// Walking one chain of a sector allocation table (the FAT, or the mini FAT
// for the mini stream's sectors). Each table entry holds the number of the
// next sector of its chain, or ENDOFCHAIN after the last one.
//
// The walk is bounded in advance: a chain visits each sector at most once (a
// mark per visited sector), so it takes at most as many steps as there are
// sectors, and a loop ends the walk with a message instead of spinning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace compound {

class ChainWalker {
 public:
  // `table` is the allocation table ("FAT" or "mini FAT" in messages);
  // sectors 0 to sector_count - 1 exist. The chain begins at `start`.
  ChainWalker(const std::vector<uint32_t>* table, const char* table_name, uint32_t sector_count,
              uint32_t start);

  // Stores the chain's next sector in *sector and returns true. Returns false
  // at the end of the chain (error() empty) or at damage (error() names what
  // and where), and keeps returning false from then on.
  bool Next(uint32_t* sector);
  const std::string& error() const { return error_; }
  // Sectors delivered so far.
  uint64_t steps() const { return steps_; }

 private:
  // Accepts `value`, the next sector (read from entry `from` of the table).
  bool Check(uint32_t value, uint32_t from);
  bool Visit(uint32_t sector);

  const std::vector<uint32_t>* table_;
  const char* table_name_;
  uint32_t sector_count_;
  uint32_t current_;
  uint64_t steps_ = 0;
  bool ended_ = false;
  std::string error_;
  // Visited marks: the first few sectors in a short list (most chains are
  // short), then a bit per sector.
  static constexpr size_t kShortChain = 16;
  uint32_t first_[kShortChain];
  std::vector<bool> visited_;
};

}  // namespace compound
