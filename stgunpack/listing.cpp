// The pieces of stgunpack's listing line that the driver and the walker
// share, and the nesting depth that indents it.
#include "stgunpack/listing.h"

#include <cstdio>

uint32_t nestingDepth = 0;

void WriteIndent() {
  for (uint32_t i = 0; i < nestingDepth; ++i) std::putchar('\t');
}

void WriteClassLine(const STATSTG& record) {
  const CLSID& c = record.clsid;
  std::printf("CLSID={%8.8X-%4.4X-%4.4X-%4.4X-%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X} State=0x%8.8X reserved=0x%8.8X\n",
              static_cast<unsigned>(c.Data1), static_cast<unsigned>(c.Data2), static_cast<unsigned>(c.Data3),
              static_cast<unsigned>(c.Data4[0] << 8 | c.Data4[1]), static_cast<unsigned>(c.Data4[2]),
              static_cast<unsigned>(c.Data4[3]), static_cast<unsigned>(c.Data4[4]),
              static_cast<unsigned>(c.Data4[5]), static_cast<unsigned>(c.Data4[6]),
              static_cast<unsigned>(c.Data4[7]), static_cast<unsigned>(record.grfStateBits),
              static_cast<unsigned>(record.reserved));
}
