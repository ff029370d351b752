// Helpers shared by the compound-file reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compound/byte_source.h"
#include "compound/compound_file.h"
#include "compound/storage_tree.h"

namespace compound::test {

inline std::unique_ptr<StorageTree> OpenBytes(const std::string& bytes, std::string* error) {
  return OpenCompoundFile(std::make_shared<MemorySource>(bytes), error);
}

struct ReadResult {
  std::string data;
  bool failed = false;
  std::string error;
};

// Reads a stream to its end (or its failure) in pieces of `chunk` bytes.
inline ReadResult ReadStream(const StorageTree& tree, StorageTree::Id id, size_t chunk = 1 << 20) {
  ReadResult r;
  std::string error;
  auto reader = tree.OpenStream(id, &error);
  if (!reader) {
    r.failed = true;
    r.error = "open: " + error;
    return r;
  }
  std::vector<char> buf(chunk);
  for (;;) {
    bool failed = false;
    size_t n = reader->Read(buf.data(), buf.size(), &failed);
    r.data.append(buf.data(), n);
    if (failed) {
      r.failed = true;
      r.error = reader->error();
      return r;
    }
    if (n == 0) return r;
  }
}

inline std::vector<StorageTree::Id> Kids(const StorageTree& tree, StorageTree::Id storage) {
  std::vector<StorageTree::Id> out;
  std::string error;
  EXPECT_TRUE(tree.Children(storage, &out, &error)) << error;
  return out;
}

inline std::vector<std::u16string> KidNames(const StorageTree& tree, StorageTree::Id storage) {
  std::vector<std::u16string> names;
  for (auto id : Kids(tree, storage)) names.push_back(tree.element(id).name);
  return names;
}

// The child of `storage` with that name, found as the platform finds it.
inline StorageTree::Id Child(const StorageTree& tree, StorageTree::Id storage,
                             const std::u16string& name) {
  for (auto id : Kids(tree, storage))
    if (NamesEqual(tree.element(id).name, name)) return id;
  ADD_FAILURE() << "no such child";
  return StorageTree::kRoot;
}

// A source that counts the calls and bytes asked of it.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(std::string bytes) : inner_(std::move(bytes)) {}
  uint64_t Size() const override { return inner_.Size(); }
  size_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    ++calls;
    bytes += len;
    return inner_.ReadAt(offset, buf, len);
  }
  mutable uint64_t calls = 0;
  mutable uint64_t bytes = 0;

 private:
  MemorySource inner_;
};

}  // namespace compound::test
