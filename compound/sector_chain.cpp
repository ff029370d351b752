// Walking one chain of a sector allocation table.
#include "compound/sector_chain.h"

#include <algorithm>

#include "compound/cfb_format.h"

namespace compound {

using cfb::kEndOfChain;
using cfb::kMaxRegSect;

ChainWalker::ChainWalker(const std::vector<uint32_t>* table, const char* table_name,
                         uint32_t sector_count, uint32_t start)
    : table_(table), table_name_(table_name), sector_count_(sector_count), current_(start) {}

// Ends the walk in every case but an accepted sector: ENDOFCHAIN leaves error_ empty, and each
// other failure fills error_. Either way ended_ makes later Next calls return false.
bool ChainWalker::Check(uint32_t value, uint32_t from) {
  if (value == kEndOfChain) {
    ended_ = true;
    return false;
  }
  // Messages are built only when something is wrong: this runs once per sector.
  auto where = [&] {
    // With steps_ at 0 the value is the start sector itself, so `from` is not used.
    return steps_ == 0 ? std::string(table_name_) + " chain start"
                       : std::string(table_name_) + "[" + std::to_string(from) + "]";
  };
  if (value > kMaxRegSect) {
    error_ = where() + ": " + cfb::SectorText(value) +
             (steps_ == 0 ? " where a chain should start" : " inside a chain");
  } else if (value >= sector_count_) {
    error_ = where() + ": sector " + cfb::Hex(value) + " out of range (" +
             std::to_string(sector_count_) + " sectors)";
  } else if (!Visit(value)) {
    error_ = where() + ": sector " + cfb::Hex(value) + " already in this chain (a loop)";
  } else {
    return true;
  }
  ended_ = true;
  return false;
}

// Uses first_ for the first kShortChain sectors, scanning it for a repeat. On step 16, first_
// holds entries 0 to 15, and their marks are copied into visited_ before it takes over.
bool ChainWalker::Visit(uint32_t sector) {
  // A chain that visits every sector once has at most sector_count_ steps;
  // the marks stop it at the first repeat.
  if (steps_ < kShortChain && visited_.empty()) {
    if (std::find(first_, first_ + steps_, sector) != first_ + steps_) return false;
    first_[steps_] = sector;
    return true;
  }
  if (visited_.empty()) {
    visited_.assign(sector_count_, false);
    for (uint32_t s : first_) visited_[s] = true;
  }
  if (visited_[sector]) return false;
  visited_[sector] = true;
  return true;
}

bool ChainWalker::Next(uint32_t* sector) {
  if (ended_) return false;
  uint32_t value;
  // The start sector is checked directly; later steps read the table entry of the sector just
  // delivered.
  if (steps_ == 0) {
    if (!Check(current_, 0)) return false;
    value = current_;
  } else {
    // The table can be shorter than sector_count_ when the DIFAT locates fewer FAT sectors, so the
    // index is checked before it is read.
    if (current_ >= table_->size()) {
      error_ = std::string(table_name_) + " has no entry for sector " + cfb::Hex(current_) + " (" +
               std::to_string(table_->size()) + " entries)";
      ended_ = true;
      return false;
    }
    value = (*table_)[current_];
    if (!Check(value, current_)) return false;
  }
  current_ = value;
  ++steps_;
  *sector = value;
  return true;
}

}  // namespace compound
