// The tree a compiled-help file presents: its directory entries below "/",
// with folders as storages and files as streams, in directory order. A name
// ending in "/" is a folder; a folder that has no entry of its own appears
// where its first entry does. Entries whose names do not start with "/"
// (the internal "::" files and anything else) are not part of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chm/chm_directory.h"
#include "common/storage_tree.h"

namespace chm {

struct TreeLayout {
  // Element 0 is the root storage "/". Names are UTF-16, converted from the
  // stored UTF-8; class ids, state bits and times stay zero.
  std::vector<container::Element> elements;
  std::vector<std::vector<uint32_t>> children;  // per element, in directory order
  // Per element: the directory entry of a stream (index into the entries),
  // kNoEntry for storages.
  std::vector<size_t> entry;
  static constexpr size_t kNoEntry = static_cast<size_t>(-1);
};

// Builds the tree. Empty path components ("/a//b") are skipped. An entry that
// would name an element a second time (a duplicate, or a file where a folder
// already is, or the other way round) is left out, so the tree has each
// element once.
TreeLayout BuildTree(const std::vector<DirectoryEntry>& entries);

}  // namespace chm
