// The program's units: files and standard streams addressed by number, as the
// record library of the program's era connects them.
//
// Units 0, 5 and 6 are standard error, input and output from the start. A
// named unit is connected to a file in the current directory by trying, in
// turn, to open it for reading and writing, for reading only, and to create it
// empty for writing. Output goes through one buffer per unit; complete
// records are handed to the file with write(2) at the end of each write
// statement and whenever the buffer fills. At exit, at a failure report and
// on SIGINT, SIGTERM or SIGFPE every unit is closed: what was written is
// flushed and a file that was longer than what this run wrote is cut at the
// position reached.
#pragma once

#include <string_view>

namespace recordio {

class RecordInput;

#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// Units connected from the start.
inline constexpr int kStandardError = 0;
inline constexpr int kStandardInput = 5;
inline constexpr int kStandardOutput = 6;
// Highest unit number.
inline constexpr int kMaxUnit = 99;

// Connects the standard units, installs the signal handlers and arranges for
// every unit to be closed at exit. Called once, first thing in main.
void StartUnits();

// Connects `unit` to the file `name` (kept, not copied: pass a literal). A
// file that can be neither opened nor created gives the "open" failure report
// and the call does not return.
void OpenUnit(int unit, const char* name);

// The bytes of a unit connected for input, read in whole at the first call.
// Reports "read start" (and does not return) when they cannot be read.
RecordInput& UnitInput(int unit);

// Closes one unit as at exit: flushes its output, cuts its file when it was
// longer than what was written, closes the descriptor of a named file.
void CloseUnit(int unit);

// Closes every connected unit as at exit: flushes output, cuts files that
// were longer than what was written, closes the descriptors.
void CloseAllUnits();

// Ends the run with exit status `status`; units are closed on the way out.
[[noreturn]] void Stop(int status);

}  // namespace recordio
