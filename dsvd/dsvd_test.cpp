// Whole-program tests of dsvd: the built program is run in a temporary
// directory on matrix files made by the tests, and its standard output,
// standard error, exit and files are compared byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hang_guard.h"
#include "tests/hb_writer.h"
#include "tests/ordinary_user.h"
#include "tests/results_file.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::HbFile;
using testing_support::HbFromRows;
using testing_support::ParseResultsFile;
using testing_support::ReadFile;
using testing_support::ResultsFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteHb;

using testing_support::kOldResults;

const char* const kHeaderFormat = testing_support::kHbHeaderFormat;

RunResult RunDsvd(const TempDir& dir) { return testing_support::Run({DSVD_PATH}, dir.path()); }

// Runs dsvd on `matrix` in `dir`, expects it to succeed without a word on
// either stream, and returns the results file.
std::string ResultsOfQuietRun(const TempDir& dir, const std::string& matrix) {
  WriteFile(dir.Join("mx4fsvd"), matrix);
  const RunResult r = RunDsvd(dir);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.exit_code);
  return ReadFile(dir.Join("svd_mxs"));
}

// Runs dsvd on `matrix` in a fresh directory that holds an earlier run's
// results, which a run that ends before the decomposition leaves as they were.
RunResult RunKeepingOldResults(const std::string& matrix) {
  TempDir dir;
  WriteFile(dir.Join("mx4fsvd"), matrix);
  WriteFile(dir.Join("svd_mxs"), kOldResults);
  RunResult r = RunDsvd(dir);
  EXPECT_EQ(kOldResults, ReadFile(dir.Join("svd_mxs")));
  return r;
}

// The report of a results file that cannot be written at its first record.
const char kResultsNotWritable[] =
    "list output start: can't write file\n"
    "apparent state: unit 7 named svd_mxs\n"
    "last format: list io\n"
    "lately writing sequential formatted external IO\n";

// The report that every failed read of the matrix file ends with.
std::string ReadReport(const std::string& op, const std::string& reason,
                       const std::string& format) {
  return op + ": " + reason + "\napparent state: unit 3 named mx4fsvd\nlast format: " + format +
         "\nlately reading sequential formatted external IO\n";
}

// Largest |Q^T Q - I| of an order x order matrix given row by row.
double OrthogonalityError(const std::vector<double>& q, int order) {
  double worst = 0;
  for (int a = 0; a < order; ++a) {
    for (int b = 0; b < order; ++b) {
      double dot = 0;
      for (int i = 0; i < order; ++i) dot += q[i * order + a] * q[i * order + b];
      worst = std::max(worst, std::fabs(dot - (a == b ? 1.0 : 0.0)));
    }
  }
  return worst;
}

// ---------------------------------------------------------------------------
// Refusal of oversized matrices.

