// COM start-up and shutdown and task memory, for the POSIX build. One
// thread; the bookkeeping counts CoInitialize calls as the platform does for
// one apartment. Object creation is in class_registry.cpp.
#include <cstdlib>

#include "platform/win32_stand_in/com.h"
#include "platform/win32_stand_in/internal.h"

namespace win32_stand_in {
namespace {
unsigned initializeCount = 0;
}  // namespace

bool ComInitialized() { return initializeCount > 0; }

}  // namespace win32_stand_in

HRESULT CoInitialize(LPVOID) {
  // The directory current at start-up is the user's: names used there are
  // resolved as usual (see kernel32.h).
  if (win32_stand_in::initializeCount++ == 0) {
    win32_stand_in::RememberStartingDirectory();
    return S_OK;
  }
  return S_FALSE;
}

void CoUninitialize() {
  if (win32_stand_in::initializeCount == 0) return;
  if (--win32_stand_in::initializeCount == 0) win32_stand_in::ForgetStartingDirectory();
}

LPVOID CoTaskMemAlloc(size_t cb) { return std::malloc(cb == 0 ? 1 : cb); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }
