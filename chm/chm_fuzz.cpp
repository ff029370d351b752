// libFuzzer target: opens the input as a compiled-help file, walks the tree
// and reads every stream, a bounded amount each, so that every path through
// the headers, the directory and libmspack's decompression is exercised on
// damaged input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chm/chm_file.h"

namespace {

// Bounds on the work one input may cause: a damaged directory can declare
// streams of any size.
constexpr size_t kMaxBytesPerStream = 1 << 20;
constexpr size_t kMaxBytesPerInput = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto tree = chm::OpenChmFile(
      std::make_shared<compound::MemorySource>(std::string(reinterpret_cast<const char*>(data), size)), &error);
  if (tree == nullptr) return 0;
  size_t total = 0;
  std::vector<char> buf(64 << 10);
  std::vector<compound::StorageTree::Id> todo{compound::StorageTree::kRoot};
  while (!todo.empty()) {
    const compound::StorageTree::Id id = todo.back();
    todo.pop_back();
    std::vector<compound::StorageTree::Id> children;
    tree->Children(id, &children, &error);
    for (compound::StorageTree::Id c : children) {
      if (tree->element(c).type == compound::kTypeStorage) {
        todo.push_back(c);
        continue;
      }
      auto reader = tree->OpenStream(c, &error);
      if (reader == nullptr) continue;
      for (size_t got = 0; got < kMaxBytesPerStream && total < kMaxBytesPerInput;) {
        bool failed = false;
        const size_t n = reader->Read(buf.data(), buf.size(), &failed);
        got += n;
        total += n;
        if (failed || n == 0) break;
      }
    }
  }
  return 0;
}