// A header with the given counts and nothing after it: the refusal comes
// before any section is read.
std::string HeaderOnly(int rows, int cols, int nnzero) {
  HbFile hb;
  hb.rows = rows;
  hb.cols = cols;
  hb.nnzero = nnzero;
  const std::string text = WriteHb(hb);
  // Keep the four header lines only.
  size_t end = 0;
  for (int line = 0; line < 4; ++line) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

TEST(Refusal, TooManyColumnsOrEntriesIsRefusedWithStatusZero) {
  struct Case {
    const char* what;
    int rows, cols, nnzero;
  };
  const Case kCases[] = {
      {"500 columns", 2, 500, 3},
      {"250001 entries", 2, 3, 250001},
      {"both", 2, 1000, 999999},
      // Nothing else of the header is looked at first.
      {"500 columns of 600 rows", 600, 500, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunKeepingOldResults(HeaderOnly(c.rows, c.cols, c.nnzero));
    EXPECT_EQ("  SORRY, YOUR MATRIX IS TOO BIG  500 250000\n", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(0, r.signal);
  }
}

TEST(Refusal, ARefusedMatrixCreatesNoResultsFile) {
  TempDir dir;
  WriteFile(dir.Join("mx4fsvd"), HeaderOnly(1, 500, 1));
  const RunResult r = RunDsvd(dir);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_FALSE(testing_support::FileExists(dir.Join("svd_mxs")));
}

// 499 columns are accepted: one row (3, 0, ..., 0, 4), whose only singular
// value is 5. s starts at zero, so the 497 values past s(2) print as zeros.
TEST(Refusal, FourHundredNinetyNineColumnsAreAccepted) {
  std::vector<std::vector<double>> rows(1, std::vector<double>(499, 0.0));
  rows[0][0] = 3;
  rows[0][498] = 4;
  TempDir dir;
  ResultsFile results;
  ASSERT_EQ("", ParseResultsFile(ResultsOfQuietRun(dir, WriteHb(HbFromRows(rows))), &results));
  EXPECT_EQ(1, results.n);
  EXPECT_EQ(499, results.p);
  EXPECT_NEAR(5.0, std::fabs(results.s[0]), 5e-7);
  for (int k = 1; k < 499; ++k) EXPECT_EQ(0.0, results.s[k]) << "s(" << k + 1 << ")";
  EXPECT_EQ(1.0, std::fabs(results.u[0]));
  EXPECT_LT(OrthogonalityError(results.v, 499), 1e-6);
}

// 250000 entries are accepted: all of them at (1, 1), summed to 250000.
TEST(Refusal, TwoHundredFiftyThousandEntriesAreAcceptedAndSummed) {
  HbFile hb;
  hb.rows = 1;
  hb.cols = 1;
  hb.colptr = {1, 250001};
  hb.rowind.assign(250000, 1);
  hb.values.assign(250000, 1.0);
  TempDir dir;
  const std::string results = ResultsOfQuietRun(dir, WriteHb(hb));
  ResultsFile parsed;
  ASSERT_EQ("", ParseResultsFile(results, &parsed));
  EXPECT_NE(std::string::npos, results.find("0.25000000E+06"));
  EXPECT_EQ(250000.0, std::fabs(parsed.s[0]));
}

// ---------------------------------------------------------------------------
// Failure reports.

// A 2 x 2 matrix written by hand, with room for damage; line 4 ends after the
// value format.
const std::string kTwoByTwo = [] {
  testing_support::TwoByTwo m;
  m.rhsfmt = "";
  return m.Text();
}();

std::string Patched(const std::string& text, const std::string& from, const std::string& to) {
  std::string patched = text;
  const size_t at = patched.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) patched.replace(at, from.size(), to);
  return patched;
}

TEST(FailureReport, UnreadableMatrixFilesAreReportedAndAbort) {
  struct Case {
    const char* what;
    std::string file;
    std::string err;
  };
  const Case kCases[] = {
      {"empty file", "", ReadReport("fmt", "end of file", kHeaderFormat)},
      {"header cut inside line 3", std::string(kTwoByTwo).substr(0, 200),
       ReadReport("fmt", "end of file", kHeaderFormat)},
      {"value section missing",
       Patched(kTwoByTwo, "  0.300000000000E+01  0.400000000000E+01  0.500000000000E+01\n", ""),
       ReadReport("fmt", "end of file", "(3E20.12)")},
      {"fewer values than announced, the last line missing",
       Patched(Patched(kTwoByTwo, "(3E20.12)           \n", "(2E20.12)           \n"),
               "0.400000000000E+01  0.500000000000E+01\n", "0.400000000000E+01\n"),
       ReadReport("fmt", "end of file", "(2E20.12)")},
      {"letter in a row index", Patched(kTwoByTwo, "   1   2   2\n", "   1   x   2\n"),
       ReadReport("fmt", "read unexpected character", "(3I4)")},
      {"letter in a count", Patched(kTwoByTwo, "RUA                        2",
                                    "RUA                        Z"),
       ReadReport("fmt", "read unexpected character", kHeaderFormat)},
      {"value format without its parenthesis",
       Patched(kTwoByTwo, "(3E20.12)           \n", "(3E20.12            \n"),
       ReadReport("startio", "error in format", "(3E20.12            ")},
      {"pointer format that is no format", Patched(kTwoByTwo, "(3I4)           (3I4)",
                                                   "(3Q4)           (3I4)"),
       ReadReport("startio", "error in format", "(3Q4)")},
      {"read after the end: no entries, file ends after the pointers",
       "Empty                                                                   EMPTY\n"
       "             1             1             0             0             0\n"
       "RUA                        2             2             0             0\n"
       "(3I4)           (3I4)           (3E20.12)           \n"
       "   1   1   1\n",
       ReadReport("read start", "end of file", "(3E20.12)")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunKeepingOldResults(c.file);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(SIGABRT, r.signal);
  }
}

TEST(FailureReport, AMissingMatrixFileIsCreatedEmpty) {
  TempDir dir;
  const RunResult r = RunDsvd(dir);
  EXPECT_EQ(ReadReport("fmt", "end of file", kHeaderFormat), r.err);
  EXPECT_EQ(SIGABRT, r.signal);
  EXPECT_TRUE(testing_support::FileExists(dir.Join("mx4fsvd")));
  EXPECT_EQ("", ReadFile(dir.Join("mx4fsvd")));
  EXPECT_FALSE(testing_support::FileExists(dir.Join("svd_mxs")));
}

// Files that cannot be opened, made so in ways that hold for root as well.
TEST(FailureReport, FilesThatCannotBeOpenedAreReported) {
  struct Case {
    const char* what;
    const char* link;  // made a symbolic link to itself
    std::string err;
  };
  const Case kCases[] = {
      {"matrix file", "mx4fsvd",
       "open: Too many levels of symbolic links\n"
       "apparent state: unit 3 named mx4fsvd\n"
       "lately writing direct unformatted external IO\n"},
      {"results file", "svd_mxs",
       "open: Too many levels of symbolic links\n"
       "apparent state: unit 7 named svd_mxs\n"
       "lately reading sequential formatted external IO\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), kTwoByTwo);
    unlink(dir.Join(c.link).c_str());
    ASSERT_EQ(0, symlink(c.link, dir.Join(c.link).c_str()));
    const RunResult r = RunDsvd(dir);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(SIGABRT, r.signal);
  }
}

// Permissions deny nothing to root: these cases run the program as an
// ordinary user, in directories and on files of that user's own.
TEST(FailureReport, FilesDeniedByPermissionsAreReported) {
  const testing_support::OrdinaryUser user(DSVD_PATH);
  // A fresh directory of the user's own, holding the given files.
  const auto make_dir = [&](TempDir& dir, const std::vector<std::pair<const char*, std::string>>& files) {
    user.Own(dir.path());
    for (const auto& [name, bytes] : files) {
      WriteFile(dir.Join(name), bytes);
      user.Own(dir.Join(name));
    }
  };
  {
    SCOPED_TRACE("missing matrix file in a directory that cannot be written");
    TempDir dir;
    make_dir(dir, {});
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0555));
    const RunResult r = user.Run({}, dir.path());
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ("open: Permission denied\n"
              "apparent state: unit 3 named mx4fsvd\n"
              "lately writing direct unformatted external IO\n",
              r.err);
    EXPECT_EQ(SIGABRT, r.signal);
    EXPECT_FALSE(testing_support::FileExists(dir.Join("mx4fsvd")));
  }
  {
    SCOPED_TRACE("matrix file that can only be written");
    TempDir dir;
    make_dir(dir, {{"mx4fsvd", kTwoByTwo}});
    ASSERT_EQ(0, chmod(dir.Join("mx4fsvd").c_str(), 0200));
    const RunResult r = user.Run({}, dir.path());
    EXPECT_EQ(ReadReport("read start", "can't read file", kHeaderFormat), r.err);
    EXPECT_EQ(SIGABRT, r.signal);
    chmod(dir.Join("mx4fsvd").c_str(), 0600);
    EXPECT_EQ(kTwoByTwo, ReadFile(dir.Join("mx4fsvd")));
  }
  {
    SCOPED_TRACE("results file that can only be read");
    TempDir dir;
    make_dir(dir, {{"mx4fsvd", kTwoByTwo}, {"svd_mxs", kOldResults}});
    ASSERT_EQ(0, chmod(dir.Join("svd_mxs").c_str(), 0444));
    const RunResult r = user.Run({}, dir.path());
    EXPECT_EQ(kResultsNotWritable, r.err);
    EXPECT_EQ(SIGABRT, r.signal);
    EXPECT_EQ(kOldResults, ReadFile(dir.Join("svd_mxs")));
  }
}

// A directory opens for reading only, for root as for anyone: as the matrix
// file it cannot be read, as the results file it cannot be written.
TEST(FailureReport, DirectoriesInPlaceOfTheFilesAreReported) {
  {
    SCOPED_TRACE("matrix file");
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.Join("mx4fsvd").c_str(), 0755));
    const RunResult r = RunDsvd(dir);
    EXPECT_EQ(ReadReport("read start", "Is a directory", kHeaderFormat), r.err);
    EXPECT_EQ(SIGABRT, r.signal);
  }
  {
    SCOPED_TRACE("results file");
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), kTwoByTwo);
    ASSERT_EQ(0, mkdir(dir.Join("svd_mxs").c_str(), 0755));
    const RunResult r = RunDsvd(dir);
    EXPECT_EQ(kResultsNotWritable, r.err);
    EXPECT_EQ(SIGABRT, r.signal);
  }
}

