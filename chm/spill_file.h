// Where the compiled-help reader parks decoded bytes that do not fit in its
// memory budget: a scratch file that the caller provides, since the reader
// itself never touches the file system. The POSIX platform makes it an
// unlinked temporary file (platform/linux/temp_spill_file.h); tests make
// one in memory, or one that fails. Every failure is an answer, never an
// exception: the reader then decodes the bytes again when they are asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace chm {

class SpillFile {
 public:
  virtual ~SpillFile() = default;
  // Writes `len` bytes at `offset`; false unless all were written.
  virtual bool WriteAt(uint64_t offset, const void* data, size_t len) = 0;
  // Reads `len` bytes at `offset`; false unless all were read.
  virtual bool ReadAt(uint64_t offset, void* buf, size_t len) = 0;
};

// Makes the spill file when it is first needed; null when it cannot be made.
using SpillFileMaker = std::function<std::unique_ptr<SpillFile>()>;

}  // namespace chm
