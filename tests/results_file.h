// The results file of dsvd ("svd_mxs"), read back by the tests: the dimension
// line, then U, V and S under their labels, six D16.8 fields to a line after
// two blanks (a section without values is one empty line).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// What an earlier run left in "svd_mxs", put there by tests of runs that must
// keep it or must replace it.
inline constexpr char kOldResults[] = "old results\n";

struct ResultsFile {
  int n = -1, p = -1;           // the dimensions the first line gives
  std::vector<double> u, v, s;  // in file order (row by row)
  int non_finite = 0;           // fields that hold "Infinity" or "NaN"
};

// Reads `text` into *r, checking the layout of every line on the way. Returns
// "" when `text` is a complete results file, else what is wrong with it.
std::string ParseResultsFile(const std::string& text, ResultsFile* r);

// "" when `text` is a complete results file for an n x p matrix, else what is
// wrong with it.
std::string ResultsLayoutProblem(const std::string& text, int n, int p);

}  // namespace testing_support
