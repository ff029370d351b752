// The seams of stgunpack: the places where tests and benchmarks put their own
// behaviour in place of the program's, to reach failures that real files and
// a healthy machine never give. The program itself never changes them.
#pragma once

#include <cstddef>

#include "platform/win32.h"

// Memory requests of the walker and the driver (malloc and free): tests make
// a request fail to check that the failure is reported and the run goes on.
extern void* (*allocateMemory)(size_t size);
extern void (*freeMemory)(void* block);

// The copy's writes into the output file (WriteFile): tests take the bytes
// of streams larger than they would write to disk.
extern decltype(&WriteFile) writeToFile;

// The conversion of element names to the ANSI code page (WideCharToMultiByte):
// tests make a name fail to fit its buffer.
extern decltype(&WideCharToMultiByte) convertToAnsi;
