// The directory of a compound file: its 128-byte entries, and the tree they
// form. Each storage's children are a binary tree of siblings (a red-black
// tree whose colours do not matter for reading) hung from the storage's child
// link; walked in order (left, self, right), it gives the platform's
// enumeration order. Follows [MS-CFB] section 2.6.
//
// The whole tree is worked out once, when the file is opened, with a mark
// per entry: a link to an entry reached before (through a loop, from itself,
// from an ancestor or from another storage), or to no entry at all, is a
// defect. The walk passes over such a link and goes on with the rest of the
// sibling tree, as the platform still lists the elements beyond it; so every
// entry belongs to at most one storage, each is delivered once, and the tree
// is finite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/storage_tree.h"

namespace compound {

struct DirEntry {
  container::Element element;
  uint8_t object_type = 0;  // as stored
  uint32_t left = 0, right = 0, child = 0;
  uint32_t start_sector = 0;
  uint64_t stream_size = 0;  // the size field (512-byte sectors: its low 32 bits)
};

// Parses `count` entries from `bytes`; `sector_size` is the file's. Entry 0
// is the root, reported as a storage whatever its stored object type (the
// platform opens such a file).
//
// An entry's name is read to its terminating NUL, whatever the stored name
// length says: in an intact entry the two agree, and where they do not the
// platform reads to the terminator. A name field without one keeps the
// stored length when it is a possible one (2 to 64 bytes, even), else its
// first 31 units, the longest name that the format allows.
std::vector<DirEntry> ParseDirectory(const uint8_t* bytes, size_t count, uint32_t sector_size);

struct DirectoryTree {
  // Per entry: its children in enumeration order (storages only), and the
  // first damaged link met in their sibling tree, or empty.
  std::vector<std::vector<uint32_t>> children;
  std::vector<std::string> errors;
  // Per entry: whether the walk reached it (each entry is reached, and
  // delivered, at most once).
  std::vector<bool> in_tree;
};

// Walks the tree from the root (entry 0) without recursion.
DirectoryTree BuildTree(const std::vector<DirEntry>& entries);

}  // namespace compound
