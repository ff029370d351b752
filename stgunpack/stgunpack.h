// stgunpack: unpacks compound files (structured storage, with compiled-help
// files as a fallback) into directories, listing every element on standard
// output. The driver (stgunpack.cpp) opens each file named on the command
// line and hands its root storage to the walker (walk_storage.cpp), which
// recreates storages as directories and streams as files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Number of TAB characters in front of a listing line.
extern uint32_t nestingDepth;
// The compiled-help storage object, or null when the class is not available.
extern ITStorage* chmStorage;

// The program's memory requests: null when a request cannot be met, never an
// exception. Tests replace them to make requests fail.
extern void* (*allocateMemory)(size_t size);
extern void (*freeMemory)(void* block);
// The conversion of element names to the ANSI code page; tests replace it to
// make a name fail to fit its buffer.
extern decltype(&WideCharToMultiByte) convertToAnsi;

// Runs the whole program over argv[1..argc-1]; returns the exit status (0).
int RunStgUnpack(int argc, char* argv[]);

// Recreates the contents of `storage` in the current directory (see
// walk_storage.cpp). Leaves the current directory and nestingDepth as it
// found them; does not release `storage`.
void WalkStorage(IStorage* storage);

// Replaces, in place, every byte of the NUL-terminated `name` that is below
// 32 as a signed char (0x01-0x1F and 0x80-0xFF) and each of < > | / \ " by
// a full stop.
void CleanFileName(char* name);

// Writes the class line of `record`: "CLSID={...} State=0x... reserved=0x...\n".
void WriteClassLine(const STATSTG& record);
// Writes nestingDepth TAB characters.
void WriteIndent();
