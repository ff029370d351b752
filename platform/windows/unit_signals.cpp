// The record units' signal handling on Windows; see recordio/signals.h. The
// console hands Ctrl-C (SIGINT) to a handler on a thread of its own while the
// program runs on, and the platform has no signal masks: SignalBlock holds a
// lock around every write of a unit, and the handler takes that lock before
// it writes "Interrupt", settles the units and ends the run with status 1,
// so a write in progress is finished and kept. SIGTERM is handled alike.
// SIGFPE comes in the thread whose arithmetic raised it, which may hold the
// lock: it settles the units without it and aborts.
#include <windows.h>

#include <unistd.h>

#include <cstdlib>

#include "recordio/signals.h"

namespace recordio {

namespace {

SRWLOCK g_unit_writes = SRWLOCK_INIT;

void OnSignal(int sig) {
  if (sig != SIGFPE) AcquireSRWLockExclusive(&g_unit_writes);
  ReportSignalAndSettleUnits(sig);
  if (sig == SIGFPE) std::abort();
  _exit(1);
}

}  // namespace

// The lock is one for the program: SignalBlock keeps nothing of its own.
SignalBlock::SignalBlock() { AcquireSRWLockExclusive(&g_unit_writes); }

SignalBlock::~SignalBlock() { ReleaseSRWLockExclusive(&g_unit_writes); }

void InstallSignalHandlers() {
  for (int sig : kHandledSignals) std::signal(sig, OnSignal);
}

}  // namespace recordio
