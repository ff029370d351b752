// The program's signal handling. SIGINT writes "Interrupt", SIGTERM "Killed",
// each followed by a line end on standard error; the units are then closed
// (output flushed, a longer results file cut at the point reached) and the
// run ends with exit status 1. SIGFPE writes "Floating Exception", closes the
// units and aborts.
//
// The handlers and SignalBlock are the platform's: platform/linux/
// unit_signals.cpp (signal masks, and tgkill(2) to pass SIGINT or SIGTERM on
// to the main thread when another thread received it) and platform/windows/
// unit_signals.cpp (a lock, since the console calls its handler on a thread
// of its own). What a handler says and settles is this module's
// (signals.cpp), and async-signal-safe.
#pragma once

#include <csignal>

namespace recordio {

inline constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGFPE};

// Installs the handlers; the calling thread is the one that settles the units.
void InstallSignalHandlers();

// Holds the handled signals off for the life of the object, so that a
// handler never settles a unit while its buffer or file is being written.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  // What the platform restores at the end (the signal mask on POSIX), kept
  // here without naming its type so that this header names no system's.
  alignas(16) unsigned char saved_[128];
};

// The handlers' common end: writes the line for `sig` ("Interrupt",
// "Killed" or "Floating Exception" and a line end) on standard error, then
// flushes and cuts every unit (SettleUnitsForSignal). Async-signal-safe; the
// caller then ends the run.
void ReportSignalAndSettleUnits(int sig);

}  // namespace recordio
