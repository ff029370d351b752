// The services that the compiled-help reader is given on POSIX
// (chm/chm_options.h): decoder threads with small stacks, the store's
// memory mapped with all its pages made at once, and the spill file of
// temp_spill_file.h.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "chm/chm_options.h"

namespace posix_platform {

// A thread with a stack of 512 KB (the default is 8 MB of address space,
// which a limit on memory may refuse for nothing); null when it cannot be
// started.
std::unique_ptr<chm::DecoderThread> StartSmallStackThread(std::function<void()> body);

// Anonymous memory of `size` bytes, asked for in huge pages where the
// system has them, with every page made at once; null when it cannot be
// mapped.
std::unique_ptr<chm::StoreMemory> MapStoreMemory(size_t size);

// The reader's options on POSIX, with `decoders` decoders at most.
chm::ChmOptions PosixChmOptions(unsigned decoders);

}  // namespace posix_platform
