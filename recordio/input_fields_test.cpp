// Input fields read one line at a time under a format: integers, reals in all
// their forms, text, and the edits that meet a variable of another type.
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordio/read_statement.h"

namespace recordio {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kUnset = -999;

template <typename T>
struct Outcome {
  ReadError error = ReadError::kNone;
  std::vector<T> values;
};

// Reads `count` values of type T from the line `data` (a line end is added)
// in one statement under `format`.
template <typename T>
Outcome<T> Read(const char* format, std::string data, int count) {
  data += '\n';
  Outcome<T> out;
  auto f = Format::Parse(format);
  EXPECT_NE(f, nullptr) << format;
  if (!f) return out;
  RecordInput in(data);
  ReadStatement rs(in, *f);
  out.values.assign(static_cast<size_t>(count), static_cast<T>(kUnset));
  for (T& v : out.values) {
    if constexpr (std::is_same_v<T, double>) rs.Real(&v);
    else rs.Integer(&v);
  }
  out.error = rs.Finish();
  return out;
}

std::string Trace(const char* format, const std::string& data) {
  return std::string(format) + " \"" + data + "\"";
}

TEST(IntegerFields, Values) {
  struct Case {
    const char* format;
    const char* data;
    std::vector<int32_t> expected;
  };
  const Case kCases[] = {
      {"(2I4)", "12345678", {1234, 5678}},  // positional, no separator needed
      {"(I3)", "1 2", {12}},
      {"(BZ,I3)", "1 2", {102}},
      {"(BZ,I4)", "1 2 ", {1020}},
      {"(BZ,I4)", "12", {1200}},  // missing columns read as blanks, zeros under BZ
      {"(BZ,I4)", "  12", {12}},  // leading blanks are skipped under BZ too
      {"(I5)", "  -12", {-12}},
      {"(I5)", "- 1 2", {-12}},
      {"(I5)", "+   7", {7}},
      {"(I5)", "     ", {0}},
      {"(I5)", "", {0}},
      {"(I5)", "  -  ", {0}},
      {"(I5)", "00042", {42}},
      {"(I11)", "-2147483648", {INT32_MIN}},
      {"(I11)", " 2147483647", {INT32_MAX}},
      {"(3I4)", "   1   2", {1, 2, 0}},  // short line: the rest reads blank
      {"(3I5)", "1,2,3", {1, 2, 3}},     // commas end fields early
      {"(I5,I2)", "1,234", {1, 23}},     // the next field starts after the comma
      {"(3I5)", ",,   7", {0, 0, 7}},
      {"(I3,I2)", "12345", {123, 45}},
      {"(2X,I2,TR1,I1)", "1234567", {34, 6}},
      {"(T5,I2,T1,I2)", "1234567", {56, 12}},  // backward within the line
      {"(I2,TL2,I2,TL9,I1)", "123", {12, 12, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Trace(c.format, c.data));
    const auto r = Read<int32_t>(c.format, c.data, static_cast<int>(c.expected.size()));
    EXPECT_EQ(r.error, ReadError::kNone);
    EXPECT_EQ(r.values, c.expected);
  }
}

TEST(IntegerFields, CharactersThatDoNotFit) {
  struct Case {
    const char* format;
    const char* data;
  };
  const Case kCases[] = {
      {"(I3)", "1a2"},   {"(I3)", "1\t2"},  // a tab is not a blank
      {"(I3)", "1.0"},   {"(I3)", "1-2"},  {"(I3)", "--1"}, {"(I3)", "1+ "},
      {"(I3)", "1E2"},   {"(I4)", "1\r2"},  // a CR inside a line is data
      {"(I11)", "2147483648"},  {"(I11)", "-2147483649"},  // beyond 32 bits
      {"(I30)", "999999999999999999999999999999"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Trace(c.format, c.data));
    const auto r = Read<int32_t>(c.format, c.data, 1);
    EXPECT_EQ(r.error, ReadError::kUnexpectedCharacter);
    EXPECT_EQ(r.values[0], kUnset);  // a failed field leaves its variable alone
  }
}

TEST(RealFields, Values) {
  struct Case {
    const char* format;
    const char* data;
    double expected;
  };
  const Case kCases[] = {
      // implied decimals: without a point the last d digits are the fraction
      {"(F10.1)", "15", 1.5},
      {"(F10.1)", "        15", 1.5},
      {"(F10.1)", "1.5", 1.5},
      {"(F10.3)", "5", 0.005},
      {"(F10.2)", "1525", 15.25},
      {"(E10.3)", "15", 0.015},
      {"(E10.2)", "1525E2", 1525.0},
      {"(D10.0)", "3", 3.0},
      {"(G10.1)", "15", 1.5},
      // the exponent forms
      {"(E10.3)", "1.5E2", 150.0},
      {"(E10.3)", "1.5D2", 150.0},
      {"(E10.3)", "1.5d+2", 150.0},
      {"(E10.3)", "1.5e2", 150.0},
      {"(E10.3)", "1.5+2", 150.0},
      {"(E10.3)", "1.5-3", 0.0015},
      {"(E10.3)", "1.5E-3", 0.0015},
      {"(E10.3)", "1.5E +2", 150.0},  // blanks after the letter
      {"(E10.3)", "1 . 5 E 2", 150.0},
      {"(E10.3)", "-.15+3", -150.0},
      {"(E10.0)", "15E0", 15.0},
      {"(D25.16)", "-0.4900000000000000D+01", -4.9},
      {"(E15.8)", "-.26810509E+00", -0.26810509},
      // scale factor: only without an exponent
      {"(1P,E10.3)", "1.5", 0.15},
      {"(1P,E10.3)", "1.5E2", 150.0},
      {"(1P,E10.3)", "1.5+2", 150.0},
      {"(-1P,F10.0)", "1.5", 15.0},
      {"(1P,F10.2)", "1525", 1.525},
      {"(2P,F10.0)", "0.0", 0.0},
      // blanks
      {"(F6.1)", "  1 5 ", 1.5},
      {"(BZ,F6.1)", "  1 5 ", 105.0},
      {"(BZ,F6.0)", "1.5", 1.5},       // pad zeros after the point change nothing
      {"(BZ,E7.0)", "1.5E1", 1.5e100},  // pad zeros extend the exponent
      {"(BZ,F6.0)", "15", 150000.0},
      // zeros and leading zeros
      {"(F10.0)", "", 0.0},
      {"(F10.0)", "+", 0.0},
      {"(F10.0)", ".", 0.0},
      {"(F10.0)", "0", 0.0},
      {"(F10.0)", "0.0E+00", 0.0},
      {"(F12.0)", "0000000001.5", 1.5},
      {"(F12.0)", "0.0000000015", 1.5e-9},
      // no mantissa digits: 0, whatever exponent follows
      {"(F10.0)", "E5", 0.0},
      {"(F10.0)", "++1", 0.0},
      // range
      {"(E30.0)", "4.9406564584124654E-324", 4.9406564584124654E-324},
      {"(E30.0)", "2.4703282292062328E-324", 4.9406564584124654E-324},
      {"(E30.0)", "2.4703282292062327E-324", 0.0},
      {"(E30.0)", "1.7976931348623157E308", 1.7976931348623157E308},
      // the ends of the range as a matrix file holds them: the smallest
      // subnormal, the largest subnormal, the smallest normal, the largest
      {"(D26.17)", "  0.49406564584124654D-323", 0x1p-1074},
      {"(D26.17)", "  0.22250738585072009D-307", 0x0.fffffffffffffp-1022},
      {"(D26.17)", "  0.22250738585072014D-307", 0x1p-1022},
      {"(D26.17)", "  0.17976931348623157D+309", 0x1.fffffffffffffp+1023},
      {"(D26.17)", " -0.17976931348623157D+309", -0x1.fffffffffffffp+1023},
      {"(E30.0)", "1E400", kInf},  // huge exponents give infinities
      {"(E30.0)", "-1E400", -kInf},
      {"(E30.0)", "1E-400", 0.0},
      {"(E30.0)", "1.0E99999999", kInf},
      {"(E30.0)", "1.0E-99999999", 0.0},
      {"(E30.0)", "0.0E100000000", 0.0},  // the limit holds only for a mantissa not zero
      {"(E30.0)", "1.0E0000000000000000005", 1e5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Trace(c.format, c.data));
    const auto r = Read<double>(c.format, c.data, 1);
    EXPECT_EQ(r.error, ReadError::kNone);
    EXPECT_EQ(r.values[0], c.expected);
  }
}

// Only the first 40 significant digits count. 174224571863520628692939595843532891357184
// lies exactly halfway between two doubles and ties to the even one above; its
// first 40 digits lie below the halfway point and round down.
TEST(RealFields, FortyDigitRule) {
  const double kFull = 0x1.0000000000004p+137;       // all 42 digits
  const double kForty = 0x1.0000000000003p+137;      // the first 40 digits
  ASSERT_EQ(std::strtod("174224571863520628692939595843532891357184", nullptr), kFull);
  struct Case {
    const char* format;
    const char* data;
    double expected;
  };
  const Case kCases[] = {
      // digits beyond the 40th before the point raise the magnitude only
      {"(F50.0)", "174224571863520628692939595843532891357184", kForty},
      {"(F50.0)", "174224571863520628692939595843532891357184.999", kForty},
      // beyond the 40th after the point they are dropped
      {"(E50.0)", ".174224571863520628692939595843532891357184E42", kForty},
      // leading zeros do not count, before or after the point
      {"(F60.0)", "0000000000174224571863520628692939595843532891357184", kForty},
      {"(E60.0)", "0.00000000174224571863520628692939595843532891357184E50", kForty},
      // without a point, implied decimals take the last digits of all of them
      {"(F50.2)", "17422457186352062869293959584353289135718400", kForty},
      {"(F50.0)", "1000000000000000000000000000000000000000000000", 1e45},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Trace(c.format, c.data));
    const auto r = Read<double>(c.format, c.data, 1);
    EXPECT_EQ(r.error, ReadError::kNone);
    EXPECT_EQ(r.values[0], c.expected);
  }
}

// Random decimals of up to 40 significant digits, read as fields, against
// strtod on the same text: the reader's value must be the correctly rounded
// one, bit for bit, on every road through the conversion (exact double
// arithmetic, long double with its halfway check, the general conversion).
TEST(RealFields, AgreeWithStrtod) {
  std::mt19937_64 rng(20240611);
  auto pick = [&](int lo, int hi) {
    return lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1));
  };
  std::vector<std::string> texts;
  for (int k = 0; k < 60000; ++k) {
    const int digits = k % 4 == 0 ? pick(1, 40) : pick(15, 20);
    std::string mantissa;
    for (int i = 0; i < digits; ++i)
      mantissa += static_cast<char>('0' + (i == 0 ? pick(1, 9) : pick(0, 9)));
    const size_t point = static_cast<size_t>(pick(0, digits));
    mantissa = mantissa.substr(0, point) + "." + mantissa.substr(point);
    int exponent;
    switch (k % 5) {
      case 0: exponent = pick(-330, 310); break;
      case 1: exponent = pick(300, 312); break;
      case 2: exponent = pick(-345, -300); break;
      default: exponent = pick(-30, 30); break;
    }
    texts.push_back((k % 2 ? "-" : "") + mantissa + "E" + std::to_string(exponent));
  }
  // Integers just around the halfway points between doubles in [2^54, 2^64).
  for (int shift = 54; shift < 64; ++shift) {
    for (int j = 0; j < 50; ++j) {
      const uint64_t base = (uint64_t{1} << shift) + (rng() >> (64 - shift + 1) << (shift - 52));
      const uint64_t half = base + (uint64_t{1} << (shift - 53));
      for (int delta = -2; delta <= 2; ++delta)
        texts.push_back(std::to_string(half + static_cast<uint64_t>(delta)) + ".");
    }
  }
  // 19-digit decimals so close to a halfway point that rounding first to long
  // double and then to double gives the wrong neighbour.
  for (const char* t : {"9.527047306367389406E-5", "8.149415333702422770E-1",
                        "7.565007604952958786E2", "6.480631171327632245E1",
                        "7.881137795915318848E-6", "6.349328893945166328E3",
                        "9.502129855971437130E-6", "7.273378610442354530E7",
                        "8.983362630142826674E4", "5.829568191715920841E-4",
                        "9.558870155872319779E-2", "5.793331577435911206E-1"})
    texts.push_back(t);
  std::string data;
  for (const std::string& t : texts) data += t + "\n";
  auto f = Format::Parse("(E60.0)");
  ASSERT_NE(f, nullptr);
  RecordInput in(data);
  ReadStatement rs(in, *f);
  for (const std::string& t : texts) {
    double v = NAN;
    rs.Real(&v);
    const double expected = std::strtod(t.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << t << " read as " << v;
  }
  EXPECT_EQ(rs.Finish(), ReadError::kNone);
}

