// What dsvd promises for bad input, run on the built program: garbage in every
// kind of field, absurd header numbers, non-finite values, CR LF line ends,
// truncation at every byte, a results file that cannot be written, and a
// signal while the results are written. Every run ends in one of the
// program's own ways -- the results, the refusal of an oversized matrix
// (status 0), the refusal of a damaged header (status 1), a failure report
// and the abort, or status 1 after a signal -- never in another signal or a
// hang (the test's timeout), and "svd_mxs" is complete, as an earlier run
// left it, or (after a signal) cut at the point reached.
//
// The cases already pinned by dsvd/dsvd_test.cpp (too many rows, negative
// counts, pointers past the entries or decreasing, row indices out of range,
// an empty, missing or unreadable file, a full device) are not repeated.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hang_guard.h"
#include "tests/hb_writer.h"
#include "tests/results_file.h"
#include "tests/temp_dir.h"
#include "tests/write_tracer.h"

namespace {

using testing_support::kOldResults;
using testing_support::ReadFile;
using testing_support::ResultsLayoutProblem;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::TwoByTwo;
using testing_support::WithCrLf;
using testing_support::WriteFile;

const char* const kHeaderFormat = testing_support::kHbHeaderFormat;
const std::string kTooBig = "  SORRY, YOUR MATRIX IS TOO BIG  500 250000\n";

template <typename Change>
std::string With(Change change) {
  TwoByTwo m;
  change(m);
  return m.Text();
}

// How a run must end.
struct Ending {
  enum Kind { kResults, kRefusal, kReport } kind;
  int status = 0;     // kRefusal: the exit status
  std::string text;   // kRefusal: standard output; kReport: standard error
  int n = 0, p = 0;   // kResults: the dimensions
};

Ending Results(int n, int p) { return {Ending::kResults, 0, "", n, p}; }
Ending Refusal(int status, const std::string& line) { return {Ending::kRefusal, status, line}; }
Ending Report(const std::string& op, const std::string& reason, const std::string& format) {
  return {Ending::kReport, 0,
          op + ": " + reason + "\napparent state: unit 3 named mx4fsvd\nlast format: " + format +
              "\nlately reading sequential formatted external IO\n"};
}

// Runs dsvd on `file` with an old results file beside it.
RunResult RunOn(const TempDir& dir, const std::string& file) {
  WriteFile(dir.Join("mx4fsvd"), file);
  WriteFile(dir.Join("svd_mxs"), kOldResults);
  return testing_support::Run({DSVD_PATH}, dir.path());
}

void ExpectEnding(const Ending& want, const RunResult& r, const TempDir& dir) {
  const std::string results = ReadFile(dir.Join("svd_mxs"));
  switch (want.kind) {
    case Ending::kResults:
      EXPECT_EQ(0, r.exit_code);
      EXPECT_EQ(0, r.signal);
      EXPECT_EQ("", r.out);
      EXPECT_EQ("", r.err);
      EXPECT_EQ("", ResultsLayoutProblem(results, want.n, want.p));
      break;
    case Ending::kRefusal:
      EXPECT_EQ(want.status, r.exit_code);
      EXPECT_EQ(0, r.signal);
      EXPECT_EQ(want.text, r.out);
      EXPECT_EQ("", r.err);
      EXPECT_EQ(kOldResults, results);
      break;
    case Ending::kReport:
      EXPECT_EQ(SIGABRT, r.signal);
      EXPECT_EQ("", r.out);
      EXPECT_EQ(want.text, r.err);
      EXPECT_EQ(kOldResults, results);
      break;
  }
}

struct Case {
  const char* what;
  std::string file;
  Ending ending;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RunResult r = RunOn(dir, c.file);
    ExpectEnding(c.ending, r, dir);
    EXPECT_EQ(c.file, ReadFile(dir.Join("mx4fsvd"))) << "the matrix file is never changed";
  }
}

