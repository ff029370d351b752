// The store of decoded claimed bytes (see decoded_store.h).
#include "chm/section1/decoded_store.h"

#include <algorithm>
#include <cstring>

namespace chm {
namespace {

// The memory part is capped at this total, so a large budget never asks for more memory than the
// claims fill.
uint64_t Total(const std::vector<ByteRange>& claimed) {
  uint64_t total = 0;
  for (const ByteRange& r : claimed) total += r.end - r.begin;
  return total;
}

}  // namespace

DecodedStore::DecodedStore(std::vector<ByteRange> claimed, uint64_t memory_budget, StoreMemoryMaker make_memory,
                           SpillFileMaker make_spill, LzxCounters* counters)
    : claimed_(std::move(claimed)),
      in_memory_(std::min(memory_budget, Total(claimed_))),
      counters_(counters),
      make_memory_(std::move(make_memory)),
      make_spill_(std::move(make_spill)) {
  // Each claimed range starts where the ranges before it end. Claims [100, 150) and [300, 320)
  // start at 0 and 50, so offset 310 lies at 60.
  uint64_t pos = 0;
  positions_.reserve(claimed_.size());
  for (const ByteRange& r : claimed_) {
    positions_.push_back(pos);
    pos += r.end - r.begin;
  }
}

uint64_t DecodedStore::ClaimedEnd(uint64_t offset) const {
  auto it = RangeHolding(claimed_, offset);
  return it == claimed_.end() ? offset : it->end;
}

uint64_t DecodedStore::Position(uint64_t offset) const {
  // Offsets must lie inside a claimed range, so that k names the range that holds them.
  const size_t k = static_cast<size_t>(RangeHolding(claimed_, offset) - claimed_.begin());
  return positions_[k] + (offset - claimed_[k].begin);
}

// Because of memory_tried_, the maker is called at most once, and a failure leaves bytes_ null
// from then on. Get passes make false, so a read never makes the memory.
uint8_t* DecodedStore::Memory(bool make) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes_ == nullptr && make && !memory_tried_ && in_memory_ > 0) {
    memory_tried_ = true;
    if (make_memory_) memory_ = make_memory_(static_cast<size_t>(in_memory_));
    if (memory_ != nullptr) bytes_ = memory_->bytes();
  }
  return bytes_;
}

bool DecodedStore::SpillWrite(uint64_t pos, const uint8_t* bytes, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spill_failed_) return false;
  if (spill_ == nullptr) {
    if (make_spill_) spill_ = make_spill_();
    if (spill_ == nullptr) {
      spill_failed_ = true;
      return false;
    }
  }
  // The spill file holds only store positions from in_memory_ up, so position in_memory_ is its
  // byte 0.
  if (!spill_->WriteAt(pos - in_memory_, bytes, n)) {
    spill_failed_ = true;
    return false;
  }
  if (counters_ != nullptr) counters_->spilled_bytes += n;
  return true;
}

bool DecodedStore::Put(uint64_t offset, const uint8_t* bytes, size_t n) {
  uint64_t pos = Position(offset);
  bool kept = true;
  // Bytes that straddle the memory's end are split. With in_memory_ 60, pos 50 and n 20, 10 bytes
  // go to memory and 10 to spill offset 0.
  if (pos < in_memory_) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, in_memory_ - pos));
    if (uint8_t* memory = Memory(true))
      std::memcpy(memory + pos, bytes, take);
    else
      kept = false;
    pos += take;
    bytes += take;
    n -= take;
  }
  // The spill part is written even when the memory part was not, and the result is false if either
  // failed.
  return (n == 0 || SpillWrite(pos, bytes, n)) && kept;
}

bool DecodedStore::Get(uint64_t offset, uint8_t* out, size_t n) {
  uint64_t pos = Position(offset);
  if (pos < in_memory_) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, in_memory_ - pos));
    const uint8_t* memory = Memory(false);
    if (memory == nullptr) return false;
    std::memcpy(out, memory + pos, take);
    pos += take;
    out += take;
    n -= take;
  }
  if (n == 0) return true;
  // The lock is needed because a concurrent Put may be making or writing spill_.
  std::lock_guard<std::mutex> lock(mutex_);
  return spill_ != nullptr && spill_->ReadAt(pos - in_memory_, out, n);
}

}  // namespace chm
