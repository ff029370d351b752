#include "recordio/d_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

// The field as C's "%.7E" gives its digits: an independent account of the
// correctly rounded eight digits, for values whose fields no table lists.
std::string FieldByPrintf(double value) {
  if (value == 0) return "  0.00000000E+00";
  char text[32];
  std::snprintf(text, sizeof text, "%.7E", std::fabs(value));  // d.dddddddE+kk[k]
  const int exponent = std::atoi(text + 10) + 1;
  char field[32];
  const int size = std::abs(exponent);
  if (size < 100) {
    std::snprintf(field, sizeof field, " %c0.%c%.7sE%c%02d", value < 0 ? '-' : ' ', text[0],
                  text + 2, exponent < 0 ? '-' : '+', size);
  } else {
    std::snprintf(field, sizeof field, " %c0.%c%.7s%c%03d", value < 0 ? '-' : ' ', text[0],
                  text + 2, exponent < 0 ? '-' : '+', size);
  }
  return field;
}

// strtod's nearest double (subnormal or infinite at the ends, where stod
// would throw).
double Parse(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

double FromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Values over the whole range, and the hard ones for a quick conversion: those
// next to a tie between two eight-digit results (decimal numbers of nine
// digits ending in 5, and the doubles beside them), next to a power of ten
// and next to 9.9999999.. x 10^k, where the exponent changes; subnormals.
TEST(DField, GivesTheCorrectlyRoundedDigitsEverywhere) {
  std::mt19937_64 random(20261217);
  std::vector<double> values;
  for (int i = 0; i < 50000; ++i) {
    const double v = FromBits(random());
    if (std::isfinite(v)) values.push_back(v);
  }
  std::uniform_int_distribution<int> exponent(-330, 308);
  std::uniform_int_distribution<uint32_t> nine_digits(100000000, 999999999);
  for (int i = 0; i < 20000; ++i) {
    const int k = exponent(random);
    const uint32_t d = nine_digits(random) / 10 * 10 + 5;
    const double tie = Parse(std::to_string(d) + "e" + std::to_string(k));
    values.push_back(tie);
    values.push_back(std::nextafter(tie, 0.0));
    values.push_back(std::nextafter(tie, 2 * tie + 1));
    const double power = Parse("1e" + std::to_string(k));
    values.push_back(power);
    values.push_back(std::nextafter(power, 0.0));
    const double below_power = Parse("9.99999995e" + std::to_string(k));
    values.push_back(below_power);
    values.push_back(std::nextafter(below_power, 0.0));
    values.push_back(std::nextafter(below_power, 2 * below_power + 1));
  }
  for (uint64_t bits = 1; bits < (uint64_t{1} << 52); bits = bits * 3 + 1) values.push_back(FromBits(bits));
  int wrong = 0;
  for (double v : values) {
    for (double value : {v, -v}) {
      if (!std::isfinite(value)) continue;
      const std::string want = FieldByPrintf(value);
      if (DField(value) != want && ++wrong <= 10) {
        ADD_FAILURE() << std::hexfloat << value << ": " << DField(value) << ", want " << want;
      }
    }
  }
  EXPECT_EQ(0, wrong);
}

}  // namespace
}  // namespace recordio
