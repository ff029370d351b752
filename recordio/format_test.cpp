// Format texts: which texts are formats, the text shown in a failure report,
// and spellings that must mean the same format (checked by reading the same
// line under each).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordio/read_statement.h"

namespace recordio {
namespace {

// Every item kind and spelling the parser takes, including commas left out, blanks inside numbers,
// lower case and text after the closing parenthesis, must give a non-null Format.
TEST(FormatParse, AcceptsEveryItemAndSpelling) {
  const char* const kValid[] = {
      "(A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)",
      "(I4)", "(I4.2)", "(F10.3)", "(E20.12)", "(E20.12E3)", "(D24.15)", "(G12.4)",
      "(G12.4E2)", "(A)", "(A12)", "(L2)", "(O8)", "(Z8)", "(Z8.4)",
      "(5X,TR3,TL2,T10,I2)", "(I2,/,I2)", "(I2,3/,I2)", "(I2,:,I2)", "(1P,E10.3)",
      "(-2P,F10.3)", "(+1P,F10.3)", "(0P,F10.3)", "(BN,BZ,I4)", "(S,SP,SS,$,I4)",
      "(2(I2,3(F4.1,A2)))", "()", "(X,I1)",
      // commas that are left out
      "(1P4E20.12)", "(1PE20.12)", "(I2/I2)", "(2(I2)I3)", "(BZI4)", "(SPI4)",
      // blanks anywhere, lower case, text around the parentheses
      "(5E 16.8)", "  ( 1 0 I 8 )  ", "(20i4)", "(3e26.18)", "(1p,5d16.9)",
      "(12f5.0)", "(I4)junk after the list", "(I4) (I5",
  };
  for (const char* text : kValid) {
    // The trace names the text behind any failure, since one test covers all of them.
    SCOPED_TRACE(text);
    EXPECT_NE(Format::Parse(text), nullptr);
  }
}

// These include zero widths and counts, missing widths or digits after a point or exponent letter,
// repeat counts on items that take none, stray commas, and ten-digit numbers, one past the nine
// allowed.
TEST(FormatParse, RefusesTextsThatAreNotCompleteLists) {
  const char* const kInvalid[] = {
      "", "                ", "I4", "x(I4)", "(I4", "(10I8", "((I4)", "(5E16.8,",
      "(I)", "(I0)", "(0I4)", "(0(I4))", "(F)", "(F10.)", "(E10.3E)", "(L)", "(O)",
      "(A0)", "(T)", "(T0)", "(TL)", "(TR0)", "(0X)", "(0/)", "(P)", "(-P)", "(-I4)",
      "(2T5)", "(3:)", "(2BN)", "(B)", "(BX)", "(Q4)", "('ab')", "(3HABC)",
      "(,I4)", "(I4,)", "(I4,,I4)", "(I4.)", "(1234567890I4)", "(I1234567890)",
      "(1PP)", "(+I4)", "(I4,P)",
  };
  for (const char* text : kInvalid) {
    // The text is quoted so that the empty and the all-blank cases can be told apart in the
    // report.
    SCOPED_TRACE(std::string("\"") + text + "\"");
    EXPECT_EQ(Format::Parse(text), nullptr);
  }
}

// 5000 levels are far past the 64 allowed, so Parse must return null; the 11 levels of the second
// text stay within the limit.
TEST(FormatParse, DeepNestingIsRefusedNotOverflowed) {
  std::string text(5000, '(');
  text += "I1";
  text += std::string(5000, ')');
  EXPECT_EQ(Format::Parse(text), nullptr);
  EXPECT_NE(Format::Parse("(((((((((((I1)))))))))))"), nullptr);
}

TEST(FormatShown, EndsAtTheParenthesisClosingTheFirst) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // The end is found by counting nesting, so "(2(I2),I3) (I4) " gives "(2(I2),I3)" and not
  // "(2(I2)"; leading blanks are kept, and a text whose first parenthesis is never closed, or that
  // has none, is shown whole.
  const Case kCases[] = {
      {"(10I8)          ", "(10I8)"},
      {"(5E 16.8)           ", "(5E 16.8)"},
      {"          (12i5)", "          (12i5)"},
      {"(2(I2),I3) (I4) ", "(2(I2),I3)"},
      {"(I4)(I5)", "(I4)"},
      {"(10I8           ", "(10I8           "},
      {"                ", "                "},
      {"10I8", "10I8"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Format::Shown(c.text), c.shown);
  }
}

// The values read from `data` under `format`, as reals.
std::vector<double> ReadAll(const char* format, const char* data, int count) {
  auto f = Format::Parse(format);
  EXPECT_NE(f, nullptr) << format;
  // Values start as NaN so that one never assigned is still NaN when returned; a format that fails
  // to parse returns all NaN.
  std::vector<double> v(static_cast<size_t>(count), NAN);
  if (!f) return v;
  RecordInput in(data);
  ReadStatement rs(in, *f);
  // Each call takes the next value, moving through items and lines as the format says; Finish then
  // returns the first error met.
  for (double& x : v) rs.Real(&x);
  EXPECT_EQ(rs.Finish(), ReadError::kNone) << format;
  return v;
}

// Both spellings read the same data and must give equal values, e.g. "(2(I2)I3)" and "(2(I2),I3)"
// both read "1234567" as 12, 34, 567, and "(I2/I2)" takes 22 from the second line.
TEST(FormatParse, SpellingsOfTheSameFormatReadAlike) {
  struct Case {
    const char* a;
    const char* b;
    const char* data;
    int count;
  };
  const Case kCases[] = {
      {"(1P4E20.12)", "(1P,4E20.12)", "              1.5             2.5E1\n3.5\n", 5},
      {"(5E 16.8)", "(5E16.8)", "  0.10000000E+01 -0.20000000E+01\n", 2},
      {"(3e26.18)", "(3E26.18)", "  0.100000000000000000E+01\n", 1},
      {"(20i4)", "(20I4)", "   1   2   3   4\n", 4},
      {"  ( 1 6 I 5 )", "(16I5)", "    1   22  333 4444\n", 4},
      {"(2(I2)I3)", "(2(I2),I3)", "1234567\n", 3},
      {"(I2/I2)", "(I2,/,I2)", "11\n22\n", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto va = ReadAll(c.a, c.data, c.count);
    const auto vb = ReadAll(c.b, c.data, c.count);
    ASSERT_EQ(va.size(), vb.size());
    for (size_t i = 0; i < va.size(); ++i) {
      // A NaN here means the value was never read, which the equality check alone would only show
      // as a mismatch.
      EXPECT_FALSE(std::isnan(va[i])) << i;
      EXPECT_EQ(va[i], vb[i]) << i;
    }
  }
}

}  // namespace
}  // namespace recordio
