// Unit connection, output buffers and closing; see units.h and unit_table.h.
#include "recordio/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recordio/failure_report.h"
#include "recordio/file_bytes.h"
#include "recordio/file_mode.h"
#include "recordio/read_statement.h"
#include "recordio/signals.h"
#include "recordio/unit_table.h"

namespace recordio {

namespace {

// Constant-initialised, never destroyed: usable from the signal handlers and
// from exit handlers in any order.
Unit g_units[kMaxUnit + 1];
Transfer g_lately;
// The format a failure report shows lives in static storage: the report reads
// it at a failure or from a signal handler, where nothing may be allocated.
// The longest format the program shows is its header's, 36 characters (the
// formats a file names are 16 or 20), so 256 bytes hold every one; a longer
// text could only come from another caller and is cut without a word, since
// failing the report over its own last line would hide the failure it is
// there to show.
char g_format[256];
size_t g_format_len = 0;
bool g_format_active = false;

void CloseAtExit() { CloseAllUnits(); }

}  // namespace

std::atomic<bool> g_closing{false};

Unit& UnitAt(int number) { return g_units[number]; }

Transfer& Lately() { return g_lately; }

void SetActiveFormat(std::string_view shown) {
  g_format_len = shown.size() < sizeof g_format ? shown.size() : sizeof g_format;
  std::memcpy(g_format, shown.data(), g_format_len);
  g_format_active = true;
}

void ClearActiveFormat() { g_format_active = false; }
bool FormatActive() { return g_format_active; }
std::string_view ActiveFormat() { return std::string_view(g_format, g_format_len); }

bool WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t done = write(fd, data, len);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) return false;
    data += done;
    len -= static_cast<size_t>(done);
  }
  return true;
}

bool FlushUnit(Unit& unit) {
  SignalBlock block;
  const size_t len = unit.committed.load();
  if (len == 0) return true;
  const bool ok = WriteAll(unit.fd.load(), unit.buf, len);
  if (ok) unit.flushed += static_cast<off_t>(len);
  unit.committed.store(0);
  return ok;
}

void SettleUnitForSignal(Unit& unit) {
  const int fd = unit.fd.load();
  if (fd < 0) return;
  const size_t len = unit.committed.load();
  off_t reached = unit.flushed;
  if (len > 0 && WriteAll(fd, unit.buf, len)) reached += static_cast<off_t>(len);
  if (unit.cut_at_close) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > reached) {
      if (ftruncate(fd, reached) != 0) {
        // Nothing more can be done while the run ends.
      }
    }
  }
}

void SettleUnitsForSignal() {
  for (int number = 0; number <= kMaxUnit; ++number) SettleUnitForSignal(UnitAt(number));
}

void StartUnits() {
  UseBinaryFiles();
  static const int kStandard[][2] = {
      {kStandardError, 2}, {kStandardInput, 0}, {kStandardOutput, 1}};
  for (const auto& s : kStandard) {
    Unit& unit = g_units[s[0]];
    unit.can_read = s[0] == kStandardInput;
    unit.can_write = s[0] != kStandardInput;
    unit.fd.store(s[1]);
  }
  InstallSignalHandlers();
  std::atexit(CloseAtExit);
}

void OpenUnit(int number, const char* name) {
  Unit& unit = g_units[number];
  Lately().external = true;
  unit.name = name;
  int fd = open(name, O_RDWR);
  bool can_read = true, can_write = true, created = false;
  if (fd < 0) {
    const bool missing = errno == ENOENT;
    fd = open(name, O_RDONLY);
    can_write = false;
    if (fd < 0) {
      // An existing file that can only be written is not emptied.
      fd = open(name, O_WRONLY | O_CREAT, 0666);
      can_read = false;
      can_write = true;
      created = missing;
    }
  }
  if (fd < 0) Fail("open", std::strerror(errno), number);
  unit.can_read = can_read;
  unit.can_write = can_write;
  unit.created = created;
  unit.cut_at_close = false;
  unit.flushed = 0;
  unit.committed.store(0);
  delete unit.input;
  if (unit.data != nullptr) ReleaseFileBytes(unit.data);
  delete unit.data;
  unit.input = nullptr;
  unit.data = nullptr;
  unit.fd.store(fd);
}

RecordInput& UnitInput(int number) {
  Unit& unit = g_units[number];
  if (unit.input != nullptr) return *unit.input;
  // The bytes live until the unit is connected again or the run ends.
  auto* data = new FileBytes;
  unit.data = data;
  if (!unit.created) {
    if (!unit.can_read) Fail("read start", "can't read file", number);
    if (!LoadFileBytes(unit.fd.load(), number, data)) Fail("read start", std::strerror(errno), number);
  }
  unit.input = new RecordInput(data->view());
  return *unit.input;
}

void CloseUnit(int number) {
  Unit& unit = g_units[number];
  const int fd = unit.fd.load();
  if (fd < 0) return;
  if (unit.committed.load() > 0 && !FlushUnit(unit)) Fail("close", "can't write file", number);
  {
    SignalBlock block;
    SettleUnitForSignal(unit);
    unit.fd.store(-1);
  }
  if (unit.name != nullptr) close(fd);
}

void CloseAllUnits() {
  for (int number = 0; number <= kMaxUnit; ++number) CloseUnit(number);
}

void Stop(int status) { std::exit(status); }

}  // namespace recordio
