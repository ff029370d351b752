// Fuzz target: the compiled-help reader. The input is a whole file, opened
// from memory, its tree enumerated and every stream read, which decompresses
// content section 1 through the LZX decoder (tree_walk.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "chm/chm_file.h"
#include "fuzz/tree_walk.h"

namespace {

// Two decoder threads taking one chunk at a time, and no spill file
// behind 64 KB of memory: decoded bytes that outgrow it are decoded again.
std::unique_ptr<container::StorageTree> OpenInMemory(std::shared_ptr<const container::ByteSource> source,
                                                     std::string* error) {
  chm::ChmOptions options;
  options.decoders = 2;
  options.batch_target = 1;
  options.memory_budget = 64u << 10;
  return chm::OpenChmFile(std::move(source), error, std::move(options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::OpenAndWalkWholeTree(data, size, &OpenInMemory, "OpenChmFile failed without a message");
  return 0;
}
