// The seams' defaults: the program's own memory functions and code-page
// conversion.
#include "stgunpack/seams.h"

#include <cstdlib>

void* (*allocateMemory)(size_t size) = std::malloc;
void (*freeMemory)(void* block) = std::free;
decltype(&WideCharToMultiByte) convertToAnsi = WideCharToMultiByte;