TEST(DsvdBadInput, GarbageInEveryKindOfField) {
  const std::string kUnexpected = "read unexpected character";
  const std::string binary("\x01\xff\t\0\x7f", 5);
  RunCases({
      // Text fields and skipped columns take anything.
      {"control and high bytes in the title", With([&](auto& m) { m.title.replace(0, 5, binary); }),
       Results(2, 2)},
      {"garbage key", With([&](auto& m) { m.key = binary + "xyz"; }), Results(2, 2)},
      {"garbage in the skipped line 2", With([&](auto& m) { m.line2 = "not numbers at all " + binary; }),
       Results(2, 2)},
      {"garbage type code", With([&](auto& m) { m.type = "\x01?Z"; }), Results(2, 2)},
      {"garbage in the skipped columns of line 3", With([&](auto& m) { m.skipped = "abc\tdef" + binary.substr(0, 4); }),
       Results(2, 2)},
      {"garbage right-hand-side format", With([&](auto& m) { m.rhsfmt = "((((not a format!!"; }),
       Results(2, 2)},
      // Integer fields of the header.
      {"letter in the row count", With([](auto& m) { m.rows = "2x"; }),
       Report("fmt", kUnexpected, kHeaderFormat)},
      {"tab in the column count", With([](auto& m) { m.cols = "\t2"; }),
       Report("fmt", kUnexpected, kHeaderFormat)},
      {"decimal point in the entry count", With([](auto& m) { m.entries = "3.0"; }),
       Report("fmt", kUnexpected, kHeaderFormat)},
      {"garbage in the elemental count, which is read though unused",
       With([](auto& m) { m.elemental = "abc"; }), Report("fmt", kUnexpected, kHeaderFormat)},
      // The three formats.
      {"pointer format without its closing parenthesis", With([](auto& m) { m.ptrfmt = "(3I4            "; }),
       Report("startio", "error in format", "(3I4            ")},
      {"index format without parentheses", With([](auto& m) { m.indfmt = "3I4             "; }),
       Report("startio", "error in format", "3I4             ")},
      {"index format with an unknown edit", With([](auto& m) { m.indfmt = "(3K4)           "; }),
       Report("startio", "error in format", "(3K4)")},
      {"value format of binary bytes", With([&](auto& m) { m.valfmt = "(" + binary + "              "; }),
       Report("startio", "error in format", "(" + binary + "              ")},
      {"value format with a text edit", With([](auto& m) { m.valfmt = "(3A20)              "; }),
       Report("fmt", "error in format", "(3A20)")},
      // Section fields.
      {"letter among the pointers", With([](auto& m) { m.pointers = "   1   3   Q"; }),
       Report("fmt", kUnexpected, "(3I4)")},
      {"sign without digits among the indices", With([](auto& m) { m.indices = "   1   2  +-"; }),
       Report("fmt", kUnexpected, "(3I4)")},
      {"NaN written as a word", With([](auto& m) { m.values.replace(0, 20, "                 NaN"); }),
       Report("fmt", kUnexpected, "(3E20.12)")},
      {"Infinity written as a word", With([](auto& m) { m.values.replace(0, 20, "            Infinity"); }),
       Report("fmt", kUnexpected, "(3E20.12)")},
      {"exponent letter without digits", With([](auto& m) { m.values.replace(0, 20, "               1.5E "); }),
       Report("fmt", kUnexpected, "(3E20.12)")},
      {"two decimal points", With([](auto& m) { m.values.replace(0, 20, "               1.2.3"); }),
       Report("fmt", kUnexpected, "(3E20.12)")},
      {"exponent above 99999999", With([](auto& m) { m.values.replace(0, 20, "       1.0E100000000"); }),
       Report("fmt", kUnexpected, "(3E20.12)")},
      {"a huge exponent on zero is zero", With([](auto& m) { m.values.replace(0, 20, "       0.0E999999999"); }),
       Results(2, 2)},
      {"carriage return inside a value line", With([](auto& m) { m.values[25] = '\r'; }),
       Report("fmt", kUnexpected, "(3E20.12)")},
      {"NUL byte in a value", With([](auto& m) { m.values[22] = '\0'; }),
       Report("fmt", kUnexpected, "(3E20.12)")},
  });
}

