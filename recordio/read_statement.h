// Formatted sequential input: format texts and the fields read under them,
// over the bytes of a whole text file held in memory. Pure: no OS calls, no
// process exit. Errors are returned to the caller, which turns them into the
// program's failure report.
//
// Lines end in LF; a CR right before the LF belongs to the line end.
//
// Fields. A field is the next w columns of the current line; columns beyond a
// short line read as blanks and the line end is not passed over, so every
// further field of that line reads blank until a slash, a reversion or the end
// of the statement. On a last line without a line end those columns do not
// exist: a field that needs one meets the end of the data (kEndOfFile), unless
// a comma ends it first. Positioning (nX, TRn, TLn, Tc) moves over these
// columns freely within the current line, never before its first column.
//
// Edits against variables of another type:
//   Integer() under F/E/D/G: the real value truncated toward zero; outside
//     the 32-bit range, kUnexpectedCharacter.
//   Real() under I, O or Z: the integer's value; under L, 1 or 0.
//   Integer() under L: 1 or 0; under O or Z: the digits' value taken as the
//     bits of a 32-bit word ("FFFFFFFF" under Z8 is -1), more than 32 bits
//     kUnexpectedCharacter.
//   Text() under anything but A, and Integer()/Real() under A: kFormat.
// An integer field beyond the 32-bit range is kUnexpectedCharacter.
//
// kFormat also ends a statement whose format, asked for a value, reaches its
// end (or, after reverting, its end again) without meeting a data item, and one
// whose format does some 4 million items other than data without transferring
// a value (nested nine-digit repeat counts), rather than running on for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "recordio/format.h"

namespace recordio {

// Why a read statement failed.
enum class ReadError {
  kNone,
  kEndOfFile,            // "end of file"
  kUnexpectedCharacter,  // "read unexpected character"
  kFormat,               // "error in format"
};

// The sequential position in one file's bytes, shared by the read statements
// made on it.
class RecordInput {
 public:
  explicit RecordInput(std::string_view data) : data_(data) {}

  // True once a read has met the end of the data (the last line it consumed or
  // skipped had no line end, or there was no line at all). A read statement
  // begun in that state fails at once with kEndOfFile ("read start").
  bool at_end() const { return at_end_; }

 private:
  friend class ReadStatement;
  std::string_view data_;
  size_t pos_ = 0;     // start of the next unread line
  bool at_end_ = false;
};

// One read statement: begins at the next unread line with scale factor 0 and
// blanks ignored, transfers values under the format in call order, and on
// Finish() does the items that stand before the next data item or colon (a
// slash there still ends its line) and skips the rest of the line it is on.
// The first error is sticky: later transfers do nothing, a variable is left
// untouched by a transfer that fails, and Finish() returns the error. The
// format must outlive the statement.
//
//   ReadStatement rs(input, *format);
//   for (int i = 0; i < count; ++i) rs.Integer(&v[i]);
//   ReadError err = rs.Finish();
class ReadStatement {
 public:
  ReadStatement(RecordInput& input, const Format& format);
  ~ReadStatement();

  void Integer(int32_t* out);
  void Real(double* out);
  // A text variable of `len` characters, blank-filled on the right.
  void Text(char* out, size_t len);

  // Ends the statement (skipping the rest of the current line) and returns the
  // first error met, kNone when all went well.
  ReadError Finish();
  // The error so far, without ending the statement.
  ReadError error() const;
  // True when the statement failed as it began, because an earlier read had
  // already met the end of the data: the report's operation is then
  // "read start" rather than "fmt".
  bool failed_at_start() const;
  // How many fields the plain-field path read (the rest went through the full
  // decoders' rules).
  size_t plain_fields() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace recordio
