// Failure report; see failure_report.h.
#include "recordio/failure_report.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "recordio/units.h"

namespace recordio {

std::string FailureReportText(std::string_view op, std::string_view reason,
                              const ReportState& state) {
  std::string text;
  text.append(op).append(": ").append(reason).append(kLineEnd);
  text.append("apparent state: unit ").append(std::to_string(state.unit)).append(" ");
  if (state.name != nullptr) {
    text.append("named ").append(state.name);
  } else {
    text.append("(unnamed)");
  }
  text.append(kLineEnd);
  if (state.format_active) text.append("last format: ").append(state.format).append(kLineEnd);
  text.append("lately ");
  text.append(state.lately.reading ? "reading" : "writing");
  text.append(state.lately.sequential ? " sequential" : " direct");
  text.append(state.lately.formatted ? " formatted" : " unformatted");
  text.append(state.lately.external ? " external" : " internal");
  text.append(" IO").append(kLineEnd);
  return text;
}

void Fail(std::string_view op, std::string_view reason, int unit) {
  if (g_closing.exchange(true)) {
    static const char kAgain[] = "(libf2c f__fatal already called, aborting.)";
    WriteAll(2, kAgain, sizeof kAgain - 1);
    std::abort();
  }
  ReportState state;
  state.unit = unit;
  state.name = UnitAt(unit).name;
  state.format_active = FormatActive();
  state.format = ActiveFormat();
  state.lately = Lately();
  const std::string text = FailureReportText(op, reason, state);
  WriteAll(2, text.data(), text.size());
  CloseAllUnits();
  std::abort();
}

}  // namespace recordio