TEST(DsvdBadInput, AbsurdHeaderNumbers) {
  RunCases({
      {"rows at the largest integer", With([](auto& m) { m.rows = "2147483647"; }),
       Refusal(1, "  SORRY, BAD NUMBER OF ROWS  2147483647 NOT IN 0 TO 500\n")},
      {"rows at the smallest integer", With([](auto& m) { m.rows = "-2147483648"; }),
       Refusal(1, "  SORRY, BAD NUMBER OF ROWS  -2147483648 NOT IN 0 TO 500\n")},
      {"rows beyond 32 bits", With([](auto& m) { m.rows = "99999999999999"; }),
       Report("fmt", "read unexpected character", kHeaderFormat)},
      {"columns at the largest integer", With([](auto& m) { m.cols = "2147483647"; }),
       Refusal(0, kTooBig)},
      {"columns at the smallest integer", With([](auto& m) { m.cols = "-2147483648"; }),
       Refusal(1, "  SORRY, BAD NUMBER OF COLUMNS  -2147483648 NOT IN 0 TO 499\n")},
      {"entries at the largest integer", With([](auto& m) { m.entries = "2147483647"; }),
       Refusal(0, kTooBig)},
      {"entries at the smallest integer", With([](auto& m) { m.entries = "-2147483648"; }),
       Refusal(1, "  SORRY, BAD NUMBER OF ENTRIES  -2147483648 NOT IN 0 TO 250000\n")},
      {"elemental count absurd, and unused", With([](auto& m) { m.elemental = "-2147483648"; }),
       Results(2, 2)},
      {"no rows but entries in the columns", With([](auto& m) { m.rows = "0"; }),
       Refusal(1, "  SORRY, BAD ROW INDEX  1 IN COLUMN 1 NOT IN 1 TO 0\n")},
      {"pointer at the largest integer",
       With([](auto& m) {
         m.ptrfmt = "(3I11)          ";
         m.pointers = "          1          3 2147483647";
       }),
       Refusal(1, "  SORRY, BAD COLUMN POINTER  2147483647 FOR COLUMN 3 NOT IN 1 TO 4\n")},
      {"pointer beyond 32 bits",
       With([](auto& m) {
         m.ptrfmt = "(3I11)          ";
         m.pointers = "          1          3 4294967300";
       }),
       Report("fmt", "read unexpected character", "(3I11)")},
      {"pointer negative", With([](auto& m) { m.pointers = "  -5   3   4"; }),
       Refusal(1, "  SORRY, BAD COLUMN POINTER  -5 FOR COLUMN 1 NOT IN 1 TO 4\n")},
      {"pointers that use fewer entries than announced", With([](auto& m) { m.pointers = "   1   2   3"; }),
       Results(2, 2)},
      {"row index negative", With([](auto& m) { m.indices = "   1  -2   2"; }),
       Refusal(1, "  SORRY, BAD ROW INDEX  -2 IN COLUMN 1 NOT IN 1 TO 2\n")},
      {"row index far out of range in an entry that no column takes",
       With([](auto& m) {
         m.pointers = "   1   2   3";
         m.indices = "   1   29999";
       }),
       Results(2, 2)},
  });
}

