// Formatted reads on units; see unit_read.h.
#include "recordio/unit_read.h"

#include "recordio/failure_report.h"
#include "recordio/read_statement.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace recordio {

RecordInput& BeginUnitRead(int unit, std::string_view format_text) {
  // Set before UnitInput runs, so that its "read start" failure report already shows a sequential
  // formatted read and this format rather than the previous transfer.
  Lately() = Transfer{.reading = true, .sequential = true, .formatted = true, .external = true};
  SetActiveFormat(Format::Shown(format_text));
  return UnitInput(unit);
}

void FailUnitRead(int unit, std::string_view format_text, const ReadFailure& failure) {
  Lately() = Transfer{.reading = true, .sequential = true, .formatted = true, .external = true};
  // The report reads the transfer kind and active format, so both are recorded before Fail.
  SetActiveFormat(Format::Shown(format_text));
  Fail(failure.op, failure.reason, unit);
}

void EndUnitRead() { ClearActiveFormat(); }

}  // namespace recordio