// A write that fails is reported, not ignored: a full device, and a file size
// limit reached in the middle of the U section.
TEST(FailureReport, AFailingWriteIsReported) {
  {
    SCOPED_TRACE("full device");
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), kTwoByTwo);
    ASSERT_EQ(0, symlink("/dev/full", dir.Join("svd_mxs").c_str()));
    const RunResult r = RunDsvd(dir);
    EXPECT_EQ("list io: can't write file\n"
              "apparent state: unit 7 named svd_mxs\n"
              "last format: list io\n"
              "lately writing sequential formatted external IO\n",
              r.err);
    EXPECT_EQ(SIGABRT, r.signal);
  }
  {
    SCOPED_TRACE("file size limit");
    std::vector<std::vector<double>> rows(200, std::vector<double>(3));
    for (int i = 0; i < 200; ++i)
      for (int j = 0; j < 3; ++j) rows[i][j] = 1 + i * 3 + j + (i == j ? 100 : 0);
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), WriteHb(HbFromRows(rows)));
    // 64 blocks of 512 bytes in dash; the U section alone takes 660 KB.
    const RunResult r = testing_support::Run(
        {"/bin/sh", "-c", std::string("ulimit -f 64 && trap '' XFSZ && exec ") + DSVD_PATH},
        dir.path());
    EXPECT_EQ("fmt: can't write file\n"
              "apparent state: unit 7 named svd_mxs\n"
              "last format: (1X,'U = ',/,(2X,6D16.8))\n"
              "lately writing sequential formatted external IO\n",
              r.err);
    EXPECT_EQ(SIGABRT, r.signal);
    const std::string written = ReadFile(dir.Join("svd_mxs"));
    // What was handed to the file before the limit stays there.
    EXPECT_EQ(0u, written.rfind("   Dimension 200 X 3\n", 0)) << written.substr(0, 100);
    EXPECT_LE(written.size(), 64u * 512u);
  }
}

