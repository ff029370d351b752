// kernel32's file and directory services over POSIX calls (see kernel32.h
// for what is supported and how symbolic links are treated).
#include "platform/win32_stand_in/kernel32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32_stand_in/internal.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// The starting directory's identity, valid while `haveStart` is set.
bool haveStart = false;
dev_t startDevice = 0;
ino_t startInode = 0;

// A handle is the descriptor plus one, so that it is never null or
// INVALID_HANDLE_VALUE.
HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

int FdFromHandle(HANDLE handle) {
  intptr_t value = reinterpret_cast<intptr_t>(handle);
  if (value <= 0) return -1;
  return static_cast<int>(value - 1);
}

BOOL FailWithErrno() {
  SetLastError(win32_stand_in::ErrorFromErrno(errno));
  return FALSE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

int OpenNoInterrupt(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// FILETIME (100 ns since 1601-01-01 UTC) to a timespec since 1970; zero or
// null leaves the time as it is.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

bool ToTimespec(const FILETIME* time, timespec* out) {
  if (time == nullptr) {
    out->tv_sec = 0;
    out->tv_nsec = UTIME_OMIT;
    return true;
  }
  uint64_t ticks = (static_cast<uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
  if (ticks == 0) {
    out->tv_sec = 0;
    out->tv_nsec = UTIME_OMIT;
    return true;
  }
  // The platform refuses times with the top bit set.
  if (ticks >= (1ull << 63)) return false;
  int64_t since_unix = static_cast<int64_t>(ticks) - static_cast<int64_t>(kUnixEpochAsFileTime);
  int64_t seconds = since_unix / 10000000;
  int64_t rest = since_unix % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  out->tv_sec = static_cast<time_t>(seconds);
  out->tv_nsec = static_cast<long>(rest * 100);
  return true;
}

// A temporary name beside `name` (same directory, so that a rename can put
// it in the name's place): ".~new" and a counter that makes it unique among
// this process's names; another process's or a stale one is skipped by
// O_EXCL.
std::string TemporaryNameBeside(const char* name, unsigned serial) {
  const char* slash = std::strrchr(name, '/');
  std::string temporary(name, slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1);
  char tail[40];
  std::snprintf(tail, sizeof tail, ".~new%lx.%x", static_cast<unsigned long>(getpid()), serial);
  return temporary + tail;
}

// Gives the new file `fd` the old file's owner, group and permission bits,
// as writing into the old file kept them, before any byte is written and
// before it takes the name: it was made readable by its maker alone, so at
// no moment can anyone read the stream's bytes whom the old mode kept out.
// The owner is kept only by root; the group where the runner may set it
// (root, or a member of the group); where it is not kept, the group's bits
// are dropped, since they would apply to another group. Setuid and setgid are
// dropped: the bytes are a stream's, not the program the old file may have
// been. Access control lists and extended attributes are not carried over;
// the new file has none of its own beyond what its directory gives it.
void TakeOwnerAndMode(int fd, const struct stat& old) {
  const uid_t owner = geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1);
  bool groupKept = fchown(fd, owner, old.st_gid) == 0;
  struct stat now;
  if (!groupKept && fstat(fd, &now) == 0) groupKept = now.st_gid == old.st_gid;
  mode_t mode = old.st_mode & 07777 & ~(S_ISUID | S_ISGID);
  if (!groupKept) mode &= ~S_IRWXG;
  fchmod(fd, mode);
}

// Puts a new, empty file in the place of the existing entry `name` and
// returns a descriptor open for writing it, or -1 with errno set; the new
// file has the old one's owner, group and mode (TakeOwnerAndMode). Only a
// regular file that the caller may write is replaced; anything else keeps
// the refusal an open for writing would give (a symbolic link under
// O_NOFOLLOW: ELOOP; a directory, FIFO or device: EACCES). The old file is
// never opened: its other names (hard links) keep their contents.
//
// The new file is made under a temporary name and renamed over the old
// one, so the name never goes missing and a failure leaves the old file as
// it was; a run killed between the two steps leaves one ".~new" file.
// Removing the name and creating it again would leave the name missing for
// a moment, and lost if the creation then failed; measured on ext4 it is no
// faster (second runs over a 223 MB tree of 3,440 files, each after one of
// its own kind: 0.66 s renaming, 0.73 s removing, medians of 12). Writing
// into the old file after truncating it took 6.0 s there: ext4 writes out
// a file truncated and written again when it is closed (auto_da_alloc), and
// each run waited for the writeback that the run before it had started.
int ReplaceRegularFile(const char* name, int common) {
  struct stat st;
  const int stat_flags = (common & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
  if (fstatat(AT_FDCWD, name, &st, stat_flags) != 0) return -1;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  // A file the caller may not write is refused, as opening it would be.
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return -1;

  static unsigned serial = 0;
  // Each try takes a fresh serial; a name taken by every try is a directory
  // someone is filling with our pattern: give up rather than spin.
  constexpr int kTries = 16;
  for (int tries = 0; tries < kTries; ++tries) {
    const std::string temporary = TemporaryNameBeside(name, serial++);
    int fd = OpenNoInterrupt(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | common, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    TakeOwnerAndMode(fd, st);
    if (rename(temporary.c_str(), name) == 0) return fd;
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = error;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

namespace win32_stand_in {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_WRITE_FAULT;
    default: return ERROR_ACCESS_DENIED;
  }
}

void RememberStartingDirectory() {
  struct stat st;
  if (stat(".", &st) == 0) {
    haveStart = true;
    startDevice = st.st_dev;
    startInode = st.st_ino;
  }
}

void ForgetStartingDirectory() { haveStart = false; }

bool IsOutputTreeName(const char* path) {
  if (std::strchr(path, '/') != nullptr) return false;
  if (!haveStart) return true;
  struct stat st;
  if (stat(".", &st) != 0) return true;
  return st.st_dev != startDevice || st.st_ino != startInode;
}

}  // namespace win32_stand_in

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (lpPathName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (mkdir(lpPathName, 0777) == 0) return TRUE;
  int error = errno;
  if (error == EEXIST && win32_stand_in::IsOutputTreeName(lpPathName)) {
    // mkdir never follows a link, but the caller would go on to enter what
    // it found: a link in the output tree counts as a failed creation.
    struct stat st;
    if (fstatat(AT_FDCWD, lpPathName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return Fail(ERROR_CANT_RESOLVE_FILENAME);
  }
  if (error == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  errno = error;
  return FailWithErrno();
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  if (lpPathName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (rmdir(lpPathName) == 0) return TRUE;
  return FailWithErrno();
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (lpPathName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!win32_stand_in::IsOutputTreeName(lpPathName)) {
    if (chdir(lpPathName) == 0) return TRUE;
    if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
    return FailWithErrno();
  }
  int fd = OpenNoInterrupt(lpPathName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
    return FailWithErrno();
  }
  int result = fchdir(fd);
  int error = errno;
  close(fd);
  if (result == 0) return TRUE;
  errno = error;
  return FailWithErrno();
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) {
    SetLastError(win32_stand_in::ErrorFromErrno(errno));
    return 0;
  }
  size_t length = std::strlen(path);
  DWORD result;
  if (length + 1 > nBufferLength || lpBuffer == nullptr) {
    result = static_cast<DWORD>(length + 1);
  } else {
    std::memcpy(lpBuffer, path, length + 1);
    result = static_cast<DWORD>(length);
  }
  std::free(path);
  return result;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Element names of the output tree (a name without a slash, used below
  // the starting directory) never follow a symbolic link; other paths are
  // the user's and resolve as usual. Names are used as given: POSIX file
  // names may hold any byte but the slash.
  const char* name = lpFileName;
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (win32_stand_in::IsOutputTreeName(name) ? O_NOFOLLOW : 0);

  if (dwCreationDisposition == OPEN_EXISTING && (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
    // A directory or regular file opened to set its times: read-only is
    // enough for futimens by the owner.
    int fd = OpenNoInterrupt(name, O_RDONLY | common);
    if (fd < 0) {
      FailWithErrno();
      return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
      close(fd);
      Fail(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return HandleFromFd(fd);
  }

  if (dwCreationDisposition != CREATE_ALWAYS || !(dwDesiredAccess & GENERIC_WRITE)) {
    Fail(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  int fd = OpenNoInterrupt(name, O_WRONLY | O_CREAT | O_EXCL | common, 0666);
  bool existed = false;
  if (fd < 0 && errno == EEXIST) {
    existed = true;
    fd = ReplaceRegularFile(name, common);
  }
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return HandleFromFd(fd);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  int fd = FdFromHandle(hFile);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  if (lpBuffer == nullptr && nNumberOfBytesToWrite > 0) return Fail(ERROR_INVALID_PARAMETER);
  const char* data = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = write(fd, data + done, nNumberOfBytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
      return FailWithErrno();
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
  if (done < nNumberOfBytesToWrite) return Fail(ERROR_DISK_FULL);
  return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  int fd = FdFromHandle(hFile);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  timespec unused;
  timespec times[2];
  if (!ToTimespec(lpCreationTime, &unused) || !ToTimespec(lpLastAccessTime, &times[0]) ||
      !ToTimespec(lpLastWriteTime, &times[1]))
    return Fail(ERROR_INVALID_PARAMETER);
  if (futimens(fd, times) != 0) return FailWithErrno();
  return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
  int fd = FdFromHandle(hObject);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  if (close(fd) != 0 && errno != EINTR) return FailWithErrno();
  return TRUE;
}
