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
//
// Plain fields (input_fields.h) are recognised in one pass that forms the same
// decimal as the full decoders do and hands it to the same conversion.
#include "recordio/input_fields.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>

namespace recordio {
namespace {

constexpr FieldEnd Refused() { return FieldEnd{ReadError::kUnexpectedCharacter, FieldEnd::kNoComma}; }

inline unsigned DigitValue(char c) { return static_cast<unsigned char>(c - '0'); }

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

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

// Eight digit characters at once (the bytes of `chunk` in memory order, on a
// little-endian machine): whether all eight are digits, and their value.
inline bool EightDigits(uint64_t chunk) {
  return ((chunk + 0x4646464646464646) | (chunk - 0x3030303030303030)) &
             0x8080808080808080 ? false : true;
}
inline uint64_t EightDigitsValue(uint64_t chunk) {
  chunk -= 0x3030303030303030;
  chunk = chunk * 10 + (chunk >> 8);  // pairs of digits
  constexpr uint64_t kMask = 0x000000FF000000FF;
  constexpr uint64_t kMul1 = 100 + (uint64_t{1000000} << 32);
  constexpr uint64_t kMul2 = 1 + (uint64_t{10000} << 32);
  return (((chunk & kMask) * kMul1) + (((chunk >> 16) & kMask) * kMul2)) >> 32;
}

// The mantissa of a real field: the number 0.d1 d2 d3 ... x 10^point, d1 not
// zero, of which only the first 40 digits count. The digits themselves are
// looked at again only when there are more than 19 of them.
struct Decimal {
  const char* begin = nullptr;  // the mantissa's characters, after the sign
  const char* end = nullptr;
  bool blank_zero = false;
  int64_t significant = 0;  // digits from the first one not zero on, all of them
  uint64_t head = 0;        // the first min(significant, 19) of them as an integer
  int64_t point = 0;

  // A digit before the decimal point: leading zeros do not count; every other
  // one raises the magnitude, also beyond 40.
  void Whole(unsigned d) {
    if (significant == 0 && d == 0) return;
    if (significant < kHeadDigits) head = head * 10 + d;
    ++significant;
    ++point;
  }
  // Eight digits at `p` in one step, when they are all digits, come after a
  // significant one and still fit into `head`. `whole` when they stand before
  // the decimal point.
  bool Eight(const char* p, const char* end, bool whole) {
    if (end - p < 8 || significant == 0 || significant > kHeadDigits - 8) return false;
    uint64_t chunk;
    std::memcpy(&chunk, p, sizeof chunk);
    if (!EightDigits(chunk)) return false;
    head = head * 100000000 + EightDigitsValue(chunk);
    significant += 8;
    if (whole) point += 8;
    return true;
  }
  // A digit after the decimal point.
  void Fraction(unsigned d) {
    if (significant == 0 && d == 0) {
      --point;
      return;
    }
    if (significant < kHeadDigits) head = head * 10 + d;
    ++significant;
  }

