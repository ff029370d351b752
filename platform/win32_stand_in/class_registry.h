// The classes that CoCreateInstance can create in the POSIX build. By default
// it knows one, the compiled-help storage class; tests empty the registry to
// run the program as on a system without that class, or register their own.
#pragma once

#include "platform/win32_stand_in/com.h"

namespace win32_stand_in {

// Makes a new object of one class and answers for interface `riid` in *ppv.
using ClassFactory = HRESULT (*)(REFIID riid, void** ppv);

// The compiled-help storage class (ITStorage over chm/), registered under
// kChmStorageClass (platform/chm_class_ids.h).
HRESULT CreateChmStorage(REFIID riid, void** ppv);

// Adds or replaces the factory of a class (at most 8 classes).
void RegisterClassFactory(REFCLSID clsid, ClassFactory factory);
// Forgets every class.
void RemoveAllClasses();
// Back to the default: only the compiled-help storage class.
void RestoreDefaultClasses();

}  // namespace win32_stand_in
