// The store of decoded claimed bytes (see decoded_store.h).
#include "chm/decoded_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace chm {
namespace {

// Sums the lengths of all claimed ranges, which is the store's size if none of it spills.
uint64_t Total(const std::vector<ByteRange>& claimed) {
  uint64_t total = 0;
  for (const ByteRange& r : claimed) total += r.end - r.begin;
  return total;
}

}  // namespace

DecodedStore::DecodedStore(std::vector<ByteRange> claimed, uint64_t memory_budget, SpillFileMaker make_spill,
                           LzxCounters* counters)
    : claimed_(std::move(claimed)),
      in_memory_(std::min(memory_budget, Total(claimed_))),
      counters_(counters),
      make_spill_(std::move(make_spill)) {
  // positions_[k] is where range k's bytes start once the ranges are packed end to end. For
  // example, ranges [100,150) and [300,320) get positions 0 and 50, so offset 310 maps to 60.
  uint64_t pos = 0;
  positions_.reserve(claimed_.size());
  for (const ByteRange& r : claimed_) {
    positions_.push_back(pos);
    pos += r.end - r.begin;
  }
  // There is one slot per block of the in-memory part, rounded up. Each block is allocated on its
  // first Put.
  blocks_.resize(static_cast<size_t>((in_memory_ + kBlockSize - 1) / kBlockSize));
}

// Finds the last range that begins at or before offset. It returns that range's end when offset
// lies inside it, and offset itself when nothing claimed covers it.
uint64_t DecodedStore::ClaimedEnd(uint64_t offset) const {
  auto it = std::upper_bound(claimed_.begin(), claimed_.end(), offset,
                             [](uint64_t x, const ByteRange& r) { return x < r.begin; });
  if (it == claimed_.begin() || offset >= std::prev(it)->end) return offset;
  return std::prev(it)->end;
}

uint64_t DecodedStore::Position(uint64_t offset) const {
  auto it = std::upper_bound(claimed_.begin(), claimed_.end(), offset,
                             [](uint64_t x, const ByteRange& r) { return x < r.begin; });
  // Needs offset inside a claimed range: the range's packed position plus the distance into it
  // gives the store position.
  const size_t k = static_cast<size_t>(std::prev(it) - claimed_.begin());
  return positions_[k] + (offset - claimed_[k].begin);
}

uint8_t* DecodedStore::Block(uint64_t pos, bool make) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<uint8_t[]>& block = blocks_[static_cast<size_t>(pos / kBlockSize)];
  if (block == nullptr && make) {
    // The last block is only as long as what remains of in_memory_. With nothrow, a refused
    // allocation leaves the slot null.
    const uint64_t first = pos / kBlockSize * kBlockSize;
    block.reset(new (std::nothrow) uint8_t[static_cast<size_t>(std::min(kBlockSize, in_memory_ - first))]);
  }
  return block.get();
}

bool DecodedStore::SpillWrite(uint64_t pos, const uint8_t* bytes, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once spilling has failed, later writes fail without retrying. The spill file is made on first
  // need.
  if (spill_failed_) return false;
  if (spill_ == nullptr) {
    if (make_spill_) spill_ = make_spill_();
    if (spill_ == nullptr) {
      spill_failed_ = true;
      return false;
    }
  }
  // Spill offsets count from the first byte past the in-memory part.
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
  // Pieces stop at a block's end or at in_memory_, and the rest goes to the spill file. A block
  // that cannot be allocated drops its piece, but the later pieces are still written and the
  // result is false.
  while (n > 0 && pos < in_memory_) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>({n, kBlockSize - pos % kBlockSize, in_memory_ - pos}));
    uint8_t* block = Block(pos, true);
    if (block != nullptr)
      std::memcpy(block + pos % kBlockSize, bytes, take);
    else
      kept = false;
    pos += take;
    bytes += take;
    n -= take;
  }
  return (n == 0 || SpillWrite(pos, bytes, n)) && kept;
}

bool DecodedStore::Get(uint64_t offset, uint8_t* out, size_t n) {
  uint64_t pos = Position(offset);
  // A block never written fails the read. Bytes past in_memory_ need the spill file to exist.
  while (n > 0 && pos < in_memory_) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>({n, kBlockSize - pos % kBlockSize, in_memory_ - pos}));
    const uint8_t* block = Block(pos, false);
    if (block == nullptr) return false;
    std::memcpy(out, block + pos % kBlockSize, take);
    pos += take;
    out += take;
    n -= take;
  }
  if (n == 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return spill_ != nullptr && spill_->ReadAt(pos - in_memory_, out, n);
}

}  // namespace chm
