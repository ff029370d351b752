// Little-endian numbers written into the tests' files, low byte first, as
// both container formats store them (the readers' side is
// common/little_endian.h). PutLe overwrites bytes already there and throws
// std::out_of_range past the end; AppendLe adds them at the end.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

inline void PutLe(std::string* bytes, uint64_t offset, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) bytes->at(offset + i) = static_cast<char>(value >> (8 * i));
}

inline void AppendLe(std::string* bytes, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) bytes->push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace testing_support
