// The whole walk that the storage readers' fuzz targets make of a container:
// the input opened from memory, every storage enumerated with Children,
// every stream read to its end in small pieces. It checks the promises of
// common/storage_tree.h and reports a broken one as promise_check.h does:
//   - a container that does not open says why;
//   - no element is delivered twice in the whole tree, and never the root;
//   - a failed Children or OpenStream comes with a message;
//   - a stream never delivers more bytes than its declared size;
//   - a Read that delivers nothing without failing happens only at the
//     declared size (otherwise a copy loop would spin for ever);
//   - a failed Read comes with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/byte_source.h"
#include "common/storage_tree.h"

namespace fuzz_support {

// A container reader: the tree in `source`, or null with a message.
using TreeOpener = std::unique_ptr<container::StorageTree> (*)(
    std::shared_ptr<const container::ByteSource> source, std::string* error);

// Opens `size` bytes at `data` with `open` and, when they open, walks the
// whole tree. `refusal_without_message` names the promise a refusal with an
// empty message breaks.
void OpenAndWalkWholeTree(const uint8_t* data, size_t size, TreeOpener open,
                          const char* refusal_without_message);

// Walks the whole tree. Returns the number of elements delivered.
uint64_t WalkWholeTree(const container::StorageTree& tree);

}  // namespace fuzz_support
