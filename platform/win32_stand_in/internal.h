// Helpers shared by the parts of the POSIX stand-in; not for the program.
#pragma once

#include <string>

#include "platform/win32_stand_in/windows_types.h"

namespace win32_stand_in {

// The platform's error code for a POSIX errno value.
DWORD ErrorFromErrno(int error);

// True between the first CoInitialize and the matching CoUninitialize.
bool ComInitialized();

// Remembers the current directory as the user's starting directory (at
// COM initialisation) or forgets it (at the matching uninitialisation).
void RememberStartingDirectory();
void ForgetStartingDirectory();

// True when `path` is an element name of the output tree: it has no slash
// and the current directory is not the starting directory. Such names are
// never resolved through a symbolic link.
bool IsOutputTreeName(const char* path);

}  // namespace win32_stand_in
