// Taking in a unit's file on POSIX (see recordio/file_bytes.h): a regular,
// non-empty file is mapped privately and read-only, which costs a few
// page-table entries where a copy would fault in and fill a fresh buffer of
// the file's size; anything else is read. A file of up to kPopulateLimit is
// faulted in whole when it is mapped (MAP_POPULATE): the matrix reader reads
// its file to the end, and on the virtual machines dsvd is measured on,
// faulting a mapping in as it is read was most of the cost of the first
// touch (8.6 MB read line by line: 8.3 ms, against 1.7 ms populated). A
// larger file is faulted in as it is read, so that a matrix at the head of
// a huge file does not read the rest. A mapped file cut by another process
// while it is read raises SIGBUS at the first page past its new end: the
// handler ends the run with the report of a failed read, as a read(2) that
// failed would.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "recordio/failure_report.h"
#include "recordio/file_bytes.h"
#include "recordio/signals.h"

namespace recordio {

namespace {

constexpr size_t kPopulateLimit = size_t{64} << 20;

// The one mapping in use and its unit, for the handler. One unit's file is
// mapped at a time (file_bytes.h): a file is mapped only while the slot is
// empty, and another unit's file is read meanwhile.
std::atomic<const char*> g_mapped_begin{nullptr};
std::atomic<size_t> g_mapped_size{0};
std::atomic<int> g_mapped_unit{0};
// The system's text for the error, taken when the handler is installed, since
// strerror may not be called in a handler.
char g_reason[128];
struct sigaction g_previous_bus;

void OnBusError(int sig, siginfo_t* info, void* context) {
  const char* begin = g_mapped_begin.load();
  const char* at = static_cast<const char*>(info->si_addr);
  if (begin != nullptr && at >= begin && at < begin + g_mapped_size.load()) {
    FailInSignalHandler("fmt", g_reason, g_mapped_unit.load());
  }
  // Not ours: as it would have been without this handler.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction != nullptr) return g_previous_bus.sa_sigaction(sig, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    return g_previous_bus.sa_handler(sig);
  }
  signal(SIGBUS, SIG_DFL);  // the fault repeats on return and ends the run
}

void InstallBusHandlerOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  const char* reason = std::strerror(EIO);
  std::strncpy(g_reason, reason, sizeof g_reason - 1);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  // The report settles the units, which may be done only once: the other
  // handled signals wait while it runs, and its abort ends the run.
  sigemptyset(&action.sa_mask);
  for (int sig : kHandledSignals) sigaddset(&action.sa_mask, sig);
  sigaction(SIGBUS, &action, &g_previous_bus);
}

}  // namespace

bool LoadFileBytes(int fd, int unit, FileBytes* out) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && g_mapped_begin.load() == nullptr) {
    const size_t size = static_cast<size_t>(st.st_size);
    const int populate = size <= kPopulateLimit ? MAP_POPULATE : 0;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | populate, fd, 0);
    if (map != MAP_FAILED) {
      InstallBusHandlerOnce();
      out->mapped = static_cast<const char*>(map);
      out->mapped_size = size;
      g_mapped_unit.store(unit);
      g_mapped_size.store(size);
      g_mapped_begin.store(out->mapped);
      return true;
    }
  }
  return ReadWholeFile(fd, &out->read);
}

void ReleaseFileBytes(FileBytes* bytes) {
  if (bytes->mapped != nullptr) {
    if (g_mapped_begin.load() == bytes->mapped) g_mapped_begin.store(nullptr);
    munmap(const_cast<char*>(bytes->mapped), bytes->mapped_size);
    bytes->mapped = nullptr;
    bytes->mapped_size = 0;
  }
  bytes->read.clear();
}

}  // namespace recordio
