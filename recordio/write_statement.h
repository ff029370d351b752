// Output statements on a unit: the write statement that records are built
// in, the list-directed line, and the value sections of the results file.
#pragma once

#include <cstddef>
#include <string_view>

#include "recordio/list_line.h"

namespace recordio {

struct Unit;

// One write statement. Begins by recording the transfer (writing, sequential,
// formatted, external) and the active format, and fails with `start_op` /
// "can't write file" when the unit cannot be written. Records are built in
// the unit's buffer; End() hands them to the file. A failing write gives the
// report for `transfer_op` with "can't write file".
//
//   WriteStatement ws(unit, "list io", "list output start", "list io");
//   char* p = ws.BeginRecord(line.size() + kLineEnd.size());
//   ... fill ...
//   ws.EndRecord(p_end);
//   ws.End();
class WriteStatement {
 public:
  WriteStatement(int unit, std::string_view format_shown, const char* start_op,
                 const char* transfer_op);
  WriteStatement(const WriteStatement&) = delete;
  WriteStatement& operator=(const WriteStatement&) = delete;

  // Room for one record of at most `max` bytes, its line end included.
  char* BeginRecord(size_t max);
  // The record ends at `end`, line end included.
  void EndRecord(const char* end);
  // Hands the records to the file and ends the statement.
  void End();

 private:
  void Flush();

  int number_;
  Unit& unit_;
  const char* transfer_op_;
};

// Writes `line` as one list-directed record.
void WriteListLine(int unit, const ListLine& line);

// Writes one section under the format "(1X,'<name> = ',/,(2X,6D16.8))": the
// label line, then the values a(i, j) for i = 1..rows (outer) and j = 1..cols
// (inner), six to a line, where a(i, j) is a[(j-1)*ld + (i-1)]. Without
// values the section is its label line and one empty line.
void WriteSection(int unit, char name, const double* a, int ld, int rows, int cols);

}  // namespace recordio
