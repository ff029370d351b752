// Fuzz target: the compound-file reader. The input is a whole file, opened
// from memory, its tree enumerated and every stream read (tree_walk.h).
#include <cstddef>
#include <cstdint>

#include "compound/compound_file.h"
#include "fuzz/tree_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::OpenAndWalkWholeTree(data, size, &compound::OpenCompoundFile,
                                     "OpenCompoundFile failed without a message");
  return 0;
}
