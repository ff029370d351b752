// COM start-up and shutdown and task memory, for the POSIX build. One
// thread; the bookkeeping counts CoInitialize calls as the platform does for
// one apartment. Object creation is in class_registry.cpp.
#include <cstdlib>

#include "platform/posix/com.h"
#include "platform/posix/internal.h"

namespace posix_platform {
namespace {
unsigned initializeCount = 0;
}  // namespace

bool ComInitialized() { return initializeCount > 0; }

}  // namespace posix_platform

HRESULT CoInitialize(LPVOID) {
  // The directory current at start-up is the user's: names used there are
  // resolved as usual (see kernel32.h).
  if (posix_platform::initializeCount++ == 0) {
    posix_platform::RememberStartingDirectory();
    return S_OK;
  }
  return S_FALSE;
}

void CoUninitialize() {
  if (posix_platform::initializeCount == 0) return;
  if (--posix_platform::initializeCount == 0) posix_platform::ForgetStartingDirectory();
}

LPVOID CoTaskMemAlloc(size_t cb) { return std::malloc(cb == 0 ? 1 : cb); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }
