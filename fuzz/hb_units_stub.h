// The unit layer under the matrix reader, replaced for fuzzing and replay:
// hb2fullmx (dsvd/hb2fullmx.cpp, unchanged) reads its unit from bytes held in
// memory, and the three ways in which the real layer ends the run -- the
// failure report, the stop after a refusal, and a line written on a unit --
// are turned into a C++ exception (for the ends) and a record of the line.
// The pure record input below (Format, ReadStatement, UnitRead, ListLine) is
// the project's own, linked from the recordio library.
#pragma once

#include <string>
#include <string_view>

namespace fuzzing {

// How a run of the reader ended, when it did not return.
struct ReaderEnded {
  enum Kind { kFailureReport, kStop } kind;
  std::string op;      // kFailureReport: the report's operation ("fmt", "startio", ...)
  std::string reason;  // kFailureReport: its reason
  int status = 0;      // kStop: the exit status
};

// Makes `data` the bytes of every unit the reader reads, from their start,
// and forgets the lines written so far.
void SetUnitData(std::string_view data);

// The list-directed lines written since SetUnitData, each with its unit
// number in front ("6:  SORRY, ...").
const std::string& LinesWritten();

}  // namespace fuzzing
