// One formatted read statement on a unit, under a format text given at run
// time, with the program's failure reports:
//
//   startio: error in format        the format text is not a valid format
//   read start: end of file         an earlier read already met the file's end
//   fmt: end of file                the file ends before the values do
//   fmt: read unexpected character  a character that does not fit its field
//
// each naming the unit, its file and the format (up to its closing
// parenthesis) and "lately reading sequential formatted external IO".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace recordio {

class Format;
class ReadStatement;

class UnitRead {
 public:
  // Begins the read; does not return when it cannot begin.
  UnitRead(int unit, std::string_view format_text);
  ~UnitRead();
  UnitRead(const UnitRead&) = delete;
  UnitRead& operator=(const UnitRead&) = delete;

  void Integer(int32_t* out);
  void Real(double* out);
  void Text(char* out, size_t len);

  // Ends the read, skipping the rest of its line; reports a failure met
  // along the way and then does not return.
  void Finish();

 private:
  int unit_;
  std::unique_ptr<Format> format_;
  std::unique_ptr<ReadStatement> statement_;
};

}  // namespace recordio
