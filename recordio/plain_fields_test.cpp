// The plain-field path of the read statement against the full decoders: which
// fields must leave it, and a sweep of random fields under I, E, D and F whose
// values (to the bit) and errors must be those of the full decoders alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "recordio/input_fields.h"
#include "recordio/read_statement.h"

namespace recordio {
namespace {

// One field read alone from the line `data` (a line end is added): its error,
// its value and whether the plain-field path took it.
struct FieldRead {
  // The defaults are values a successful read here would not give: value NaN and integer -999.
  ReadError error = ReadError::kNone;
  double value = NAN;
  int32_t integer = -999;
  // The statement's count of fields the plain-field path decoded, taken after Finish; only one
  // field is read, so it is 0 or 1.
  size_t plain = 0;
};

// Reads exactly one variable, an int32 when integer is set and a double otherwise, then finishes
// the statement; a format that does not parse fails the test and returns the defaults.
FieldRead ReadOne(const std::string& format, std::string data, bool integer) {
  data += '\n';
  FieldRead out;
  auto f = Format::Parse(format);
  EXPECT_NE(f, nullptr) << format;
  if (!f) return out;
  RecordInput in(data);
  ReadStatement rs(in, *f);
  if (integer) rs.Integer(&out.integer);
  else rs.Real(&out.value);
  out.error = rs.Finish();
  out.plain = rs.plain_fields();
  return out;
}

// memcmp compares bit patterns, so -0.0 and 0.0 differ here although == calls them equal.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each case must leave the plain-field count at 0; why names what sends the field to the full
// decoder, and error and value are what that decoder gives.
TEST(PlainFields, FieldsThatLeaveThePath) {
  struct Case {
    const char* why;
    const char* format;
    const char* data;
    ReadError error;
    double value;  // when read without error
  };
  constexpr ReadError kOk = ReadError::kNone;
  constexpr ReadError kBad = ReadError::kUnexpectedCharacter;
  const Case kCases[] = {
      {"no decimal point: implied fraction digits", "(F8.2)", "   12345", kOk, 123.45},
      {"no decimal point, with an exponent", "(E8.2)", "  125E+1", kOk, 12.5},
      {"scale factor without an exponent", "(1P,F8.2)", "  123.45", kOk, 12.345},
      {"BN with a blank inside", "(BN,F8.0)", " 1 2.5 0", kOk, 12.5},
      {"BZ with a blank inside", "(BZ,F8.0)", " 1 2.5 0", kOk, 102.5},
      {"BZ with a blank at the end", "(BZ,E8.0)", "  1.5E1 ", kOk, 1.5e10},
      {"BN with blanks at the end", "(D12.0)", "+1.5d-3     ", kOk, 1.5e-3},
      {"short line, its padding a digit under BZ", "(BZ,E8.0)", "  1.5E1", kOk, 1.5e10},
      {"short line, its padding blank under BN", "(E8.0)", "  1.5E1", kOk, 15.0},
      {"a comma ends the field early", "(F8.0)", "1.5,9.99", kOk, 1.5},
      {"a tab", "(F8.0)", "\t1.50000", kBad, 0},
      {"blanks between the exponent letter and its sign", "(E10.0)", "  1.5E  +2", kOk, 150.0},
      {"blanks between the exponent sign and its digits", "(E10.0)", "  1.5E+  2", kOk, 150.0},
      {"an exponent sign in place of the letter", "(E10.0)", "    1.5+02", kOk, 150.0},
      {"an all-blank field", "(F8.0)", "        ", kOk, 0.0},
      {"a sign alone", "(F8.0)", "       -", kOk, -0.0},
      {"a point alone", "(F8.0)", "       .", kOk, 0.0},
      {"a G field", "(G12.4)", "  1.2345E+02", kOk, 123.45},
      {"41 significant digits", "(F43.0)", " 1.2345678901234567890123456789012345678901", kOk,
       1.2345678901234567890123456789012345678901},
      {"an exponent of nine digits", "(E14.0)", "1.0E+000000002", kOk, 100.0},
      {"an exponent beyond its limit", "(E14.0)", "1.0E+100000000", kBad, 0},
      {"zero with an exponent beyond its limit", "(E14.0)", "0.0E+999999999", kOk, 0.0},
      {"a second point", "(F8.0)", "1.5.2000", kBad, 0},
      {"two exponent signs", "(E8.0)", "1.5E+-20", kBad, 0},
      {"an exponent letter without digits", "(E8.0)", "   1.5E+", kBad, 0},
      {"a letter", "(F8.0)", "  1.5x00", kBad, 0},
      {"integer: BN with a blank inside", "(I8)", "  1 2 3 ", kOk, 123},
      {"integer: BZ with a blank inside", "(BZ,I8)", "  1 2 3 ", kOk, 102030},
      {"integer: short line under BZ", "(BZ,I8)", "     12", kOk, 120},
      {"integer: a comma", "(I8)", "  12,345", kOk, 12},
      {"integer: a sign alone", "(I8)", "       -", kOk, 0},
      {"integer: all blank", "(I8)", "        ", kOk, 0},
      {"integer: 19 digits", "(I20)", " 1234567890123456789", kOk, 1234567890123456789.0},
      {"integer: a point", "(I8)", "   12.00", kBad, 0},
      {"integer: two signs", "(I8)", "  +-1234", kBad, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.format + " \"" + c.data + "\"");
    const FieldRead r = ReadOne(c.format, c.data, false);
    EXPECT_EQ(r.plain, 0u);
    EXPECT_EQ(r.error, c.error);
    // The value is compared only on success; the value column of the kBad rows is unused.
    if (c.error == kOk) {
      EXPECT_TRUE(SameBits(r.value, c.value)) << r.value;
    }
  }
}

// Fields of exactly the plain shape: each must count as one plain field and still give the full
// decoder's bits, signed zero and infinity included.
TEST(PlainFields, PlainFieldsTakeThePath) {
  struct Case {
    const char* format;
    const char* data;
    double value;
  };
  const Case kCases[] = {
      {"(E26.17)", "  -5.12345678901234567E-01", -5.12345678901234567E-01},
      {"(3E26.17)", "  -5.12345678901234567E-01", -5.12345678901234567E-01},
      {"(1P,E12.4)", "  1.2345E+02", 123.45},  // the exponent overrides the scale
      {"(BZ,F8.3)", "  -0.500", -0.5},          // no blank inside: BZ changes nothing
      {"(D12.0)", "     +1.5d-3", 1.5e-3},
      {"(F6.0)", "   -0.", -0.0},
      {"(F6.0)", "    .5", 0.5},
      {"(E12.0)", "    1.0E-400", 0.0},
      {"(E12.0)", "   -1.0e+400", -INFINITY},
      {"(I8)", "     -12", -12},
      {"(BZ,I8)", "    +012", 12},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.format) + " \"" + c.data + "\"");
    const FieldRead r = ReadOne(c.format, c.data, false);
    EXPECT_EQ(r.error, ReadError::kNone);
    EXPECT_EQ(r.plain, 1u);
    EXPECT_TRUE(SameBits(r.value, c.value)) << r.value;
  }
}

