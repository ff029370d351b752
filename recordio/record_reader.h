// Formatted sequential input: format texts and the fields read under them,
// over the bytes of a whole text file held in memory. Pure: no OS calls, no
// process exit. Errors are returned to the caller, which turns them into the
// program's failure report.
//
// Lines end in LF; a CR right before the LF belongs to the line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace recordio {

// Why a read statement failed.
enum class ReadError {
  kNone,
  kEndOfFile,            // "end of file"
  kUnexpectedCharacter,  // "read unexpected character"
  kFormat,               // "error in format"
};

// A parsed format text ("(A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)", "(1P4E20.12)", ...).
class Format {
 public:
  // Parses `text`. Returns null when it is not a well-formed parenthesised
  // list complete within the text. Characters after the closing parenthesis
  // are ignored.
  static std::unique_ptr<Format> Parse(std::string_view text);
  ~Format();

  // The text shown as "last format": up to and including the parenthesis that
  // closes the first one, or the whole text when there is none.
  static std::string_view Shown(std::string_view text);

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Format(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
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
// Finish() skips the rest of the line it is on. The first error is sticky:
// later transfers do nothing and Finish() returns it.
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

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace recordio
