// The ANSI code page of the POSIX build: Windows-1252 stands in for CP_ACP,
// one table both ways. The five bytes that 1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the control characters of the same value and
// back, so every byte string round-trips. A wide character outside the table
// gets the platform's best-fit byte (U+0100 -> 'A', U+0141 -> 'L'), or '?'
// when it has none (U+4E2D); the best-fit table is observed from the
// platform (see codepage.cpp).
#pragma once

#include <string>

#include "platform/win32_stand_in/windows_types.h"

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

namespace win32_stand_in {

// The wide path in the narrow form the file system takes (Windows-1252, the
// same table as CP_ACP). False when a character has no byte in the table.
bool NarrowPath(const WCHAR* path, std::string* out);

}  // namespace win32_stand_in
