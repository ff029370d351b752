// Which element names denote a new entry of the current directory. The
// walker creates and enters only such names; every other name would reach
// outside the directory it is filling (its parent, the directory itself,
// another drive, a device, an alternate data stream of a file). The rules are
// the file system's, so they differ by platform: win32.h makes
// DenotesNewEntry the one of the platform it is built for.
#pragma once

// POSIX: every name but "", "." and "..". A cleaned name holds no slash.
bool DenotesNewEntryOnPosix(const char* name);

// Windows: not "", not made only of dots and spaces (the platform drops
// trailing dots and spaces, so "..." and ". ." are the directory or its
// parent), no colon (a drive designator or an alternate data stream), and not
// a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$ in
// any case, alone or before an extension, trailing spaces ignored).
bool DenotesNewEntryOnWindows(const char* name);
