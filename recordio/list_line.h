// The text of one list-directed output record, as the program writes it: the
// record's leading blank, then each item in turn. A text item is written as it
// stands; an integer is written as one blank and its decimal digits (a minus
// sign right after the blank when negative, no leading zeros, no plus sign).
//
//   ListLine().Text("  Dimension").Integer(5).Text(" X").Integer(4).text()
//     == "   Dimension 5 X 4"
//
// The program's lines are short, so lines are never split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recordio {

class ListLine {
 public:
  ListLine() : text_(" ") {}

  ListLine& Text(std::string_view item);
  ListLine& Integer(int32_t item);

  // The record without its line end.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace recordio