// Random fields: mostly plain ones of every shape (signs, leading zeros, up to
// 45 digits, exponents of every size), a third of them spoilt by a character
// that some rule of the full decoders applies to.
class FieldMaker {
 public:
  explicit FieldMaker(uint64_t seed) : rng_(seed) {}

  // Draws from [lo, hi] with both ends included, so Pick(0, 2) gives 0, 1 or 2.
  int Pick(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<uint64_t>(hi - lo + 1)); }

  std::string Digits(int n) {
    std::string s;
    // One call in five forces the first n / 2 digits to zero: for n = 5 the first two, for n = 1
    // none.
    const bool zeros = Pick(0, 4) == 0;  // runs of leading zeros
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (zeros && i < n / 2 ? 0 : Pick(0, 9)));
    return s;
  }

  std::string Sign() {
    switch (Pick(0, 2)) {
      case 0: return "-";
      case 1: return "+";
      default: return "";
    }
  }

  // The length is 1 to 22 one time in four, else 1 to 8; 22 digits pass the plain path's 18-digit
  // limit.
  std::string Integer() { return Sign() + Digits(Pick(1, Pick(0, 3) == 0 ? 22 : 8)); }

  std::string Real() {
    // Always a decimal point, 0 to 3 digits before it and 0 to 20 after, or 0 to 45 one time in
    // four, beyond the 40 significant digits the plain path allows.
    const int long_digits = Pick(0, 3) == 0 ? 45 : 20;
    std::string s = Sign() + Digits(Pick(0, 3)) + "." + Digits(Pick(0, long_digits));
    // Three fields in four get an exponent: a letter from EeDd, an optional sign, and 1 to 3
    // digits, or 1 to 10 one time in six, past the plain path's 8-digit limit.
    if (Pick(0, 3) > 0) {
      s += "EeDd"[Pick(0, 3)];
      s += Sign();
      s += Digits(Pick(1, Pick(0, 5) == 0 ? 10 : 3));
    }
    return s;
  }

  // Inserts, deletes or replaces one character at a position in [0, size]; at the end, insert and
  // replace append and delete changes nothing. A spoilt field may stay plain, such as a digit
  // replaced by 0, which the sweep allows since it compares with the full decoder either way.
  std::string Spoil(std::string s) {
    static const char kSpoilers[] = " ,\t+-.EeDd0x";
    const size_t at = static_cast<size_t>(Pick(0, static_cast<int>(s.size())));
    // sizeof counts the terminating NUL, so the bound sizeof - 2 draws only among the 12 visible
    // characters.
    const char c = kSpoilers[Pick(0, sizeof kSpoilers - 2)];
    switch (Pick(0, 2)) {
      case 0: return s.insert(at, 1, c);
      case 1: return at < s.size() ? s.erase(at, 1) : s;
      default: return at < s.size() ? (s[at] = c, s) : s + c;
    }
  }

  // The field right-aligned in `width` columns (cut to its first `width`
  // characters when longer).
  std::string Fit(const std::string& s, int width) {
    const size_t w = static_cast<size_t>(width);
    // A cut can leave an exponent letter without digits, such as 1.5E, which both paths refuse.
    return s.size() >= w ? s.substr(0, w) : std::string(w - s.size(), ' ') + s;
  }

 private:
  // Shared by every draw, so the order of the Pick calls decides each field.
  std::mt19937_64 rng_;
};

