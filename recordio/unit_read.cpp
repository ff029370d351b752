// Formatted read statements on units; see unit_read.h.
#include "recordio/unit_read.h"

#include "recordio/failure_report.h"
#include "recordio/record_reader.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace recordio {

UnitRead::UnitRead(int unit, std::string_view format_text) : unit_(unit) {
  Lately() = Transfer{.reading = true, .sequential = true, .formatted = true, .external = true};
  SetActiveFormat(Format::Shown(format_text));
  format_ = Format::Parse(format_text);
  if (format_ == nullptr) Fail("startio", "error in format", unit_);
  statement_ = std::make_unique<ReadStatement>(UnitInput(unit_), *format_);
  if (statement_->failed_at_start()) Fail("read start", "end of file", unit_);
}

UnitRead::~UnitRead() = default;

void UnitRead::Integer(int32_t* out) { statement_->Integer(out); }
void UnitRead::Real(double* out) { statement_->Real(out); }
void UnitRead::Text(char* out, size_t len) { statement_->Text(out, len); }

void UnitRead::Finish() {
  const ReadError error = statement_->Finish();
  switch (error) {
    case ReadError::kNone:
      ClearActiveFormat();
      return;
    case ReadError::kEndOfFile:
      Fail(statement_->failed_at_start() ? "read start" : "fmt", "end of file", unit_);
    case ReadError::kUnexpectedCharacter:
      Fail("fmt", "read unexpected character", unit_);
    case ReadError::kFormat:
      Fail("fmt", "error in format", unit_);
  }
  Fail("fmt", "error in format", unit_);
}

}  // namespace recordio
