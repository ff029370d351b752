// D16.8 value field; see d_field.h.
#include "recordio/d_field.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace recordio {

namespace {

// Right-justifies `text` in the field.
char* WriteJustified(const char* text, char* out) {
  const size_t len = std::strlen(text);
  std::memset(out, ' ', kDFieldWidth - len);
  std::memcpy(out + kDFieldWidth - len, text, len);
  return out + kDFieldWidth;
}

// The eight significant digits of a value and the decimal exponent of the
// first: value ~ digits x 10^(exponent - 7), 10^7 <= digits < 10^8.
struct Digits {
  uint32_t digits;
  int exponent;
};

// The general way: std::to_chars, exact for every double.
Digits ByToChars(double magnitude) {
  // "d.ddddddde+kk" or "d.ddddddde-kkk".
  char text[32];
  const auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 7);
  uint32_t digits = static_cast<uint32_t>(text[0] - '0');
  for (int i = 2; i < 9; ++i) digits = digits * 10 + static_cast<uint32_t>(text[i] - '0');
  int exponent = 0;
  for (const char* c = text + 11; c < result.ptr; ++c) exponent = exponent * 10 + (*c - '0');
  if (text[10] == '-') exponent = -exponent;
  return {digits, exponent};
}

// Powers of ten 10^i for i in [kLowestPower, kHighestPower], each the double
// nearest to it (read by from_chars, which rounds correctly).
constexpr int kLowestPower = -302;
constexpr int kHighestPower = 307;

const std::array<double, kHighestPower - kLowestPower + 1>& PowersOfTen() {
  static const auto table = [] {
    std::array<double, kHighestPower - kLowestPower + 1> powers{};
    for (int i = kLowestPower; i <= kHighestPower; ++i) {
      const std::string text = "1e" + std::to_string(i);
      std::from_chars(text.data(), text.data() + text.size(), powers[i - kLowestPower]);
    }
    return powers;
  }();
  return table;
}

// The quick way, for magnitudes from 1e-300 up: magnitude x 10^(7 - k) with k
// the decimal exponent, in double arithmetic. The power and the product are
// each rounded once, so the scaled value lies within 2.3e-8 of the exact one
// (below 10^8 x 2.2e-16). Wherever that much could change the outcome (the
// scaled value within 1e-6 of a half, so that the rounding is in doubt, or
// within 1 of either end of [10^7, 10^8), so that the exponent is) the answer
// is left to the general way. False then.
bool Quickly(double magnitude, Digits* out) {
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int binary_exponent = static_cast<int>(bits >> 52) - 1023;  // normal: 2^e <= m < 2^(e+1)
  // floor(e log10 2): the decimal exponent is this or one more.
  int k = (binary_exponent * 78913) >> 18;
  if (k < -300) return false;
  const auto& powers = PowersOfTen();
  double scaled = magnitude * powers[7 - k - kLowestPower];
  if (scaled >= 1e8) {
    ++k;
    scaled = magnitude * powers[7 - k - kLowestPower];
  }
  if (!(scaled >= 1e7 + 1 && scaled <= 1e8 - 1)) return false;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  out->digits = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
  out->exponent = k;
  return true;
}

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the eight digits of `digits` (< 10^8) at out.
void WriteEightDigits(uint32_t digits, char* out) {
  const uint32_t high = digits / 10000, low = digits % 10000;
  std::memcpy(out, kTwoDigits + 2 * (high / 100), 2);
  std::memcpy(out + 2, kTwoDigits + 2 * (high % 100), 2);
  std::memcpy(out + 4, kTwoDigits + 2 * (low / 100), 2);
  std::memcpy(out + 6, kTwoDigits + 2 * (low % 100), 2);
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

  // Eight digits, correctly rounded, and the exponent k of the first digit.
  // The field shows 0.dddddddd with exponent k + 1.
  const double magnitude = std::fabs(value);
  Digits d;
  if (!Quickly(magnitude, &d)) d = ByToChars(magnitude);
  WriteEightDigits(d.digits, out + 4);
  const int exponent = d.exponent + 1;

  // Exponent part: "E+dd" within -99..99, otherwise the sign and three digits.
  char* e = out + 12;
  const int size = exponent < 0 ? -exponent : exponent;
  const char sign = exponent < 0 ? '-' : '+';
  if (size < 100) {
    e[0] = 'E';
    e[1] = sign;
    std::memcpy(e + 2, kTwoDigits + 2 * size, 2);
  } else {
    e[0] = sign;
    e[1] = static_cast<char>('0' + size / 100);
    std::memcpy(e + 2, kTwoDigits + 2 * (size % 100), 2);
  }
  return out + kDFieldWidth;
}

std::string DField(double value) {
  std::string field(kDFieldWidth, ' ');
  WriteDField(value, field.data());
  return field;
}

}  // namespace recordio