TEST(PlainFields, RandomFieldsReadAsTheFullDecodersReadThem) {
  // The fixed seed builds the same fields on every run, so a failure shown by its trace
  // reproduces.
  FieldMaker make(20261217);
  size_t plain = 0, full = 0;
  for (int k = 0; k < 200000; ++k) {
    // The letters cycle I, E, D, F with k, each taking a quarter of the fields; widths run from 1
    // to 40.
    const char letter = "IEDF"[k % 4];
    const int width = make.Pick(1, 40);
    const bool integer = letter == 'I';
    std::string text = integer ? make.Integer() : make.Real();
    if (make.Pick(0, 2) == 0) text = make.Spoil(text);
    std::string line = make.Fit(text, width);
    // One line in ten is cut to 0 to width characters; when shorter than the field, its last
    // columns lie past the line end as padding, which keeps it off the plain path.
    if (make.Pick(0, 9) == 0) line.resize(static_cast<size_t>(make.Pick(0, width)));  // short line
    // BZ one time in four; the scale is drawn from -3 to 3 one time in four and is 0 otherwise,
    // and 0P is still written.
    const bool blank_zero = make.Pick(0, 3) == 0;
    const int scale = make.Pick(0, 3) == 0 ? make.Pick(-3, 3) : 0;
    const int decimals = make.Pick(0, 5);
    std::string format = "(" + std::to_string(scale) + "P," + (blank_zero ? "BZ," : "") +
                         letter + std::to_string(width);
    if (!integer) format += "." + std::to_string(decimals);
    format += ")";
    SCOPED_TRACE(format + " \"" + line + "\"");

    // The full decoder alone on the same columns.
    const size_t n = std::min(line.size(), static_cast<size_t>(width));
    // The columns the statement sees: n on the line, the rest of the width as padding; width 8
    // with a line cut to 5 gives n = 5 and pad = 3.
    const FieldText field{line.data(), n, static_cast<size_t>(width) - n};
    ReadError expected_error;
    double expected = NAN;
    int64_t expected_integer = 0;
    if (integer) {
      expected_error = DecodeInteger(field, blank_zero, &expected_integer).error;
      // DecodeInteger works in 64 bits but the variable is int32, so a value such as 2147483648
      // that decodes is still refused by the statement.
      if (expected_error == ReadError::kNone &&
          (expected_integer < INT32_MIN || expected_integer > INT32_MAX))
        expected_error = ReadError::kUnexpectedCharacter;  // beyond an integer variable
    } else {
      expected_error = DecodeReal(field, decimals, scale, blank_zero, &expected).error;
    }

    // The statement tries the plain path first and falls back to the full decoder, so its error
    // and value must match the direct call whichever path it took.
    const FieldRead r = ReadOne(format, line, integer);
    (r.plain ? plain : full) += 1;
    ASSERT_EQ(r.error, expected_error);
    // After an error only the error is compared.
    if (expected_error != ReadError::kNone) continue;
    if (integer) ASSERT_EQ(r.integer, expected_integer);
    else ASSERT_TRUE(SameBits(r.value, expected)) << r.value << " against " << expected;
  }
  // Both paths must have been exercised in earnest.
  EXPECT_GT(plain, 50000u);
  // full also counts fields that ended in an error, since the counter is raised before the error
  // check.
  EXPECT_GT(full, 50000u);
}

}  // namespace
}  // namespace recordio
