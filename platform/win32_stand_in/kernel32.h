// The kernel32 file and directory services that stgunpack uses, for the
// POSIX build (the code-page conversions are in codepage.h), with the
// platform's argument lists and results: BOOL results are non-zero on
// success, and GetLastError gives the platform's error code of the last
// failure.
//
// Element names of the output tree: a name without a slash, used while the
// current directory is not the one in which COM was initialised, is an
// element name of the output tree. Such names are created and entered
// without following a symbolic link: an existing link where a directory or
// file is to be created or entered is a failure
// (ERROR_CANT_RESOLVE_FILENAME), and the link is left alone. Names are
// used as given: POSIX file names may hold any byte but the slash (the
// walker creates only names that denote a new entry, platform/entry_names.h).
// Every other path (the user's, given on the
// command line or derived from it in the starting directory) is used as
// given and resolves as usual, links included, but for its last part when
// CreateFileA replaces an existing file there (below): a symbolic link
// there is replaced itself, the file it leads to left as it was.
#pragma once

#include "platform/win32_stand_in/codepage.h"
#include "platform/win32_stand_in/windows_types.h"

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryA(LPCSTR lpPathName);
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);
// The length of the current directory's path without its terminator, or,
// when the buffer is too small, the size needed with the terminator.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);

// Supported: GENERIC_WRITE with CREATE_ALWAYS (a regular file, created; an
// existing regular file that the caller may write is replaced by a new,
// empty one, never written into, so that its other hard links keep their
// contents, with the old one's owner, group and permission bits where the
// caller may set them, setuid and setgid dropped, and no ACLs or extended
// attributes; ERROR_ALREADY_EXISTS after success when it existed; the name of
// a user's path that is a symbolic link to a file is replaced itself), and
// OPEN_EXISTING with FILE_FLAG_BACKUP_SEMANTICS (a directory or regular file
// opened for its times).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// Sets the last-access and last-write times; a null or zero FILETIME leaves
// that time unchanged. POSIX file systems keep no settable creation time, so
// lpCreationTime is checked but not applied.
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);
BOOL CloseHandle(HANDLE hObject);