// Values that overflow to infinity, and sums that do, are not refused: the
// decomposition runs, gives up or not, and the results are written in full,
// the non-finite values rendered as words in their fields.
TEST(DsvdBadInput, NonFiniteValuesEndTheRunNormally) {
  struct NonFinite {
    const char* what;
    std::string file;
  };
  const NonFinite kCases[] = {
      {"a value beyond the range of double", With([](auto& m) { m.values.replace(0, 20, "              1E+400"); })},
      {"a negative one", With([](auto& m) { m.values.replace(20, 20, "             -1D+400"); })},
      {"two entries at one place whose sum overflows",
       With([](auto& m) {
         m.indices = "   1   1   2";
         m.values = "  0.170000000000+309  0.170000000000+309  0.500000000000E+01";
       })},
  };
  for (const NonFinite& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RunResult r = RunOn(dir, c.file);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(0, r.signal);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    testing_support::ResultsFile results;
    EXPECT_EQ("", testing_support::ParseResultsFile(ReadFile(dir.Join("svd_mxs")), &results));
    EXPECT_EQ(2, results.n);
    EXPECT_EQ(2, results.p);
    EXPECT_GT(results.non_finite, 0);
  }
}

// A CR LF file gives the same results, byte for byte, as its LF original.
TEST(DsvdBadInput, CrLfFilesGiveTheResultsOfLfFiles) {
  const std::vector<std::vector<double>> rows = {{1, 2, 0}, {0, -3.5, 1e-3}, {4, 0, 5}, {0, 0, 6}};
  const struct {
    const char* what;
    std::string lf;
  } kCases[] = {
      {"hand-written 2 x 2", TwoByTwo().Text()},
      {"written 4 x 3", testing_support::WriteHb(testing_support::HbFromRows(rows))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir lf, crlf;
    const RunResult a = RunOn(lf, c.lf);
    const RunResult b = RunOn(crlf, WithCrLf(c.lf));
    EXPECT_EQ(0, a.exit_code);
    EXPECT_EQ(0, b.exit_code);
    EXPECT_EQ("", b.err);
    const std::string results = ReadFile(lf.Join("svd_mxs"));
    EXPECT_NE(kOldResults, results);
    EXPECT_EQ(results, ReadFile(crlf.Join("svd_mxs")));
  }
}

// Every cut of a file, LF and CR LF, ends in one of the program's own ways,
// and whatever the ending the results file is complete or untouched.
TEST(DsvdBadInput, EveryTruncationEndsKnownAndLeavesTheResultsWholeOrUntouched) {
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    const std::string file = crlf ? WithCrLf(TwoByTwo().Text()) : TwoByTwo().Text();
    for (size_t size = 0; size < file.size(); ++size) {
      SCOPED_TRACE(size);
      TempDir dir;
      const RunResult r = RunOn(dir, file.substr(0, size));
      const std::string results = ReadFile(dir.Join("svd_mxs"));
      if (r.signal == SIGABRT) {
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(r.err.starts_with("fmt: end of file\n") || r.err.starts_with("read start: end of file\n"))
            << r.err;
        EXPECT_EQ(kOldResults, results);
      } else if (r.exit_code == 1) {
        EXPECT_TRUE(r.out.starts_with("  SORRY, BAD ")) << r.out;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(kOldResults, results);
      } else {
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ("", ResultsLayoutProblem(results, 2, 2));
      }
    }
  }
}

// A results file that cannot be opened ends in its report, after the whole
// decomposition, and writes nothing anywhere.
TEST(DsvdBadInput, AResultsFileThatCannotBeOpenedIsReported) {
  TempDir dir;
  WriteFile(dir.Join("mx4fsvd"), TwoByTwo().Text());
  ASSERT_EQ(0, symlink("missing-directory/svd_mxs", dir.Join("svd_mxs").c_str()));
  const RunResult r = testing_support::Run({DSVD_PATH}, dir.path());
  EXPECT_EQ(SIGABRT, r.signal);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("open: No such file or directory\n"
            "apparent state: unit 7 named svd_mxs\n"
            "lately reading sequential formatted external IO\n",
            r.err);
  EXPECT_FALSE(testing_support::FileExists(dir.Join("missing-directory")));
  EXPECT_EQ(TwoByTwo().Text(), ReadFile(dir.Join("mx4fsvd")));
}

