// The unit runtime's part in formatted reads on a unit, whose statements are
// made by the caller (FormattedRead, over the unit's bytes). A failure ends
// the run with the program's failure report, naming the unit, its file and
// the format (up to its closing parenthesis) and "lately reading sequential
// formatted external IO".
#pragma once

#include <string_view>

#include "recordio/formatted_read.h"

namespace recordio {

class RecordInput;

// Records a read under `format_text` as begun (the kind of transfer and the
// active format that a report shows) and returns the unit's bytes; reports
// "read start" and does not return when they cannot be read.
RecordInput& BeginUnitRead(int unit, std::string_view format_text);

// Reports the failure of a read on `unit` under the format `format_text` and
// does not return.
[[noreturn]] void FailUnitRead(int unit, std::string_view format_text, const ReadFailure& failure);

// The reads ended well: no format is active any more.
void EndUnitRead();

}  // namespace recordio
