// The Windows data types, result codes and constants that stgunpack uses,
// declared for the POSIX build with the platform's spellings and values.
// Only what the program and this stand-in need is here. The values are the
// platform's published ones (winerror.h, the storage and file API reference).
#pragma once

#include <cstdint>

// Calling-convention and annotation words that carry no meaning on POSIX.
#define WINAPI
#define STDMETHODCALLTYPE

// These typedefs fix the platform's widths: DWORD, ULONG and LONG stay 32 bits even where long is
// 64 bits, so structures built from them keep the platform's layout.
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint64_t ULONGLONG;
typedef int BOOL;
typedef unsigned int UINT;
typedef int32_t HRESULT;
// WCHAR is char16_t, one UTF-16 unit of two bytes, not wchar_t, whose width differs between
// systems; every string type below is built on it.
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR** SNB;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const char* LPCCH;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;
typedef BOOL* LPBOOL;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef void* HANDLE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Only the sign bit decides: any non-negative result counts as success, S_FALSE (1) included, and
// every error code below has its top bit set and so is negative.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Results (HRESULT).
#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
// Each literal is above the int32_t maximum, and the cast gives the negative value with the same
// bits, e.g. 0x80004005u becomes -2147467259.
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define STG_E_INVALIDFUNCTION static_cast<HRESULT>(0x80030001u)
#define STG_E_FILENOTFOUND static_cast<HRESULT>(0x80030002u)
#define STG_E_PATHNOTFOUND static_cast<HRESULT>(0x80030003u)
#define STG_E_ACCESSDENIED static_cast<HRESULT>(0x80030005u)
#define STG_E_INSUFFICIENTMEMORY static_cast<HRESULT>(0x80030008u)
#define STG_E_INVALIDPOINTER static_cast<HRESULT>(0x80030009u)
#define STG_E_READFAULT static_cast<HRESULT>(0x8003001Eu)
#define STG_E_FILEALREADYEXISTS static_cast<HRESULT>(0x80030050u)
#define STG_E_INVALIDPARAMETER static_cast<HRESULT>(0x80030057u)
#define STG_E_INVALIDHEADER static_cast<HRESULT>(0x800300FBu)
#define STG_E_INVALIDNAME static_cast<HRESULT>(0x800300FCu)
#define STG_E_INVALIDFLAG static_cast<HRESULT>(0x800300FFu)
#define STG_E_DOCFILECORRUPT static_cast<HRESULT>(0x80030109u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)

// System error codes (GetLastError).
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_DIRECTORY 267u
#define ERROR_INVALID_FLAGS 1004u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

// Storage element kinds (STATSTG::type).
enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };

// Storage access modes and Stat flags.
#define STGM_READ 0x00000000u
#define STGM_SHARE_EXCLUSIVE 0x00000010u
#define STGM_SHARE_DENY_WRITE 0x00000020u
#define STATFLAG_DEFAULT 0u
#define STATFLAG_NONAME 1u
#define CLSCTX_INPROC_SERVER 0x1u

// Code pages.
#define CP_ACP 0u

// File services.
#define GENERIC_WRITE 0x40000000u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
// The handle is the pointer with every bit set, cast from -1, so it differs from a null handle; a
// failed open must be compared against it, not against nullptr.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID CLSID;
typedef GUID IID;
typedef const CLSID& REFCLSID;
typedef const IID& REFIID;

// Compares the three leading fields, then all eight bytes of Data4, and returns false at the first
// difference.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// 100-nanosecond intervals since 1601-01-01 UTC, in two halves.
struct FILETIME {
  // The two halves make one 64-bit count: high x 2^32 + low, e.g. high 1 and low 0 give 4294967296
  // intervals.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// LowPart and HighPart overlay QuadPart, with LowPart first; they match its low and high 32 bits
// only on a little-endian host.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
};

struct STATSTG {
  LPOLESTR pwcsName;
  // Holds one of the tagSTGTY values, stored as a DWORD.
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

// Only declared: pointers to these can be passed along, but no object can be built or read through
// this header.
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;
