// One formatted read statement under a format text given at run time, with
// its failure named as the program's failure report names it:
//
//   startio: error in format        the format text is not a valid format
//   read start: end of file         an earlier read already met the data's end
//   fmt: end of file                the data ends before the values do
//   fmt: read unexpected character  a character that does not fit its field
//   fmt: error in format            the format has no item for a value
//
// Pure, like the read statement under it: the caller decides what a failure
// does (the unit runtime reports it and ends the run).
//
//   FormattedRead read(text);
//   if (auto f = read.Begin(input)) ...;      // could not begin
//   read.Integer(&n);
//   if (auto f = read.Finish()) ...;          // failed on the way
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace recordio {

class Format;
class ReadStatement;
class RecordInput;

// A read that failed: the report's operation and reason.
struct ReadFailure {
  std::string_view op;
  std::string_view reason;
};

class FormattedRead {
 public:
  // Parses the format; a text that is not a valid format makes Begin fail.
  explicit FormattedRead(std::string_view format_text);
  ~FormattedRead();
  FormattedRead(const FormattedRead&) = delete;
  FormattedRead& operator=(const FormattedRead&) = delete;

  // Begins the statement at the next unread line of `input`. A failure here
  // leaves the transfers without effect.
  std::optional<ReadFailure> Begin(RecordInput& input);

  void Integer(int32_t* out);
  void Real(double* out);
  void Text(char* out, size_t len);

  // Ends the statement, skipping the rest of its line, and returns the first
  // failure met along the way.
  std::optional<ReadFailure> Finish();

 private:
  std::unique_ptr<Format> format_;
  std::unique_ptr<ReadStatement> statement_;
};

}  // namespace recordio
