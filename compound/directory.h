// The directory of a compound file: its 128-byte entries, and the tree they
// form. Each storage's children are a binary tree of siblings (a red-black
// tree whose colours do not matter for reading) hung from the storage's child
// link; walked in order (left, self, right), it gives the platform's
// enumeration order. Follows [MS-CFB] section 2.6.
//
// The whole tree is worked out once, when the file is opened, with a mark
// per entry: an entry reached a second time (through a loop, from itself,
// from an ancestor or from another storage) is a defect that ends the
// enumeration of the storage where it was met, so every entry belongs to at
// most one storage and the tree is finite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compound/storage_tree.h"

namespace compound {

struct DirEntry {
  Element element;
  uint8_t object_type = 0;  // as stored
  uint32_t left = 0, right = 0, child = 0;
  uint32_t start_sector = 0;
  uint64_t stream_size = 0;  // the size field (version 3: its low 32 bits)
  std::string defect;        // what is wrong with the entry itself, or empty
};

// Parses `count` entries from `bytes`. Entry 0 is the root: its object type
// 5 is reported as a storage.
std::vector<DirEntry> ParseDirectory(const uint8_t* bytes, size_t count, uint16_t major_version);

struct DirectoryTree {
  // Per entry: its children in enumeration order (storages only), and the
  // damage that ended their enumeration, or empty.
  std::vector<std::vector<uint32_t>> children;
  std::vector<std::string> errors;
  // Per entry: whether the walk reached it (each entry is reached, and
  // delivered, at most once).
  std::vector<bool> in_tree;
};

// Walks the tree from the root (entry 0) without recursion.
DirectoryTree BuildTree(const std::vector<DirEntry>& entries);

}  // namespace compound
