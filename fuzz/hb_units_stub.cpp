// The replaced unit layer; see hb_units_stub.h. Defines exactly the symbols
// of recordio's units, failure-report and write-statement parts that the
// reader and recordio's UnitRead use, so that those parts of the library are
// not linked.
#include "fuzz/hb_units_stub.h"

#include <memory>
#include <string>

#include "recordio/failure_report.h"
#include "recordio/list_line.h"
#include "recordio/record_reader.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"
#include "recordio/write_statement.h"

namespace fuzzing {
namespace {

std::unique_ptr<recordio::RecordInput> g_input;
std::string g_lines;

}  // namespace

void SetUnitData(std::string_view data) {
  g_input = std::make_unique<recordio::RecordInput>(data);
  g_lines.clear();
}

const std::string& LinesWritten() { return g_lines; }

}  // namespace fuzzing

namespace recordio {
namespace {
Transfer g_lately;
}  // namespace

RecordInput& UnitInput(int) { return *fuzzing::g_input; }

Transfer& Lately() { return g_lately; }
void SetActiveFormat(std::string_view) {}
void ClearActiveFormat() {}

void Fail(std::string_view op, std::string_view reason, int) {
  throw fuzzing::ReaderEnded{fuzzing::ReaderEnded::kFailureReport, std::string(op),
                             std::string(reason), 0};
}

void Stop(int status) {
  throw fuzzing::ReaderEnded{fuzzing::ReaderEnded::kStop, "", "", status};
}

void WriteListLine(int unit, const ListLine& line) {
  fuzzing::g_lines += std::to_string(unit) + ":" + line.text() + "\n";
}

}  // namespace recordio
