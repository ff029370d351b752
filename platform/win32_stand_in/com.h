// COM and structured storage for the POSIX build: the interfaces that
// stgunpack calls, with the platform's method names, argument lists and
// reference counting, and the few ole32 functions it uses.
//
// StgOpenStorage reads compound files with the project's own reader
// (compound/); the compiled-help storage class, created through
// CoCreateInstance, reads CHM files with the chm/ reader. Both hand back
// storages over a container::StorageTree (storage.h).
#pragma once

#include <cstddef>

#include "platform/win32_stand_in/windows_types.h"

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

class IStream : public IUnknown {
 public:
  // Copies up to `cb` bytes from the current position. S_OK with fewer bytes
  // at the end of the stream; STG_E_READFAULT with the bytes that exist when
  // the stream's data is damaged or missing.
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
};

class IEnumSTATSTG : public IUnknown {
 public:
  // Delivers up to `celt` records: S_OK when all were delivered, S_FALSE
  // when the enumeration ran out first. Each name is freed with CoTaskMemFree.
  virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Reset() = 0;
};

class IStorage : public IUnknown {
 public:
  virtual HRESULT OpenStream(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode,
                             DWORD reserved2, IStream** ppstm) = 0;
  virtual HRESULT OpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                              SNB snbExclude, DWORD reserved, IStorage** ppstg) = 0;
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                               IEnumSTATSTG** ppenum) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};

class ILockBytes;

// The compiled-help storage class's interface. Its methods stand in the
// platform's order, so that the open-by-name operation, StgOpenStorage, is
// the eighth entry counting the three of IUnknown.
class ITStorage : public IUnknown {
 public:
  virtual HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved,
                                   IStorage** ppstgOpen) = 0;
  virtual HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved,
                                               IStorage** ppstgOpen) = 0;
  virtual HRESULT StgIsStorageFile(const WCHAR* pwcsName) = 0;
  virtual HRESULT StgIsStorageILockBytes(ILockBytes* plkbyt) = 0;
  virtual HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                                 SNB snbExclude, DWORD reserved, IStorage** ppstgOpen) = 0;
};

HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
LPVOID CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(LPVOID pv);

// Opens a compound file read-only. STG_E_FILENOTFOUND for a missing file,
// STG_E_ACCESSDENIED for a directory or an unreadable file,
// STG_E_FILEALREADYEXISTS for a file that is not a compound file,
// STG_E_DOCFILECORRUPT for one whose header or directory is damaged.
HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                       SNB snbExclude, DWORD reserved, IStorage** ppstgOpen);
