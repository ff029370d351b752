// Failure report; see failure_report.h.
#include "recordio/failure_report.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "recordio/units.h"

namespace recordio {

namespace {

// Appends to out[0, cap) and counts what the whole text needs, so that a
// caller whose room was short can try again with enough.
class TextSink {
 public:
  TextSink(char* out, size_t cap) : out_(out), cap_(cap) {}
  TextSink& Add(std::string_view s) {
    if (used_ < cap_) std::memcpy(out_ + used_, s.data(), s.size() < cap_ - used_ ? s.size() : cap_ - used_);
    used_ += s.size();
    return *this;
  }
  TextSink& AddNumber(int value) {
    char digits[12];
    size_t len = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      digits[sizeof digits - ++len] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[sizeof digits - ++len] = '-';
    return Add(std::string_view(digits + sizeof digits - len, len));
  }
  size_t used() const { return used_; }

 private:
  char* out_;
  size_t cap_;
  size_t used_ = 0;
};

size_t WriteReport(std::string_view op, std::string_view reason, const ReportState& state,
                   char* out, size_t cap) {
  TextSink text(out, cap);
  text.Add(op).Add(": ").Add(reason).Add(kLineEnd);
  text.Add("apparent state: unit ").AddNumber(state.unit).Add(" ");
  if (state.name != nullptr) {
    text.Add("named ").Add(state.name);
  } else {
    text.Add("(unnamed)");
  }
  text.Add(kLineEnd);
  if (state.format_active) text.Add("last format: ").Add(state.format).Add(kLineEnd);
  text.Add("lately ");
  text.Add(state.lately.reading ? "reading" : "writing");
  text.Add(state.lately.sequential ? " sequential" : " direct");
  text.Add(state.lately.formatted ? " formatted" : " unformatted");
  text.Add(state.lately.external ? " external" : " internal");
  text.Add(" IO").Add(kLineEnd);
  return text.used();
}

ReportState StateOf(int unit) {
  ReportState state;
  state.unit = unit;
  state.name = UnitAt(unit).name;
  state.format_active = FormatActive();
  state.format = ActiveFormat();
  state.lately = Lately();
  return state;
}

// A second report while the first is closing the units.
void AbortIfClosing() {
  if (g_closing.exchange(true)) {
    static const char kAgain[] = "(libf2c f__fatal already called, aborting.)";
    WriteAll(2, kAgain, sizeof kAgain - 1);
    std::abort();
  }
}

}  // namespace

std::string FailureReportText(std::string_view op, std::string_view reason,
                              const ReportState& state) {
  std::string text(512, '\0');
  const size_t need = WriteReport(op, reason, state, text.data(), text.size());
  text.resize(need);
  if (need > 512) WriteReport(op, reason, state, text.data(), text.size());
  return text;
}

void Fail(std::string_view op, std::string_view reason, int unit) {
  AbortIfClosing();
  const std::string text = FailureReportText(op, reason, StateOf(unit));
  WriteAll(2, text.data(), text.size());
  CloseAllUnits();
  std::abort();
}

void FailInSignalHandler(std::string_view op, std::string_view reason, int unit) {
  AbortIfClosing();
  // Room for the longest report: the operation, the reason, a file name and
  // the format, which is kept to 256 bytes; a longer text is cut.
  static char text[2048];
  size_t len = WriteReport(op, reason, StateOf(unit), text, sizeof text);
  if (len > sizeof text) len = sizeof text;
  WriteAll(2, text, len);
  SettleUnitsForSignal();
  std::abort();
}

}  // namespace recordio
