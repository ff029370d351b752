// The boundary between the stand-in's COM objects and the readers below
// them. The readers build their trees and messages with the standard
// containers, which report a failed allocation by throwing std::bad_alloc;
// the platform's methods report it as a result instead. Every method that
// calls into a reader runs its body through here, so that no exception
// reaches the program: the step that needed the memory fails, with the
// result the platform gives for it, and the program goes on.
#pragma once

#include <new>
#include <utility>

#include "platform/win32_stand_in/windows_types.h"

namespace win32_stand_in {

// `body()`, or `result` when it runs out of memory.
template <typename Body>
HRESULT OutOfMemoryAs(HRESULT result, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return result;
  }
}

}  // namespace win32_stand_in