// A signal that arrives while the results are being written ends the run
// with status 1, and the results file -- which was longer before -- is cut
// where the writing had got to: it holds what the writes before the signal
// handed over, a prefix of the complete results, and nothing of the old
// content. The run is traced and stopped as it enters a chosen write(2) to
// the results file; the signal is sent there and the run let go (detached:
// the leak checker of a sanitized build refuses to run under a tracer). The
// unit layer blocks the signal while a write is in progress, so the write
// under way is finished and kept. The signal goes to the thread that writes:
// sent to the process, it would be taken by another thread (the BLAS may run
// threads of its own) at a moment the test does not choose.
TEST(DsvdBadInput, ASignalWhileWritingCutsTheResultsWhereTheyGot) {
  // Each statement of the 2 x 2 results is one write: the dimension line, U,
  // V, S. The U section of a 200 x 2 matrix (650 KB) fills the output buffer
  // twice, so the run's third write comes in the middle of the section.
  std::vector<std::vector<double>> tall(200, std::vector<double>(2));
  for (int i = 0; i < 200; ++i) tall[i] = {1.0 + i, 0.5 * i - 30};
  struct Matrix {
    std::string text;
    std::string complete;  // the results of an undisturbed run
  };
  Matrix small{TwoByTwo().Text(), ""};
  Matrix large{testing_support::WriteHb(testing_support::HbFromRows(tall)), ""};
  for (Matrix* m : {&small, &large}) {
    TempDir clean;
    WriteFile(clean.Join("mx4fsvd"), m->text);
    ASSERT_EQ(0, testing_support::Run({DSVD_PATH}, clean.path()).exit_code);
    m->complete = ReadFile(clean.Join("svd_mxs"));
  }
  const struct {
    const char* what;
    const Matrix* matrix;
    int sig;
    const char* err;
    int write;  // the signal comes as the run enters this write to the results
  } kCases[] = {
      {"2 x 2, SIGINT at the dimension line", &small, SIGINT, "Interrupt\n", 1},
      {"2 x 2, SIGTERM at the dimension line", &small, SIGTERM, "Killed\n", 1},
      {"2 x 2, SIGINT at the V section", &small, SIGINT, "Interrupt\n", 3},
      {"200 x 2, SIGTERM in the middle of U", &large, SIGTERM, "Killed\n", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string& matrix = c.matrix->text;
    const std::string& complete = c.matrix->complete;
    const std::string old(complete.size() + 4096, 'x');
    TempDir dir;
    WriteFile(dir.Join("mx4fsvd"), matrix);
    WriteFile(dir.Join("svd_mxs"), old);
    const std::string out_path = dir.Join("stdout"), err_path = dir.Join("stderr");
    const pid_t pid = testing_support::StartTraced({DSVD_PATH}, dir.path(), out_path, err_path);
    testing_support::WriteStop stop;
    int status = 0;
    bool hung = false;
    {
      const testing_support::HangGuard guard(pid);
      stop = testing_support::FollowToWrite(pid, dir.Join("svd_mxs"), c.write);
      status = stop.status;
      if (stop.reached) {
        EXPECT_EQ(0, syscall(SYS_tgkill, pid, pid, c.sig)) << std::strerror(errno);
        EXPECT_EQ(0, ptrace(PTRACE_DETACH, pid, nullptr, nullptr)) << std::strerror(errno);
        EXPECT_EQ(pid, waitpid(pid, &status, 0));
      }
      hung = guard.fired();
    }
    EXPECT_FALSE(hung) << "dsvd did not end within " << testing_support::kHangLimit.count() << " s";
    ASSERT_TRUE(stop.reached) << stop.failure << "; standard error: " << ReadFile(err_path);
    const std::string results = ReadFile(dir.Join("svd_mxs"));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ("", ReadFile(out_path));
    EXPECT_EQ(c.err, ReadFile(err_path));
    EXPECT_GT(results.size(), 0u);
    EXPECT_LT(results.size(), complete.size());
    EXPECT_EQ(complete.substr(0, stop.bytes_before + stop.bytes), results);
  }
}

}  // namespace
