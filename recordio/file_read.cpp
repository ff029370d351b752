// Reading a file to its end; see file_bytes.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recordio/file_bytes.h"

namespace recordio {

namespace {

// The bytes asked of a read whose size is not known in advance: the input is
// not a regular file (a pipe, a terminal) or has grown since it was measured.
// 64 KiB is what a pipe holds on Linux, so one read takes all that a full
// pipe offers.
constexpr size_t kReadChunk = 64 * 1024;

std::ptrdiff_t SystemRead(int fd, void* buf, size_t count) { return read(fd, buf, count); }

}  // namespace

bool ReadWholeFile(int fd, std::string* out) { return ReadWholeFile(fd, out, &SystemRead); }

bool ReadWholeFile(int fd, std::string* out, ReadCall read_call) {
  struct stat st;
  size_t size = 0;
  size_t want = kReadChunk;
  // A regular file is asked for one byte more than it holds: a read that
  // falls short of that has reached the end, and the buffer made for it is
  // the one returned. Only a file grown since it was measured reads on.
  bool regular = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    want = static_cast<size_t>(st.st_size) + 1;
    regular = true;
  }
  for (;;) {
    out->resize(size + want);
    const std::ptrdiff_t got = read_call(fd, out->data() + size, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      out->resize(size);
      return got == 0;
    }
    size += static_cast<size_t>(got);
    if (regular && static_cast<size_t>(got) < want) {
      out->resize(size);
      return true;
    }
    want = kReadChunk;
  }
}

}  // namespace recordio
