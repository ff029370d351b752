// The pieces of the listing line that the driver and the walker share, and
// the nesting depth that indents it.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Number of TAB characters in front of a listing line.
extern uint32_t nestingDepth;

// Writes nestingDepth TAB characters.
void WriteIndent();

// Writes the class line of `record`: "CLSID={...} State=0x... reserved=0x...\n".
void WriteClassLine(const STATSTG& record);
