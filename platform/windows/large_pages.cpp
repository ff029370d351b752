// Large pages on Windows (see dsvd/large_pages.h): none. They need a
// privilege that ordinary users lack, so the callers take ordinary memory.
#include "dsvd/large_pages.h"

namespace dsvd {

void* TakeLargePages(size_t) { return nullptr; }
void ReleaseLargePages(void*, size_t) {}

}  // namespace dsvd
