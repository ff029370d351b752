// Signal handlers; see signals.h.
#include "recordio/signals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace recordio {

namespace {

// The thread that runs the program. Libraries may start threads of their own
// (a multithreaded BLAS does, before the program starts), and the kernel hands
// a signal sent to the process to any thread that does not block it. Only the
// main thread blocks SIGINT and SIGTERM while it writes a unit, so the
// handlers must settle the units there, never beside a write in progress.
pid_t g_main_thread = 0;

pid_t CurrentThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void OnSignal(int sig) {
  // A request to end the run that reached another thread goes on to the main
  // thread, which takes it as soon as it is not writing. SIGFPE belongs to
  // the thread whose arithmetic raised it.
  if (sig != SIGFPE && CurrentThread() != g_main_thread) {
    syscall(SYS_tgkill, getpid(), g_main_thread, sig);
    return;
  }
  const char* message = sig == SIGINT ? "Interrupt\n" : sig == SIGTERM ? "Killed\n"
                                                                      : "Floating Exception\n";
  WriteAll(2, message, std::strlen(message));
  for (int number = 0; number <= kMaxUnit; ++number) SettleUnitForSignal(UnitAt(number));
  if (sig == SIGFPE) std::abort();
  _exit(1);
}

}  // namespace

SignalBlock::SignalBlock() {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kHandledSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &saved_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void InstallSignalHandlers() {
  g_main_thread = CurrentThread();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // While one handler runs the others wait.
  for (int sig : kHandledSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kHandledSignals) sigaction(sig, &action, nullptr);
}

}  // namespace recordio
