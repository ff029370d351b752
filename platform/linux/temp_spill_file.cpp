// An unlinked temporary file for the compiled-help reader's spill (see
// temp_spill_file.h). O_TMPFILE gives a file that never has a name; where
// the file system cannot do that, mkstemp makes one and it is unlinked at
// once.
#include "platform/linux/temp_spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

namespace linux_platform {
namespace {

class TempSpillFile : public chm::SpillFile {
 public:
  explicit TempSpillFile(int fd) : fd_(fd) {}
  ~TempSpillFile() override { close(fd_); }
  TempSpillFile(const TempSpillFile&) = delete;
  TempSpillFile& operator=(const TempSpillFile&) = delete;

  bool WriteAt(uint64_t offset, const void* data, size_t len) override {
    size_t done = 0;
    while (done < len) {
      const ssize_t n = pwrite(fd_, static_cast<const char*>(data) + done, len - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // a full disk, most likely
      done += static_cast<size_t>(n);
    }
    return true;
  }

  bool ReadAt(uint64_t offset, void* buf, size_t len) override {
    size_t done = 0;
    while (done < len) {
      const ssize_t n = pread(fd_, static_cast<char*>(buf) + done, len - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

int OpenUnlinked(const std::string& directory) {
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = directory + "/stgunpack-spill-XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (unlink(path.data()) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<chm::SpillFile> MakeSpillFileIn(const std::string& directory) {
  const int fd = OpenUnlinked(directory);
  if (fd < 0) return nullptr;
  std::unique_ptr<chm::SpillFile> file(new (std::nothrow) TempSpillFile(fd));
  if (file == nullptr) close(fd);
  return file;
}

std::unique_ptr<chm::SpillFile> MakeTempSpillFile() { return MakeSpillFileIn(P_tmpdir); }

}  // namespace linux_platform
