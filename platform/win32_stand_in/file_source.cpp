// A ByteSource over an open file descriptor, read with pread.
#include "platform/win32_stand_in/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/win32_stand_in/codepage.h"
#include "platform/win32_stand_in/internal.h"

namespace win32_stand_in {
namespace {

// Owns the descriptor: the destructor closes it, and copying is deleted so that two objects never
// close the same descriptor. The size is taken once, at open, and bounds every read even if the
// file later grows.
class FileSource : public container::ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t Size() const override { return size_; }

  // Clamps the request to the recorded size and then loops on pread until it has the clamped
  // length. For example, size 100, offset 90 and len 20 ask for 10 bytes. A short count means the
  // file shrank or a read failed; the two cases are not told apart.
  size_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    if (offset >= size_) return 0;
    if (len > size_ - offset) len = static_cast<size_t>(size_ - offset);
    size_t done = 0;
    while (done < len) {
      ssize_t n = pread(fd_, static_cast<char*>(buf) + done, len - done, static_cast<off_t>(offset + done));
      // A read interrupted by a signal is retried rather than ended early.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // end of the file (it shrank) or a read error
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
  uint64_t size_;
};

// Any errno not listed, EACCES and ELOOP among them, becomes STG_E_ACCESSDENIED.
HRESULT ResultFromErrno(int error) {
  switch (error) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case ENAMETOOLONG: return STG_E_INVALIDNAME;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    default: return STG_E_ACCESSDENIED;
  }
}

}  // namespace

HRESULT OpenFileSource(const WCHAR* path, std::shared_ptr<const container::ByteSource>* out) {
  // Cleared first so that on every failure the caller holds no source.
  out->reset();
  std::string narrow;
  if (path == nullptr || !NarrowPath(path, &narrow) || narrow.empty()) return STG_E_INVALIDNAME;
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd;
  // O_NONBLOCK stays set on the descriptor; for a regular file it does not change pread.
  do {
    fd = open(narrow.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ResultFromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    return ResultFromErrno(error);
  }
  // A directory gives STG_E_ACCESSDENIED; a FIFO, device or socket gives STG_E_FILEALREADYEXISTS,
  // the code StgOpenStorage uses for something that is not a compound file.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return S_ISDIR(st.st_mode) ? STG_E_ACCESSDENIED : STG_E_FILEALREADYEXISTS;
  }
  // nothrow makes an allocation failure a result code, and the descriptor is closed instead of
  // leaking through an exception.
  auto* source = new (std::nothrow) FileSource(fd, static_cast<uint64_t>(st.st_size));
  if (source == nullptr) {
    close(fd);
    return STG_E_INSUFFICIENTMEMORY;
  }
  out->reset(source);
  return S_OK;
}

}  // namespace win32_stand_in