TEST(RealFields, SignedZero) {
  for (const char* data : {"-0.0", "-", "  -  ", "-0E5"}) {
    SCOPED_TRACE(data);
    const auto r = Read<double>("(F10.0)", data, 1);
    EXPECT_EQ(r.error, ReadError::kNone);
    EXPECT_EQ(r.values[0], 0.0);
    EXPECT_TRUE(std::signbit(r.values[0]));
  }
}

TEST(RealFields, CharactersThatDoNotFit) {
  struct Case {
    const char* format;
    const char* data;
  };
  const Case kCases[] = {
      {"(E10.0)", "1.5E"},    {"(E10.0)", "1.5E+"},    {"(E10.0)", "1.5-"},
      {"(E10.0)", "1.5x"},    {"(E10.0)", "1.5.2"},    {"(E10.0)", "\t1.5"},
      {"(E10.0)", "1.5E2.0"}, {"(E10.0)", "+-+1"},     {"(E10.0)", "1.5E+-2"},
      {"(E10.0)", "1.5E2E3"}, {"(E10.0)", "1.5E2-3"},  {"(E10.0)", "E"},
      {"(E10.0)", "0.0E"},    {"(E10.0)", "1.5Q"},
      {"(E10.0)", "inf"},     {"(E10.0)", "nan"},      {"(E10.0)", "0x1p3"},
      {"(BZ,E10.0)", "1.5E +2"},  // under BZ the blank is an exponent digit
      // exponents above 99,999,999 with a mantissa that is not zero
      {"(E30.0)", "1.0E100000000"},
      {"(E30.0)", "1.0E-100000000"},
      {"(E30.0)", "1.0+999999999"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Trace(c.format, c.data));
    const auto r = Read<double>(c.format, c.data, 1);
    EXPECT_EQ(r.error, ReadError::kUnexpectedCharacter);
    EXPECT_TRUE(std::isnan(r.values[0]) || r.values[0] == kUnset);
  }
}

