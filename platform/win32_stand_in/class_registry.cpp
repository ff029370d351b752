// CoCreateInstance over the class registry of the POSIX build (see
// class_registry.h).
#include "platform/win32_stand_in/class_registry.h"

#include <cstddef>

#include "platform/chm_class_ids.h"
#include "platform/win32_stand_in/internal.h"

namespace win32_stand_in {
namespace {

struct ClassEntry {
  CLSID clsid;
  ClassFactory factory;
};

// A fixed table, so that creating an object never asks for memory before
// the object itself: the program's first request must be one it can survive.
struct Classes {
  static constexpr size_t kMax = 8;
  ClassEntry entries[kMax];
  size_t count;
  const ClassEntry* begin() const { return entries; }
  const ClassEntry* end() const { return entries + count; }
};

Classes& Registry() {
  static Classes registry = {{{kChmStorageClass, &CreateChmStorage}}, 1};
  return registry;
}

}  // namespace

void RegisterClassFactory(REFCLSID clsid, ClassFactory factory) {
  Classes& classes = Registry();
  for (size_t i = 0; i < classes.count; ++i) {
    if (classes.entries[i].clsid == clsid) {
      classes.entries[i].factory = factory;
      return;
    }
  }
  if (classes.count < Classes::kMax) classes.entries[classes.count++] = {clsid, factory};
}

void RemoveAllClasses() { Registry().count = 0; }

void RestoreDefaultClasses() {
  RemoveAllClasses();
  RegisterClassFactory(kChmStorageClass, &CreateChmStorage);
}

}  // namespace win32_stand_in

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!win32_stand_in::ComInitialized()) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  for (const auto& entry : win32_stand_in::Registry())
    if (entry.clsid == rclsid) return entry.factory(riid, ppv);
  return REGDB_E_CLASSNOTREG;
}
