// stgunpack: unpacks compound files (structured storage, with compiled-help
// files as a fallback) into directories, listing every element on standard
// output. The driver (stgunpack.cpp) opens each file named on the command
// line and hands its root storage to the walker (walk_storage.h), which
// recreates storages as directories and streams as files.
#pragma once

#include "platform/win32.h"

// The compiled-help storage object, or null when the class is not available.
extern ITStorage* chmStorage;

// Runs the whole program over argv[1..argc-1]; returns the exit status (0).
int RunStgUnpack(int argc, char* argv[]);
