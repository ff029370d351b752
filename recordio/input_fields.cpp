// Numeric input fields. Each decoder walks the field once with a pointer and
// keeps everything on the stack; the real decoder hands the digits it kept and
// the decimal exponent to std::from_chars, which rounds exactly as strtod does
// in the "C" locale.
#include "recordio/input_fields.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace recordio {
namespace {

constexpr FieldEnd Refused() { return FieldEnd{ReadError::kUnexpectedCharacter, FieldEnd::kNoComma}; }

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Only this many significant digits of a real field are kept.
constexpr int kMaxDigits = 40;
// Exponents written in a field may not exceed this (unless the mantissa is 0).
constexpr int64_t kMaxExponent = 99'999'999;

// Powers of ten that are exact in a double (10^22 is the last one).
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to digits[0..count) x 10^exponent; count is 1..40 and the
// first digit is not '0'.
double DecimalToDouble(const char* digits, int count, int64_t exponent) {
  // The value lies in [10^(count+exponent-1), 10^(count+exponent)): far
  // outside the double range it is an infinity or zero whatever the digits.
  const int64_t magnitude = count + exponent;
  if (magnitude > 330) return std::numeric_limits<double>::infinity();
  if (magnitude < -330) return 0.0;
  // Both operands exact and one rounding: the quotient or product is the
  // correctly rounded value (Clinger's fast path).
  if (count <= 15 && exponent >= -22 && exponent <= 22) {
    uint64_t m = 0;
    for (int i = 0; i < count; ++i) m = m * 10 + static_cast<uint64_t>(digits[i] - '0');
    const double d = static_cast<double>(m);
    return exponent >= 0 ? d * kExactPowers[exponent] : d / kExactPowers[-exponent];
  }
  char text[kMaxDigits + 16];
  std::memcpy(text, digits, static_cast<size_t>(count));
  char* end = text + count;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent).ptr;
  double value = 0.0;
  const auto result = std::from_chars(text, end, value);
  if (result.ec == std::errc::result_out_of_range)
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return value;
}

}  // namespace

FieldEnd DecodeInteger(FieldText f, bool blank_zero, int64_t* value) {
  const char* p = f.p;
  const char* const end = f.p + f.n;
  FieldEnd out;
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Accumulate the magnitude negatively so that the most negative value fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t v = 0;
  for (; p < end; ++p) {
    const char c = *p;
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (c == ' ') {
      if (!blank_zero) continue;
      digit = 0;
    } else if (c == ',') {
      out.comma = static_cast<size_t>(p - f.p);
      break;
    } else {
      return Refused();
    }
    if (v < (kMin + digit) / 10) return Refused();
    v = v * 10 - digit;
  }
  if (blank_zero && out.comma == FieldEnd::kNoComma && v != 0) {
    for (size_t i = 0; i < f.pad; ++i) {
      if (v < kMin / 10) return Refused();
      v *= 10;
    }
  }
  if (!negative) {
    if (v == kMin) return Refused();
    v = -v;
  }
  *value = v;
  return out;
}

