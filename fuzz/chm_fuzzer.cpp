// Fuzz target: the compiled-help reader. The input is a whole file, opened
// from memory, its tree enumerated and every stream read, which decompresses
// content section 1 through libmspack (tree_walk.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chm/chm_file.h"
#include "common/byte_source.h"
#include "fuzz/tree_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto source = std::make_shared<container::MemorySource>(
      std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  std::unique_ptr<container::StorageTree> tree = chm::OpenChmFile(source, &error);
  if (!tree) {
    if (error.empty()) fuzzing::Broken("OpenChmFile failed without a message");
    return 0;
  }
  fuzzing::WalkWholeTree(*tree);
  return 0;
}
