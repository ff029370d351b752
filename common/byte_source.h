// Random-access bytes, the only input the container readers (compound files
// and compiled-help files) take. The readers never call the operating system:
// the platform layer hands them a source over an open file, tests hand them
// bytes in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace container {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total length in bytes.
  virtual uint64_t Size() const = 0;
  // Copies up to `len` bytes starting at `offset` into `buf` and returns how
  // many were copied: fewer than `len` only at the end of the data or on a
  // read error. Never reads past Size().
  virtual size_t ReadAt(uint64_t offset, void* buf, size_t len) const = 0;
};

// A source over bytes held in memory (tests, fuzzing).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    if (offset >= bytes_.size()) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(len, bytes_.size() - offset));
    std::memcpy(buf, bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string bytes_;
};

}  // namespace container
