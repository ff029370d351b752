// Reading one stream of a compound file through its sector chain, in the FAT
// (streams of 4096 bytes and more) or in the mini FAT (smaller streams, whose
// 64-byte mini sectors lie in the mini stream).
//
// The chain is followed lazily, as the reads advance, and runs of sectors that
// lie one after another in the file are read with one ByteSource call. Only
// the declared size is read, however far the chain goes on; a chain that ends
// or breaks before that size makes Read deliver the bytes before the break and
// then fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/storage_tree.h"
#include "compound/sector_chain.h"
#include "compound/volume.h"

namespace compound {

class ChainStreamReader : public container::StreamReader {
 public:
  // `what` names the stream in messages.
  ChainStreamReader(std::shared_ptr<const Volume> volume, uint32_t start, uint64_t size,
                    std::string what);
  size_t Read(void* buf, size_t len, bool* failed) override;
  std::string error() const override { return error_; }

 private:
  // Finds the next run of contiguous sectors; false (with error_ set) when
  // the chain ends or breaks first.
  bool NextRun();
  bool Offset(uint32_t sector, uint64_t* offset);

  std::shared_ptr<const Volume> volume_;
  bool mini_;
  uint32_t unit_;       // sector or mini sector size
  uint64_t size_;
  std::string what_;
  ChainWalker walker_;
  uint64_t pos_ = 0;       // bytes delivered
  uint64_t mapped_ = 0;    // bytes covered by the sectors taken from the chain
  uint64_t run_offset_ = 0, run_left_ = 0;  // the current run in the file
  bool has_pending_ = false;
  uint32_t pending_ = 0;   // a sector taken from the chain that starts the next run
  std::string pending_error_;  // a sector whose place in the file is unknown
  bool failed_ = false;
  std::string error_;
};

}  // namespace compound
