// The whole walk that the storage readers' fuzz targets make of a container:
// every storage enumerated with Children, every stream read to its end in
// small pieces. It checks the promises of common/storage_tree.h and traps
// (a crash the fuzzer reports) when one is broken:
//   - no element is delivered twice in the whole tree, and never the root;
//   - a failed Children or OpenStream comes with a message;
//   - a stream never delivers more bytes than its declared size;
//   - a Read that delivers nothing without failing happens only at the
//     declared size (otherwise a copy loop would spin for ever);
//   - a failed Read comes with a message.
#pragma once

#include <cstdint>

#include "common/storage_tree.h"

namespace fuzzing {

// Walks the whole tree. Returns the number of elements delivered.
uint64_t WalkWholeTree(const container::StorageTree& tree);

// Stops the run at once, as a crash the fuzzer and the replay report.
[[noreturn]] void Broken(const char* promise);

}  // namespace fuzzing
