// Numeric input fields. Each decoder walks the field once with a pointer and
// keeps everything on the stack.
//
// A real field's value is the correctly rounded double of the decimal number
// formed from its first 40 significant digits, as strtod would give in the "C"
// locale. The common cases are computed directly and exactly: up to 15 digits
// with a power of ten up to 10^22 by one double operation on exact operands
// (Clinger's fast path); up to 19 digits with a power up to 10^27 by one
// operation in 64-bit-mantissa long double, accepted only when the result is
// not within one unit of a halfway point between two doubles, so that the
// second rounding to double cannot differ from a single one. Everything else
// goes through std::from_chars on the digits and the exponent.
#include "recordio/input_fields.h"

#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>

namespace recordio {
namespace {

constexpr FieldEnd Refused() { return FieldEnd{ReadError::kUnexpectedCharacter, FieldEnd::kNoComma}; }

inline unsigned DigitValue(char c) { return static_cast<unsigned char>(c - '0'); }

// Only this many significant digits of a real field are kept.
constexpr int kMaxDigits = 40;
// The first this many digits are also kept as a 64-bit integer (10^19 < 2^64).
constexpr int kHeadDigits = 19;
// Exponents written in a field may not exceed this (unless the mantissa is 0).
constexpr int64_t kMaxExponent = 99'999'999;

// Powers of ten that are exact in a double (10^22 is the last one).
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

#if LDBL_MANT_DIG == 64
// Powers of ten that are exact in an x87 long double (5^27 < 2^64).
constexpr long double kExactLongPowers[] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
#endif

// The significant digits of a real field and the power of ten that goes with
// them: value = digits x 10^exponent10.
struct Decimal {
  char digits[kMaxDigits];
  int count = 0;
  uint64_t head = 0;  // the first min(count, 19) digits as an integer
  int64_t exponent10 = 0;

  // A digit before the decimal point. Leading zeros do not count; beyond 40
  // digits only the magnitude still grows.
  void Whole(unsigned d) {
    if (count == 0 && d == 0) return;
    if (count < kMaxDigits) {
      Push(d);
    } else {
      ++exponent10;
    }
  }
  // A digit after the decimal point; beyond 40 digits it is dropped.
  void Fraction(unsigned d) {
    if (count == 0 && d == 0) {
      --exponent10;
    } else if (count < kMaxDigits) {
      Push(d);
      --exponent10;
    }
  }
  void Push(unsigned d) {
    digits[count++] = static_cast<char>('0' + d);
    if (count <= kHeadDigits) head = head * 10 + d;
  }
};

// The double nearest to the decimal; count is at least 1.
double DecimalToDouble(const Decimal& m) {
  const int64_t e = m.exponent10;
  // The value lies in [10^(count+e-1), 10^(count+e)): far outside the double
  // range it is an infinity or zero whatever the digits.
  const int64_t magnitude = m.count + e;
  if (magnitude > 330) return std::numeric_limits<double>::infinity();
  if (magnitude < -330) return 0.0;
  if (m.count <= kHeadDigits) {
    if (m.head < (uint64_t{1} << 53) && e >= -22 && e <= 22) {
      const double d = static_cast<double>(m.head);
      return e >= 0 ? d * kExactPowers[e] : d / kExactPowers[-e];
    }
#if LDBL_MANT_DIG == 64
    if (e >= -27 && e <= 27) {
      long double x = static_cast<long double>(m.head);
      x = e >= 0 ? x * kExactLongPowers[e] : x / kExactLongPowers[-e];
      // The 11 mantissa bits that rounding to double drops; 0x400 is halfway.
      uint64_t mantissa;
      std::memcpy(&mantissa, &x, sizeof mantissa);
      const unsigned dropped = static_cast<unsigned>(mantissa & 0x7FF);
      if (dropped < 0x3FF || dropped > 0x401) return static_cast<double>(x);
    }
#endif
  }
  char text[kMaxDigits + 24];
  std::memcpy(text, m.digits, static_cast<size_t>(m.count));
  char* end = text + m.count;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, e).ptr;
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
  // The magnitude, up to 2^63 (the most negative value's).
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;
  uint64_t u = 0;
  auto append = [&](unsigned d) {
    if (u >= kMaxMagnitude / 10 && u > (kMaxMagnitude - d) / 10) return false;
    u = u * 10 + d;
    return true;
  };
  for (; p < end; ++p) {
    const unsigned d = DigitValue(*p);
    if (d < 10) {
      if (!append(d)) return Refused();
    } else if (*p == ' ') {
      if (blank_zero && !append(0)) return Refused();
    } else if (*p == ',') {
      out.comma = static_cast<size_t>(p - f.p);
      break;
    } else {
      return Refused();
    }
  }
  if (blank_zero && out.comma == FieldEnd::kNoComma && u != 0) {
    for (size_t i = 0; i < f.pad; ++i)
      if (!append(0)) return Refused();
  }
  if (negative) {
    *value = static_cast<int64_t>(0 - u);  // two's complement: 2^63 becomes the minimum
  } else {
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Refused();
    *value = static_cast<int64_t>(u);
  }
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

