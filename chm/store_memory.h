// The memory in which the store of decoded bytes (decoded_store.h) keeps
// the first part of what it holds, as the caller of the reader provides
// it: the reader asks for memory once, and only when it first has bytes to
// keep. The POSIX platform maps it with all its pages made at once
// (platform/linux/chm_services.h); the plain default is operator new's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace chm {

class StoreMemory {
 public:
  // Gives the memory back.
  virtual ~StoreMemory() = default;
  // The first of its bytes, which the store writes before it reads them.
  virtual uint8_t* bytes() = 0;
};

// Makes memory of `size` bytes; null when it cannot be had.
using StoreMemoryMaker = std::function<std::unique_ptr<StoreMemory>(size_t size)>;

// Memory from operator new.
std::unique_ptr<StoreMemory> MakePlainMemory(size_t size);

}  // namespace chm
