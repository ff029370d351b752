// The whole content of a unit's input file, taken in at the unit's first read
// and kept until the unit is connected again or the run ends. Where the
// platform allows it a regular, non-empty file is mapped privately and
// read-only rather than copied; anything else (a pipe, an empty file, a
// failed mapping) is read to its end as it comes. LoadFileBytes and
// ReleaseFileBytes are the platform's (platform/posix/file_bytes.cpp maps,
// platform/windows/file_bytes.cpp reads); ReadWholeFile is this module's
// (file_read.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace recordio {

struct FileBytes {
  std::string read;               // the bytes, when they were read
  const char* mapped = nullptr;   // the bytes, when the file is mapped
  size_t mapped_size = 0;

  std::string_view view() const {
    return mapped != nullptr ? std::string_view(mapped, mapped_size) : std::string_view(read);
  }
};

// Takes in the whole of the file open on `fd`, connected to unit `unit`.
// False with errno set when a read fails. A mapped file that is cut while
// its bytes are in use ends the run with the failure report of a failed read
// on `unit` (operation "fmt"), never with a crash. One unit's file is mapped
// at a time (the program reads one, the matrix file): while one is, another
// unit's file is read, so that the report still names the mapped one.
bool LoadFileBytes(int fd, int unit, FileBytes* out);

// Gives back what LoadFileBytes took (a mapping); `bytes` is empty after.
void ReleaseFileBytes(FileBytes* bytes);

// Reads `fd` to its end into `out`: one read of the whole for a regular file
// of known size, into the buffer returned, 64 KiB at a time otherwise. False
// with errno set when a read fails. The way in where nothing is mapped.
bool ReadWholeFile(int fd, std::string* out);

// The same with `read_call` in place of read(2), for the tests that count
// the reads.
using ReadCall = std::ptrdiff_t (*)(int fd, void* buf, size_t count);
bool ReadWholeFile(int fd, std::string* out, ReadCall read_call);

}  // namespace recordio
