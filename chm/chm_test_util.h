// Helpers shared by the compiled-help tests: a listing of a tree and whole
// stream reads.
#pragma once

#include <string>

#include "compound/storage_tree.h"

namespace chm_testing {

// UTF-16 to UTF-8 (unpaired surrogates as U+FFFD), for messages and paths.
std::string ToUtf8(const std::u16string& s);

// One line per element below the root, in walk order: the path from the
// root ("a/b"), then " storage" or " stream <size>".
std::string Listing(const compound::StorageTree& tree);

struct ReadResult {
  std::string bytes;
  bool failed = false;
  std::string error;  // what the reader said of the failure
};
// Reads a stream in pieces of `piece` bytes until it ends or fails.
ReadResult ReadAll(const compound::StorageTree& tree, compound::StorageTree::Id id, size_t piece = 1 << 20);

}  // namespace chm_testing
