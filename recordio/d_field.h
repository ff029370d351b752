// The D16.8 value field of the results file: 16 characters, a sign column,
// "0.", eight significant digits and a four-character exponent part, e.g.
// "  0.10000000E+01", " -0.25000000E-04", "  0.10000000-100".
//
// The digits are those of the correctly rounded conversion at eight
// significant digits (C's "%.7E"): most values are scaled by a power of ten
// in double arithmetic and rounded, where the error bound shows the rounding
// cannot be in doubt; the others (near a tie or a change of exponent, below
// 1e-300) go through std::to_chars, which is exact for every double. Negative zero is written as zero. Values that are not
// finite, which the field cannot express, are written right-justified in the
// 16 columns as "Infinity", "-Infinity" or "NaN".
#pragma once

#include <string>

namespace recordio {

// Width of one value field.
inline constexpr int kDFieldWidth = 16;

// Writes the 16 characters of the field for `value` at `out` and returns
// out + 16. Nothing else is written (no terminating NUL).
char* WriteDField(double value, char* out);

// The field as a string, for callers that are not in a hurry.
std::string DField(double value);

}  // namespace recordio