  // The first 40 significant digits, read again from the text; returns how many.
  int Digits(char* out) const {
    int n = 0;
    for (const char* p = begin; p < end && n < kMaxDigits; ++p) {
      char c = *p;
      if (c == ' ' && blank_zero) c = '0';
      if (DigitValue(c) >= 10 || (n == 0 && c == '0')) continue;  // '.', blanks, leading zeros
      out[n++] = c;
    }
    return n;
  }
};

// The common cases of DecimalToDouble, computed directly and exactly: false
// when the digits need the general conversion. At least one digit is
// significant.
inline bool ExactDecimalToDouble(const Decimal& m, double* value) {
  if (m.significant > kHeadDigits) return false;
  // value = head x 10^e
  const int64_t e = m.point - m.significant;
  if (m.head < (uint64_t{1} << 53) && e >= -22 && e <= 22) {
    const double d = static_cast<double>(m.head);
    *value = e >= 0 ? d * kExactPowers[e] : d / kExactPowers[-e];
    return true;
  }
#if LDBL_MANT_DIG == 64
  if (e >= -27 && e <= 27) {
    long double x = static_cast<long double>(m.head);
    x = e >= 0 ? x * kExactLongPowers[e] : x / kExactLongPowers[-e];
    // The 11 mantissa bits that rounding to double drops; 0x400 is halfway.
    uint64_t mantissa;
    std::memcpy(&mantissa, &x, sizeof mantissa);
    const unsigned dropped = static_cast<unsigned>(mantissa & 0x7FF);
    if (dropped < 0x3FF || dropped > 0x401) {
      *value = static_cast<double>(x);
      return true;
    }
  }
#endif
  return false;
}

// The double nearest to the first 40 significant digits of the decimal; at
// least one digit is significant.
double DecimalToDouble(const Decimal& m) {
  // The value lies in [10^(point-1), 10^point): far outside the double range
  // it is an infinity or zero whatever the digits.
  if (m.point > 330) return std::numeric_limits<double>::infinity();
  if (m.point < -330) return 0.0;
  if (double value; ExactDecimalToDouble(m, &value)) return value;
  char text[kMaxDigits + 24];
  const int count = m.Digits(text);
  char* end = text + count;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, m.point - count).ptr;
  double value = 0.0;
  const auto result = std::from_chars(text, end, value);
  if (result.ec == std::errc::result_out_of_range)
    return m.point > 0 ? std::numeric_limits<double>::infinity() : 0.0;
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

namespace {

// Where the reading of a real field has got to.
struct RealScan {
  enum class Part { kMantissa, kExponentStart, kExponentDigits };
  const char* p = nullptr;
  const char* end = nullptr;
  FieldEnd out;
  bool negative = false;
  Decimal m;
  bool point = false;  // the mantissa has a decimal point
  Part part = Part::kMantissa;
  bool exponent_sign = false;
  bool exponent_negative = false;
  int64_t exponent = 0;
  bool exponent_too_big = false;
};

// Blanks before anything else are skipped in either blank mode; then the
// mantissa's sign, and the mantissa: digits, at most one decimal point,
// blanks ignored or zeros.
inline void ScanMantissa(RealScan& r, bool blank_zero) {
  const char*& p = r.p;
  const char* const end = r.end;
  Decimal& m = r.m;
  while (p < end && *p == ' ') ++p;
  if (p < end && (*p == '+' || *p == '-')) r.negative = *p++ == '-';
  m.begin = p;
  m.blank_zero = blank_zero;
  for (; p < end; ++p) {
    if constexpr (kLittleEndian) {
      while (m.Eight(p, end, true)) p += 8;
      if (p == end) break;
    }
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
    r.point = true;
    for (++p; p < end; ++p) {
      if constexpr (kLittleEndian) {
        while (m.Eight(p, end, false)) p += 8;
        if (p == end) break;
      }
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
  m.end = p;
}

// What ends the mantissa: the end of the field, an exponent letter, the sign
// of an exponent without a letter ("1.5-3"), or a comma. False for anything
// else.
inline bool EndMantissa(RealScan& r, const char* field) {
  if (r.p < r.end) {
    const char c = *r.p;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++r.p;
      r.part = RealScan::Part::kExponentStart;
    } else if (c == '+' || c == '-') {
      r.part = RealScan::Part::kExponentStart;
    } else if (c == ',') {
      r.out.comma = static_cast<size_t>(r.p - field);
    } else {
      return false;
    }
  }
  return true;
}

// The exponent: optional blanks (zeros under BZ), an optional sign, digits.
// False for a character that fits none of these.
inline bool ScanExponent(RealScan& r, bool blank_zero, const char* field) {
  using Part = RealScan::Part;
  for (; r.p < r.end; ++r.p) {
    char c = *r.p;
    if (c == ' ') {
      if (!blank_zero) continue;
      c = '0';
    }
    const unsigned d = DigitValue(c);
    if (d < 10) {
      r.part = Part::kExponentDigits;
      if (!r.exponent_too_big) {
        r.exponent = r.exponent * 10 + d;
        if (r.exponent > kMaxExponent) r.exponent_too_big = true;
      }
      continue;
    }
    if ((c == '+' || c == '-') && r.part == Part::kExponentStart && !r.exponent_sign) {
      // One sign, and only before the digits.
      r.exponent_sign = true;
      r.exponent_negative = c == '-';
      continue;
    }
    if (c == ',') {
      r.out.comma = static_cast<size_t>(r.p - field);
      break;
    }
    return false;
  }
  return true;
}

// Under BZ the blank columns beyond a short line are zeros too; they extend
// whatever part of the number the field ended in.
inline void ExtendByPadding(RealScan& r, size_t pad) {
  if (r.part == RealScan::Part::kMantissa) {
    if (r.m.significant > 0 && !r.point) r.m.point += static_cast<int64_t>(pad);
  } else {
    r.part = RealScan::Part::kExponentDigits;
    for (size_t i = 0; i < pad && r.exponent != 0 && !r.exponent_too_big; ++i) {
      r.exponent *= 10;
      if (r.exponent > kMaxExponent) r.exponent_too_big = true;
    }
  }
}

}  // namespace

FieldEnd DecodeReal(FieldText f, int decimals, int scale, bool blank_zero, double* value) {
  using Part = RealScan::Part;
  RealScan r;
  r.p = f.p;
  r.end = f.p + f.n;
  ScanMantissa(r, blank_zero);
  if (!EndMantissa(r, f.p)) return Refused();
  if (r.part == Part::kExponentStart && !ScanExponent(r, blank_zero, f.p)) return Refused();
  if (blank_zero && f.pad > 0 && r.out.comma == FieldEnd::kNoComma) ExtendByPadding(r, f.pad);

  // Checks, then the value.
  if (r.part == Part::kExponentStart) return Refused();  // a letter or sign without digits
  Decimal& m = r.m;
  if (m.significant == 0) {
    *value = r.negative ? -0.0 : 0.0;
    return r.out;
  }
  if (r.exponent_too_big) return Refused();
  if (r.part == Part::kExponentDigits) {
    m.point += r.exponent_negative ? -r.exponent : r.exponent;
  } else {
    m.point -= scale;
  }
  if (!r.point) m.point -= decimals;
  const double magnitude = DecimalToDouble(m);
  *value = r.negative ? -magnitude : magnitude;
  return r.out;
}

namespace {

// The first character at or after `p` that is not a blank (or `end`); eight
// columns at a time where the machine allows.
inline const char* SkipBlanks(const char* p, const char* end) {
  if constexpr (kLittleEndian) {
    constexpr uint64_t kBlanks = 0x2020202020202020;
    while (end - p >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, sizeof chunk);
      if (const uint64_t other = chunk ^ kBlanks) return p + std::countr_zero(other) / 8;
      p += 8;
    }
  }
  while (p < end && *p == ' ') ++p;
  return p;
}

// The end of the run of digits that starts at `p`, eight at a time where the
// machine allows.
inline const char* DigitRun(const char* p, const char* end) {
  if constexpr (kLittleEndian) {
    for (uint64_t chunk; end - p >= 8; p += 8) {
      std::memcpy(&chunk, p, sizeof chunk);
      if (!EightDigits(chunk)) break;
    }
  }
  while (p < end && DigitValue(*p) < 10) ++p;
  return p;
}

inline const char* SkipZeros(const char* p, const char* end) {
  while (p < end && *p == '0') ++p;
  return p;
}

// `head` followed by the `count` digits at `p`.
inline uint64_t AppendDigits(uint64_t head, const char* p, int64_t count) {
  if constexpr (kLittleEndian) {
    for (uint64_t chunk; count >= 8; p += 8, count -= 8) {
      std::memcpy(&chunk, p, sizeof chunk);
      head = head * 100000000 + EightDigitsValue(chunk);
    }
  }
  for (; count > 0; --count) head = head * 10 + DigitValue(*p++);
  return head;
}

// An optional sign and one to `max_digits` digits from `p` to `end`, nothing
// else: the value with its sign. (Both signs come mixed in real files: the
// sign is taken without a branch on it.)
inline bool SignedDigits(const char* p, const char* end, int64_t max_digits, int64_t* value) {
  if (p == end) return false;
  const bool negative = *p == '-';
  p += negative || *p == '+';
  if (p == end || end - p > max_digits) return false;
  int64_t u = 0;
  for (; p < end; ++p) {
    const unsigned d = DigitValue(*p);
    if (d >= 10) return false;
    u = u * 10 + d;
  }
  *value = negative ? -u : u;
  return true;
}

}  // namespace

bool DecodePlainInteger(const char* p, size_t n, int64_t* value) {
  // At most 18 digits, so that the value cannot leave the 64-bit range.
  return SignedDigits(SkipBlanks(p, p + n), p + n, 18, value);
}

bool DecodePlainReal(const char* p, size_t n, int scale, double* value) {
  const char* const end = p + n;
  p = SkipBlanks(p, end);
  if (p == end) return false;
  // The sign, without a branch on it: fields of both signs come mixed.
  const bool negative = *p == '-';
  p += negative || *p == '+';
  // The mantissa: digits, a point, digits. Its Decimal is formed as the full
  // decoder forms it digit by digit: leading zeros do not count, the first 19
  // significant digits make up `head`.
  const char* const whole = p;
  const char* const whole_end = DigitRun(whole, end);
  if (whole_end == end || *whole_end != '.') return false;
  const char* const fraction = whole_end + 1;
  const char* const fraction_end = DigitRun(fraction, end);
  if (whole_end == whole && fraction_end == fraction) return false;  // a point alone
  Decimal m;
  m.begin = whole;
  m.end = fraction_end;
  const char* first = SkipZeros(whole, whole_end);
  const int64_t whole_digits = whole_end - first;
  if (whole_digits > 0) {
    m.point = whole_digits;
    m.significant = whole_digits + (fraction_end - fraction);
  } else {
    first = SkipZeros(fraction, fraction_end);
    m.point = fraction - first;
    m.significant = fraction_end - first;
  }
  if (m.significant > kMaxDigits) return false;
  const int64_t head_digits = std::min<int64_t>(m.significant, kHeadDigits);
  const int64_t head_whole = std::min(whole_digits, head_digits);
  m.head = AppendDigits(0, first, head_whole);
  if (head_digits > head_whole)
    m.head = AppendDigits(m.head, whole_digits > 0 ? fraction : first, head_digits - head_whole);
  p = fraction_end;
  // The exponent: a letter, an optional sign, one to eight digits (within
  // the limit of 99,999,999).
  if (p < end) {
    const char c = *p++;
    if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return false;
    int64_t exponent;
    if (!SignedDigits(p, end, 8, &exponent)) return false;
    m.point += exponent;
  } else if (scale != 0) {
    return false;
  }
  if (m.significant == 0) {
    *value = negative ? -0.0 : 0.0;
    return true;
  }
  // Only the exact conversions are inlined here; |point| <= 330 holds for them.
  double magnitude;
  if (!ExactDecimalToDouble(m, &magnitude)) magnitude = DecimalToDouble(m);
  *value = negative ? -magnitude : magnitude;
  return true;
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
