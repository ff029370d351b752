// Little-endian numbers in file bytes: both container formats (compound
// files and compiled-help files) store every multi-byte field low byte first.
// The readers assemble them byte by byte, so they work on any host and at
// any alignment.
#pragma once

#include <cstdint>

namespace container {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t{Le32(p + 4)} << 32; }

}  // namespace container
