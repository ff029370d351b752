// List-directed output record; see list_line.h.
#include "recordio/list_line.h"

#include <charconv>

namespace recordio {

ListLine& ListLine::Text(std::string_view item) {
  text_.append(item);
  return *this;
}

ListLine& ListLine::Integer(int32_t item) {
  char digits[16];
  // Sixteen characters hold the longest int32, -2147483648 at 11, so to_chars never runs short;
  // the blank goes in before any minus sign.
  const auto result = std::to_chars(digits, digits + sizeof digits, item);
  text_.push_back(' ');
  text_.append(digits, result.ptr);
  return *this;
}

}  // namespace recordio