// Every truncation of a good file ends in one of the program's own endings:
// results, a refusal line with status 1, or a failure report and the abort;
// never another signal or a silent exit.
TEST(FailureReport, EveryTruncationOfAFileEndsInAKnownWay) {
  const std::string file = kTwoByTwo;
  // Cuts inside each header line, at, just before and just after every line
  // end, and every few columns through the three sections.
  std::vector<size_t> sizes;
  size_t line_start = 0;
  int line = 0;
  for (size_t end = file.find('\n'); end != std::string::npos;
       line_start = end + 1, end = file.find('\n', end + 1), ++line) {
    const size_t step = line < 4 ? 20 : 5;
    for (size_t inside = line_start; inside < end; inside += step) sizes.push_back(inside);
    sizes.insert(sizes.end(), {end - 1, end, end + 1});
  }
  for (size_t size : sizes) {
    if (size >= file.size()) continue;
    SCOPED_TRACE(size);
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), file.substr(0, size));
    const RunResult r = RunDsvd(dir);
    if (r.signal == SIGABRT) {
      EXPECT_EQ("", r.out);
      EXPECT_NE(std::string::npos, r.err.find("\napparent state: unit 3 named mx4fsvd\n")) << r.err;
      EXPECT_TRUE(r.err.starts_with("fmt: ") || r.err.starts_with("read start: ")) << r.err;
    } else if (r.exit_code == 1) {
      EXPECT_TRUE(r.out.starts_with("  SORRY, ")) << r.out;
      EXPECT_EQ("", r.err);
    } else {
      EXPECT_EQ(0, r.exit_code);
      EXPECT_EQ(0, r.signal);
      EXPECT_EQ("", r.out);
      EXPECT_EQ("", r.err);
      EXPECT_TRUE(testing_support::FileExists(dir.Join("svd_mxs")));
    }
  }
}

// ---------------------------------------------------------------------------
// Damaged files are refused before anything is stored.

