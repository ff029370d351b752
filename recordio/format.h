// Format texts, parsed once and then used by every read statement made with
// them (read_statement.h). Pure: no OS calls, no process exit.
#pragma once

#include <memory>
#include <string_view>

namespace recordio {

// A parsed format text ("(A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)", "(1P4E20.12)", ...).
class Format {
 public:
  // Parses `text`. Returns null when it is not a well-formed parenthesised
  // list complete within the text. Characters after the closing parenthesis
  // are ignored; blanks are ignored everywhere, letters may be lower case and
  // the comma between two items may be left out. Beyond the classic items, a
  // real edit may leave out ".d" (d is 0) and a bare X moves one column;
  // numbers have at most nine digits and groups nest at most 64 deep.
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

}  // namespace recordio