FieldEnd DecodeReal(FieldText f, int decimals, int scale, bool blank_zero, double* value) {
  const char* p = f.p;
  const char* const end = f.p + f.n;
  FieldEnd out;

  // 1. Blanks before anything else are skipped in either blank mode; then the
  //    mantissa's sign.
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';

  // 2. Mantissa: the significant digits kept and the power of ten that goes
  //    with them (value = digits x 10^exponent10).
  char digits[kMaxDigits];
  int count = 0;
  int64_t exponent10 = 0;
  bool point = false;
  enum class Part { kMantissa, kExponentStart, kExponentDigits } part = Part::kMantissa;
  for (; p < end; ++p) {
    char c = *p;
    if (c == ' ') {
      if (!blank_zero) continue;
      c = '0';
    }
    if (IsDigit(c)) {
      if (count == 0 && c == '0') {
        if (point) --exponent10;  // a leading zero after the point
      } else if (count < kMaxDigits) {
        digits[count++] = c;
        if (point) --exponent10;
      } else if (!point) {
        ++exponent10;  // beyond 40 digits, only the magnitude still grows
      }
      continue;
    }
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++p;
      part = Part::kExponentStart;
      break;
    }
    if (c == '+' || c == '-') {
      part = Part::kExponentStart;  // "1.5-3": the sign starts the exponent
      break;
    }
    if (c == ',') {
      out.comma = static_cast<size_t>(p - f.p);
      break;
    }
    return Refused();
  }

  // 3. Exponent: optional blanks (zeros under BZ), an optional sign, digits.
  bool exponent_sign = false;
  bool exponent_negative = false;
  int64_t exponent = 0;
  bool exponent_too_big = false;
  if (part == Part::kExponentStart) {
    for (; p < end; ++p) {
      char c = *p;
      if (c == ' ') {
        if (!blank_zero) continue;
        c = '0';
      }
      if (IsDigit(c)) {
        part = Part::kExponentDigits;
        if (!exponent_too_big) {
          exponent = exponent * 10 + (c - '0');
          if (exponent > kMaxExponent) exponent_too_big = true;
        }
        continue;
      }
      if ((c == '+' || c == '-') && part == Part::kExponentStart && !exponent_sign) {
        // One sign, and only before the digits.
        exponent_sign = true;
        exponent_negative = c == '-';
        continue;
      }
      if (c == ',') {
        out.comma = static_cast<size_t>(p - f.p);
        break;
      }
      return Refused();
    }
  }

  // 4. Under BZ the blank columns beyond a short line are zeros too; they
  //    extend whatever part of the number the field ended in.
  if (blank_zero && f.pad > 0 && out.comma == FieldEnd::kNoComma) {
    if (part == Part::kMantissa) {
      if (count > 0 && !point) exponent10 += static_cast<int64_t>(f.pad);
    } else {
      part = Part::kExponentDigits;
      if (exponent != 0 && !exponent_too_big) {
        for (size_t i = 0; i < f.pad && !exponent_too_big; ++i) {
          exponent *= 10;
          if (exponent > kMaxExponent) exponent_too_big = true;
        }
      }
    }
  }

  // 5. Checks, then the value.
  if (part == Part::kExponentStart) return Refused();  // a letter or sign without digits
  if (count == 0) {
    *value = negative ? -0.0 : 0.0;
    return out;
  }
  if (exponent_too_big) return Refused();
  if (part == Part::kExponentDigits) {
    exponent10 += exponent_negative ? -exponent : exponent;
  } else {
    exponent10 -= scale;
  }
  if (!point) exponent10 -= decimals;
  const double magnitude = DecimalToDouble(digits, count, exponent10);
  *value = negative ? -magnitude : magnitude;
  return out;
}

FieldEnd DecodeLogical(FieldText f, bool* value) {
  const char* p = f.p;
  const char* const end = f.p + f.n;
  FieldEnd out;
  while (p < end && *p == ' ') ++p;
  if (p < end && *p == '.') ++p;
  bool v = false;
  if (p < end) {
    switch (*p) {
      case 'T':
      case 't':
        v = true;
        break;
      case 'F':
      case 'f':
        break;
      case ',':
        out.comma = static_cast<size_t>(p - f.p);
        *value = false;
        return out;
      default:
        return Refused();
    }
  }
  // The rest of the field is not looked at, except that a comma still ends it.
  const void* comma = p < end ? std::memchr(p, ',', static_cast<size_t>(end - p)) : nullptr;
  if (comma) out.comma = static_cast<size_t>(static_cast<const char*>(comma) - f.p);
  *value = v;
  return out;
}

FieldEnd DecodeRadix(FieldText f, unsigned base, bool blank_zero, uint64_t* value) {
  const char* p = f.p;
  const char* const end = f.p + f.n;
  FieldEnd out;
  while (p < end && *p == ' ') ++p;
  const unsigned shift = base == 8 ? 3 : 4;
  uint64_t v = 0;
  auto append = [&](unsigned digit) {
    if (v >> (64 - shift)) return false;
    v = (v << shift) | digit;
    return true;
  };
  for (; p < end; ++p) {
    const char c = *p;
    unsigned digit;
    if (IsDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c == ' ') {
      if (!blank_zero) continue;
      digit = 0;
    } else if (c == ',') {
      out.comma = static_cast<size_t>(p - f.p);
      break;
    } else {
      return Refused();
    }
    if (digit >= base || !append(digit)) return Refused();
  }
  if (blank_zero && out.comma == FieldEnd::kNoComma && v != 0) {
    for (size_t i = 0; i < f.pad; ++i)
      if (!append(0)) return Refused();
  }
  *value = v;
  return out;
}

}  // namespace recordio
