// Helpers shared by the compiled-help tests: a listing of a tree, whole
// stream reads, and a spill file in memory that can be made to fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "chm/spill_file.h"
#include "common/storage_tree.h"

namespace testing_support {

// UTF-16 to UTF-8 (unpaired surrogates as U+FFFD), for messages and paths.
std::string ToUtf8(const std::u16string& s);

// One line per element below the root, in walk order: the path from the
// root ("a/b"), then " storage" or " stream <size>".
std::string Listing(const container::StorageTree& tree);

struct ReadResult {
  std::string bytes;
  bool failed = false;
  std::string error;  // what the reader said of the failure
};
// Reads a stream in pieces of `piece` bytes until it ends or fails.
ReadResult ReadAll(const container::StorageTree& tree, container::StorageTree::Id id, size_t piece = 1 << 20);

// A spill file in memory. Writes fail once `write_room` bytes have been
// written (a full disk); reads fail when `reads_fail` is set. The counts
// say what the reader did with it.
struct SpillFileState {
  uint64_t write_room = UINT64_MAX;
  bool reads_fail = false;
  int made = 0;
  uint64_t written = 0;
  int write_failures = 0;
  int reads = 0;
  std::string bytes;
};
// A maker of such files, all sharing `state`.
chm::SpillFileMaker MemorySpillMaker(std::shared_ptr<SpillFileState> state);

}  // namespace testing_support
