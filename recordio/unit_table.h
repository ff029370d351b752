// The state behind units.h, shared by the unit, statement, report and signal
// code of this module. Everything the signal handlers read is plain static
// data or a lock-free atomic, and output buffers change only in ways a
// handler can follow: bytes are appended first and `committed` is raised
// after them, and a flush runs with the handled signals blocked.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace recordio {

class RecordInput;
struct FileBytes;

// The kind of the most recent data transfer, for the report's "lately" line.
// Before any transfer: writing, direct, unformatted; an open sets external.
struct Transfer {
  bool reading = false;
  bool sequential = false;
  bool formatted = false;
  bool external = false;
};

struct Unit {
  std::atomic<int> fd{-1};        // -1 while not connected
  const char* name = nullptr;     // the file's name; null for standard units
  bool can_read = false;
  bool can_write = false;
  bool created = false;           // made by the open: known to be empty
  bool cut_at_close = false;      // written to: cut to the position reached

  // Output: records wait in buf[0, committed) until flushed; `flushed` is the
  // file position of buf[0].
  char* buf = nullptr;
  size_t cap = 0;
  std::atomic<size_t> committed{0};
  off_t flushed = 0;

  // Input: the file's bytes, taken in once, and the position in them.
  FileBytes* data = nullptr;
  RecordInput* input = nullptr;
};

// The unit numbered `number` (0..kMaxUnit).
Unit& UnitAt(int number);

// Program-wide record I/O state, read by the failure report.
Transfer& Lately();
// The format shown as "last format" (empty when no format is active).
void SetActiveFormat(std::string_view shown);
void ClearActiveFormat();
bool FormatActive();
std::string_view ActiveFormat();

// True once a failure report has begun closing the units.
extern std::atomic<bool> g_closing;

// Writes all `len` bytes to `fd`, retrying short writes. False on failure.
// Async-signal-safe.
bool WriteAll(int fd, const char* data, size_t len);

// Hands the committed records of `unit` to its file. On failure the records
// are dropped and false is returned. Runs with signals blocked.
bool FlushUnit(Unit& unit);

// Flushes what is committed and cuts the file at the position reached, with
// plain system calls and no error reporting. Async-signal-safe; for the
// signal handlers.
void SettleUnitForSignal(Unit& unit);

// SettleUnitForSignal for every unit.
void SettleUnitsForSignal();

}  // namespace recordio
