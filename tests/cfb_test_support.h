// Helpers shared by the compound-file reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "common/storage_tree.h"
#include "compound/compound_file.h"
#include "compound/names.h"

namespace testing_support {

// Wraps the bytes in an in-memory source whose ownership is shared with the reader, and passes
// `error` through for the reader to fill.
inline std::unique_ptr<container::StorageTree> OpenBytes(const std::string& bytes, std::string* error) {
  return compound::OpenCompoundFile(std::make_shared<container::MemorySource>(bytes), error);
}

// `data` keeps every byte read before the stop, so a failed read still shows how far it got.
// `failed` and `error` are set together.
struct ReadResult {
  std::string data;
  bool failed = false;
  std::string error;
};

// Reads a stream to its end (or its failure) in pieces of `chunk` bytes.
inline ReadResult ReadStream(const container::StorageTree& tree, container::StorageTree::Id id,
                             size_t chunk = 1 << 20) {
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
    // The bytes of this call are kept before its failure flag is checked, so a partial last piece
    // is not lost.
    r.data.append(buf.data(), n);
    if (failed) {
      r.failed = true;
      r.error = reader->error();
      return r;
    }
    // A read that returns nothing and does not fail is taken as the end of the stream.
    if (n == 0) return r;
  }
}

inline std::vector<container::StorageTree::Id> Kids(const container::StorageTree& tree,
                                                    container::StorageTree::Id storage) {
  std::vector<container::StorageTree::Id> out;
  std::string error;
  // EXPECT_TRUE records a non-fatal failure, so the test goes on with whatever `Children` left in
  // `out`.
  EXPECT_TRUE(tree.Children(storage, &out, &error)) << error;
  return out;
}

inline std::vector<std::u16string> KidNames(const container::StorageTree& tree, container::StorageTree::Id storage) {
  std::vector<std::u16string> names;
  for (auto id : Kids(tree, storage)) names.push_back(tree.element(id).name);
  return names;
}

// The child of `storage` with that name, found as the platform finds it.
inline container::StorageTree::Id Child(const container::StorageTree& tree, container::StorageTree::Id storage,
                             const std::u16string& name) {
  // Names are matched with `NamesEqual`, not `==`, so a lookup can succeed when the stored name
  // differs from `name`.
  for (auto id : Kids(tree, storage))
    if (compound::NamesEqual(tree.element(id).name, name)) return id;
  // A missing child is a non-fatal failure. `kRoot` is returned so the caller still gets a usable
  // id.
  ADD_FAILURE() << "no such child";
  return container::StorageTree::kRoot;
}

// A source that counts the calls and bytes asked of it.
class CountingSource : public container::ByteSource {
 public:
  explicit CountingSource(std::string bytes) : inner_(std::move(bytes)) {}
  uint64_t Size() const override { return inner_.Size(); }
  size_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    ++calls;
    // This adds the length asked for, not the length returned, so a read past the end still counts
    // in full.
    bytes += len;
    return inner_.ReadAt(offset, buf, len);
  }
  // These are mutable because `ReadAt` is const.
  mutable uint64_t calls = 0;
  mutable uint64_t bytes = 0;

 private:
  container::MemorySource inner_;
};

}  // namespace testing_support
