// Parsing directory entries and building the storage tree.
#include "compound/directory.h"

#include <cstring>

#include "compound/cfb_format.h"

namespace compound {

using container::Element;
using container::kTypeStorage;
using container::kTypeStream;

using namespace cfb;

namespace {

// The name's length in units (see ParseDirectory).
size_t NameUnits(const uint8_t* p) {
  constexpr size_t kFieldUnits = kMaxNameBytes / 2;
  for (size_t k = 0; k < kFieldUnits; ++k)
    if (Le16(p + entry::kName + 2 * k) == 0) return k;
  const uint16_t stored = Le16(p + entry::kNameLength);
  const bool possible = stored >= 2 && stored <= kMaxNameBytes && stored % 2 == 0;
  return possible ? stored / 2 - 1 : kFieldUnits - 1;
}

}  // namespace

std::vector<DirEntry> ParseDirectory(const uint8_t* bytes, size_t count, uint32_t sector_size) {
  std::vector<DirEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + i * kDirEntrySize;
    DirEntry& d = entries[i];
    Element& e = d.element;
    e.name.resize(NameUnits(p));
    for (size_t k = 0; k < e.name.size(); ++k)
      e.name[k] = static_cast<char16_t>(Le16(p + entry::kName + 2 * k));
    d.object_type = p[entry::kObjectType];
    d.left = Le32(p + entry::kLeftSibling);
    d.right = Le32(p + entry::kRightSibling);
    d.child = Le32(p + entry::kChild);
    d.start_sector = Le32(p + entry::kStartSector);
    // With 512-byte sectors (version 3) only the low 32 bits are the size.
    d.stream_size = sector_size == 512 ? Le32(p + entry::kStreamSize) : Le64(p + entry::kStreamSize);
    std::memcpy(e.clsid, p + entry::kClsid, sizeof e.clsid);
    e.state_bits = Le32(p + entry::kStateBits);
    e.creation_time = Le64(p + entry::kCreationTime);
    e.modified_time = Le64(p + entry::kModifiedTime);
    e.type = i == 0 ? uint32_t{kTypeStorage} : d.object_type;
    // Storages have no size of their own; the root's size is the mini stream's.
    e.size = e.type == kTypeStream ? d.stream_size : 0;
  }
  return entries;
}

namespace {

// In-order walk of one storage's sibling tree with an explicit stack. A
// damaged link is passed over as if it were NOSTREAM.
class SiblingWalk {
 public:
  SiblingWalk(const std::vector<DirEntry>& entries, std::vector<bool>* claimed)
      : entries_(entries), claimed_(*claimed) {}

  // Appends the children of `storage` to *out in order; false with a message
  // naming the first damaged link, after the walk of the rest.
  bool Run(uint32_t storage, std::vector<uint32_t>* out, std::string* error) {
    std::vector<uint32_t> stack;
    uint32_t node = entries_[storage].child;
    if (node == kNoStream || !Claim(node, storage, "child", error)) return error->empty();
    for (;;) {
      // Down the left links, claiming each entry as it is reached, so that a
      // loop is caught at its first repeat.
      for (;;) {
        stack.push_back(node);
        uint32_t left = entries_[node].left;
        if (left == kNoStream || !Claim(left, node, "left sibling", error)) break;
        node = left;
      }
      // Deliver the deepest pending entry, then go into its right subtree.
      for (;;) {
        if (stack.empty()) return error->empty();
        node = stack.back();
        stack.pop_back();
        out->push_back(node);
        uint32_t right = entries_[node].right;
        if (right == kNoStream || !Claim(right, node, "right sibling", error)) continue;
        node = right;
        break;
      }
    }
  }

 private:
  // Claims entry `id`, reached through `link` of entry `from`; false when
  // the link is damaged, with its message in *error unless one is there.
  bool Claim(uint32_t id, uint32_t from, const char* link, std::string* error) {
    auto fail = [&](const std::string& why) {
      if (error->empty()) *error = "directory entry " + std::to_string(from) + ": " + link + " " + why;
      return false;
    };
    if (id >= entries_.size())
      return fail(std::to_string(id) + " out of range (" + std::to_string(entries_.size()) + " entries)");
    if (id == from) return fail("points to the entry itself");
    if (claimed_[id]) return fail(std::to_string(id) + " is already in the tree");
    claimed_[id] = true;
    return true;
  }

  const std::vector<DirEntry>& entries_;
  std::vector<bool>& claimed_;
};

}  // namespace

DirectoryTree BuildTree(const std::vector<DirEntry>& entries) {
  DirectoryTree tree;
  tree.children.resize(entries.size());
  tree.errors.resize(entries.size());
  tree.in_tree.assign(entries.size(), false);
  if (entries.empty()) return tree;
  tree.in_tree[0] = true;
  SiblingWalk walk(entries, &tree.in_tree);
  // Storages are expanded depth first in enumeration order, each one's whole
  // sibling tree before anything below it: the order in which a walker asks.
  std::vector<uint32_t> pending = {0};
  while (!pending.empty()) {
    uint32_t storage = pending.back();
    pending.pop_back();
    std::vector<uint32_t>& kids = tree.children[storage];
    walk.Run(storage, &kids, &tree.errors[storage]);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (entries[*it].element.type == kTypeStorage) pending.push_back(*it);
  }
  return tree;
}

}  // namespace compound
