// Read statements over a whole file: where each begins and ends, short lines,
// line ends, reversion, slashes and colons, the end of the data and "read
// start", and formats that can transfer nothing.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordio/read_statement.h"
#include "tests/hb_writer.h"

namespace recordio {
namespace {

using testing_support::WithCrLf;

constexpr double kUnset = -999.0;

struct Result {
  ReadError error = ReadError::kNone;
  bool at_start = false;
  std::vector<double> values;
};

// One read statement of `count` values under `format`: integers when
// `integers`, else reals.
Result Statement(RecordInput& in, const char* format, int count, bool integers = false) {
  Result r;
  auto f = Format::Parse(format);
  EXPECT_NE(f, nullptr) << format;
  if (!f) return r;
  ReadStatement rs(in, *f);
  r.values.assign(static_cast<size_t>(count), kUnset);
  for (double& v : r.values) {
    if (integers) {
      int32_t i = static_cast<int32_t>(kUnset);
      rs.Integer(&i);
      v = i;
    } else {
      rs.Real(&v);
    }
  }
  r.error = rs.Finish();
  r.at_start = rs.failed_at_start();
  return r;
}

TEST(ReadStatement, ShortLinesReadBlankUntilTheFormatIsUsedUp) {
  // A value line shorter than its format gives 0 for every missing value on
  // it, and the next value comes from the next line only after reversion.
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string data = "  1.0  2.0\n  4.0  5.0  6.0\n  7.0\n";
    if (crlf) data = WithCrLf(data);
    RecordInput in(data);
    const Result r = Statement(in, "(3F5.1)", 7);
    EXPECT_EQ(r.error, ReadError::kNone);
    EXPECT_EQ(r.values, (std::vector<double>{1, 2, 0, 4, 5, 6, 7}));
  }
}

TEST(ReadStatement, CrLfReadsLikeLf) {
  struct Case {
    const char* format;
    const char* data;
    int count;
  };
  const Case kCases[] = {
      {"(2I4)", "   1   2\n   3\n   4   5\n", 5},
      {"(I4,/,I4)", "   1\n\n   2\n", 3},
      {"(4I1)", "12\n3\n", 4},
      {"(3E26.18)", "  0.100000000000000000E+01 -0.200000000000000000E+01\n"
                    "  0.300000000000000000E+01\n", 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    RecordInput lf(c.data);
    const std::string crlf_data = WithCrLf(c.data);
    RecordInput crlf(crlf_data);
    const bool integers = c.format[1] != '3';
    const Result a = Statement(lf, c.format, c.count, integers);
    const Result b = Statement(crlf, c.format, c.count, integers);
    EXPECT_EQ(a.error, ReadError::kNone);
    EXPECT_EQ(b.error, ReadError::kNone);
    EXPECT_EQ(a.values, b.values);
    // Both leave the input at the same line.
    EXPECT_EQ(Statement(lf, "(I4)", 1, true).values, Statement(crlf, "(I4)", 1, true).values);
  }
}

TEST(ReadStatement, ReversionToTheLastOutermostGroup) {
  struct Case {
    const char* format;
    const char* data;
    std::vector<double> expected;
  };
  const Case kCases[] = {
      // no group: the whole format again, on the next line
      {"(I2,I3)", "12345xx\n67890\n", {12, 345, 67, 890}},
      // the last group of the outermost level, with its repeat count
      {"(I2,2(I1,I2))", "10123456\n789012\n", {10, 1, 23, 4, 56, 7, 89, 0, 12}},
      {"(I1,3(I1))", "1234\n5678\n9\n", {1, 2, 3, 4, 5, 6, 7, 9}},
      // items after that group are part of the repetition
      {"(I1,2(I1),I1)", "1234\n567\n890\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
      // the outermost group, not the inner one nested in it
      {"(I1,(I1,(I2)))", "1234\n5678\n", {1, 2, 34, 5, 67}},
      // the last of two outermost groups
      {"((I1),I1,(I2))", "1234\n56\n78\n", {1, 2, 34, 56, 78}},
      // scale factor and blank mode stay as they were
      {"(BZ,(I3))", "1 2\n1 2\n", {102, 102}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    RecordInput in(c.data);
    const Result r = Statement(in, c.format, static_cast<int>(c.expected.size()), true);
    EXPECT_EQ(r.error, ReadError::kNone);
    EXPECT_EQ(r.values, c.expected);
  }
  RecordInput in("15\n15\n");
  const Result r = Statement(in, "(1P,(F5.0))", 2);
  EXPECT_EQ(r.values, (std::vector<double>{1.5, 1.5}));
}

TEST(ReadStatement, EachStatementBeginsOnTheNextLine) {
  RecordInput in("   1   2   3\n   4   5   6\n   7\n   8\n");
  EXPECT_EQ(Statement(in, "(3I4)", 1, true).values, std::vector<double>{1});
  // A statement that transfers nothing still consumes one line.
  EXPECT_EQ(Statement(in, "(3I4)", 0, true).error, ReadError::kNone);
  EXPECT_EQ(Statement(in, "(3I4)", 1, true).values, std::vector<double>{7});
  // The scale factor and blank mode start afresh.
  RecordInput modes("1 2\n1 2\n");
  EXPECT_EQ(Statement(modes, "(BZ,I3)", 1, true).values, std::vector<double>{102});
  EXPECT_EQ(Statement(modes, "(I3)", 1, true).values, std::vector<double>{12});
}

TEST(ReadStatement, SlashesAndColons) {
  struct Case {
    const char* format;
    int count;
    std::vector<double> expected;
    double next;  // what a following "(I2)" statement reads
  };
  const Case kCases[] = {
      {"(I2,/,I2)", 2, {11, 22}, 33},
      {"(I2,/,I2)", 1, {11}, 33},    // Finish still does the slash
      {"(I2,:,/,I2)", 1, {11}, 22},  // ... unless a colon stops it
      {"(I2,:,/,I2)", 2, {11, 22}, 33},
      {"(I2,2/,I2)", 2, {11, 33}, 44},
      {"(/,I2)", 1, {22}, 33},
      {"(I2,/)", 1, {11}, 33},
      {"(I2,T1,/)", 1, {11}, 33},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    RecordInput in("11\n22\n33\n44\n55\n");
    const Result r = Statement(in, c.format, c.count, true);
    EXPECT_EQ(r.error, ReadError::kNone);
    EXPECT_EQ(r.values, c.expected);
    EXPECT_EQ(Statement(in, "(I2)", 1, true).values, std::vector<double>{c.next});
  }
}

TEST(ReadStatement, EndOfData) {
  struct Case {
    const char* name;
    const char* data;
    const char* format;
    int count;
    ReadError error;
  };
  const Case kCases[] = {
      {"empty file", "", "(I4)", 1, ReadError::kEndOfFile},
      {"empty file, nothing to read", "", "(I4)", 0, ReadError::kNone},
      {"fewer numbers than asked", "   1   2\n", "(2I4)", 3, ReadError::kEndOfFile},
      {"last line without line end, fields fit", "   1   2", "(2I4)", 2, ReadError::kNone},
      {"last line without line end, field cut", "   1  2", "(2I4)", 2, ReadError::kEndOfFile},
      {"field beyond a last line without line end", "   1", "(2I4)", 2, ReadError::kEndOfFile},
      {"comma before the end", "1,2,", "(2I4)", 2, ReadError::kNone},
      {"comma in a cut field", "   1  2,", "(2I4,I4)", 2, ReadError::kNone},
      {"slash past the end", "11\n", "(I2,/,I2)", 2, ReadError::kEndOfFile},
      {"short line with line end", "   1\n", "(2I4)", 2, ReadError::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordInput in(c.data);
    const Result r = Statement(in, c.format, c.count, /*integers=*/true);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.at_start);
  }
  // A text field cut by the end of the data.
  auto f = Format::Parse("(A8)");
  ASSERT_NE(f, nullptr);
  RecordInput in("ABC");
  ReadStatement rs(in, *f);
  char text[8];
  rs.Text(text, sizeof text);
  EXPECT_EQ(rs.Finish(), ReadError::kEndOfFile);
}

TEST(ReadStatement, ReadStartAfterTheEndWasMet) {
  // The last line had no line end: the statement that skipped it met the end
  // of the data, and the next one fails as it begins.
  {
    RecordInput in("   1   2");
    EXPECT_EQ(Statement(in, "(2I4)", 2, true).error, ReadError::kNone);
    EXPECT_TRUE(in.at_end());
    const Result r = Statement(in, "(I4)", 1, true);
    EXPECT_EQ(r.error, ReadError::kEndOfFile);
    EXPECT_TRUE(r.at_start);
    EXPECT_EQ(r.values, std::vector<double>{kUnset});
  }
  // With a final line end the next statement starts; reading a value then
  // fails inside the field, not at the start.
  {
    RecordInput in("   1   2\n");
    EXPECT_EQ(Statement(in, "(2I4)", 2, true).error, ReadError::kNone);
    EXPECT_FALSE(in.at_end());
    const Result r = Statement(in, "(I4)", 1, true);
    EXPECT_EQ(r.error, ReadError::kEndOfFile);
    EXPECT_FALSE(r.at_start);
  }
  // A matrix file that ends right after its pointer line, with no entries:
  // the index read (nothing to read) consumes the empty rest and meets the
  // end; the value read then fails as it begins.
  {
    RecordInput in("    1    1    1\n");
    EXPECT_EQ(Statement(in, "(16I5)", 3, true).values, (std::vector<double>{1, 1, 1}));
    const Result indices = Statement(in, "(16I5)", 0, true);
    EXPECT_EQ(indices.error, ReadError::kNone);
    EXPECT_TRUE(in.at_end());
    const Result values = Statement(in, "(5E16.8)", 0);
    EXPECT_EQ(values.error, ReadError::kEndOfFile);
    EXPECT_TRUE(values.at_start);
  }
  // A failure inside a field also counts as meeting the end.
  {
    RecordInput in("  1");
    EXPECT_EQ(Statement(in, "(I4)", 1, true).error, ReadError::kEndOfFile);
    EXPECT_TRUE(Statement(in, "(I4)", 0, true).at_start);
  }
}

TEST(ReadStatement, FirstErrorSticks) {
  auto f = Format::Parse("(3I4)");
  ASSERT_NE(f, nullptr);
  RecordInput in("   1   x   3\n");
  ReadStatement rs(in, *f);
  int32_t v[3] = {-1, -1, -1};
  for (int32_t& x : v) rs.Integer(&x);
  EXPECT_EQ(rs.error(), ReadError::kUnexpectedCharacter);
  EXPECT_EQ(rs.Finish(), ReadError::kUnexpectedCharacter);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(v[2], -1);
}

TEST(ReadStatement, FormatsThatCannotTransferAValue) {
  struct Case {
    const char* format;
    int count;
    ReadError error;
  };
  const Case kCases[] = {
      {"()", 1, ReadError::kFormat},
      {"(/,2X)", 1, ReadError::kFormat},
      {"(I2,(/))", 3, ReadError::kFormat},
      {"(I2,(/))", 1, ReadError::kNone},
      {"()", 0, ReadError::kNone},
      // repeat counts that would run for years before the next value
      {"(99999999(99999999X),I1)", 1, ReadError::kFormat},
      {"(I1,99999999(99999999/))", 1, ReadError::kFormat},
      // many steps, but far fewer than that
      {"(9999(99X),I1)", 1, ReadError::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    RecordInput in("11\n22\n33\n44\n55\n");
    EXPECT_EQ(Statement(in, c.format, c.count, true).error, c.error);
  }
}

// The header of a Harwell-Boeing file under the fixed header format: title and
// key, a skipped line, type code and four counts, the four format texts.
TEST(ReadStatement, MatrixFileHeader) {
  const std::string header =
      "Test matrix with a title of exactly seventy-two characters, then a key  KEY00001\n"
      "            12             1             2             9             0\n"
      "RUA                       5             4            12             0\n"
      "(16I5)          (16I5)          (5E 16.8)           (5E16.8)            \n"
      "    1    4    7    9   11   13\n";
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    const std::string data = crlf ? WithCrLf(header) : header;
    auto f = Format::Parse(testing_support::kHbHeaderFormat);
    ASSERT_NE(f, nullptr);
    RecordInput in(data);
    ReadStatement rs(in, *f);
    char title[72], key[8], mxtype[3], ptrfmt[16], indfmt[16], valfmt[20], rhsfmt[20];
    int32_t n = 0, p = 0, nnzero = 0, neltvl = -1;
    rs.Text(title, sizeof title);
    rs.Text(key, sizeof key);
    rs.Text(mxtype, sizeof mxtype);
    rs.Integer(&n);
    rs.Integer(&p);
    rs.Integer(&nnzero);
    rs.Integer(&neltvl);
    rs.Text(ptrfmt, sizeof ptrfmt);
    rs.Text(indfmt, sizeof indfmt);
    rs.Text(valfmt, sizeof valfmt);
    rs.Text(rhsfmt, sizeof rhsfmt);
    ASSERT_EQ(rs.Finish(), ReadError::kNone);
    EXPECT_EQ(std::string(title, 72),
              "Test matrix with a title of exactly seventy-two characters, then a key  ");
    EXPECT_EQ(std::string(key, 8), "KEY00001");
    EXPECT_EQ(std::string(mxtype, 3), "RUA");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(p, 4);
    EXPECT_EQ(nnzero, 12);
    EXPECT_EQ(neltvl, 0);
    EXPECT_EQ(std::string(ptrfmt, 16), "(16I5)          ");
    EXPECT_EQ(std::string(indfmt, 16), "(16I5)          ");
    EXPECT_EQ(std::string(valfmt, 20), "(5E 16.8)           ");
    EXPECT_EQ(std::string(rhsfmt, 20), "(5E16.8)            ");
    EXPECT_EQ(Format::Shown(std::string_view(valfmt, 20)), "(5E 16.8)");
    // The header read ends after line 4; the pointers follow.
    EXPECT_EQ(Statement(in, std::string(ptrfmt, 16).c_str(), 5, true).values,
              (std::vector<double>{1, 4, 7, 9, 11}));
  }
}

TEST(ReadStatement, ShortHeaderLinesReadAsBlanks) {
  // Line 1 without a key and line 4 with two formats only.
  const std::string data =
      "Short title\n"
      "1\n"
      "RUA      5   4\n"
      "(16I5)          (16I5)\n";
  auto f = Format::Parse(testing_support::kHbHeaderFormat);
  ASSERT_NE(f, nullptr);
  RecordInput in(data);
  ReadStatement rs(in, *f);
  char title[72], key[8], mxtype[3], fmt16[2][16], fmt20[2][20];
  int32_t counts[4] = {-1, -1, -1, -1};
  rs.Text(title, sizeof title);
  rs.Text(key, sizeof key);
  rs.Text(mxtype, sizeof mxtype);
  for (int32_t& c : counts) rs.Integer(&c);
  for (auto& t : fmt16) rs.Text(t, sizeof t);
  for (auto& t : fmt20) rs.Text(t, sizeof t);
  ASSERT_EQ(rs.Finish(), ReadError::kNone);
  EXPECT_EQ(std::string(title, 72), "Short title" + std::string(61, ' '));
  EXPECT_EQ(std::string(key, 8), "        ");
  // Columns 15 onward of "RUA      5   4" are blank: all four counts are 0.
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(std::string(fmt16[1], 16), "(16I5)          ");
  EXPECT_EQ(std::string(fmt20[0], 20), std::string(20, ' '));
  EXPECT_EQ(Format::Parse(std::string_view(fmt20[0], 20)), nullptr);
}

// A small matrix file cut at every length: each read either succeeds or meets
// the end of the data; nothing else, and no read past the bytes given
// (AddressSanitizer builds check the latter).
TEST(ReadStatement, EveryTruncationEndsInEndOfFile) {
  const std::string file =
      "Title                                                                   Key\n"
      "             4             1             1             2             0\n"
      "RUA                       3             3             5             0\n"
      "(4I3)           (3I2)           (2E12.4)            \n"
      "  1  3  4  6\n"
      " 1 3 2\n"
      " 1 3\n"
      "  0.1000E+01-0.2500D+01\n"
      "     3.5E+00  0.4E-1,\n"
      "       1.5-3\n";
  for (size_t size = file.size(); size-- > 0;) {
    SCOPED_TRACE(size);
    // Copy, so that AddressSanitizer sees the end of the bytes.
    const std::vector<char> bytes(file.begin(), file.begin() + static_cast<long>(size));
    RecordInput in(std::string_view(bytes.data(), bytes.size()));
    ReadError error = ReadError::kNone;
    {
      auto f = Format::Parse(testing_support::kHbHeaderFormat);
      ReadStatement rs(in, *f);
      char text[20];
      int32_t count;
      rs.Text(text, 20);
      rs.Text(text, 8);
      rs.Text(text, 3);
      for (int i = 0; i < 4; ++i) rs.Integer(&count);
      rs.Text(text, 16);
      rs.Text(text, 16);
      rs.Text(text, 20);
      rs.Text(text, 20);
      error = rs.Finish();
    }
    const char* formats[] = {"(4I3)", "(3I2)", "(2E12.4)"};
    const int counts[] = {4, 5, 5};
    std::vector<double> values;
    for (int k = 0; k < 3 && error == ReadError::kNone; ++k) {
      const Result r = Statement(in, formats[k], counts[k], k < 2);
      error = r.error;
      values = r.values;
    }
    EXPECT_TRUE(error == ReadError::kNone || error == ReadError::kEndOfFile);
    // The last line's fields fit exactly, so only its line end may be missing.
    if (size >= file.size() - 1) {
      EXPECT_EQ(error, ReadError::kNone);
      EXPECT_EQ(values, (std::vector<double>{1.0, -2.5, 3.5, 0.04, 0.0015}));
    } else {
      EXPECT_EQ(error, ReadError::kEndOfFile);
    }
  }
}

}  // namespace
}  // namespace recordio
