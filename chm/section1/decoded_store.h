// The decoded bytes of content section 1 that the tree's streams claim (the
// union of their ranges, laid end to end): the first `memory_budget` bytes
// in memory, the rest in a spill file made on first need. Every stream is
// read from here. The memory is asked for once, when first written, whole
// (store_memory.h): every byte of it will be written, and the platform's
// memory comes with all its pages made at once, which costs far less than a
// page fault for each of its pages (which, measured on a small file, made
// the run 15 % slower).
//
// Bytes that cannot be kept (no memory for the store, no spill file, a
// failed write) are reported, and neither the memory nor the spill file is
// asked for again after a failure: their readers decode them again. Safe to
// use from several threads: decoders put disjoint ranges while readers get
// ranges already put.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "chm/chm_options.h"
#include "chm/section1/byte_ranges.h"
#include "chm/spill_file.h"
#include "chm/store_memory.h"

namespace chm {

class DecodedStore {
 public:
  DecodedStore(std::vector<ByteRange> claimed, uint64_t memory_budget, StoreMemoryMaker make_memory,
               SpillFileMaker make_spill, LzxCounters* counters);
  DecodedStore(const DecodedStore&) = delete;
  DecodedStore& operator=(const DecodedStore&) = delete;

  // Keeps section bytes [offset, offset + n), which lie in one claimed
  // range. False when they could not all be kept.
  bool Put(uint64_t offset, const uint8_t* bytes, size_t n);
  // Copies section bytes [offset, offset + n), which lie in one claimed
  // range and were kept. False when the spill file cannot be read.
  bool Get(uint64_t offset, uint8_t* out, size_t n);
  // One past the claimed range that holds `offset`; `offset` itself when none does.
  uint64_t ClaimedEnd(uint64_t offset) const;

 private:
  // Where section offset `offset` lies in the store.
  uint64_t Position(uint64_t offset) const;
  // The store's memory, made on the first call with `make`; null when it
  // cannot be.
  uint8_t* Memory(bool make);
  bool SpillWrite(uint64_t pos, const uint8_t* bytes, size_t n);

  const std::vector<ByteRange> claimed_;
  std::vector<uint64_t> positions_;  // per claimed range: its first byte's place in the store
  const uint64_t in_memory_;         // store bytes kept in memory
  LzxCounters* counters_;

  std::mutex mutex_;  // for the memory's making and the spill file
  StoreMemoryMaker make_memory_;
  std::unique_ptr<StoreMemory> memory_;
  uint8_t* bytes_ = nullptr;  // the memory's
  bool memory_tried_ = false;
  SpillFileMaker make_spill_;
  std::unique_ptr<SpillFile> spill_;
  bool spill_failed_ = false;
};

}  // namespace chm
