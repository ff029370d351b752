// Output statements; see write_statement.h.
#include "recordio/write_statement.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "recordio/d_field.h"
#include "recordio/failure_report.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace recordio {

namespace {

// Records gather in memory until this many bytes are waiting. A write(2) per
// record would mean one call per line, tens of thousands for the results of
// the largest matrix; with 256 KiB that file goes out in a few dozen calls,
// and the buffer, allocated once and kept until the run ends (the signal
// handlers may flush it at any time), stays small beside the 6 MB of dsvd's
// static arrays.
constexpr size_t kBufferSize = 256 * 1024;

}  // namespace

WriteStatement::WriteStatement(int unit, std::string_view format_shown, const char* start_op,
                               const char* transfer_op)
    : number_(unit), unit_(UnitAt(unit)), transfer_op_(transfer_op) {
  Lately() = Transfer{.reading = false, .sequential = true, .formatted = true, .external = true};
  SetActiveFormat(format_shown);
  if (unit_.fd.load() < 0 || !unit_.can_write) Fail(start_op, "can't write file", number_);
  // A named file written to holds only what this run wrote when it is closed.
  unit_.cut_at_close = unit_.name != nullptr;
  if (unit_.buf == nullptr) {
    // Lives until the run ends; the signal handlers may read it at any time.
    unit_.buf = static_cast<char*>(std::malloc(kBufferSize));
    if (unit_.buf == nullptr) Fail(start_op, "out of free space", number_);
    unit_.cap = kBufferSize;
  }
}

void WriteStatement::Flush() {
  if (!FlushUnit(unit_)) Fail(transfer_op_, "can't write file", number_);
}

char* WriteStatement::BeginRecord(size_t max) {
  if (unit_.cap - unit_.committed.load(std::memory_order_relaxed) < max) Flush();
  return unit_.buf + unit_.committed.load(std::memory_order_relaxed);
}

void WriteStatement::EndRecord(const char* end) {
  // Release: the record's bytes are in place before a handler can see them
  // counted.
  unit_.committed.store(static_cast<size_t>(end - unit_.buf), std::memory_order_release);
}

void WriteStatement::End() {
  Flush();
  ClearActiveFormat();
}

void WriteListLine(int unit, const ListLine& line) {
  WriteStatement ws(unit, "list io", "list output start", "list io");
  const std::string& text = line.text();
  char* p = ws.BeginRecord(text.size() + kLineEnd.size());
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  std::memcpy(p, kLineEnd.data(), kLineEnd.size());
  ws.EndRecord(p + kLineEnd.size());
  ws.End();
}

void WriteSection(int unit, char name, const double* a, int ld, int rows, int cols) {
  // Values per line and the line's width, after its two leading blanks.
  constexpr int kPerLine = 6;
  constexpr size_t kMaxLine = 2 + kPerLine * kDFieldWidth + kLineEnd.size();

  const std::string format = std::string("(1X,'") + name + " = ',/,(2X,6D16.8))";
  WriteStatement ws(unit, format, "write start", "fmt");

  char* p = ws.BeginRecord(kMaxLine);
  const char label[] = {' ', name, ' ', '=', ' '};
  std::memcpy(p, label, sizeof label);
  p += sizeof label;
  std::memcpy(p, kLineEnd.data(), kLineEnd.size());
  ws.EndRecord(p + kLineEnd.size());

  const long long count = rows > 0 && cols > 0 ? static_cast<long long>(rows) * cols : 0;
  if (count == 0) {
    // The slash ended the label line; the statement ends the empty one.
    p = ws.BeginRecord(kMaxLine);
    std::memcpy(p, kLineEnd.data(), kLineEnd.size());
    ws.EndRecord(p + kLineEnd.size());
    ws.End();
    return;
  }

  int i = 0, j = 0;  // a(i+1, j+1) is next
  for (long long done = 0; done < count;) {
    p = ws.BeginRecord(kMaxLine);
    *p++ = ' ';
    *p++ = ' ';
    for (int k = 0; k < kPerLine && done < count; ++k, ++done) {
      p = WriteDField(a[static_cast<size_t>(j) * ld + i], p);
      if (++j == cols) {
        j = 0;
        ++i;
      }
    }
    std::memcpy(p, kLineEnd.data(), kLineEnd.size());
    ws.EndRecord(p + kLineEnd.size());
  }
  ws.End();
}

}  // namespace recordio
