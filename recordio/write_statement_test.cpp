/*
 * Tests the write statements by the bytes they leave in a file. Each test opens unit 7 on a
 * scratch file in a child process, makes its writes, closes the unit and reads the file back.
 * Matrices are stored column-major with a large leading dimension, so a section that used the
 * wrong stride could pick up the -99 filler.
 */
#include "recordio/write_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordio/d_field.h"
#include "recordio/units.h"
#include "tests/temp_dir.h"

namespace recordio {
namespace {

constexpr int kUnit = 7;

// Connects unit 7 to `path`, runs `writes` and closes the unit, all in a
// child process; returns what the child wrote on standard error.
std::string WriteUnit(const std::string& path, const std::function<void()>& writes) {
  // The child's exit code and signal are checked below, so a failure inside the unit code fails
  // the calling test.
  const testing_support::RunResult child = testing_support::RunInChild([&] {
    OpenUnit(kUnit, path.c_str());
    writes();
    CloseUnit(kUnit);
  });
  EXPECT_EQ(0, child.exit_code);
  EXPECT_EQ(0, child.signal);
  return child.err;
}

// a(i, j) of a column-major matrix with leading dimension ld.
std::vector<double> ColumnMajor(const std::vector<std::vector<double>>& rows, int ld) {
  // The array holds ld times the column count, every slot -99 first, and a(i, j) lands at j*ld +
  // i. With ld 500 the 2 x 2 U below puts 0.6 and 0.8 at 0 and 1, and -0.8 and 0.6 at 500 and 501.
  // ld must be at least the row count.
  std::vector<double> a(static_cast<size_t>(ld) * (rows.empty() ? 0 : rows[0].size()), -99.0);
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[i].size(); ++j) a[j * ld + i] = rows[i][j];
  return a;
}

TEST(WriteSection, WritesTheTwoByTwoExampleFile) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("svd_mxs");
  const std::vector<double> u = ColumnMajor({{0.6, -0.8}, {0.8, 0.6}}, 500);
  const std::vector<double> v = ColumnMajor({{1, 0}, {0, 1}}, 500);
  const double s[] = {5, 0.5};
  EXPECT_EQ("", WriteUnit(path, [&] {
              WriteListLine(kUnit, ListLine().Text("  Dimension").Integer(2).Text(" X").Integer(2));
              // Rows are outer and columns inner, so U's line reads 0.6, -0.8, 0.8, 0.6.
              WriteSection(kUnit, 'U', u.data(), 500, 2, 2);
              WriteSection(kUnit, 'V', v.data(), 500, 2, 2);
              // S is a 1 x 2 matrix with ld 1, so a(1, j) is s[j-1]: 5, then 0.5.
              WriteSection(kUnit, 'S', s, 1, 1, 2);
            }));
  EXPECT_EQ(
      "   Dimension 2 X 2\n"
      " U = \n"
      "    0.60000000E+00 -0.80000000E+00  0.80000000E+00  0.60000000E+00\n"
      " V = \n"
      "    0.10000000E+01  0.00000000E+00  0.00000000E+00  0.10000000E+01\n"
      " S = \n"
      "    0.50000000E+01  0.50000000E+00\n",
      testing_support::ReadFile(path));
}

struct SectionCase {
  const char* what;
  int rows, cols;
  const char* file;
};

// Values 1, 2, 3, ... in the order the section writes them (row by row).
TEST(WriteSection, BreaksTheValueStreamAfterEverySixthValue) {
  // Six values end on a full line and add no empty line. Only a section with no values writes the
  // empty line.
  const SectionCase kCases[] = {
      {"no values", 0, 0, " U = \n\n"},
      {"no rows", 0, 3, " U = \n\n"},
      {"one value", 1, 1, " U = \n    0.10000000E+01\n"},
      {"six values, one full line and no empty line", 2, 3,
       " U = \n"
       "    0.10000000E+01  0.20000000E+01  0.30000000E+01"
       "  0.40000000E+01  0.50000000E+01  0.60000000E+01\n"},
      {"seven values", 1, 7,
       " U = \n"
       "    0.10000000E+01  0.20000000E+01  0.30000000E+01"
       "  0.40000000E+01  0.50000000E+01  0.60000000E+01\n"
       "    0.70000000E+01\n"},
      {"twelve values", 3, 4,
       " U = \n"
       "    0.10000000E+01  0.20000000E+01  0.30000000E+01"
       "  0.40000000E+01  0.50000000E+01  0.60000000E+01\n"
       "    0.70000000E+01  0.80000000E+01  0.90000000E+01"
       "  0.10000000E+02  0.11000000E+02  0.12000000E+02\n"},
      {"three rows of three: rows 1 and 2, then row 3", 3, 3,
       " U = \n"
       "    0.10000000E+01  0.20000000E+01  0.30000000E+01"
       "  0.40000000E+01  0.50000000E+01  0.60000000E+01\n"
       "    0.70000000E+01  0.80000000E+01  0.90000000E+01\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Values are numbered row by row, the order the section writes them, so each expected file
    // counts up from 1.
    std::vector<std::vector<double>> rows(c.rows, std::vector<double>(c.cols));
    double next = 1;
    for (auto& row : rows)
      for (double& value : row) value = next++;
    const std::vector<double> a = ColumnMajor(rows, 500);
    testing_support::TempDir dir;
    const std::string path = dir.Join("out");
    // The unit's output is not checked here; the file alone is compared.
    WriteUnit(path, [&] { WriteSection(kUnit, 'U', a.data(), 500, c.rows, c.cols); });
    EXPECT_EQ(c.file, testing_support::ReadFile(path));
  }
}

// A full 500 x 500 section crosses the output buffer many times; every line
// must still be whole and in order.
TEST(WriteSection, WritesLargeSectionsWhole) {
  const int order = 500;
  std::vector<double> a(static_cast<size_t>(order) * order);
  for (int j = 0; j < order; ++j)
    for (int i = 0; i < order; ++i) a[static_cast<size_t>(j) * order + i] = i * 1000 + j;
  testing_support::TempDir dir;
  const std::string path = dir.Join("out");
  WriteUnit(path, [&] { WriteSection(kUnit, 'V', a.data(), order, order, order); });
  std::string expected = " V = \n";
  int k = 0;
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < order; ++j) {
      // Two spaces open each line of values, and a line end follows every sixth value.
      if (k % 6 == 0) expected += "  ";
      expected += DField(i * 1000 + j);
      if (++k % 6 == 0) expected += "\n";
    }
  }
  // 250000 values leave four on the last line, which gets its line end here.
  if (k % 6 != 0) expected += "\n";
  EXPECT_EQ(expected, testing_support::ReadFile(path));
}

TEST(WriteSection, OverwritesAnExistingFileFromItsStartAndCutsIt) {
  struct Case {
    const char* what;
    std::string old_content;
  };
  const Case kCases[] = {
      {"longer", std::string(10000, 'x')},
      {"shorter", "abc\n"},
      {"empty", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const std::string path = dir.Join("svd_mxs");
    // The old content is written first, so any bytes left past the new end would show in the
    // read-back.
    testing_support::WriteFile(path, c.old_content);
    const double s[] = {1};
    WriteUnit(path, [&] { WriteSection(kUnit, 'S', s, 1, 1, 1); });
    EXPECT_EQ(" S = \n    0.10000000E+01\n", testing_support::ReadFile(path));
  }
}

}  // namespace
}  // namespace recordio
