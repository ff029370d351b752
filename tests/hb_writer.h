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

}  // namespace testing_support
