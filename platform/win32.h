// The one header through which stgunpack reaches the platform's services:
// COM and structured storage (ole32), the compiled-help storage class and its
// identifiers (chm_class_ids.h), and kernel32's file, directory and
// code-page services. On Windows these are the
// platform's own headers; elsewhere the POSIX stand-in in platform/win32_stand_in/,
// which declares the same names with the same spellings.
#pragma once

#ifdef _WIN32

#include <windows.h>
#include <objbase.h>

// The compiled-help storage class's interface (its SDK header is not part of
// the usual toolchains). Only the order matters: StgOpenStorage is the eighth
// entry counting the three of IUnknown.
struct ITStorage : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved,
                                                     IStorage** ppstgOpen) = 0;
  virtual HRESULT STDMETHODCALLTYPE StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode,
                                                                 DWORD reserved, IStorage** ppstgOpen) = 0;
  virtual HRESULT STDMETHODCALLTYPE StgIsStorageFile(const WCHAR* pwcsName) = 0;
  virtual HRESULT STDMETHODCALLTYPE StgIsStorageILockBytes(ILockBytes* plkbyt) = 0;
  virtual HRESULT STDMETHODCALLTYPE StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority,
                                                   DWORD grfMode, SNB snbExclude, DWORD reserved,
                                                   IStorage** ppstgOpen) = 0;
};

#else

#include "platform/win32_stand_in/com.h"
#include "platform/win32_stand_in/kernel32.h"
#include "platform/win32_stand_in/windows_types.h"

#endif

#include "platform/chm_class_ids.h"
#include "platform/entry_names.h"

// Whether the walker may create or enter `name` in the current directory.
inline bool DenotesNewEntry(const char* name) {
#ifdef _WIN32
  return DenotesNewEntryOnWindows(name);
#else
  return DenotesNewEntryOnPosix(name);
#endif
}
