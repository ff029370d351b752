// The seams' defaults: the program's own memory functions, file writes and
// code-page conversion.
#include "stgunpack/seams.h"

#include <cstdlib>

void* (*allocateMemory)(size_t size) = std::malloc;
void (*freeMemory)(void* block) = std::free;
decltype(&WriteFile) writeToFile = WriteFile;
decltype(&WideCharToMultiByte) convertToAnsi = WideCharToMultiByte;
