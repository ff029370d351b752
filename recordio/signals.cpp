// What a signal handler says and settles, on every platform; see signals.h.
#include "recordio/signals.h"

#include <string_view>

#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace recordio {

void ReportSignalAndSettleUnits(int sig) {
  const std::string_view message = sig == SIGINT    ? "Interrupt"
                                   : sig == SIGTERM ? "Killed"
                                                    : "Floating Exception";
  WriteAll(2, message.data(), message.size());
  WriteAll(2, kLineEnd.data(), kLineEnd.size());
  SettleUnitsForSignal();
}

}  // namespace recordio
