// libFuzzer target for the record reader: the input's first line is a format
// text, the rest the file it reads. Two read statements take turns over
// integers, reals and text variables of several lengths, as chosen by the
// format line's length. Nothing may crash, hang or read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "recordio/record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const size_t newline = input.find('\n');
  if (newline == std::string_view::npos || newline > 80) return 0;
  auto format = recordio::Format::Parse(input.substr(0, newline));
  (void)recordio::Format::Shown(input.substr(0, newline));
  if (!format) return 0;
  recordio::RecordInput in(input.substr(newline + 1));
  unsigned choice = static_cast<unsigned>(newline);
  for (int statement = 0; statement < 2; ++statement) {
    recordio::ReadStatement rs(in, *format);
    for (int k = 0; k < 64 && rs.error() == recordio::ReadError::kNone; ++k) {
      choice = choice * 1103515245u + 12345u;
      switch ((choice >> 16) % 3) {
        case 0: {
          int32_t v;
          rs.Integer(&v);
          break;
        }
        case 1: {
          double v;
          rs.Real(&v);
          break;
        }
        default: {
          char text[100];
          rs.Text(text, (choice >> 8) % sizeof text);
          break;
        }
      }
    }
    rs.Finish();
  }
  return 0;
}
