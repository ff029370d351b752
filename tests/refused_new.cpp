// The replacement of the global operator new (see refused_new.h): every
// request is counted, and the one whose number is the chosen one is refused.
// Off (-1) until a test chooses.
#include "tests/refused_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacement operator delete frees what the replacement operator new
// took with malloc; the compiler, seeing both inlined, cannot tell.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> gRequests{0};
std::atomic<long> gFailAt{-1};

void* Counted(size_t size) noexcept {
  if (++gRequests == gFailAt) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

namespace testing_support {

void RefuseNewRequestAt(long fail_at) {
  gFailAt = -1;
  gRequests = 0;
  gFailAt = fail_at;
}

long StopRefusingNew() {
  gFailAt = -1;
  return gRequests.load();
}

}  // namespace testing_support

void* operator new(size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// Called when a constructor throws under a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
