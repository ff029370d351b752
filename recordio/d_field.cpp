// D16.8 value field; see d_field.h.
#include "recordio/d_field.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace recordio {

namespace {

// Right-justifies `text` in the field.
char* WriteJustified(const char* text, char* out) {
  const size_t len = std::strlen(text);
  std::memset(out, ' ', kDFieldWidth - len);
  std::memcpy(out + kDFieldWidth - len, text, len);
  return out + kDFieldWidth;
}

}  // namespace

char* WriteDField(double value, char* out) {
  if (std::isnan(value)) return WriteJustified("NaN", out);
  if (std::isinf(value)) return WriteJustified(value < 0 ? "-Infinity" : "Infinity", out);

  // Negative zero compares equal to zero and so takes the positive form.
  const bool negative = value < 0;
  out[0] = ' ';
  out[1] = negative ? '-' : ' ';
  out[2] = '0';
  out[3] = '.';
  if (value == 0) {
    std::memcpy(out + 4, "00000000E+00", 12);
    return out + kDFieldWidth;
  }

  // "d.ddddddde+kk" or "d.ddddddde-kkk": eight digits, correctly rounded,
  // and the exponent k of the first digit. The field shows 0.dddddddd with
  // exponent k + 1.
  char text[32];
  const auto result =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 7);
  out[4] = text[0];
  std::memcpy(out + 5, text + 2, 7);
  int exponent = 0;
  for (const char* c = text + 11; c < result.ptr; ++c) exponent = exponent * 10 + (*c - '0');
  if (text[10] == '-') exponent = -exponent;
  exponent += 1;

  // Exponent part: "E+dd" within -99..99, otherwise the sign and three digits.
  char* e = out + 12;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const char sign = exponent < 0 ? '-' : '+';
  if (magnitude < 100) {
    e[0] = 'E';
    e[1] = sign;
    e[2] = static_cast<char>('0' + magnitude / 10);
    e[3] = static_cast<char>('0' + magnitude % 10);
  } else {
    e[0] = sign;
    e[1] = static_cast<char>('0' + magnitude / 100);
    e[2] = static_cast<char>('0' + magnitude / 10 % 10);
    e[3] = static_cast<char>('0' + magnitude % 10);
  }
  return out + kDFieldWidth;
}

std::string DField(double value) {
  std::string field(kDFieldWidth, ' ');
  WriteDField(value, field.data());
  return field;
}

}  // namespace recordio
