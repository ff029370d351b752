/*
 * Checks ListLine by building records with chained calls and comparing whole texts: the leading
 * blank, texts kept as they stand, integers set off by a blank (zero, negatives and INT32_MIN
 * among them), and a record with no items, which is the blank alone.
 */
#include "recordio/list_line.h"

#include <gtest/gtest.h>

#include <limits>

namespace recordio {
namespace {

// Holds the built line by value, so each case's chained calls run while the array is initialised.
struct LineCase {
  ListLine line;
  const char* text;
};

TEST(ListLine, WritesTheLeadingBlankTextsAsTheyStandAndBlankedIntegers) {
  const LineCase kCases[] = {
      {ListLine().Text("  Dimension").Integer(5).Text(" X").Integer(4), "   Dimension 5 X 4"},
      {ListLine().Text("  Dimension").Integer(500).Text(" X").Integer(499),
       "   Dimension 500 X 499"},
      {ListLine().Text("  Dimension").Integer(0).Text(" X").Integer(0), "   Dimension 0 X 0"},
      {ListLine().Text(" SORRY, YOUR MATRIX IS TOO BIG ").Integer(500).Integer(250000),
       "  SORRY, YOUR MATRIX IS TOO BIG  500 250000"},
      {ListLine().Integer(-7), "  -7"},
      {ListLine().Integer(std::numeric_limits<int32_t>::min()), "  -2147483648"},
      {ListLine(), " "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, c.line.text());
  }
}

}  // namespace
}  // namespace recordio
