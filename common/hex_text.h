// Numbers as the readers' messages show offsets, sectors and counts:
// "0x" and upper-case hexadecimal digits, no padding ("0x3F").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace container {

inline std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace container
