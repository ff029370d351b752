// Decoding of one numeric input field: integer (I), real (F, E, D, G),
// logical (L), octal (O) and hexadecimal (Z). The caller cuts the field out of
// the line; these functions only look at its characters.
//
// A field is `n` characters at `p` followed by `pad` columns that lie beyond
// the end of a short line and read as blanks. Blanks are ignored, or taken as
// zeros when `blank_zero` (BZ) is in force; blanks before the first other
// character are always skipped. A comma ends the field early: the decoder stops
// there and reports its offset, and the columns after it belong to the next
// field. A tab is an ordinary character, not a blank.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/read_statement.h"

namespace recordio {

struct FieldText {
  const char* p;
  size_t n;
  size_t pad;  // blank columns beyond the line's end
};

// How a decoder finished: the error (kNone or kUnexpectedCharacter) and, when a
// comma ended the field, the comma's offset from `p` (else kNoComma).
struct FieldEnd {
  static constexpr size_t kNoComma = static_cast<size_t>(-1);
  ReadError error = ReadError::kNone;
  size_t comma = kNoComma;
};

// Iw: an optional sign and decimal digits. All-blank or a sign alone is 0.
// Values beyond the 64-bit range are refused as unexpected characters.
FieldEnd DecodeInteger(FieldText f, bool blank_zero, int64_t* value);

// Fw.d and its kin. Without a decimal point the last `decimals` digits are the
// fraction; the scale factor `scale` divides by 10^scale when there is no
// exponent. The exponent is a letter E, e, D or d (then optional blanks, an
// optional sign and digits) or a sign directly followed by digits. Leading
// zeros do not count and only the first 40 significant digits are kept:
// further digits before the point still raise the magnitude, after it they are
// dropped. The decimal number so formed is converted to the nearest double, as
// strtod does; huge exponents give an infinity. An exponent above 99,999,999
// with a mantissa other than zero, an exponent letter or sign without digits,
// or any other character is refused.
FieldEnd DecodeReal(FieldText f, int decimals, int scale, bool blank_zero, double* value);

// The plain-field path, tried before the two above on a field of `n`
// characters at `p` that lies wholly on its line. A plain field is leading
// blanks, an optional sign and digits up to its last column (I), or leading
// blanks, an optional sign, digits, a decimal point, digits and optionally an
// exponent letter (E, e, D or d), an optional sign and digits up to its last
// column (F, E, D): no rule of the full decoders but the conversion applies to
// it, and it reads the same in either blank mode. These return true with the
// value the full decoder gives. Anything else returns false and is left to the
// full decoder: a field without a decimal point, a scale factor without an
// exponent, blanks, commas or tabs inside, an exponent letter without digits or
// a sign in its place, a field with no digit, more than 18 integer digits, 40
// significant digits or 8 exponent digits.
bool DecodePlainInteger(const char* p, size_t n, int64_t* value);
bool DecodePlainReal(const char* p, size_t n, int scale, double* value);

// Lw: blanks, an optional '.', then T or F in either case; the rest of the
// field is not looked at. An all-blank field is false.
FieldEnd DecodeLogical(FieldText f, bool* value);

// Ow and Zw: unsigned digits of base 8 or 16 (either case), no sign; values
// beyond 64 bits are refused.
FieldEnd DecodeRadix(FieldText f, unsigned base, bool blank_zero, uint64_t* value);

}  // namespace recordio
