#include "recordio/failure_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "recordio/signals.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"
#include "recordio/write_statement.h"
#include "tests/temp_dir.h"

namespace recordio {
namespace {

TEST(FailureReportText, NamesTheOperationUnitFormatAndLastTransfer) {
  struct Case {
    const char* what;
    const char* op;
    const char* reason;
    ReportState state;
    const char* text;
  };
  const Transfer kReading{.reading = true, .sequential = true, .formatted = true, .external = true};
  const Transfer kWriting{.reading = false, .sequential = true, .formatted = true, .external = true};
  const Case kCases[] = {
      {"read with a format", "fmt", "end of file",
       {3, "mx4fsvd", true, "(A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)", kReading},
       "fmt: end of file\n"
       "apparent state: unit 3 named mx4fsvd\n"
       "last format: (A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)\n"
       "lately reading sequential formatted external IO\n"},
      {"open before any transfer", "open", "Permission denied",
       {3, "mx4fsvd", false, "", Transfer{.external = true}},
       "open: Permission denied\n"
       "apparent state: unit 3 named mx4fsvd\n"
       "lately writing direct unformatted external IO\n"},
      {"list output on a standard unit", "list output start", "can't write file",
       {6, nullptr, true, "list io", kWriting},
       "list output start: can't write file\n"
       "apparent state: unit 6 (unnamed)\n"
       "last format: list io\n"
       "lately writing sequential formatted external IO\n"},
      {"nothing at all", "x", "y", {0, nullptr, false, "", Transfer{}},
       "x: y\napparent state: unit 0 (unnamed)\nlately writing direct unformatted internal IO\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, FailureReportText(c.op, c.reason, c.state));
  }
}

// The report goes to standard error, the units are closed as at exit (the
// results file cut at the point reached) and the process aborts.
TEST(Fail, ReportsClosesTheUnitsAndAborts) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("svd_mxs");
  testing_support::WriteFile(path, std::string(1000, 'x'));
  const testing_support::RunResult child = testing_support::RunInChild([&] {
    StartUnits();
    OpenUnit(7, path.c_str());
    const double s[] = {2};
    WriteSection(7, 'S', s, 1, 1, 1);
    Fail("fmt", "read unexpected character", 7);
  });
  EXPECT_EQ(SIGABRT, child.signal);
  EXPECT_EQ("fmt: read unexpected character\n"
            "apparent state: unit 7 named " + path + "\n"
            "lately writing sequential formatted external IO\n",
            child.err);
  EXPECT_EQ(" S = \n    0.20000000E+01\n", testing_support::ReadFile(path));
}

// A report begun while the first one closes the units: here unit 7 holds a
// record that cannot be written when it is closed.
TEST(Fail, ASecondReportWhileClosingAbortsAtOnce) {
  const testing_support::RunResult child = testing_support::RunInChild([&] {
    StartUnits();
    OpenUnit(7, "/dev/full");
    WriteStatement ws(7, "(A)", "write start", "fmt");
    char* p = ws.BeginRecord(8);
    *p++ = 'a';
    *p++ = '\n';
    ws.EndRecord(p);
    Fail("fmt", "end of file", 3);
  });
  EXPECT_EQ(SIGABRT, child.signal);
  EXPECT_EQ("fmt: end of file\n"
            "apparent state: unit 3 (unnamed)\n"
            "last format: (A)\n"
            "lately writing sequential formatted external IO\n"
            "(libf2c f__fatal already called, aborting.)",
            child.err);
}

TEST(WriteStatement, ReportsAUnitThatCannotBeWritten) {
  struct Case {
    const char* what;
    std::function<void()> write;
    const char* err;
  };
  // Opened read-write fails on a directory; opened read-only succeeds.
  testing_support::TempDir dir;
  static std::string read_only;
  read_only = dir.Join("svd_mxs");
  ASSERT_EQ(0, mkdir(read_only.c_str(), 0755));
  const Case kCases[] = {
      {"read-only file", [] {
         OpenUnit(7, read_only.c_str());
         WriteListLine(7, ListLine().Text("  Dimension").Integer(1).Text(" X").Integer(1));
       },
       "list output start: can't write file\n"
       "apparent state: unit 7 named READONLY\n"
       "last format: list io\n"
       "lately writing sequential formatted external IO\n"},
      {"full device, list-directed", [] {
         OpenUnit(7, "/dev/full");
         WriteListLine(7, ListLine().Text("  Dimension").Integer(1).Text(" X").Integer(1));
       },
       "list io: can't write file\n"
       "apparent state: unit 7 named /dev/full\n"
       "last format: list io\n"
       "lately writing sequential formatted external IO\n"},
      {"standard output on a full device", [] {
         const int full = open("/dev/full", O_WRONLY);
         dup2(full, 1);
         WriteListLine(6, ListLine().Text(" SORRY, YOUR MATRIX IS TOO BIG ").Integer(500));
       },
       "list io: can't write file\n"
       "apparent state: unit 6 (unnamed)\n"
       "last format: list io\n"
       "lately writing sequential formatted external IO\n"},
      {"full device, section", [] {
         OpenUnit(7, "/dev/full");
         const double u[] = {1};
         WriteSection(7, 'U', u, 1, 1, 1);
       },
       "fmt: can't write file\n"
       "apparent state: unit 7 named /dev/full\n"
       "last format: (1X,'U = ',/,(2X,6D16.8))\n"
       "lately writing sequential formatted external IO\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const testing_support::RunResult child = testing_support::RunInChild([&] {
      StartUnits();
      c.write();
    });
    std::string expected = c.err;
    const size_t at = expected.find("READONLY");
    if (at != std::string::npos) expected.replace(at, 8, read_only);
    EXPECT_EQ(SIGABRT, child.signal);
    EXPECT_EQ(expected, child.err);
  }
}

// Writes three full lines of a section, the last of them still waiting in the
// buffer, then receives `sig`.
TEST(Signals, NameTheSignalCloseTheUnitsAndEnd) {
  struct Case {
    int sig;
    const char* err;
    int exit_code;
    int signal;
  };
  const Case kCases[] = {
      {SIGINT, "Interrupt\n", 1, 0},
      {SIGTERM, "Killed\n", 1, 0},
      {SIGFPE, "Floating Exception\n", -1, SIGABRT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    testing_support::TempDir dir;
    const std::string path = dir.Join("svd_mxs");
    testing_support::WriteFile(path, std::string(100000, 'x'));
    const testing_support::RunResult child = testing_support::RunInChild([&] {
      StartUnits();
      OpenUnit(7, path.c_str());
      WriteStatement ws(7, "(A)", "write start", "fmt");
      for (int line = 0; line < 3; ++line) {
        char* p = ws.BeginRecord(8);
        *p++ = static_cast<char>('a' + line);
        *p++ = '\n';
        ws.EndRecord(p);
      }
      raise(c.sig);
    });
    EXPECT_EQ(c.exit_code, child.exit_code);
    EXPECT_EQ(c.signal, child.signal);
    EXPECT_EQ(c.err, child.err);
    EXPECT_EQ("a\nb\nc\n", testing_support::ReadFile(path));
  }
}

// A library thread of the program (a multithreaded BLAS starts some) receives
// SIGINT while the main thread is inside a write with the signal blocked: the
// run must end only when that write is done, from the main thread.
TEST(Signals, ASignalTakenByAnotherThreadWaitsForTheWriteInProgress) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("svd_mxs");
  const testing_support::RunResult child = testing_support::RunInChild([&] {
    StartUnits();
    OpenUnit(7, path.c_str());
    WriteStatement ws(7, "(A)", "write start", "fmt");
    auto line = [&](char c) {
      char* p = ws.BeginRecord(8);
      *p++ = c;
      *p++ = '\n';
      ws.EndRecord(p);
    };
    line('a');
    {
      SignalBlock writing;  // as the unit layer holds it around a write
      std::thread other([] {
        // The only thread that does not block SIGINT: the kernel hands the
        // process's signal to it.
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
        kill(getpid(), SIGINT);
      });
      other.join();
      line('b');
    }
    line('c');  // the signal is taken as the block ends: never written
  });
  EXPECT_EQ(1, child.exit_code);
  EXPECT_EQ(0, child.signal);
  EXPECT_EQ("Interrupt\n", child.err);
  EXPECT_EQ("a\nb\n", testing_support::ReadFile(path));
}

}  // namespace
}  // namespace recordio
