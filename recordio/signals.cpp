// Signal handlers; see signals.h.
#include "recordio/signals.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace recordio {

namespace {

void OnSignal(int sig) {
  const char* message = sig == SIGINT ? "Interrupt\n" : sig == SIGTERM ? "Killed\n"
                                                                      : "Floating Exception\n";
  WriteAll(2, message, std::strlen(message));
  for (int number = 0; number <= kMaxUnit; ++number) SettleUnitForSignal(UnitAt(number));
  if (sig == SIGFPE) std::abort();
  _exit(1);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // While one handler runs the others wait.
  for (int sig : kHandledSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kHandledSignals) sigaction(sig, &action, nullptr);
}

}  // namespace recordio
