// The failure report of the program's record I/O: up to four lines on
// standard error, then every unit closed as at exit and the process aborted.
//
//   fmt: end of file
//   apparent state: unit 3 named mx4fsvd
//   last format: (A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)
//   lately reading sequential formatted external IO
//
// The third line appears only while a format is active. A report begun while
// an earlier one is closing the units writes
// "(libf2c f__fatal already called, aborting.)" and aborts at once.
#pragma once

#include <string>
#include <string_view>

#include "recordio/unit_table.h"

namespace recordio {

// What the report says besides the operation and the reason.
struct ReportState {
  int unit = 0;
  const char* name = nullptr;  // null for a unit connected from the start
  bool format_active = false;
  std::string_view format;     // shown when format_active
  Transfer lately;
};

// The text of the report.
std::string FailureReportText(std::string_view op, std::string_view reason,
                              const ReportState& state);

// Writes the report for a failure of `op` on unit `unit`, closes the units
// and aborts.
[[noreturn]] void Fail(std::string_view op, std::string_view reason, int unit);

// The same report from a signal handler that met a failed read (a mapped
// file cut while in use): written with async-signal-safe calls only, the
// units settled as the signal handlers settle them, then the abort.
[[noreturn]] void FailInSignalHandler(std::string_view op, std::string_view reason, int unit);

}  // namespace recordio
