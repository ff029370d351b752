// The program's signal handling. SIGINT writes "Interrupt", SIGTERM "Killed",
// each followed by a line end on standard error; the units are then closed
// (output flushed, a longer results file cut at the point reached) and the
// run ends with exit status 1. SIGFPE writes "Floating Exception", closes the
// units and aborts. The handlers use only async-signal-safe calls: write(2),
// fstat(2), ftruncate(2), _exit(2) and abort(3), and tgkill(2) to pass
// SIGINT or SIGTERM on to the main thread when another thread received it.
#pragma once

#include <csignal>

namespace recordio {

inline constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGFPE};

// Installs the handlers; the calling thread is the one that settles the units.
void InstallSignalHandlers();

}  // namespace recordio
