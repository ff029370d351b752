// A small writer of Harwell-Boeing matrix files for tests and benchmarks: a
// header of four lines and the column pointers, row indices and values under
// simple formats. Every field of the header is written as given, so a test
// can describe a damaged file as easily as a good one.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct HbFile {
  std::string title = "Test matrix";
  std::string key = "TEST";
  std::string type = "RUA";
  int rows = 0;
  int cols = 0;
  // Announced on line 3; -1 announces rowind.size().
  int nnzero = -1;
  std::vector<int> colptr;   // cols + 1 pointers, counted from 1
  std::vector<int> rowind;   // counted from 1
  std::vector<double> values;
  // Formats written into line 4, and how the sections are laid out under
  // them: integers per line and width, values per line and their printf form.
  std::string ptrfmt = "(10I8)";
  std::string indfmt = "(10I8)";
  std::string valfmt = "(3E26.17)";
  int ints_per_line = 10;
  int int_width = 8;
  int values_per_line = 3;
  const char* value_printf = "%26.17E";
};

// A matrix from its dense rows (rows[i][j] = x(i+1, j+1)); zeros are not stored.
HbFile HbFromRows(const std::vector<std::vector<double>>& rows);

// The file's text. Each section takes at least one line, as a read statement
// that transfers no values still consumes one.
std::string WriteHb(const HbFile& hb);

// The header format of every matrix file, as the program shows it in a failure
// report ("last format: ...").
inline constexpr char kHbHeaderFormat[] = "(A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)";

// A 2 x 2 matrix written by hand, built from its fields so that a test can put
// damage or garbage into any one of them. Line 3's counts are fields of 14
// columns.
struct TwoByTwo {
  std::string title = "Two by two" + std::string(62, ' ');
  std::string key = "TWOBYTWO";
  std::string line2 = "             3             1             1             1             0";
  std::string type = "RUA";
  std::string skipped = std::string(11, ' ');
  std::string rows = "2", cols = "2", entries = "3", elemental = "0";
  std::string ptrfmt = "(3I4)           ", indfmt = "(3I4)           ";
  std::string valfmt = "(3E20.12)           ", rhsfmt = "                    ";
  std::string pointers = "   1   3   4";
  std::string indices = "   1   2   2";
  std::string values = "  0.300000000000E+01  0.400000000000E+01  0.500000000000E+01";

  std::string Text() const;
};

// `text` with every LF line end made CR LF.
std::string WithCrLf(const std::string& text);

}  // namespace testing_support
