// The identifiers of the platform's compiled-help storage class and of its
// interface (ITStorage, declared in win32.h and posix/com.h). The toolchains'
// headers do not define them, so both builds take them from here: stgunpack
// passes them to CoCreateInstance, and the POSIX build's class registry and
// its compiled-help storage object answer to them.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/win32_stand_in/windows_types.h"
#endif

inline constexpr CLSID kChmStorageClass = {0x5D02926A, 0x212E, 0x11D0,
                                           {0x9D, 0xF9, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC}};
inline constexpr IID kChmStorageInterface = {0x88CC31DE, 0x27AB, 0x11D0,
                                             {0x9D, 0xF9, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC}};
