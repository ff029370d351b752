// Taking in a unit's file: every kind of file whole, a regular one in one
// read where nothing is mapped, and a mapped one cut by someone else: the
// report of a failed read, written whole even when an interrupt comes, for
// the one unit whose file is mapped.
#include "recordio/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "recordio/unit_read.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"
#include "tests/hang_guard.h"
#include "tests/temp_dir.h"
#include "tests/write_tracer.h"

namespace recordio {
namespace {

// Lines of a matrix file over several pages, with CR LF and LF line ends.
std::string SomeLines(size_t count) {
  std::string text;
  for (size_t k = 0; text.size() < count; ++k) {
    text += "  0.12345678901234567E+0" + std::to_string(k % 10) + (k % 3 == 0 ? "\r\n" : "\n");
  }
  text.resize(count);
  return text;
}

// Every kind of file gives all its bytes as they are; a regular, non-empty
// file is mapped, anything else read.
TEST(LoadFileBytes, GivesEveryByteOfTheFile) {
  testing_support::TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    bool through_pipe;
    bool mapped;
  };
  const Case kCases[] = {
      {"regular file over several pages", SomeLines(3 * 4096 + 17), false, true},
      {"regular file of one byte", "x", false, true},
      {"empty regular file", "", false, false},
      {"pipe holding more than a pipe's buffer", SomeLines(200 * 1024), true, false},
      {"empty pipe", "", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int fd = -1;
    std::thread writer;
    if (c.through_pipe) {
      int ends[2];
      ASSERT_EQ(0, pipe(ends));
      fd = ends[0];
      writer = std::thread([&c, out = ends[1]] {
        EXPECT_EQ(static_cast<ssize_t>(c.content.size()), write(out, c.content.data(), c.content.size()));
        close(out);
      });
    } else {
      const std::string path = dir.Join("file");
      testing_support::WriteFile(path, c.content);
      fd = open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
    }
    FileBytes bytes;
    ASSERT_TRUE(LoadFileBytes(fd, 3, &bytes));
    if (writer.joinable()) writer.join();
    EXPECT_EQ(c.content, bytes.view());
    EXPECT_EQ(c.mapped, bytes.mapped != nullptr);
    ReleaseFileBytes(&bytes);
    EXPECT_TRUE(bytes.view().empty());
    close(fd);
  }
}

// The reads that ReadWholeFile makes, and the buffers it reads into.
struct ReadLog {
  int calls = 0;
  std::vector<const char*> buffer_starts;  // where each read's buffer began
};
ReadLog g_read_log;

std::ptrdiff_t CountedRead(int fd, void* buf, size_t count) {
  ++g_read_log.calls;
  g_read_log.buffer_starts.push_back(static_cast<const char*>(buf));
  return read(fd, buf, count);
}

// Where nothing is mapped (always, on Windows), a regular file costs one
// read, into the buffer that is returned: nothing is copied after it.
TEST(ReadWholeFile, ARegularFileIsReadOnceAndNotCopied) {
  testing_support::TempDir dir;
  const struct {
    const char* what;
    std::string content;
  } kCases[] = {
      {"several pages", SomeLines(3 * 4096 + 17)},
      {"more than 64 KiB", SomeLines(200 * 1024)},
      {"one byte", "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Join("file");
    testing_support::WriteFile(path, c.content);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    g_read_log = {};
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(fd, &bytes, &CountedRead));
    close(fd);
    EXPECT_EQ(c.content, bytes);
    EXPECT_EQ(1, g_read_log.calls);
    ASSERT_FALSE(g_read_log.buffer_starts.empty());
    EXPECT_EQ(g_read_log.buffer_starts[0], bytes.data()) << "the bytes were copied to another buffer";
  }
}

// A read of a directory fails with errno set.
TEST(LoadFileBytes, ADirectoryFailsWithErrno) {
  testing_support::TempDir dir;
  const int fd = open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FileBytes bytes;
  errno = 0;
  EXPECT_FALSE(LoadFileBytes(fd, 3, &bytes));
  EXPECT_EQ(EISDIR, errno);
  close(fd);
}

// In a child: cuts unit 3's file, mapped, under a read begun, and reads past
// the cut.
void ReadPastTheCut(const std::string& path) {
  const std::string_view bytes = UnitAt(3).data->view();
  if (UnitAt(3).data->mapped == nullptr) _exit(2);  // not mapped: nothing to cut
  if (truncate(path.c_str(), 0) != 0) _exit(3);
  volatile char past_the_cut = bytes[3 * 4096];
  (void)past_the_cut;
}

std::string CutFileReport(const std::string& path) {
  return "fmt: Input/output error\n"
         "apparent state: unit 3 named " + path + "\n"
         "last format: (3E26.17)\n"
         "lately reading sequential formatted external IO\n";
}

// The matrix file cut by someone else after it was mapped: the bytes past the
// new end are gone, and reading them ends the run with the report of a failed
// read, naming the unit and the format in use, never with a crash.
TEST(LoadFileBytes, AFileCutWhileMappedEndsInTheFailureReport) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("mx4fsvd");
  testing_support::WriteFile(path, SomeLines(5 * 4096));
  const testing_support::RunResult child = testing_support::RunInChild([&] {
    StartUnits();
    OpenUnit(3, path.c_str());
    BeginUnitRead(3, "(3E26.17)   ");
    ReadPastTheCut(path);
  });
  EXPECT_EQ(SIGABRT, child.signal) << "exit " << child.exit_code << ", stderr " << child.err;
  EXPECT_EQ(CutFileReport(path), child.err);
}

// One unit's file is mapped at a time: another unit's file, taken in while
// one is mapped, is read, and the cut of the mapped one is still reported
// for its own unit.
TEST(LoadFileBytes, AFileTakenInWhileAnotherIsMappedIsRead) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("mx4fsvd"), other = dir.Join("other");
  testing_support::WriteFile(path, SomeLines(5 * 4096));
  const std::string other_content = SomeLines(2 * 4096 + 5);
  testing_support::WriteFile(other, other_content);
  const testing_support::RunResult child = testing_support::RunInChild([&] {
    StartUnits();
    OpenUnit(3, path.c_str());
    OpenUnit(4, other.c_str());
    BeginUnitRead(3, "(3E26.17)   ");
    UnitInput(4);
    const char* said = UnitAt(4).data->mapped != nullptr ? "unit 4 mapped\n" : "unit 4 read\n";
    if (write(1, said, std::strlen(said)) < 0) _exit(4);
    if (UnitAt(4).data->view() != other_content) _exit(5);
    ReadPastTheCut(path);
  });
  EXPECT_EQ("unit 4 read\n", child.out);
  EXPECT_EQ(SIGABRT, child.signal) << "exit " << child.exit_code << ", stderr " << child.err;
  EXPECT_EQ(CutFileReport(path), child.err);
}

