// The record units' signal handling on Linux; see recordio/signals.h.
// Linux's own: the thread ids of gettid(2) and tgkill(2), through syscall(2).
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "recordio/signals.h"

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
  ReportSignalAndSettleUnits(sig);
  if (sig == SIGFPE) std::abort();
  _exit(1);
}

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandledSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

static_assert(sizeof(sigset_t) <= sizeof(SignalBlock) && alignof(sigset_t) <= 16,
              "SignalBlock's room holds a signal mask");

SignalBlock::SignalBlock() {
  const sigset_t block = HandledSignals();
  sigprocmask(SIG_BLOCK, &block, new (saved_) sigset_t);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr); }

void InstallSignalHandlers() {
  g_main_thread = CurrentThread();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  // While one handler runs the others wait.
  action.sa_mask = HandledSignals();
  for (int sig : kHandledSignals) sigaction(sig, &action, nullptr);
}

}  // namespace recordio