TEST(DamagedFile, IsRefusedWithOneLineAndStatusOne) {
  struct Case {
    const char* what;
    std::string file;
    const char* out;
  };
  const std::string two = kTwoByTwo;
  const Case kCases[] = {
      {"too many rows", Patched(two, "RUA                        2", "RUA                      501"),
       "  SORRY, BAD NUMBER OF ROWS  501 NOT IN 0 TO 500\n"},
      {"rows negative", Patched(two, "RUA                        2", "RUA                       -2"),
       "  SORRY, BAD NUMBER OF ROWS  -2 NOT IN 0 TO 500\n"},
      {"columns negative",
       Patched(two, "2             2             3", "2            -1             3"),
       "  SORRY, BAD NUMBER OF COLUMNS  -1 NOT IN 0 TO 499\n"},
      {"entries negative",
       Patched(two, "2             2             3", "2             2            -3"),
       "  SORRY, BAD NUMBER OF ENTRIES  -3 NOT IN 0 TO 250000\n"},
      {"pointer past the entries", Patched(two, "   1   3   4\n", "   1   3   5\n"),
       "  SORRY, BAD COLUMN POINTER  5 FOR COLUMN 3 NOT IN 1 TO 4\n"},
      {"pointer zero", Patched(two, "   1   3   4\n", "   0   3   4\n"),
       "  SORRY, BAD COLUMN POINTER  0 FOR COLUMN 1 NOT IN 1 TO 4\n"},
      {"pointers decreasing", Patched(two, "   1   3   4\n", "   1   3   2\n"),
       "  SORRY, BAD COLUMN POINTER  2 FOR COLUMN 3 BELOW 3\n"},
      {"row index past the rows", Patched(two, "   1   2   2\n", "   1   2   3\n"),
       "  SORRY, BAD ROW INDEX  3 IN COLUMN 2 NOT IN 1 TO 2\n"},
      {"row index zero", Patched(two, "   1   2   2\n", "   0   2   2\n"),
       "  SORRY, BAD ROW INDEX  0 IN COLUMN 1 NOT IN 1 TO 2\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunKeepingOldResults(c.file);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(0, r.signal);
  }
}

// ---------------------------------------------------------------------------
// The results file.

TEST(Results, ASuccessfulRunWritesOnlyTheResultsFile) {
  TempDir dir;
  WriteFile(dir.Join("mx4fsvd"), kTwoByTwo);
  const RunResult r = RunDsvd(dir);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(0, r.signal);
  ResultsFile results;
  ASSERT_EQ("", ParseResultsFile(ReadFile(dir.Join("svd_mxs")), &results));
  EXPECT_EQ(2, results.n);
  EXPECT_EQ(2, results.p);
  EXPECT_LT(OrthogonalityError(results.u, 2), 1e-7);
  EXPECT_LT(OrthogonalityError(results.v, 2), 1e-7);
  EXPECT_EQ(kTwoByTwo, ReadFile(dir.Join("mx4fsvd")));
}

TEST(Results, AnOldResultsFileIsOverwrittenAndCutToTheNewContent) {
  TempDir fresh;
  WriteFile(fresh.Join("mx4fsvd"), kTwoByTwo);
  ASSERT_EQ(0, RunDsvd(fresh).exit_code);
  const std::string expected = ReadFile(fresh.Join("svd_mxs"));
  const std::string kOld[] = {std::string(100000, 'x'), "short\n", std::string(expected.size(), 'y')};
  for (const auto& old : kOld) {
    SCOPED_TRACE(old.size());
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), kTwoByTwo);
    WriteFile(dir.Join("svd_mxs"), old);
    EXPECT_EQ(0, RunDsvd(dir).exit_code);
    EXPECT_EQ(expected, ReadFile(dir.Join("svd_mxs")));
  }
}

