// The whole walk of a container's tree; see tree_walk.h.
#include "fuzz/tree_walk.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz/promise_check.h"

namespace fuzz_support {

namespace {

// Reads one stream to its end. The buffer is small and odd-sized so that
// reads straddle sector and chunk boundaries.
void ReadWholeStream(const container::StorageTree& tree, container::StorageTree::Id id,
                     uint64_t declared) {
  // Set by OpenStream when it refuses; a refusal ends this stream's read but not the walk, once it
  // says why.
  std::string error;
  std::unique_ptr<container::StreamReader> reader = tree.OpenStream(id, &error);
  if (!reader) {
    if (error.empty()) Broken("OpenStream failed without a message");
    return;
  }
  char buf[1031];
  uint64_t total = 0;
  for (;;) {
    bool failed = false;
    const size_t got = reader->Read(buf, sizeof buf, &failed);
    if (got > sizeof buf) Broken("Read delivered more than asked");
    total += got;
    // Checked after every piece: with a declared size of 1000, a first piece of 1031 breaks here.
    if (total > declared) Broken("a stream delivered more than its declared size");
    if (failed) {
      if (reader->error().empty()) Broken("Read failed without a message");
      return;
    }
    // An empty read without failure is the end; declared 2062 with pieces of 1031, 1031 and 0
    // passes, while 1031 then 0 breaks.
    if (got == 0) {
      if (total != declared) Broken("Read delivered nothing before the declared size");
      return;
    }
  }
}

}  // namespace

uint64_t WalkWholeTree(const container::StorageTree& tree) {
  using Id = container::StorageTree::Id;
  // Every child in the whole tree, so an element listed under two storages, or twice under one, is
  // caught; its size is the count returned.
  std::unordered_set<Id> delivered;
  // A stack, walked depth first; a storage is pushed only on its first delivery, so a cycle of
  // storages stops at the duplicate check.
  std::vector<Id> todo = {container::StorageTree::kRoot};
  while (!todo.empty()) {
    const Id storage = todo.back();
    todo.pop_back();
    std::vector<Id> children;
    std::string error;
    if (!tree.Children(storage, &children, &error) && error.empty())
      Broken("Children failed without a message");
    for (Id id : children) {
      if (id == container::StorageTree::kRoot) Broken("the root delivered as a child");
      if (!delivered.insert(id).second) Broken("an element delivered twice");
      const container::Element& e = tree.element(id);
      if (e.type == container::kTypeStorage) todo.push_back(id);
      if (e.type == container::kTypeStream) ReadWholeStream(tree, id, e.size);
    }
  }
  return delivered.size();
}

void OpenAndWalkWholeTree(const uint8_t* data, size_t size, TreeOpener open,
                          const char* refusal_without_message) {
  // The input bytes are copied into a string that the shared source owns.
  auto source = std::make_shared<container::MemorySource>(std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  std::unique_ptr<container::StorageTree> tree = open(source, &error);
  if (!tree) {
    Check(!error.empty(), refusal_without_message);
    return;
  }
  WalkWholeTree(*tree);
}

}  // namespace fuzz_support
