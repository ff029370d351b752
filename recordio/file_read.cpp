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

}  // namespace

bool ReadWholeFile(int fd, std::string* out) {
  struct stat st;
  size_t size = 0;
  size_t want = kReadChunk;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    want = static_cast<size_t>(st.st_size) + 1;  // + 1 to see the end at once
  for (;;) {
    out->resize(size + want);
    const ssize_t got = read(fd, out->data() + size, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      out->resize(size);
      return got == 0;
    }
    size += static_cast<size_t>(got);
    want = kReadChunk;
  }
}

}  // namespace recordio