TEST(RealFields, CommasEndFieldsEarly) {
  const auto r = Read<double>("(3F10.0)", "1.5,2.5E1,,", 3);
  EXPECT_EQ(r.error, ReadError::kNone);
  EXPECT_EQ(r.values, (std::vector<double>{1.5, 25.0, 0.0}));
  const auto s = Read<double>("(2E12.0)", "-1.5-3,4", 2);  // a comma after the exponent
  EXPECT_EQ(s.error, ReadError::kNone);
  EXPECT_EQ(s.values, (std::vector<double>{-0.0015, 4.0}));
}

TEST(TextFields, WidthAgainstTheVariable) {
  struct Case {
    const char* format;
    const char* data;
    size_t len;
    const char* expected;
  };
  const Case kCases[] = {
      {"(A8)", "ABCDEFGH", 3, "FGH"},        // wider field: the rightmost characters
      {"(A3)", "ABCDEFGH", 8, "ABC     "},   // narrower: blank-filled on the right
      {"(A)", "ABCDEFGH", 5, "ABCDE"},       // A alone takes the variable's length
      {"(A8)", "ABC", 8, "ABC     "},        // missing columns are blanks
      {"(A8)", "ABC", 3, "   "},
      {"(A8)", "ABCDE", 4, "E   "},
      {"(A6)", "A,B\tC ", 6, "A,B\tC "},     // commas and tabs are text
      {"(2X,A3)", "ABCDEFGH", 3, "CDE"},
      {"(A4)", "AB\r\n", 4, "AB  "},         // the CR belongs to the line end
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Trace(c.format, c.data));
    auto f = Format::Parse(c.format);
    ASSERT_NE(f, nullptr);
    const std::string line = std::string(c.data) + "\n";
    RecordInput in(line);
    ReadStatement rs(in, *f);
    std::string text(c.len, '?');
    rs.Text(text.data(), text.size());
    EXPECT_EQ(rs.Finish(), ReadError::kNone);
    EXPECT_EQ(text, c.expected);
  }
}

