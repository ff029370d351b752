#include "recordio/d_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace recordio {
namespace {

struct FieldCase {
  double value;
  const char* field;
};

TEST(DField, WritesEightDigitsAndTheExponent) {
  const FieldCase kCases[] = {
      {1.0, "  0.10000000E+01"},
      {0.0, "  0.00000000E+00"},
      {-0.0, "  0.00000000E+00"},
      {-0.6, " -0.60000000E+00"},
      {123456789.0, "  0.12345679E+09"},
      {0.999999999, "  0.10000000E+01"},
      {-0.000025, " -0.25000000E-04"},
      {1.0e-100, "  0.10000000E-99"},
      {1.0e-101, "  0.10000000-100"},
      {1.0e99, "  0.10000000+100"},
      {0.5, "  0.50000000E+00"},
      {5.0, "  0.50000000E+01"},
      {-1.0, " -0.10000000E+01"},
      {0.1, "  0.10000000E+00"},
      {3.14159265358979, "  0.31415927E+01"},
      // Rounding carries into the exponent, across the boundary of the
      // two-digit form.
      {9.9999999999e98, "  0.10000000+100"},
      {9.99999994e98, "  0.99999999E+99"},
      {-9.9999999999e-101, " -0.10000000E-99"},
      {-1.00000001e-101, " -0.10000000-100"},
      // Ties are decided on the exact binary value: 0.125 is exact, so the
      // digit pattern is exact too.
      {0.125, "  0.12500000E+00"},
      // 1.00000005 is stored a little below the tie and rounds down; the next
      // double up lies above it and rounds up.
      {1.00000005, "  0.10000000E+01"},
      {1.0000000500000001, "  0.10000001E+01"},
      // The extremes of the double range.
      {std::numeric_limits<double>::max(), "  0.17976931+309"},
      {-std::numeric_limits<double>::max(), " -0.17976931+309"},
      {std::numeric_limits<double>::min(), "  0.22250739-307"},
      {std::numeric_limits<double>::denorm_min(), "  0.49406565-323"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.field, DField(c.value));
  }
}

TEST(DField, WritesValuesThatAreNotFiniteRightJustified) {
  const FieldCase kCases[] = {
      {std::numeric_limits<double>::infinity(), "        Infinity"},
      {-std::numeric_limits<double>::infinity(), "       -Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "             NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "             NaN"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.field, DField(c.value));
  }
}

// Every field is 16 characters and writes nothing past them.
TEST(DField, WritesExactlySixteenCharacters) {
  const double kValues[] = {1.0, -0.6, 1e-101, -1e300, 0.0, std::nan("")};
  for (double value : kValues) {
    SCOPED_TRACE(value);
    char buf[20];
    std::fill(std::begin(buf), std::end(buf), '#');
    EXPECT_EQ(buf + 16, WriteDField(value, buf));
    EXPECT_EQ('#', buf[16]);
  }
}

}  // namespace
}  // namespace recordio
