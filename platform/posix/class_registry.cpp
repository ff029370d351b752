// CoCreateInstance over the class registry of the POSIX build (see
// class_registry.h).
#include "platform/posix/class_registry.h"

#include <vector>

#include "platform/chm_class_ids.h"
#include "platform/posix/internal.h"

namespace posix_platform {
namespace {

struct ClassEntry {
  CLSID clsid;
  ClassFactory factory;
};

// The registry is a function-local static, so the compiled-help storage class is already in it on
// first use, whether that is a registration or a CoCreateInstance call. The vector has no fixed
// limit on its size.
std::vector<ClassEntry>& Registry() {
  static std::vector<ClassEntry> registry = {{kChmStorageClass, &CreateChmStorage}};
  return registry;
}

}  // namespace

// An id that is already present gets its factory replaced instead of a second entry. This keeps
// each id unique, so the first match that CoCreateInstance takes is the latest registration.
void RegisterClassFactory(REFCLSID clsid, ClassFactory factory) {
  for (ClassEntry& entry : Registry()) {
    if (entry.clsid == clsid) {
      entry.factory = factory;
      return;
    }
  }
  Registry().push_back({clsid, factory});
}

void RemoveAllClasses() { Registry().clear(); }

// Clearing first leaves exactly one entry afterwards, whatever tests registered before.
void RestoreDefaultClasses() {
  RemoveAllClasses();
  RegisterClassFactory(kChmStorageClass, &CreateChmStorage);
}

}  // namespace posix_platform

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!posix_platform::ComInitialized()) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  // A context without CLSCTX_INPROC_SERVER is answered as an unregistered class, because every
  // class here is in-process.
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  for (const auto& entry : posix_platform::Registry())
    if (entry.clsid == rclsid) return entry.factory(riid, ppv);
  return REGDB_E_CLASSNOTREG;
}