// Edits that meet a variable of another type: an integer-valued edit gives a
// real variable its value; a real edit gives an integer variable its value
// truncated toward zero; L gives 1 or 0; O and Z read octal and hexadecimal
// digits. Text against numbers either way is a format error.
TEST(MixedTypes, IntegerVariables) {
  struct Case {
    const char* format;
    const char* data;
    ReadError error;
    int32_t expected;
  };
  const Case kCases[] = {
      {"(F10.0)", "42.9", ReadError::kNone, 42},
      {"(F10.0)", "-42.9", ReadError::kNone, -42},
      {"(F10.2)", "4299", ReadError::kNone, 42},
      {"(E10.0)", "1E10", ReadError::kUnexpectedCharacter, kUnset},
      {"(E10.0)", "1E400", ReadError::kUnexpectedCharacter, kUnset},
      {"(L4)", " .T.", ReadError::kNone, 1},
      {"(L4)", "f", ReadError::kNone, 0},
      {"(L4)", "    ", ReadError::kNone, 0},
      {"(L4)", "X", ReadError::kUnexpectedCharacter, kUnset},
      {"(O4)", "  17", ReadError::kNone, 15},
      {"(O4)", "  18", ReadError::kUnexpectedCharacter, kUnset},
      {"(Z8)", "ff", ReadError::kNone, 255},
      {"(Z8)", "FFFFFFFF", ReadError::kNone, -1},
      {"(Z9)", "100000000", ReadError::kUnexpectedCharacter, kUnset},
      {"(Z4)", "-1", ReadError::kUnexpectedCharacter, kUnset},
      {"(A4)", "1234", ReadError::kFormat, kUnset},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Trace(c.format, c.data));
    const auto r = Read<int32_t>(c.format, c.data, 1);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.values[0], c.expected);
  }
}

TEST(MixedTypes, RealVariables) {
  struct Case {
    const char* format;
    const char* data;
    ReadError error;
    double expected;
  };
  const Case kCases[] = {
      {"(I5)", "   42", ReadError::kNone, 42.0},
      {"(1P,I5)", "   42", ReadError::kNone, 42.0},  // no scale factor on I
      {"(I25)", "-9007199254740993", ReadError::kNone, -9007199254740992.0},
      {"(L2)", "T", ReadError::kNone, 1.0},
      {"(Z4)", "10", ReadError::kNone, 16.0},
      {"(A4)", "1234", ReadError::kFormat, kUnset},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Trace(c.format, c.data));
    const auto r = Read<double>(c.format, c.data, 1);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.values[0], c.expected);
  }
}

TEST(MixedTypes, NumericEditForText) {
  auto f = Format::Parse("(I4)");
  ASSERT_NE(f, nullptr);
  RecordInput in("1234\n");
  ReadStatement rs(in, *f);
  char text[4] = {'?', '?', '?', '?'};
  rs.Text(text, sizeof text);
  EXPECT_EQ(rs.Finish(), ReadError::kFormat);
  EXPECT_EQ(std::string(text, 4), "????");
}

}  // namespace
}  // namespace recordio