  // 2. Mantissa: digits, at most one decimal point, blanks ignored or zeros.
  Decimal m;
  bool point = false;
  for (; p < end; ++p) {
    const unsigned d = DigitValue(*p);
    if (d < 10) {
      m.Whole(d);
    } else if (*p == ' ') {
      if (blank_zero) m.Whole(0);
    } else {
      break;
    }
  }
  if (p < end && *p == '.') {
    point = true;
    for (++p; p < end; ++p) {
      const unsigned d = DigitValue(*p);
      if (d < 10) {
        m.Fraction(d);
      } else if (*p == ' ') {
        if (blank_zero) m.Fraction(0);
      } else {
        break;
      }
    }
  }

  // 3. What ends the mantissa: the end of the field, an exponent letter, the
  //    sign of an exponent without a letter ("1.5-3"), or a comma.
  enum class Part { kMantissa, kExponentStart, kExponentDigits } part = Part::kMantissa;
  if (p < end) {
    const char c = *p;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++p;
      part = Part::kExponentStart;
    } else if (c == '+' || c == '-') {
      part = Part::kExponentStart;
    } else if (c == ',') {
      out.comma = static_cast<size_t>(p - f.p);
    } else {
      return Refused();
    }
  }

  // 4. Exponent: optional blanks (zeros under BZ), an optional sign, digits.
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
      const unsigned d = DigitValue(c);
      if (d < 10) {
        part = Part::kExponentDigits;
        if (!exponent_too_big) {
          exponent = exponent * 10 + d;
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

  // 5. Under BZ the blank columns beyond a short line are zeros too; they
  //    extend whatever part of the number the field ended in.
  if (blank_zero && f.pad > 0 && out.comma == FieldEnd::kNoComma) {
    if (part == Part::kMantissa) {
      if (m.count > 0 && !point) m.exponent10 += static_cast<int64_t>(f.pad);
    } else {
      part = Part::kExponentDigits;
      for (size_t i = 0; i < f.pad && exponent != 0 && !exponent_too_big; ++i) {
        exponent *= 10;
        if (exponent > kMaxExponent) exponent_too_big = true;
      }
    }
  }

  // 6. Checks, then the value.
  if (part == Part::kExponentStart) return Refused();  // a letter or sign without digits
  if (m.count == 0) {
    *value = negative ? -0.0 : 0.0;
    return out;
  }
  if (exponent_too_big) return Refused();
  if (part == Part::kExponentDigits) {
    m.exponent10 += exponent_negative ? -exponent : exponent;
  } else {
    m.exponent10 -= scale;
  }
  if (!point) m.exponent10 -= decimals;
  const double magnitude = DecimalToDouble(m);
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
    if (DigitValue(c) < 10) {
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