// Empty matrices are not decomposed: their factors are identities, and S is
// zeros, one for each column.
TEST(Results, EmptyMatricesGiveIdentitiesAndZeros) {
  struct Case {
    const char* what;
    int rows, cols;
    const char* file;
  };
  const Case kCases[] = {
      {"0 x 0", 0, 0, "   Dimension 0 X 0\n U = \n\n V = \n\n S = \n\n"},
      {"2 x 0", 2, 0,
       "   Dimension 2 X 0\n U = \n"
       "    0.10000000E+01  0.00000000E+00  0.00000000E+00  0.10000000E+01\n"
       " V = \n\n S = \n\n"},
      {"0 x 2", 0, 2,
       "   Dimension 0 X 2\n U = \n\n V = \n"
       "    0.10000000E+01  0.00000000E+00  0.00000000E+00  0.10000000E+01\n"
       " S = \n    0.00000000E+00  0.00000000E+00\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    HbFile hb;
    hb.rows = c.rows;
    hb.cols = c.cols;
    hb.colptr.assign(c.cols + 1, 1);
    TempDir dir;
    EXPECT_EQ(c.file, ResultsOfQuietRun(dir, WriteHb(hb)));
  }
}

// Entries that repeat a position are summed, in file order: 1e16 + 1 - 1e16
// is 0 in double arithmetic, while 1e16 - 1e16 + 1 is 1.
TEST(Results, RepeatedEntriesAreSummedInFileOrder) {
  struct Case {
    std::vector<double> values;
    const char* s;
  };
  const Case kCases[] = {
      {{1e16, 1, -1e16}, "    0.00000000E+00\n"},
      {{1e16, -1e16, 1}, "    0.10000000E+01\n"},
      {{2, 3}, "    0.50000000E+01\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.s);
    HbFile hb;
    hb.rows = 1;
    hb.cols = 1;
    hb.colptr = {1, static_cast<int>(c.values.size()) + 1};
    hb.rowind.assign(c.values.size(), 1);
    hb.values = c.values;
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), WriteHb(hb));
    ASSERT_EQ(0, RunDsvd(dir).exit_code);
    const std::string results = ReadFile(dir.Join("svd_mxs"));
    EXPECT_EQ(results.size() - std::string(c.s).size(), results.rfind(c.s)) << results;
  }
}

// Properties that hold for any correct decomposition: the layout, the
// dimensions, orthonormal U and V to the printed digits, and for a diagonal
// matrix the reconstruction U S V^T = X.
TEST(Results, FactorsAreOrthonormalAndReproduceADiagonalMatrix) {
  struct Case {
    const char* what;
    int rows, cols;
  };
  const Case kCases[] = {{"square", 5, 5}, {"tall", 7, 3}, {"wide", 3, 7}, {"one by one", 1, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<double>> diagonal(c.rows, std::vector<double>(c.cols, 0.0));
    for (int k = 0; k < std::min(c.rows, c.cols); ++k) diagonal[k][k] = 10.0 - k;
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), WriteHb(HbFromRows(diagonal)));
    ASSERT_EQ(0, RunDsvd(dir).exit_code);
    ResultsFile r;
    ASSERT_EQ("", ParseResultsFile(ReadFile(dir.Join("svd_mxs")), &r));
    ASSERT_EQ(c.rows, r.n);
    ASSERT_EQ(c.cols, r.p);
    EXPECT_LT(OrthogonalityError(r.u, r.n), 1e-7);
    EXPECT_LT(OrthogonalityError(r.v, r.p), 1e-7);
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.cols; ++j) {
        double sum = 0;
        for (int k = 0; k < std::min(c.rows, c.cols); ++k)
          sum += r.u[i * r.n + k] * r.s[k] * r.v[j * r.p + k];
        EXPECT_NEAR(diagonal[i][j], sum, 1e-6) << "x(" << i + 1 << "," << j + 1 << ")";
      }
    }
  }
}

