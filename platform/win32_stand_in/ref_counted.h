// Reference counting and QueryInterface for the POSIX build's COM objects.
// An object starts with one reference, owned by whoever made it; AddRef and
// Release return the new count, and the Release that brings it to zero
// deletes the object.
#pragma once

#include "platform/win32_stand_in/com.h"

namespace win32_stand_in {

inline constexpr IID kIidIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

template <class Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // QueryInterface for an object that answers to IUnknown, its own
  // interface `own` and the interface `base` that `own` extends (`own`
  // again when there is none in between).
  HRESULT Answer(REFIID riid, const IID& own, const IID& base, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == kIidIUnknown || riid == own || riid == base) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 private:
  ULONG references_ = 1;
};

}  // namespace win32_stand_in
