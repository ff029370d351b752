// Windows-1252 as the ANSI code page (CP_ACP) of the POSIX stand-in:
// MultiByteToWideChar and WideCharToMultiByte over one table, and the
// conversion of wide paths for opening files.
//
// Bytes 0x00-0x7F and 0xA0-0xFF are the Unicode characters of the same
// value; 0x80-0x9F follow the code page's published table, where the five
// bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same value, as the platform maps them.
//
// From wide to narrow, a character outside the code page gets the platform's
// best-fit byte (U+0100 -> 'A', U+0141 -> 'L', U+2019 -> 0x92), or the
// default character '?' when it has none (U+4E2D). The best-fit table,
// cp1252_best_fit.inc, is the platform's own answer, observed under Wine by
// conformance/probe_codepage.cpp; the conformance test checks that it still
// is. Paths (NarrowPath) take no best fit: a path's characters all came from
// the code page.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win32_stand_in/codepage.h"
#include "platform/win32_stand_in/kernel32.h"

namespace {

const char16_t kHighControlRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

char16_t ByteToWide(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControlRange[byte - 0x80];
  return byte;
}

// The byte for a wide character, or -1 when the code page has none.
int WideToByte(char16_t wide) {
  if (wide < 0x80 || (wide >= 0xA0 && wide <= 0xFF)) return wide;
  for (int i = 0; i < 32; ++i)
    if (kHighControlRange[i] == wide) return 0x80 + i;
  return -1;
}

struct BestFit {
  char16_t wide;
  unsigned char byte;
};

// Sorted by the wide character, as the probe writes it.
const BestFit kBestFit[] = {
#include "platform/win32_stand_in/cp1252_best_fit.inc"
};

// The byte for a wide character outside the code page, or -1 when the
// platform gives the default character.
int BestFitByte(char16_t wide) {
  const BestFit* end = kBestFit + sizeof kBestFit / sizeof kBestFit[0];
  const BestFit* found =
      std::lower_bound(kBestFit, end, wide, [](const BestFit& entry, char16_t w) { return entry.wide < w; });
  return found != end && found->wide == wide ? found->byte : -1;
}

bool IsAnsiCodePage(UINT code_page) { return code_page == CP_ACP || code_page == 1252; }

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsAnsiCodePage(CodePage) || lpMultiByteStr == nullptr || cbMultiByte == 0 ||
      cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwFlags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t count = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  if (count > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cchWideChar == 0) return static_cast<int>(count);
  if (static_cast<size_t>(cchWideChar) < count) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < count; ++i)
    lpWideCharStr[i] = ByteToWide(static_cast<unsigned char>(lpMultiByteStr[i]));
  return static_cast<int>(count);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (!IsAnsiCodePage(CodePage) || lpWideCharStr == nullptr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwFlags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t count = static_cast<size_t>(cchWideChar);
  if (cchWideChar == -1) {
    count = 0;
    while (lpWideCharStr[count] != 0) ++count;
    ++count;
  }
  if (count > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
  // One byte per wide character in a single-byte code page.
  if (cbMultiByte == 0) return static_cast<int>(count);
  if (static_cast<size_t>(cbMultiByte) < count) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const char default_char = lpDefaultChar != nullptr ? lpDefaultChar[0] : '?';
  for (size_t i = 0; i < count; ++i) {
    int byte = WideToByte(lpWideCharStr[i]);
    if (byte < 0) byte = BestFitByte(lpWideCharStr[i]);
    if (byte < 0) {
      lpMultiByteStr[i] = default_char;
      if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = TRUE;
    } else {
      lpMultiByteStr[i] = static_cast<char>(byte);
    }
  }
  return static_cast<int>(count);
}

namespace win32_stand_in {

bool NarrowPath(const WCHAR* path, std::string* out) {
  out->clear();
  for (const WCHAR* p = path; *p != 0; ++p) {
    int byte = WideToByte(*p);
    if (byte < 0) return false;
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

}  // namespace win32_stand_in
