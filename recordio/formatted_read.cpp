// Formatted read statements with their failures named; see formatted_read.h.
#include "recordio/formatted_read.h"

#include "recordio/read_statement.h"

namespace recordio {
namespace {

// Every call in this file passes string literals, so the views in the returned failure outlive the
// call.
ReadFailure Failure(std::string_view op, std::string_view reason) { return {op, reason}; }

}  // namespace

FormattedRead::FormattedRead(std::string_view format_text)
    : format_(Format::Parse(format_text)) {}

FormattedRead::~FormattedRead() = default;

std::optional<ReadFailure> FormattedRead::Begin(RecordInput& input) {
  // A format that did not parse leaves statement_ null, so the transfers do nothing and Finish
  // reports the same failure.
  if (format_ == nullptr) return Failure("startio", "error in format");
  statement_ = std::make_unique<ReadStatement>(input, *format_);
  // The statement is kept even then, so Finish can name an end of file as met at the start.
  if (statement_->failed_at_start()) return Failure("read start", "end of file");
  return std::nullopt;
}

void FormattedRead::Integer(int32_t* out) {
  if (statement_) statement_->Integer(out);
}
void FormattedRead::Real(double* out) {
  if (statement_) statement_->Real(out);
}
void FormattedRead::Text(char* out, size_t len) {
  if (statement_) statement_->Text(out, len);
}

std::optional<ReadFailure> FormattedRead::Finish() {
  if (statement_ == nullptr) return Failure("startio", "error in format");
  switch (statement_->Finish()) {
    case ReadError::kNone:
      return std::nullopt;
    case ReadError::kEndOfFile:
      return Failure(statement_->failed_at_start() ? "read start" : "fmt", "end of file");
    case ReadError::kUnexpectedCharacter:
      return Failure("fmt", "read unexpected character");
    case ReadError::kFormat:
      // kFormat and any value not listed fall through to the final return.
      break;
  }
  return Failure("fmt", "error in format");
}

}  // namespace recordio
