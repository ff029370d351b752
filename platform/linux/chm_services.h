// The services that the compiled-help reader is given on Linux
// (chm/chm_options.h): decoder threads with small stacks, the store's
// memory mapped with all its pages made at once (MADV_POPULATE_WRITE, Linux
// 5.14), the spill file of temp_spill_file.h, and the number of decoders
// (the processors the process may run on, sched_getaffinity).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "chm/chm_options.h"

namespace linux_platform {

// A thread with a stack of 512 KB (the default is 8 MB of address space,
// which a limit on memory may refuse for nothing); null when it cannot be
// started.
std::unique_ptr<chm::DecoderThread> StartSmallStackThread(std::function<void()> body);

// Anonymous memory of `size` bytes, asked for in huge pages where the
// system has them, with every page made at once; null when it cannot be
// mapped.
std::unique_ptr<chm::StoreMemory> MapStoreMemory(size_t size);

// The processors this process may run on (so that `taskset -c 0` gives one
// decoder); one when that cannot be told.
unsigned UsableProcessors();

// The reader's options on Linux, with `decoders` decoders at most.
chm::ChmOptions PlatformChmOptions(unsigned decoders);

}  // namespace linux_platform
