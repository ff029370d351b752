// Parsing directory entries and building the storage tree.
#include "compound/directory.h"

#include <cstring>

#include "compound/cfb_format.h"

namespace compound {

using namespace cfb;

std::vector<DirEntry> ParseDirectory(const uint8_t* bytes, size_t count, uint16_t major_version) {
  std::vector<DirEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + i * kDirEntrySize;
    DirEntry& d = entries[i];
    Element& e = d.element;
    // The name length counts bytes, the terminator included.
    uint16_t name_bytes = Le16(p + entry::kNameLength);
    if (name_bytes < 2 || name_bytes > kMaxNameBytes || name_bytes % 2 != 0) {
      d.defect = "directory entry " + std::to_string(i) + ": name length " +
                 std::to_string(name_bytes) + " (an even number from 2 to 64 expected)";
    } else {
      e.name.resize(name_bytes / 2 - 1);
      for (size_t k = 0; k < e.name.size(); ++k)
        e.name[k] = static_cast<char16_t>(Le16(p + entry::kName + 2 * k));
    }
    d.object_type = p[entry::kObjectType];
    d.left = Le32(p + entry::kLeftSibling);
    d.right = Le32(p + entry::kRightSibling);
    d.child = Le32(p + entry::kChild);
    d.start_sector = Le32(p + entry::kStartSector);
    d.stream_size = major_version == 3 ? Le32(p + entry::kStreamSize) : Le64(p + entry::kStreamSize);
    std::memcpy(e.clsid, p + entry::kClsid, sizeof e.clsid);
    e.state_bits = Le32(p + entry::kStateBits);
    e.creation_time = Le64(p + entry::kCreationTime);
    e.modified_time = Le64(p + entry::kModifiedTime);
    if (i == 0 && d.object_type == kObjectRoot) {
      e.type = kTypeStorage;
    } else {
      e.type = d.object_type;
    }
    // Storages have no size of their own; the root's size is the mini stream's.
    e.size = e.type == kTypeStream ? d.stream_size : 0;
  }
  return entries;
}

namespace {

// In-order walk of one storage's sibling tree with an explicit stack.
class SiblingWalk {
 public:
  SiblingWalk(const std::vector<DirEntry>& entries, std::vector<bool>* claimed)
      : entries_(entries), claimed_(*claimed) {}

  // Appends the children of `storage` to *out in order; false with a message
  // at the first damaged link.
  bool Run(uint32_t storage, std::vector<uint32_t>* out, std::string* error) {
    std::vector<uint32_t> stack;
    uint32_t node = entries_[storage].child;
    if (node == kNoStream) return true;
    if (!Claim(node, storage, "child", error)) return false;
    for (;;) {
      // Down the left links, claiming each entry as it is reached, so that a
      // loop is caught at its first repeat.
      for (;;) {
        stack.push_back(node);
        uint32_t left = entries_[node].left;
        if (left == kNoStream) break;
        if (!Claim(left, node, "left sibling", error)) return false;
        node = left;
      }
      // Deliver the deepest pending entry, then go into its right subtree.
      for (;;) {
        if (stack.empty()) return true;
        node = stack.back();
        stack.pop_back();
        out->push_back(node);
        uint32_t right = entries_[node].right;
        if (right == kNoStream) continue;
        if (!Claim(right, node, "right sibling", error)) return false;
        node = right;
        break;
      }
    }
  }

 private:
  bool Claim(uint32_t id, uint32_t from, const char* link, std::string* error) {
    auto where = [&] { return "directory entry " + std::to_string(from) + ": " + link + " "; };
    if (id >= entries_.size()) {
      *error = where() + std::to_string(id) + " out of range (" + std::to_string(entries_.size()) +
               " entries)";
      return false;
    }
    if (id == from) {
      *error = where() + "points to the entry itself";
      return false;
    }
    if (claimed_[id]) {
      *error = where() + std::to_string(id) + " is already in the tree";
      return false;
    }
    if (!entries_[id].defect.empty()) {
      *error = entries_[id].defect;
      return false;
    }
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