// The whole decomposition: X = U S V^T to the printed digits, with S
// non-negative and non-increasing, for dense matrices of every shape.
TEST(Results, DenseMatricesAreReproducedByTheirFactors) {
  struct Case {
    const char* what;
    int rows, cols;
    int zero_column;  // -1 for none
  };
  const Case kCases[] = {
      {"square", 6, 6, -1}, {"tall", 9, 4, -1},       {"wide", 4, 9, -1},
      {"p = n + 1", 5, 6, -1}, {"zero column", 6, 4, 2}, {"one row", 1, 5, -1},
      {"one column", 5, 1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<double>> x(c.rows, std::vector<double>(c.cols));
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < c.cols; ++j)
        x[i][j] = j == c.zero_column ? 0.0 : std::sin(1.0 + i * c.cols + j) * 10;
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), WriteHb(HbFromRows(x)));
    ASSERT_EQ(0, RunDsvd(dir).exit_code);
    ResultsFile r;
    ASSERT_EQ("", ParseResultsFile(ReadFile(dir.Join("svd_mxs")), &r));
    EXPECT_LT(OrthogonalityError(r.u, r.n), 1e-7);
    EXPECT_LT(OrthogonalityError(r.v, r.p), 1e-7);
    const int k = std::min(c.rows, c.cols);
    for (int l = 0; l < k; ++l) {
      EXPECT_GE(r.s[l], 0.0);
      if (l > 0) {
        EXPECT_LE(r.s[l], r.s[l - 1]);
      }
    }
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.cols; ++j) {
        double sum = 0;
        for (int l = 0; l < k; ++l) sum += r.u[i * r.n + l] * r.s[l] * r.v[j * r.p + l];
        EXPECT_NEAR(x[i][j], sum, 1e-6 * r.s[0]) << "x(" << i + 1 << "," << j + 1 << ")";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A decomposition that cannot be finished.

// An entry too large for a double reads as infinity (here x(2, 2) written as
// 1.0E+999), NaNs reach every value, and the QR iteration gives up with all
// of them unfinished. The results file is written in full all the same; then
// one list-directed line on standard output gives the count, and the status
// is 1.
TEST(NoConvergence, ResultsAreWrittenThenOneLineAndStatusOne) {
  struct Case {
    int rows, cols;
    const char* out;
  };
  const Case kCases[] = {
      {2, 3, "  SORRY, NO CONVERGENCE, 3 SINGULAR VALUES NOT FOUND \n"},
      {4, 5, "  SORRY, NO CONVERGENCE, 5 SINGULAR VALUES NOT FOUND \n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    std::vector<std::vector<double>> x(c.rows, std::vector<double>(c.cols));
    for (int i = 0; i < c.rows; ++i)
      for (int j = 0; j < c.cols; ++j) x[i][j] = std::sin(1.0 + c.cols * i + j) * 10;
    x[1][1] = 1.25;  // the one entry written so, then replaced
    std::string text = WriteHb(HbFromRows(x));
    const std::string marker = "   1.25000000000000000E+00";
    const size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, marker.size(), "                  1.0E+999");
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), text);
    WriteFile(dir.Join("svd_mxs"), std::string(100000, 'x'));
    const RunResult r = RunDsvd(dir);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(0, r.signal);
    ResultsFile results;
    ASSERT_EQ("", ParseResultsFile(ReadFile(dir.Join("svd_mxs")), &results));
    EXPECT_EQ(c.rows, results.n);
    EXPECT_EQ(c.cols, results.p);
  }
}

// ---------------------------------------------------------------------------
// Signals.

// A signal that arrives while dsvd reads the matrix ends the run with status 1
// after naming the signal; the results file is not yet connected, so an old
// one stays as it was. "mx4fsvd" is a FIFO: dsvd installs its handlers before
// it connects unit 3, so once the test's own open of the FIFO for writing
// returns, the handlers are in place and the program reads from the FIFO,
// which never reaches its end (dsvd holds it open for writing as well). Then
// the test sends the signal.
TEST(Signals, InterruptAndTerminationEndTheRunWithStatusOne) {
  struct Case {
    int sig;
    const char* err;
  };
  const Case kCases[] = {{SIGINT, "Interrupt\n"}, {SIGTERM, "Killed\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    const std::string fifo = dir.Join("mx4fsvd"), out_path = dir.Join("stdout"),
                      err_path = dir.Join("stderr");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    WriteFile(dir.Join("svd_mxs"), kOldResults);
    const pid_t pid = testing_support::Start({DSVD_PATH}, dir.path(), out_path, err_path);
    int rescue = -1;  // a reader that frees the open below should dsvd hang
    int status = 0;
    bool hung = false;
    {
      const testing_support::HangGuard guard(pid, testing_support::kHangLimit, [&] {
        rescue = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      });
      const int matrix = open(fifo.c_str(), O_WRONLY);
      EXPECT_GE(matrix, 0);
      kill(pid, c.sig);
      EXPECT_EQ(pid, waitpid(pid, &status, 0));
      close(matrix);
      hung = guard.fired();
    }
    if (rescue >= 0) close(rescue);
    EXPECT_FALSE(hung) << "dsvd did not end within " << testing_support::kHangLimit.count() << " s";
    EXPECT_EQ("", ReadFile(out_path));
    EXPECT_EQ(c.err, ReadFile(err_path));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ(kOldResults, ReadFile(dir.Join("svd_mxs")));
  }
}

}  // namespace