// An interrupt that comes while the cut file's report is being written
// waits: the report is written whole, the units are settled once, and the
// run ends as the report ends it (the interrupt's handler would settle them
// again and end the run with status 1). The child is stopped as it enters
// the report's write, and the interrupt sent then.
TEST(LoadFileBytes, AnInterruptDuringTheCutFileReportWaits) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("mx4fsvd");
  testing_support::WriteFile(path, SomeLines(5 * 4096));
  const std::string out_path = dir.Join("stdout"), err_path = dir.Join("stderr");
  std::fflush(nullptr);
  const pid_t pid = testing_support::ForkWithOutputTo(out_path, err_path);
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      const char kRefused[] = "tracing refused\n";
      [[maybe_unused]] const ssize_t said = write(2, kRefused, sizeof kRefused - 1);
      _exit(125);
    }
    raise(SIGTRAP);  // the start the tracer waits for
    StartUnits();
    OpenUnit(3, path.c_str());
    BeginUnitRead(3, "(3E26.17)   ");
    ReadPastTheCut(path);
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  testing_support::WriteStop stop;
  int status = 0;
  bool hung = false;
  {
    const testing_support::HangGuard guard(pid);
    stop = testing_support::FollowToWrite(pid, err_path, 1);
    status = stop.status;
    if (stop.reached) {
      EXPECT_EQ(0, syscall(SYS_tgkill, pid, pid, SIGINT)) << std::strerror(errno);
      EXPECT_EQ(0, ptrace(PTRACE_DETACH, pid, nullptr, nullptr)) << std::strerror(errno);
      EXPECT_EQ(pid, waitpid(pid, &status, 0));
    }
    hung = guard.fired();
  }
  EXPECT_FALSE(hung);
  ASSERT_TRUE(stop.reached) << stop.failure << "; standard error: " << testing_support::ReadFile(err_path);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
      << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "signal " + std::to_string(WTERMSIG(status)));
  EXPECT_EQ(CutFileReport(path), testing_support::ReadFile(err_path));
}

}  // namespace
}  // namespace recordio
